#include "app/recovery.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/atomic_file.h"

namespace qel::app {

namespace {

constexpr std::string_view kMagic = "QEL-RECOVERY 1";
constexpr std::string_view kExtension = ".qelrec";
constexpr std::string_view kUntitledPrefix = "untitled-";
// Base names longer than this are cut (at a character boundary) so that the hash, the
// pid and the extension still fit in a file name.
constexpr std::size_t kMaxBaseBytes = 120;

// --- UTF-8 that keeps lone surrogates -------------------------------------------------

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUtf8(0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
            ++i;
            continue;
        }
        AppendUtf8(c, out);  // a lone surrogate as its own three bytes
    }
    return out;
}

// The reverse of ToUtf8; false on anything it cannot have written.
bool FromUtf8(std::string_view bytes, std::u16string& text) {
    text.clear();
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = b < 0x80   ? 1
                                   : b < 0xC2 ? 0
                                   : b < 0xE0 ? 2
                                   : b < 0xF0 ? 3
                                   : b < 0xF5 ? 4
                                              : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        char32_t c = length == 1 ? b : b & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < smallest[length] || c > 0x10FFFF) return false;
        if (c >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
        i += length;
    }
    return true;
}

// --- Header fields ---------------------------------------------------------------------

std::string_view EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Gbk:
            return "GBK";
        case TextEncoding::Utf8:
            return "UTF-8";
        case TextEncoding::Utf8Bom:
            return "UTF-8-BOM";
    }
    return "GBK";
}

std::optional<TextEncoding> EncodingNamed(std::string_view name) {
    for (TextEncoding e : {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Utf8Bom}) {
        if (EncodingName(e) == name) return e;
    }
    return std::nullopt;
}

// A path on one line: backslash, CR and LF escaped.
std::string Escaped(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

bool Unescaped(std::string_view value, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size()) return false;
        switch (value[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t PathHash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: the same on every run
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string HashPrefix(const std::string& source_path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t hash = PathHash(source_path);
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 15];
    return out + '-';
}

std::string ShortBaseName(const std::string& source_path) {
    std::string base = std::filesystem::path(source_path).filename().string();
    if (base.size() <= kMaxBaseBytes) return base;
    std::size_t cut = kMaxBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

FoundCopy ReadCopy(const std::filesystem::path& file) {
    FoundCopy found{file, std::nullopt, {}};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        found.Error = "恢复副本不是普通文件";
        return found;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        found.Error = "无法读取恢复副本";
        return found;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        found.Error = "无法读取恢复副本";
        return found;
    }
    RecoveryCopy copy;
    if (ParseRecoveryCopy(bytes, copy, found.Error)) found.Copy = std::move(copy);
    return found;
}

// Valid copies newest first, then the damaged ones.
void SortFound(std::vector<FoundCopy>& found) {
    std::stable_sort(found.begin(), found.end(), [](const FoundCopy& a, const FoundCopy& b) {
        if (a.Copy.has_value() != b.Copy.has_value()) return a.Copy.has_value();
        return a.Copy && a.Copy->TimeMs > b.Copy->TimeMs;
    });
}

std::vector<std::filesystem::path> CopyFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (EndsWith(name, kExtension)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string FormatRecoveryCopy(const RecoveryCopy& copy) {
    const std::string text = ToUtf8(copy.Text);
    std::string out(kMagic);
    out += "\npath: " + Escaped(copy.SourcePath);
    out += "\nencoding: ";
    out += EncodingName(copy.Encoding);
    out += "\ntime: " + std::to_string(copy.TimeMs);
    out += "\npid: " + std::to_string(copy.Pid);
    out += "\nlength: " + std::to_string(text.size());
    out += "\n\n";
    return out + text;
}

bool ParseRecoveryCopy(std::string_view bytes, RecoveryCopy& copy, std::string& error) {
    const std::size_t header_end = bytes.find("\n\n");
    if (!bytes.starts_with(std::string(kMagic) + '\n') || header_end == std::string_view::npos) {
        return Fail(error, "不是恢复副本(文件头不对)");
    }
    RecoveryCopy read;
    std::int64_t length = -1;
    bool has[4] = {};  // path, encoding, time, pid
    std::string_view header = bytes.substr(kMagic.size() + 1, header_end - kMagic.size() - 1);
    while (!header.empty()) {
        const std::size_t eol = std::min(header.find('\n'), header.size());
        const std::string_view line = header.substr(0, eol);
        header.remove_prefix(std::min(eol + 1, header.size()));
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) return Fail(error, "恢复副本的文件头已损坏");
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        bool ok = true;
        if (key == "path") {
            ok = has[0] = Unescaped(value, read.SourcePath);
        } else if (key == "encoding") {
            const auto encoding = EncodingNamed(value);
            ok = has[1] = encoding.has_value();
            if (encoding) read.Encoding = *encoding;
        } else if (key == "time") {
            ok = has[2] = ParseNumber(value, read.TimeMs);
        } else if (key == "pid") {
            ok = has[3] = ParseNumber(value, read.Pid);
        } else if (key == "length") {
            ok = ParseNumber(value, length) && length >= 0;
        }
        if (!ok) return Fail(error, "恢复副本的文件头已损坏: " + std::string(key));
    }
    if (!(has[0] && has[1] && has[2] && has[3]) || length < 0) {
        return Fail(error, "恢复副本的文件头不完整");
    }
    const std::string_view text = bytes.substr(header_end + 2);
    if (text.size() != static_cast<std::uint64_t>(length)) {
        return Fail(error, "恢复副本的长度不对(文件被截断或改动过): 应为 " +
                               std::to_string(length) + " 字节,实为 " +
                               std::to_string(text.size()) + " 字节");
    }
    if (!FromUtf8(text, read.Text)) return Fail(error, "恢复副本的文本不是有效的 UTF-8");
    copy = std::move(read);
    return true;
}

std::filesystem::path RecoveryFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state && *state && std::filesystem::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / "qel-ide" / "recovery";
}

std::string RecoveryFileName(const std::string& source_path, std::int64_t pid) {
    std::string name = HashPrefix(source_path) + ShortBaseName(source_path);
    if (pid != 0) name += '.' + std::to_string(pid);
    return name + std::string(kExtension);
}

std::string UntitledRecoveryFileName(std::int64_t pid) {
    return std::string(kUntitledPrefix) + std::to_string(pid) + std::string(kExtension);
}

bool ProcessRunning(std::int64_t pid) {
    if (pid <= 0 || pid > 0x3FFFFFFF) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<FoundCopy> FindCopiesOf(const std::filesystem::path& folder,
                                    const std::string& source_path) {
    const std::string prefix = HashPrefix(source_path);
    std::vector<FoundCopy> found;
    for (const auto& file : CopyFiles(folder)) {
        if (!file.filename().string().starts_with(prefix)) continue;
        FoundCopy copy = ReadCopy(file);
        // Another path of the same hash is another document's copy.
        if (copy.Copy && copy.Copy->SourcePath != source_path) continue;
        found.push_back(std::move(copy));
    }
    SortFound(found);
    return found;
}

std::vector<FoundCopy> FindOrphanedUntitledCopies(const std::filesystem::path& folder) {
    std::vector<FoundCopy> found;
    for (const auto& file : CopyFiles(folder)) {
        const std::string name = file.filename().string();
        if (!name.starts_with(kUntitledPrefix)) continue;
        std::int64_t pid = 0;
        const std::string_view digits = std::string_view(name).substr(
            kUntitledPrefix.size(), name.size() - kUntitledPrefix.size() - kExtension.size());
        if (ParseNumber(digits, pid) && (pid == ::getpid() || ProcessRunning(pid))) continue;
        FoundCopy copy = ReadCopy(file);
        if (copy.Copy && !copy.Copy->SourcePath.empty()) continue;
        found.push_back(std::move(copy));
    }
    SortFound(found);
    return found;
}

std::optional<std::int64_t> FileTimeMs(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// --- RecoveryKeeper --------------------------------------------------------------------

RecoveryKeeper::RecoveryKeeper(std::function<RecoverySnapshot()> snapshot, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), folder_(RecoveryFolder()) {
    worker_.setMaxThreadCount(1);  // one job at a time, in the order asked
    quiet_timer_ = new QTimer(this);
    quiet_timer_->setSingleShot(true);
    quiet_timer_->setInterval(kQuietDelayMs);
    max_timer_ = new QTimer(this);
    max_timer_->setSingleShot(true);
    max_timer_->setInterval(kMaxDelayMs);
    connect(quiet_timer_, &QTimer::timeout, this, &RecoveryKeeper::WriteNow);
    connect(max_timer_, &QTimer::timeout, this, &RecoveryKeeper::WriteNow);
}

RecoveryKeeper::~RecoveryKeeper() {
    worker_.waitForDone();
}

void RecoveryKeeper::Changed(std::uint64_t text_stamp) {
    if (has_stamp_ && text_stamp == stamp_) return;
    const bool first = !has_stamp_;
    stamp_ = text_stamp;
    has_stamp_ = true;
    if (first) return;  // the text as it was when the window was made
    quiet_timer_->start();
    if (!max_timer_->isActive()) max_timer_->start();
}

void RecoveryKeeper::WriteNow() {
    quiet_timer_->stop();
    max_timer_->stop();
    const RecoverySnapshot snapshot = snapshot_();
    if (!snapshot.Modified) {
        RemoveWritten();  // undone back to the saved text
        return;
    }
    Write(snapshot);
}

std::filesystem::path RecoveryKeeper::TargetFile(const std::string& source_path) const {
    if (source_path.empty()) return folder_ / UntitledRecoveryFileName(::getpid());
    const std::filesystem::path usual = folder_ / RecoveryFileName(source_path);
    if (usual != avoided_) return usual;
    return folder_ / RecoveryFileName(source_path, ::getpid());
}

void RecoveryKeeper::Write(const RecoverySnapshot& snapshot) {
    const std::filesystem::path target = TargetFile(snapshot.SourcePath);
    std::filesystem::path old;
    if (!written_.empty() && written_ != target) old = written_;
    written_ = target;
    RecoveryCopy copy{snapshot.SourcePath, snapshot.Encoding, NowMs(), ::getpid(), snapshot.Text};
    const std::filesystem::path folder = folder_;
    worker_.start([this, folder, target, old, copy = std::move(copy)] {
        std::string error;
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        const bool ok = WriteFileAtomically(target, FormatRecoveryCopy(copy), error);
        // The old copy goes only once the new one is in place.
        if (ok && !old.empty()) std::filesystem::remove(old, ec);
        QMetaObject::invokeMethod(
            this,
            [this, ok, error] {
                if (ok) {
                    failure_reported_ = false;
                } else if (!failure_reported_) {
                    failure_reported_ = true;
                    emit WriteFailed(QStringLiteral("无法写入恢复副本: ") +
                                     QString::fromStdString(error));
                }
            },
            Qt::QueuedConnection);
    });
}

void RecoveryKeeper::RemoveWritten() {
    if (written_.empty()) return;
    Remove(written_);
    written_.clear();
}

void RecoveryKeeper::Discard() {
    quiet_timer_->stop();
    max_timer_->stop();
    RemoveWritten();
}

void RecoveryKeeper::Remove(const std::filesystem::path& file) {
    worker_.start([file] {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    });
}

void RecoveryKeeper::Adopt(const std::filesystem::path& file) {
    written_ = file;
}

void RecoveryKeeper::Flush() {
    worker_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

}  // namespace qel::app

/*
 * Writes and reads recovery copies: a text header of magic line, path, encoding, time, pid and
 * length, then a blank line and the text as WTF-8 bytes. The names of copy files start with a
 * 16-hex-digit FNV-1a hash of the source path, so FindCopiesOf picks copies of one document by
 * prefix and then confirms them by the path stored inside. Untitled copies are named by pid alone,
 * and FindOrphanedUntitledCopies keeps those whose process no longer runs. Both finders read every
 * .qelrec file in name order and sort valid copies newest first, ahead of damaged ones.
 */
#include "common/recovery_copy.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/platform/process.h"
#include "common/text.h"

namespace qel {

namespace {

// The first line of every copy; ParseRecoveryCopy requires it to be followed by a newline.
constexpr std::string_view kMagic = "QEL-RECOVERY 1";
constexpr std::string_view kExtension = ".qelrec";
constexpr std::string_view kUntitledPrefix = "untitled-";
// Base names longer than this are cut (at a character boundary) so that the hash, the
// pid and the extension still fit in a file name.
constexpr std::size_t kMaxBaseBytes = 120;

// --- Header fields ---------------------------------------------------------------------

std::string_view EncodingName(TextEncoding encoding) {
    // Each encoding has one header name; the return after the switch covers a value outside the
    // listed enumerators.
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
    // Reverses EncodingName by trying each encoding in turn; an unknown name gives nothing, which
    // the parser reports as a damaged header.
    for (TextEncoding e : {TextEncoding::Gbk, TextEncoding::Utf8, TextEncoding::Utf8Bom}) {
        if (EncodingName(e) == name) return e;
    }
    return std::nullopt;
}

// A path on one line: backslash, CR and LF escaped.
std::string Escaped(std::string_view value) {
    // Escaping the backslash as well keeps the mapping reversible: a newline becomes backslash-n,
    // while a real backslash followed by n becomes two backslashes and n, so Unescaped tells them
    // apart.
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
    // Reverses Escaped; a trailing lone backslash, or a backslash before any other character,
    // fails, so a damaged path line is rejected rather than guessed at.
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
    // from_chars accepts a leading minus but no plus and no blanks, and the whole text must be
    // used, so "12 " and "12x" fail, as does a value out of range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Stores the message and returns false, so a parse step can report and fail in one return.
bool Fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// Hashes the path's bytes as given, so two spellings of one file, such as relative and absolute,
// give different hashes.
std::uint64_t PathHash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: the same on every run
    for (char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Writes the hash as 16 lowercase hex digits, most significant first, then a dash; a hash of 0x1f
// gives fourteen zeros, then 1f-. The fixed width and the dash stop one path's prefix from being
// the start of another's.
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
    // Backs up past UTF-8 continuation bytes (10xxxxxx) so the cut falls at a character's start;
    // if a three-byte character starts at byte 119, byte 120 is a continuation byte and the name
    // is cut to 119 bytes.
    std::size_t cut = kMaxBaseBytes;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

FoundCopy ReadCopy(const std::filesystem::path& file) {
    // Always returns an entry for file; Copy is set only when the whole file reads and parses,
    // otherwise Error says why, so damaged copies can be listed too.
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
    // stable_sort keeps the name order among damaged copies and among copies with equal times.
    std::stable_sort(found.begin(), found.end(), [](const FoundCopy& a, const FoundCopy& b) {
        if (a.Copy.has_value() != b.Copy.has_value()) return a.Copy.has_value();
        return a.Copy && a.Copy->TimeMs > b.Copy->TimeMs;
    });
}

std::vector<std::filesystem::path> CopyFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A listing error ends the scan quietly with what was found so far, and a missing folder gives
    // an empty list; sorting makes the result independent of the directory's own order.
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
    // The length counts the bytes of the WTF-8 text, which the parser compares with what follows
    // the blank line to notice truncation.
    const std::string text = ToWtf8(copy.Text);
    std::string out(kMagic);
    // Escaping the path keeps the header free of blank lines, so the first blank line the parser
    // finds is the one written here, even when the text holds blank lines of its own.
    out += "\npath: " + Escaped(copy.SourcePath);
    out += "\nencoding: ";
    out += EncodingName(copy.Encoding);
    out += "\ntime: " + std::to_string(copy.TimeMs);
    out += "\npid: " + std::to_string(copy.Pid);
    out += "\nlength: " + std::to_string(text.size());
    out += "\n\n";
    return out + text;
}

// Unknown keys are skipped and a repeated key overwrites the earlier one; path, encoding, time,
// pid and a non-negative length are all required, and copy changes only when everything parses.
bool ParseRecoveryCopy(std::string_view bytes, RecoveryCopy& copy, std::string& error) {
    const std::size_t header_end = bytes.find("\n\n");
    if (!bytes.starts_with(std::string(kMagic) + '\n') || header_end == std::string_view::npos) {
        return Fail(error, "不是恢复副本(文件头不对)");
    }
    RecoveryCopy read;
    std::int64_t length = -1;
    bool has[4] = {};  // path, encoding, time, pid
    // With the blank line found at byte 40, the header is bytes 15 to 39: past the 14-byte magic
    // and its newline, up to the blank line.
    std::string_view header = bytes.substr(kMagic.size() + 1, header_end - kMagic.size() - 1);
    while (!header.empty()) {
        // The last header line has no newline of its own, because the first newline of the blank
        // line lies outside header; eol is then the header's size.
        const std::size_t eol = std::min(header.find('\n'), header.size());
        const std::string_view line = header.substr(0, eol);
        header.remove_prefix(std::min(eol + 1, header.size()));
        // The value starts after the first ": ", so a path may itself contain ": ".
        const std::size_t colon = line.find(": ");
        if (colon == std::string_view::npos) return Fail(error, "恢复副本的文件头已损坏");
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        bool ok = true;
        if (key == "path") {
            // Each known key both marks itself present and reports whether its value parsed.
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
    // Any difference, shorter or longer, means the copy was cut or altered.
    if (text.size() != static_cast<std::uint64_t>(length)) {
        return Fail(error, "恢复副本的长度不对(文件被截断或改动过): 应为 " +
                               std::to_string(length) + " 字节,实为 " +
                               std::to_string(text.size()) + " 字节");
    }
    if (!FromWtf8(text, read.Text)) return Fail(error, "恢复副本的文本不是有效的 UTF-8");
    copy = std::move(read);
    return true;
}

std::filesystem::path RecoveryFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // XDG_STATE_HOME counts only when it is set to an absolute path.
    if (state && *state && std::filesystem::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        // With HOME=/home/u the folder is /home/u/.local/state/qel-ide/recovery; without HOME,
        // /tmp stands in for it.
        base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "state";
    }
    return base / "qel-ide" / "recovery";
}

std::string RecoveryFileName(const std::string& source_path, std::int64_t pid) {
    std::string name = HashPrefix(source_path) + ShortBaseName(source_path);
    // A pid of 0 leaves the pid out; pid 42 for a base name notes.q gives the hash prefix, then
    // notes.q.42.qelrec.
    if (pid != 0) name += '.' + std::to_string(pid);
    return name + std::string(kExtension);
}

std::string UntitledRecoveryFileName(std::int64_t pid) {
    // An untitled document has no path to hash, so the pid alone names it; pid 42 gives
    // untitled-42.qelrec.
    return std::string(kUntitledPrefix) + std::to_string(pid) + std::string(kExtension);
}

std::vector<FoundCopy> FindCopiesOf(const std::filesystem::path& folder,
                                    const std::string& source_path) {
    const std::string prefix = HashPrefix(source_path);
    std::vector<FoundCopy> found;
    for (const auto& file : CopyFiles(folder)) {
        // Copies that match the prefix but fail to parse stay in the list as damaged copies of
        // this document.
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
        // The text between prefix and extension must be a whole number, as 42 in
        // untitled-42.qelrec.
        const std::string_view digits = std::string_view(name).substr(
            kUntitledPrefix.size(), name.size() - kUntitledPrefix.size() - kExtension.size());
        // Copies of this process or of a running one are skipped; a name whose number does not
        // parse is still read, since it shows no live owner.
        if (ParseNumber(digits, pid) &&
            (pid == platform::CurrentProcessId() || platform::ProcessRunning(pid)))
            continue;
        FoundCopy copy = ReadCopy(file);
        // A valid copy with a non-empty path belongs to a saved document, not an untitled one;
        // damaged copies are kept.
        if (copy.Copy && !copy.Copy->SourcePath.empty()) continue;
        found.push_back(std::move(copy));
    }
    SortFound(found);
    return found;
}

}  // namespace qel

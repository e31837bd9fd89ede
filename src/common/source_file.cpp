#include "common/source_file.h"

#include "common/text.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace qel {
namespace {

// Source files of an 8051 program (at most 64 KB of code) are small; refusing huge files
// keeps a mistaken open of a disk image from exhausting memory.
constexpr std::uintmax_t kMaxSourceBytes = 64u * 1024u * 1024u;

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// A byte that is invalid in the file's encoding is carried through the text as the lone
// low surrogate U+DC00 + byte (only bytes 0x80..0xFF can be invalid) and written back as
// that byte, so that opening and saving never changes what the editor did not touch.
constexpr char16_t kEscapeBase = 0xDC00;
bool IsEscape(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Code page 936, as two lookup tables built once from the C library's converter and
// never changed afterwards. Only characters that convert back to the same bytes are
// entered, so that decoding and encoding are exact inverses; iconv, for one, silently
// drops some characters (the tag characters) when encoding. Without a converter for
// code page 936 (a C library built without its code-page modules) the tables are empty
// and every non-ASCII byte is kept as an invalid byte: nothing is lost, Chinese text
// just cannot be shown or typed.
struct GbkTables {
    // Character of a single byte 0x80..0xFF (0x80 is the euro sign), 0 if none.
    std::array<char16_t, 128> single{};
    // Character of a lead byte 0x80..0xFF and a trail byte, 0 if none.
    std::vector<char16_t> pair = std::vector<char16_t>(128 * 256, 0);
    // Bytes of each BMP character: one byte (below 0x100) or lead << 8 | trail; 0 if none.
    std::vector<std::uint16_t> bytes = std::vector<std::uint16_t>(0x10000, 0);
};

class Iconv {
  public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(handle_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; false unless every byte converted, reversibly.
    bool Convert(std::string_view in, std::string& out) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        std::size_t result = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
        if (result != 0 || in_left != 0) return false;
        out.assign(buffer, sizeof buffer - out_left);
        return true;
    }
    // Converts all of in, however long; false unless every byte converted, reversibly.
    bool ConvertAll(std::string_view in, std::string& out) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        out.assign(in.size() * 2 + 16, '\0');
        char* in_ptr = const_cast<char*>(in.data());
        std::size_t in_left = in.size();
        char* out_ptr = out.data();
        std::size_t out_left = out.size();
        std::size_t result = iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left);
        out.resize(out.size() - out_left);
        return result == 0 && in_left == 0;
    }
    // One iconv call from the initial state.
    std::size_t Raw(char** in, std::size_t* in_left, char** out, std::size_t* out_left) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return iconv(handle_, in, in_left, out, out_left);
    }

  private:
    iconv_t handle_;
};

// The pairs of one lead byte, converted a run at a time (the converter stops only at a pair
// that is no character) and checked by converting the row back in one call: the same
// entries the pair-by-pair way makes, at a small part of its cost. That matters because
// the tables are built at every start of a program that meets a non-ASCII character (the
// compiler does, for its listing). False when the row needs the pair-by-pair way.
bool FillRow(Iconv& decoder, Iconv& encoder, int lead, GbkTables& tables) {
    constexpr int kFirst = 0x40, kPairs = 0x100 - kFirst;
    char in[kPairs * 2];
    for (int k = 0; k < kPairs; ++k) {
        in[2 * k] = static_cast<char>(lead);
        in[2 * k + 1] = static_cast<char>(kFirst + k);
    }
    std::array<char16_t, kPairs> chars{};
    int pair = 0;
    while (pair < kPairs) {
        char* in_ptr = in + 2 * pair;
        std::size_t in_left = static_cast<std::size_t>(kPairs - pair) * 2;
        char16_t out[kPairs];
        char* out_ptr = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        const std::size_t offered = in_left;
        std::size_t result = decoder.Raw(&in_ptr, &in_left, &out_ptr, &out_left);
        const std::size_t used = offered - in_left;
        const std::size_t units = (sizeof out - out_left) / 2;
        // Every character of the row is one pair and one UTF-16 unit, converted exactly.
        if (used % 2 != 0 || units != used / 2) return false;
        if (result != 0 && (result != static_cast<std::size_t>(-1) || errno != EILSEQ)) {
            return false;
        }
        for (std::size_t k = 0; k < units; ++k) chars[static_cast<std::size_t>(pair) + k] = out[k];
        pair += static_cast<int>(units);
        if (result != 0) ++pair;  // this pair is no character
    }
    std::u16string decoded;
    std::string pairs;
    for (int k = 0; k < kPairs; ++k) {
        const char16_t c = chars[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return false;
        decoded += c;
        pairs.append(in + 2 * k, 2);
    }
    std::string back;
    const std::string_view units(reinterpret_cast<const char*>(decoded.data()), decoded.size() * 2);
    // Each character of code page 936 has at most two bytes, so equal totals mean that
    // every character converted back to its own pair.
    if (!encoder.ConvertAll(units, back) || back != pairs) return false;
    for (int k = 0; k < kPairs; ++k) {
        const char16_t c = chars[static_cast<std::size_t>(k)];
        if (c == 0) continue;
        tables.pair[(lead - 0x80) * 256 + kFirst + k] = c;
        tables.bytes[c] = static_cast<std::uint16_t>(lead << 8 | (kFirst + k));
    }
    return true;
}

GbkTables BuildGbkTables() {
    GbkTables tables;
    const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    for (const char* name : {"CP936", "GBK"}) {
        Iconv decoder(utf16, name);
        Iconv encoder(name, utf16);
        if (!decoder.ok() || !encoder.ok()) continue;
        // The character of the bytes, if it is one BMP character that converts back.
        auto character = [&](std::string_view bytes) -> char16_t {
            std::string units, back;
            if (!decoder.Convert(bytes, units) || units.size() != 2) return 0;
            char16_t c;
            std::memcpy(&c, units.data(), 2);
            if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
            if (!encoder.Convert(units, back) || back != bytes) return 0;
            return c;
        };
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            char one[1] = {static_cast<char>(lead)};
            if (char16_t c = character(std::string_view(one, 1))) {
                tables.single[lead - 0x80] = c;
                tables.bytes[c] = static_cast<std::uint16_t>(lead);
                continue;
            }
            if (FillRow(decoder, encoder, lead, tables)) continue;
            for (int trail = 0x40; trail <= 0xFF; ++trail) {
                char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                if (char16_t c = character(std::string_view(two, 2))) {
                    tables.pair[(lead - 0x80) * 256 + trail] = c;
                    tables.bytes[c] = static_cast<std::uint16_t>(lead << 8 | trail);
                }
            }
        }
        break;
    }
    return tables;
}

const GbkTables& Gbk() {
    static const GbkTables tables = BuildGbkTables();
    return tables;
}

// The length of the run of ASCII characters at the start of text or bytes.
std::size_t AsciiRun(std::u16string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] < 0x80) ++n;
    return n;
}
std::size_t AsciiRun(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && static_cast<unsigned char>(bytes[n]) < 0x80) ++n;
    return n;
}

// Appends a run of ASCII characters, a unit or a byte each (most of every source).
void AppendAscii(std::string_view bytes, std::u16string& out) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size());
    for (std::size_t k = 0; k < bytes.size(); ++k) out[at + k] = static_cast<char16_t>(bytes[k]);
}
void AppendAscii(std::u16string_view text, std::string& out) {
    const std::size_t at = out.size();
    out.resize(at + text.size());
    for (std::size_t k = 0; k < text.size(); ++k) out[at + k] = static_cast<char>(text[k]);
}

// Appends the text of GBK bytes to out. The tables are only looked at (and so only built)
// when a byte is not ASCII.
void AppendDecodedGbk(std::string_view bytes, std::u16string& out) {
    const GbkTables* tables = nullptr;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (std::size_t run = AsciiRun(bytes.substr(i)); run != 0) {
            AppendAscii(bytes.substr(i, run), out);
            i += run;
            continue;
        }
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (tables == nullptr) tables = &Gbk();
        const GbkTables& gbk = *tables;
        if (char16_t c = gbk.single[b - 0x80]) {
            out.push_back(c);
            ++i;
        } else if (i + 1 < bytes.size() &&
                   gbk.pair[(b - 0x80) * 256 + static_cast<unsigned char>(bytes[i + 1])] != 0) {
            out.push_back(gbk.pair[(b - 0x80) * 256 + static_cast<unsigned char>(bytes[i + 1])]);
            i += 2;
        } else {
            out.push_back(static_cast<char16_t>(kEscapeBase + b));
            ++i;
        }
    }
}

void AppendDecodedUtf8(std::string_view bytes, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (std::size_t run = AsciiRun(bytes.substr(i)); run != 0) {
            AppendAscii(bytes.substr(i, run), out);
            i += run;
            continue;
        }
        char32_t cp = 0;
        std::size_t length = Utf8Sequence(bytes, i, cp);
        if (length == 0) {
            out.push_back(
                static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            AppendCodePoint(out, cp);
            i += length;
        }
    }
}

// Appends the text of bytes in an encoding (a byte-order mark is not skipped here).
void AppendDecoded(std::string_view bytes, TextEncoding encoding, std::u16string& out) {
    if (encoding == TextEncoding::Gbk) {
        AppendDecodedGbk(bytes, out);
    } else {
        AppendDecodedUtf8(bytes, out);
    }
}

// Appends the bytes of the character at text[i] (length UTF-16 units) to out; false
// when the encoding cannot represent it.
bool AppendEncoded(std::u16string_view text, std::size_t i, TextEncoding encoding,
                   std::size_t& length, std::string& out) {
    char32_t cp = CodePointAt(text, i, length);
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return true;
    }
    if (length == 1 && IsEscape(text[i])) {
        out.push_back(static_cast<char>(text[i] - kEscapeBase));
        return true;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // a lone surrogate is no character
    if (encoding != TextEncoding::Gbk) {
        AppendUtf8(out, cp);
        return true;
    }
    std::uint16_t bytes = cp < 0x10000 ? Gbk().bytes[cp] : 0;
    if (bytes == 0) return false;
    if (bytes > 0xFF) out.push_back(static_cast<char>(bytes >> 8));
    out.push_back(static_cast<char>(bytes & 0xFF));
    return true;
}

std::u16string TrimLine(std::u16string_view line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == u' ') --end;
    while (end > 0 && line[end - 1] == u'\t') --end;
    return std::u16string(line.substr(0, end));
}

std::string Quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

std::string ReadErrorText(const std::filesystem::path& path, int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
            return "找不到文件 " + Quoted(path);
        case EISDIR:
            return Quoted(path) + " 是文件夹, 不是文件";
        case EACCES:
        case EPERM:
            return "没有读取文件 " + Quoted(path) + " 的权限";
        case ENAMETOOLONG:
            return "文件名 " + Quoted(path) + " 太长";
        default:
            return "无法读取文件 " + Quoted(path) + ": " + std::strerror(error_number);
    }
}

std::string WriteErrorText(const std::filesystem::path& path, const std::filesystem::path& folder,
                           int error_number) {
    std::string head = "无法保存文件 " + Quoted(path) + ": ";
    switch (error_number) {
        case ENOENT:
            return head + "文件夹 " + Quoted(folder) + " 不存在";
        case ENOTDIR:
            return head + "路径 " + Quoted(folder) + " 不是文件夹";
        case EISDIR:
            return head + "这是一个文件夹";
        case EACCES:
        case EPERM:
            return head + "没有在文件夹 " + Quoted(folder) + " 中写入的权限";
        case EROFS:
            return head + "文件系统是只读的";
        case ENOSPC:
        case EDQUOT:
            return head + "磁盘空间不足";
        case EFBIG:
            return head + "文件太大";
        case ENAMETOOLONG:
            return head + "文件名太长";
        default:
            return head + std::strerror(error_number);
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates a new, empty file beside target with a name no other file has. The mode
// 0666 lets the process's umask decide the permissions of a new file, as for any file
// the user creates.
int CreateTemporary(const std::filesystem::path& target, const std::filesystem::path& folder,
                    std::filesystem::path& temporary) {
    // Named after the target where that leaves room for the suffix within the usual
    // 255-byte limit of a file name, so that a leftover after a crash can be recognised.
    std::string name = target.filename().string();
    if (name.size() > 200) name = "qel-save";
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%06X~", digits(random));
        temporary = folder / ("." + name + suffix);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) return TextEncoding::Utf8Bom;
    bool non_ascii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t length = Utf8Sequence(bytes, i, cp);
        if (length == 0) return TextEncoding::Gbk;
        if (length > 1) non_ascii = true;
        i += length;
    }
    return non_ascii ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

std::u16string DecodeText(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(3);
    std::u16string out;
    out.reserve(bytes.size());
    AppendDecoded(bytes, encoding, out);
    return out;
}

bool TryEncodeText(std::u16string_view text, TextEncoding encoding, std::string& bytes,
                   std::size_t& bad_index) {
    std::string out;
    out.reserve(text.size() * 2 + 3);
    if (encoding == TextEncoding::Utf8Bom) out += kUtf8Bom;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] < 0x80) {
            out.push_back(static_cast<char>(text[i]));
            ++i;
            continue;
        }
        std::size_t length = 1;
        if (!AppendEncoded(text, i, encoding, length, out)) {
            bad_index = i;
            return false;
        }
        i += length;
    }
    bytes = std::move(out);
    return true;
}

std::string EncodeText(std::u16string_view text, TextEncoding encoding) {
    std::string out;
    out.reserve(text.size() + 3);
    if (encoding == TextEncoding::Utf8Bom) out += kUtf8Bom;
    TextEncoder(encoding).Append(text, out);
    return out;
}

void TextEncoder::Append(std::u16string_view text, std::string& out) const {
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t run = AsciiRun(text.substr(i)); run != 0) {
            AppendAscii(text.substr(i, run), out);
            i += run;
            continue;
        }
        std::size_t length = 1;
        if (!AppendEncoded(text, i, encoding_, length, out)) {
            out += encoding_ == TextEncoding::Gbk ? "?" : "\xEF\xBF\xBD";
        }
        i += length;
    }
}

std::vector<std::u16string> SplitSourceLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(TrimLine(text.substr(start, i - start)));
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // The break after the last line ends it; it does not start another one. Text without
    // any break is one line, an empty text one empty line.
    if (start < text.size() || lines.empty()) lines.push_back(TrimLine(text.substr(start)));
    return lines;
}

namespace {

// SplitSourceLines(DecodeText(bytes, encoding)), without the whole text in between: the
// bytes are split first and each line decoded on its own. That gives the same lines,
// because CR and LF are single bytes in both encodings and never part of a character of
// several bytes (a GBK trail byte is 40H or more, a UTF-8 one 80H or more), and every line
// is held once, at its own size.
std::vector<std::u16string> DecodeSourceLines(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(3);
    std::size_t count = 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' ||
            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))) {
            ++count;
        }
    }
    std::vector<std::u16string> lines;
    // One more for the empty line 0 the document puts in front.
    lines.reserve(count + 1);
    std::u16string line;
    auto add = [&](std::string_view piece) {
        line.clear();
        AppendDecoded(piece, encoding, line);
        lines.push_back(TrimLine(line));
    };
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            add(bytes.substr(start, i - start));
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // The break after the last line ends it; it does not start another one. Text without
    // any break is one line, an empty text one empty line.
    if (start < bytes.size() || lines.empty()) add(bytes.substr(start));
    return lines;
}

}  // namespace

bool ReadSourceFile(const std::filesystem::path& path, Document& document, TextEncoding& encoding,
                    std::string& error) {
    // Non-blocking, so that opening a FIFO by mistake does not hang; it changes nothing
    // for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ReadErrorText(path, errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = ReadErrorText(path, errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = ReadErrorText(path, EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = Quoted(path) + " 不是普通文件";
        return false;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxSourceBytes) {
        ::close(fd);
        error = "文件 " + Quoted(path) + " 太大 (超过 64 MB), 不是 QEL 源文件";
        return false;
    }
    // Read into a buffer of the file's size (one more byte shows a file that grew meanwhile),
    // so that the bytes are held once and never copied to a bigger buffer.
    std::string bytes;
    std::size_t size = 0;
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    for (;;) {
        if (size == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = ReadErrorText(path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        if (size > kMaxSourceBytes) {
            ::close(fd);
            error = "文件 " + Quoted(path) + " 太大 (超过 64 MB), 不是 QEL 源文件";
            return false;
        }
    }
    ::close(fd);
    bytes.resize(size);
    TextEncoding detected = DetectEncoding(bytes);
    document.SetLines(DecodeSourceLines(bytes, detected));
    encoding = detected;
    return true;
}

bool WriteSourceFile(const std::filesystem::path& path, const Document& document,
                     TextEncoding encoding, std::string& error) {
    std::string bytes;
    if (encoding == TextEncoding::Utf8Bom) bytes += kUtf8Bom;
    // Utf8 rather than Utf8Bom per line: the mark goes once, at the start of the file.
    TextEncoding line_encoding = encoding == TextEncoding::Utf8Bom ? TextEncoding::Utf8 : encoding;
    for (std::int32_t n = 1; n <= document.LineCount(); ++n) {
        std::u16string line = TrimLine(document.Line(n));
        std::string line_bytes;
        std::size_t bad = 0;
        if (!TryEncodeText(line, line_encoding, line_bytes, bad)) {
            // The document cannot be saved as it stands (an emoji typed into a GBK file,
            // say). Failing with the place named keeps both the file and the editor's text
            // intact; changing the file's encoding behind the user's back would not.
            std::size_t length = 1;
            char32_t cp = CodePointAt(line, bad, length);
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            std::string shown;
            if (cp < 0xD800 || cp > 0xDFFF) AppendUtf8(shown, cp);
            error = "无法保存文件 " + Quoted(path) + ": 第 " + std::to_string(n) + " 行第 " +
                    std::to_string(bad + 1) + " 列的字符 " +
                    (shown.empty() ? std::string() : "\"" + shown + "\" ") + "(" + code +
                    ") 不能用 " + (encoding == TextEncoding::Gbk ? "GBK" : "UTF-8") +
                    " 编码保存, 请删除或替换这个字符";
            return false;
        }
        bytes += line_bytes;
        bytes += "\r\n";
    }
    return WriteFileAtomically(path, bytes, error);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error) {
    AtomicFileWriter out;
    if (!out.Open(path, error)) return false;
    out.Write(bytes);
    return out.Commit(error);
}

AtomicFileWriter::~AtomicFileWriter() {
    Abandon();
}

bool AtomicFileWriter::Open(const std::filesystem::path& path, std::string& error) {
    Abandon();
    path_ = path;
    write_errno_ = 0;
    buffer_.clear();
    if (path.empty()) {
        error = "无法保存文件: 没有文件名";
        return false;
    }
    // Saving through a symbolic link replaces the file it points to, not the link.
    target_ = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(target_, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, ec);
        if (!ec) target_ = resolved;
    }
    folder_ = target_.parent_path();
    if (folder_.empty()) folder_ = ".";

    struct stat old {};
    bool exists = ::stat(target_.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            error = WriteErrorText(path, folder_, EISDIR);
            return false;
        }
        if (!S_ISREG(old.st_mode)) {
            error = "无法保存文件 " + Quoted(path) + ": 它不是普通文件";
            return false;
        }
        // A file without any write permission is read-only on purpose; replacing it
        // through the folder would go behind that (even for the administrator).
        if ((old.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
            error = "无法保存文件 " + Quoted(path) + ": 文件是只读的";
            return false;
        }
    } else if (errno != ENOENT) {
        error = WriteErrorText(path, folder_, errno);
        return false;
    }

    fd_ = CreateTemporary(target_, folder_, temporary_);
    if (fd_ < 0) {
        error = WriteErrorText(path, folder_, errno);
        return false;
    }
    if (exists) {
        // Keep the old file's owner and permissions where the process may set them.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
            // Not the owner: the new file belongs to the user who saved it.
        }
        ::fchmod(fd_, old.st_mode & 07777);
    }
    return true;
}

void AtomicFileWriter::Write(std::string_view bytes) {
    if (fd_ < 0 || write_errno_ != 0) return;
    // Pieces are gathered into writes of about this size.
    constexpr std::size_t kChunk = 64 * 1024;
    if (buffer_.size() + bytes.size() < kChunk) {
        buffer_ += bytes;
        return;
    }
    if (!Flush() || !WriteAll(fd_, bytes)) write_errno_ = errno;
}

bool AtomicFileWriter::Flush() {
    if (!WriteAll(fd_, buffer_)) return false;
    buffer_.clear();
    return true;
}

bool AtomicFileWriter::Fail(int error_number, std::string& error) {
    Abandon();
    error = WriteErrorText(path_, folder_, error_number);
    return false;
}

bool AtomicFileWriter::Commit(std::string& error, bool flush_to_disk) {
    if (fd_ < 0) {
        error = WriteErrorText(path_, folder_, EBADF);
        return false;
    }
    if (write_errno_ != 0) return Fail(write_errno_, error);
    if (!Flush()) return Fail(errno, error);
    // A file system that cannot sync (EINVAL) still has the data; anything else failed.
    if (flush_to_disk && ::fsync(fd_) != 0 && errno != EINVAL) return Fail(errno, error);
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return Fail(errno, error);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno, error);
    temporary_.clear();
    if (flush_to_disk) {
        // Make the rename itself durable; the data is already safe if this fails.
        int folder_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd >= 0) {
            ::fsync(folder_fd);
            ::close(folder_fd);
        }
    }
    return true;
}

void AtomicFileWriter::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    buffer_.clear();
}

}  // namespace qel

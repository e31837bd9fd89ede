#include "common/source_file.h"

#include "common/gbk.h"
#include "common/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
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

// Eight bytes (or four UTF-16 units) at a time: most of every source and listing is ASCII,
// and a word of it is tested with a few instructions instead of a loop over its bytes.
constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t LoadWord(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// 80H in each byte of w that is zero, and nothing elsewhere.
constexpr std::uint64_t ZeroBytes(std::uint64_t w) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
    return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// 80H in each byte of w that is CR or LF, and nothing elsewhere.
constexpr std::uint64_t LineBreaks(std::uint64_t w) {
    return ZeroBytes(w ^ (kEveryByte * '\n')) | ZeroBytes(w ^ (kEveryByte * '\r'));
}

// Widens a block of N ASCII bytes to N UTF-16 units. Written as a plain loop over a block
// of known size, which compilers turn into a few vector instructions where the processor
// has them (SSE2, NEON) and into a plain loop elsewhere.
template <std::size_t N>
void WidenBlock(const char* bytes, char16_t* out) {
    unsigned char block[N];
    std::memcpy(block, bytes, N);
    char16_t units[N];
    for (std::size_t k = 0; k < N; ++k) units[k] = block[k];
    std::memcpy(out, units, sizeof units);
}

// Copies n ASCII bytes to n UTF-16 units.
void WidenAscii(const char* bytes, std::size_t n, char16_t* out) {
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) WidenBlock<16>(bytes + i, out + i);
    if (n - i >= 8) {
        WidenBlock<8>(bytes + i, out + i);
        i += 8;
    }
    for (; i < n; ++i) out[i] = static_cast<unsigned char>(bytes[i]);
}

// The first byte from p on that is not ASCII, or end.
const char* SkipAscii(const char* p, const char* end) {
    while (end - p >= 16 && ((LoadWord(p) | LoadWord(p + 8)) & kHighBits) == 0) p += 16;
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    return p;
}

// Copies the ASCII units at the start of text[0, n) to out, one byte each, and returns how
// many there were (the index of the first other unit, or n). Blocks of 16 units are tested
// and copied as wholes (a few vector instructions, as in WidenBlock).
std::size_t NarrowAscii(const char16_t* text, std::size_t n, char* out) {
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; n - i >= kBlock; i += kBlock) {
        char16_t block[kBlock];
        std::memcpy(block, text + i, sizeof block);
        char16_t any = 0;
        for (std::size_t k = 0; k < kBlock; ++k) any |= block[k];
        if (any >= 0x80) break;
        char bytes[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k) bytes[k] = static_cast<char>(block[k]);
        std::memcpy(out + i, bytes, sizeof bytes);
    }
    for (; i < n && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
    return i;
}

// Decoders: write the text of bytes[0, n) to out and return the number of units written,
// which is never more than n (a character of one or more bytes is one unit, or two for a
// UTF-8 sequence of four).
std::size_t DecodeGbk(const char* bytes, std::size_t n, GbkConverter& gbk, char16_t* out) {
    char16_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        const GbkConverter::Row& row = gbk.RowOf(b);
        const unsigned char trail = i + 1 < n ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (row.single != 0) {
            *o++ = row.single;
            ++i;
        } else if (row.pairs != nullptr && trail >= 0x40 && row.pairs[trail - 0x40] != 0) {
            *o++ = row.pairs[trail - 0x40];
            i += 2;
        } else {
            *o++ = static_cast<char16_t>(kEscapeBase + b);
            ++i;
        }
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t DecodeUtf8(const char* bytes, std::size_t n, char16_t* out) {
    const std::string_view all(bytes, n);
    char16_t* o = out;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(all, i, cp);
        if (length == 0) {
            *o++ = static_cast<char16_t>(kEscapeBase + b);
            ++i;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            i += length;
        } else {
            *o++ = static_cast<char16_t>(cp);
            i += length;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Writes the text of bytes in an encoding (a byte-order mark is not skipped here) to out,
// which has room for bytes.size() units; returns the number of units.
std::size_t Decode(std::string_view bytes, TextEncoding encoding, GbkConverter& gbk,
                   char16_t* out) {
    if (encoding == TextEncoding::Gbk) return DecodeGbk(bytes.data(), bytes.size(), gbk, out);
    return DecodeUtf8(bytes.data(), bytes.size(), out);
}

// Every unit takes at most three bytes: a BMP character in UTF-8 (a surrogate pair takes
// four for its two units), U+FFFD for a lone surrogate.
constexpr std::size_t kEncodeChunk = 1024;
constexpr std::size_t kEncodeFailed = static_cast<std::size_t>(-1);

char* WriteUtf8(char32_t cp, char* o) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

// Writes the bytes of text (at most 3 * text.size()) to out and returns their number:
// ASCII a word at a time, everything else a character at a time. A character the encoding
// cannot represent (an emoji in GBK, a lone surrogate) is written as "?" (GBK) or U+FFFD
// (UTF-8); or, when bad is given, it ends the encoding: kEncodeFailed is returned and
// *bad is its index.
std::size_t EncodeChunk(std::u16string_view text, TextEncoding encoding, GbkConverter& gbk,
                        char* out, std::size_t* bad) {
    char* o = out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t ascii = NarrowAscii(text.data() + i, text.size() - i, o);
        o += ascii;
        i += ascii;
        // Then the characters up to the next ASCII one.
        while (i < text.size() && text[i] >= 0x80) {
            const char16_t c = text[i];
            char32_t cp = c;
            std::size_t length = 1;
            if (c >= 0xD800 && c <= 0xDFFF) {
                if (IsEscape(c)) {
                    *o++ = static_cast<char>(c - kEscapeBase);
                    ++i;
                    continue;
                }
                // A surrogate pair is one character; a lone surrogate is none.
                cp = CodePointAt(text, i, length);
            }
            const bool character = cp < 0xD800 || cp > 0xDFFF;
            if (character && encoding != TextEncoding::Gbk) {
                o = WriteUtf8(cp, o);
                i += length;
                continue;
            }
            const std::uint16_t code = character && cp < 0x10000 ? gbk.Encode(c) : 0;
            if (code != 0) {
                if (code > 0xFF) *o++ = static_cast<char>(code >> 8);
                *o++ = static_cast<char>(code & 0xFF);
            } else if (bad != nullptr) {
                *bad = i;
                return kEncodeFailed;
            } else if (encoding == TextEncoding::Gbk) {
                *o++ = '?';
            } else {
                o = WriteUtf8(0xFFFD, o);
            }
            i += length;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Appends the bytes of text to out, as EncodeChunk writes them; false (out as it was) when
// bad is given and a character cannot be represented.
bool AppendEncoded(std::u16string_view text, TextEncoding encoding, GbkConverter& gbk,
                   std::string& out, std::size_t* bad) {
    char buffer[3 * (kEncodeChunk + 1)];
    const std::size_t at = out.size();
    std::size_t done = 0;
    while (done < text.size()) {
        std::size_t n = std::min(text.size() - done, kEncodeChunk);
        // A surrogate pair stays in one chunk.
        if (done + n < text.size() && text[done + n - 1] >= 0xD800 &&
            text[done + n - 1] <= 0xDBFF && text[done + n] >= 0xDC00 && text[done + n] <= 0xDFFF) {
            ++n;
        }
        const std::size_t length = EncodeChunk(text.substr(done, n), encoding, gbk, buffer, bad);
        if (length == kEncodeFailed) {
            *bad += done;
            out.resize(at);
            return false;
        }
        out.append(buffer, length);
        done += n;
    }
    return true;
}

// The line without its trailing blanks, then its trailing tabs.
std::u16string_view TrimmedLine(std::u16string_view line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == u' ') --end;
    while (end > 0 && line[end - 1] == u'\t') --end;
    return line.substr(0, end);
}
std::u16string TrimLine(std::u16string_view line) {
    return std::u16string(TrimmedLine(line));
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

// Saving through a symbolic link replaces the file it points to, not the link.
std::filesystem::path ResolvedTarget(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

#if defined(__linux__) && defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
#define QEL_HAVE_EXCHANGE 1

// Opens a spare to write over, or gives -1 when there is none to be had: none there, not
// a plain file of ours with this one name (writing over a second name of a file would
// change that file too), or in use by another writer. The lock stays until the close.
int OpenSpare(const std::filesystem::path& spare, std::int64_t& size) {
    // (Non-blocking: opening a FIFO for writing would wait for a reader.)
    const int fd = ::open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return fd;
}
#endif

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

// Notes whether bytes are valid UTF-8 (invalid set when they are not) and hold anything
// but ASCII (non_ascii set). A file can be scanned in pieces that end at a line break:
// no character of several bytes has one inside it.
void ScanUtf8(std::string_view bytes, bool& invalid, bool& non_ascii) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = SkipAscii(begin, end);
    while (p < end && !invalid) {
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, static_cast<std::size_t>(p - begin), cp);
        if (length == 0) {
            invalid = true;
            return;
        }
        non_ascii = true;
        p = SkipAscii(p + length, end);
    }
}

// The encoding a file is read in: UTF-8 after a byte-order mark or when it is valid UTF-8
// with something beyond ASCII, GBK otherwise.
TextEncoding EncodingOf(bool bom, bool invalid, bool non_ascii) {
    if (bom) return TextEncoding::Utf8Bom;
    return !invalid && non_ascii ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes) {
    bool invalid = false;
    bool non_ascii = false;
    ScanUtf8(bytes, invalid, non_ascii);
    return EncodingOf(bytes.starts_with(kUtf8Bom), invalid, non_ascii);
}

std::u16string DecodeText(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(3);
    GbkConverter gbk;
    std::u16string out(bytes.size(), u'\0');
    out.resize(Decode(bytes, encoding, gbk, out.data()));
    return out;
}

bool TryEncodeText(std::u16string_view text, TextEncoding encoding, std::string& bytes,
                   std::size_t& bad_index) {
    std::string out;
    out.reserve(text.size() + 3);
    if (encoding == TextEncoding::Utf8Bom) out += kUtf8Bom;
    if (!TextEncoder(encoding).TryAppend(text, out, bad_index)) return false;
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

void TextEncoder::Append(std::u16string_view text, std::string& out) {
    AppendEncoded(text, encoding_, gbk_, out, nullptr);
}

bool TextEncoder::TryAppend(std::u16string_view text, std::string& out, std::size_t& bad_index) {
    return AppendEncoded(text, encoding_, gbk_, out, &bad_index);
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

// The end of the line that starts at p: the first CR or LF from p on, or end. high gets
// the bytes of the line or'ed together, so that bit 7 says whether it has any non-ASCII
// byte.
const char* FindLineEnd(const char* p, const char* end, std::uint64_t& high) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            const std::uint64_t w = LoadWord(p);
            if (const std::uint64_t breaks = LineBreaks(w)) {
                // The first byte in memory is the lowest of the word.
                const int before = std::countr_zero(breaks) / 8;
                high |= w & ((std::uint64_t{1} << (8 * before)) - 1);
                return p + before;
            }
            high |= w;
            p += 8;
        }
    }
    for (; p < end && *p != '\n' && *p != '\r'; ++p) high |= static_cast<unsigned char>(*p);
    return p;
}

// The end of a line's bytes [start, end) without its trailing blanks, then its trailing
// tabs.
const char* TrimmedEnd(const char* start, const char* end) {
    while (end > start && end[-1] == ' ') --end;
    while (end > start && end[-1] == '\t') --end;
    return end;
}

// Calls on_line(start, stop, ascii) for each line of bytes (a byte-order mark already
// skipped), in order: the line's bytes are [start, stop), trimmed; ascii says that none of
// them is 80H or more. Lines end at CR LF, lone CR and lone LF; there is always at least
// one. Splitting and trimming the bytes gives the lines of the decoded text, because CR,
// LF, blank and tab are single bytes in both encodings and never part of a character of
// several bytes (a GBK trail byte is 40H or more, a UTF-8 one 80H or more).
template <typename OnLine>
void ForEachLine(std::string_view bytes, OnLine&& on_line) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    for (;;) {
        const char* const start = p;
        std::uint64_t high = 0;
        p = FindLineEnd(p, end, high);
        on_line(start, TrimmedEnd(start, p), (high & kHighBits) == 0);
        if (p == end) break;
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        // The break after the last line ends it; it does not start another one.
        if (p == end) break;
    }
}

// Writes the text of a line's bytes to out, which has room for line.size() units, and
// returns the number of units; ascii says that no byte is 80H or more (each byte is then
// its unit).
std::size_t DecodeLine(std::string_view line, bool ascii, TextEncoding encoding, GbkConverter& gbk,
                       char16_t* out) {
    if (!ascii) return Decode(line, encoding, gbk, out);
    WidenAscii(line.data(), line.size(), out);
    return line.size();
}

std::string_view WithoutBom(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(3);
    return bytes;
}

// At least the number of lines of bytes: one per LF and the one after the last LF (a
// file with lone CRs just makes a list grow).
std::size_t LinesAtLeast(std::string_view bytes) {
    std::size_t count = 1;
    const char* const end = bytes.data() + bytes.size();
    for (const char* lf = bytes.data();
         (lf = static_cast<const char*>(std::memchr(lf, '\n', end - lf))); ++lf) {
        ++count;
    }
    return count;
}

// The lines of a file's bytes for the document, with its empty line 0 in front:
// SplitSourceLines(DecodeText(bytes, encoding)), without the whole text in between: each
// line is decoded on its own, straight into a string of its size.
std::vector<std::u16string> DecodeSourceLines(std::string_view bytes, TextEncoding encoding) {
    bytes = WithoutBom(bytes, encoding);
    std::vector<std::u16string> lines;
    lines.reserve(1 + LinesAtLeast(bytes));
    lines.emplace_back();
    GbkConverter gbk;
    ForEachLine(bytes, [&](const char* start, const char* stop, bool ascii) {
        const std::string_view line(start, static_cast<std::size_t>(stop - start));
        std::u16string& text = lines.emplace_back(line.size(), u'\0');
        text.resize(DecodeLine(line, ascii, encoding, gbk, text.data()));
    });
    return lines;
}

// Widens the n ASCII bytes of a line to n UTF-16 units in blocks of 16 only: it reads and
// writes up to 15 units past the line, so bytes and out must have room for that. (Most
// lines are short; a block costs less than the units after the last block one by one.)
constexpr std::size_t kReadPast = 16;
void WidenAsciiBlocks(const char* bytes, std::size_t n, char16_t* out) {
    for (std::size_t i = 0; i < n; i += 16) WidenBlock<16>(bytes + i, out + i);
}

std::string TooLargeText(const std::filesystem::path& path) {
    return "文件 " + Quoted(path) + " 太大 (超过 64 MB), 不是 QEL 源文件";
}

// Opens a source file for reading, after the checks every reader makes: gives the open
// descriptor and the file's size, or -1 with error set to a clear sentence.
int OpenSourceFile(const std::filesystem::path& path, std::size_t& size, std::string& error) {
    // Non-blocking, so that opening a FIFO by mistake does not hang; it changes nothing
    // for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = ReadErrorText(path, errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = ReadErrorText(path, errno);
        ::close(fd);
        return -1;
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        error = ReadErrorText(path, EISDIR);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = Quoted(path) + " 不是普通文件";
        return -1;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxSourceBytes) {
        ::close(fd);
        error = TooLargeText(path);
        return -1;
    }
    size = static_cast<std::size_t>(info.st_size);
    return fd;
}

// Reads up to size bytes at offset into out, as many as there are; -1 on an error.
ssize_t ReadAt(int fd, char* out, std::size_t size, std::size_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Reads a source file's bytes whole into bytes[0, size), followed by kReadPast zero bytes. On
// failure returns false and sets error to a clear sentence.
bool ReadSourceBytes(const std::filesystem::path& path, PrefaultedBytes& bytes, std::size_t& size,
                     std::string& error) {
    std::size_t file_size = 0;
    const int fd = OpenSourceFile(path, file_size, error);
    if (fd < 0) return false;
    // Read into a buffer of the file's size (one more byte shows a file that grew meanwhile),
    // so that the bytes are held once and never copied to a bigger buffer. The buffer is
    // not cleared first: read fills it.
    // kReadPast zero bytes follow the file's bytes.
    std::size_t capacity = file_size + 1;
    bytes = PrefaultedBytes(static_cast<char*>(AllocatePrefaulted(capacity + kReadPast)),
                            PrefaultedFree{capacity + kReadPast});
    size = 0;
    for (;;) {
        if (size == capacity) {
            PrefaultedBytes bigger(static_cast<char*>(AllocatePrefaulted(capacity * 2 + kReadPast)),
                                   PrefaultedFree{capacity * 2 + kReadPast});
            std::memcpy(bigger.get(), bytes.get(), size);
            bytes = std::move(bigger);
            capacity *= 2;
        }
        ssize_t n = ::read(fd, bytes.get() + size, capacity - size);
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
            error = TooLargeText(path);
            return false;
        }
    }
    ::close(fd);
    std::memset(bytes.get() + size, 0, kReadPast);
    return true;
}

// The top bit of a line's entry in EncodedSource::starts_; the other bits are its offset,
// which is at most the largest size of a source.
constexpr std::uint32_t kNotAscii = 0x80000000u;
static_assert(kMaxSourceBytes < kNotAscii);

}  // namespace

namespace {

constexpr std::size_t kPrefaultFrom = 32 * 1024;

}  // namespace

void* AllocatePrefaulted(std::size_t size) {
#if defined(MAP_POPULATE)
    if (size >= kPrefaultFrom) {
        void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
#endif
    return ::operator new(size);
}

void FreePrefaulted(void* block, std::size_t size) {
    if (block == nullptr) return;
#if defined(MAP_POPULATE)
    if (size >= kPrefaultFrom) {
        ::munmap(block, size);
        return;
    }
#endif
    // Unsized: clang declares the sized form only with -fsized-deallocation.
    ::operator delete(block);
}

bool ReadSourceFile(const std::filesystem::path& path, Document& document, TextEncoding& encoding,
                    std::string& error) {
    PrefaultedBytes bytes;
    std::size_t size = 0;
    if (!ReadSourceBytes(path, bytes, size, error)) return false;
    const std::string_view text(bytes.get(), size);
    const TextEncoding detected = DetectEncoding(text);
    // The lines come with the document's line 0 in front, so they go in as they are.
    document.SourceLines = DecodeSourceLines(text, detected);
    encoding = detected;
    return true;
}

EncodedSource::EncodedSource(std::size_t window)
    : starts_{0, 0}, window_bytes_(std::max<std::size_t>(window, 1)) {}

EncodedSource::~EncodedSource() {
    Close();
}

void EncodedSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    window_size_ = 0;
    window_offset_ = 0;
}

const char* EncodedSource::Bytes(std::size_t offset, std::size_t size) const {
    if (offset >= window_offset_ && offset + size <= window_offset_ + window_size_) {
        return window_.get() + (offset - window_offset_);
    }
    const std::size_t wanted = std::max(window_bytes_, size);
    if (window_capacity_ < wanted) {
        window_.reset(new char[wanted + kReadPast]);
        window_capacity_ = wanted;
    }
    const ssize_t got = fd_ < 0 ? 0 : ReadAt(fd_, window_.get(), wanted, offset);
    // A file cut short (or unreadable) since it was read first gives zero bytes.
    std::size_t have = got < 0 ? 0 : static_cast<std::size_t>(got);
    if (have < size) {
        std::memset(window_.get() + have, 0, size - have);
        have = size;
    }
    std::memset(window_.get() + have, 0, kReadPast);
    window_offset_ = offset;
    window_size_ = have;
    return window_.get();
}

std::u16string_view EncodedSource::Line(std::int32_t n) const {
    if (n < 1 || n > LineCount()) return {};
    if (n != decoded_) {
        const std::uint32_t entry = starts_[n - 1];
        const std::size_t offset = entry & ~kNotAscii;
        const std::size_t stop = starts_[n] & ~kNotAscii;
        const std::size_t size = stop > offset ? stop - offset : 0;
        const char* const start = Bytes(offset, size);
        const char* end = start + size;
        // The break before the next line: LF, CR or CR LF (a line itself has neither).
        if (end > start && end[-1] == '\n') --end;
        if (end > start && end[-1] == '\r') --end;
        const std::string_view line(start,
                                    static_cast<std::size_t>(TrimmedEnd(start, end) - start));
        // The buffer only grows, to the longest line asked for (and room to widen past it).
        if (text_.size() < line.size() + kReadPast) text_.resize(line.size() + kReadPast);
        if ((entry & kNotAscii) == 0) {
            WidenAsciiBlocks(line.data(), line.size(), text_.data());
            text_size_ = line.size();
        } else {
            text_size_ = DecodeLine(line, false, encoding_, gbk_, text_.data());
        }
        decoded_ = n;
    }
    return {text_.data(), text_size_};
}

bool ReadEncodedSource(const std::filesystem::path& path, EncodedSource& source,
                       TextEncoding& encoding, std::string& error) {
    std::size_t file_size = 0;
    const int fd = OpenSourceFile(path, file_size, error);
    if (fd < 0) return false;
    // The file goes through a window in pieces of whole lines: each piece ends after its
    // last LF, and the rest of the window (a line begun) moves to the front for the next
    // read. A window without any LF grows until the line fits.
    std::size_t capacity = std::max<std::size_t>(source.window_bytes_, 4);
    std::unique_ptr<char[]> window(new char[capacity + kReadPast]);
    std::size_t held = 0;         // bytes in the window
    std::size_t held_offset = 0;  // where they are in the file
    std::size_t total = 0;        // bytes read
    bool at_end = false;
    bool first = true;
    bool bom = false;
    bool invalid = false;
    bool non_ascii = false;
    std::vector<std::uint32_t> starts;
    // Room for lines of 8 bytes on average: memory not used is never touched.
    starts.reserve(file_size / 8 + 2);
    while (!at_end || held > 0) {
        if (!at_end) {
            if (held == capacity) {
                std::unique_ptr<char[]> bigger(new char[capacity * 2 + kReadPast]);
                std::memcpy(bigger.get(), window.get(), held);
                window = std::move(bigger);
                capacity *= 2;
            }
            const ssize_t n = ReadAt(fd, window.get() + held, capacity - held, total);
            if (n < 0) {
                error = ReadErrorText(path, errno);
                ::close(fd);
                return false;
            }
            if (n == 0) at_end = true;
            held += static_cast<std::size_t>(n);
            total += static_cast<std::size_t>(n);
            if (total > kMaxSourceBytes) {
                ::close(fd);
                error = TooLargeText(path);
                return false;
            }
            // A byte-order mark is only one at the very start of the file.
            if (first && (held >= (sizeof kUtf8Bom - 1) || at_end)) {
                bom = std::string_view(window.get(), held).starts_with(kUtf8Bom);
            } else if (first) {
                continue;
            }
        }
        std::size_t cut = held;
        if (!at_end) {
            while (cut > 0 && window[cut - 1] != '\n') --cut;
            if (cut == 0) continue;  // no whole line yet: read on
        }
        std::size_t skip = 0;
        if (first) {
            skip = bom ? (sizeof kUtf8Bom - 1) : 0;
            first = false;
        }
        const std::string_view piece(window.get() + skip, cut - skip);
        ScanUtf8(piece, invalid, non_ascii);
        // The whole text without its mark always has a line, even when empty; a later piece
        // is a line or more, or nothing at the end.
        if (!piece.empty() || starts.empty()) {
            const char* const base = window.get();
            ForEachLine(piece, [&](const char* start, const char*, bool ascii) {
                starts.push_back(static_cast<std::uint32_t>(held_offset + (start - base)) |
                                 (ascii ? 0 : kNotAscii));
            });
        }
        std::memmove(window.get(), window.get() + cut, held - cut);
        held -= cut;
        held_offset += cut;
    }
    starts.push_back(static_cast<std::uint32_t>(total));
    const TextEncoding detected = EncodingOf(bom, invalid, non_ascii);

    source.Close();
    source.fd_ = fd;
    // The lines are read through the same window (its pages are in use already).
    source.window_ = std::move(window);
    source.window_capacity_ = capacity;
    source.starts_ = std::move(starts);
    source.encoding_ = detected;
    source.decoded_ = 0;
    source.text_size_ = 0;
    encoding = detected;
    return true;
}

bool WriteSourceFile(const std::filesystem::path& path, const Document& document,
                     TextEncoding encoding, std::string& error) {
    std::string bytes;
    if (encoding == TextEncoding::Utf8Bom) bytes += kUtf8Bom;
    // Utf8 rather than Utf8Bom per line: the mark goes once, at the start of the file.
    TextEncoder encoder(encoding == TextEncoding::Utf8Bom ? TextEncoding::Utf8 : encoding);
    for (std::int32_t n = 1; n <= document.LineCount(); ++n) {
        const std::u16string& line = document.Line(n);
        std::size_t bad = 0;
        if (!encoder.TryAppend(TrimmedLine(line), bytes, bad)) {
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

bool AtomicFileWriter::Open(const std::filesystem::path& path, std::string& error,
                            bool keep_spare) {
    Abandon();
    path_ = path;
    write_errno_ = 0;
    buffered_ = 0;
    spare_.clear();
    on_spare_ = false;
    spare_size_ = 0;
    target_may_be_spare_ = false;
    if (path.empty()) {
        error = "无法保存文件: 没有文件名";
        return false;
    }
    target_ = ResolvedTarget(path);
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

#if defined(QEL_HAVE_EXCHANGE)
    // A spare only makes sense where there is a target to swap it with.
    if (keep_spare && exists) spare_ = SpareOf(target_);
    if (!spare_.empty()) {
        target_may_be_spare_ = old.st_nlink == 1 && old.st_uid == ::geteuid();
        fd_ = OpenSpare(spare_, spare_size_);
        if (fd_ >= 0) {
            temporary_ = spare_;
            on_spare_ = true;
        }
    }
#endif
    if (fd_ < 0) fd_ = CreateTemporary(target_, folder_, temporary_);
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
    if (fd_ < 0 || write_errno_ != 0 || bytes.empty()) return;
    // Small pieces are gathered into writes of kBuffer; a larger one goes to the file from
    // where it is: a write of a few pages costs less than copying it into pages of our own.
    constexpr std::size_t kBuffer = 8 * 1024;
    constexpr std::size_t kStraight = kBuffer / 4;
    if (bytes.size() >= kStraight) {
        if (!Flush() || !WriteAll(fd_, bytes)) write_errno_ = errno;
        return;
    }
    if (buffered_ + bytes.size() > kBuffer && !Flush()) {
        write_errno_ = errno;
        return;
    }
    if (!buffer_) buffer_.reset(new char[kBuffer]);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
}

bool AtomicFileWriter::Flush() {
    if (buffered_ == 0) return true;
    if (!WriteAll(fd_, std::string_view(buffer_.get(), buffered_))) return false;
    buffered_ = 0;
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
    if (on_spare_) {
        // What is left of the spare's old text past the new end goes.
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end < 0) return Fail(errno, error);
        if (end < spare_size_ && ::ftruncate(fd_, end) != 0) return Fail(errno, error);
    }
    // A file system that cannot sync (EINVAL) still has the data; anything else failed.
    if (flush_to_disk && ::fsync(fd_) != 0 && errno != EINVAL) return Fail(errno, error);
#if defined(QEL_HAVE_EXCHANGE)
    if (!spare_.empty()) {
        int exchanged =
            ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
        if (exchanged == 0) return CommitKeepingSpare(error);
        // The file system cannot swap, or the target has gone: a plain rename does, made
        // before the close, as a spare stays locked until it is the target.
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(errno, error);
        temporary_.clear();
        on_spare_ = false;
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) {
            error = WriteErrorText(path_, folder_, errno);
            return false;
        }
        return true;
    }
#endif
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

#if defined(QEL_HAVE_EXCHANGE)
// The swap is done: the target holds the new file, temporary_ the old one.
bool AtomicFileWriter::CommitKeepingSpare(std::string& error) {
    // Closed only now: the lock on a spare is held until it is the target, so that no
    // other writer takes it as its own spare in between.
    const int closed = ::close(fd_);
    const int close_errno = errno;
    fd_ = -1;
    if (!on_spare_) {
        // The old file becomes the spare, unless something else took that name; a
        // file that is not ours alone to write over is not kept.
        if (!target_may_be_spare_ || ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD,
                                                 spare_.c_str(), RENAME_NOREPLACE) != 0) {
            ::unlink(temporary_.c_str());
        }
    } else if (!target_may_be_spare_) {
        ::unlink(spare_.c_str());
    }
    temporary_.clear();
    on_spare_ = false;
    if (closed != 0) {
        // The new file is in place but may lack what the failed close did not write.
        error = WriteErrorText(path_, folder_, close_errno);
        return false;
    }
    return true;
}
#else
bool AtomicFileWriter::CommitKeepingSpare(std::string&) {
    return false;
}
#endif

std::filesystem::path AtomicFileWriter::SpareOf(const std::filesystem::path& path) {
    const std::filesystem::path target = ResolvedTarget(path);
    const std::string name = target.filename().string();
    // No room for the spare's dot and tilde within the usual 255-byte limit: no spare.
    if (name.empty() || name.size() > 200) return {};
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    return folder / ("." + name + "~");
}

void AtomicFileWriter::RemoveSpare(const std::filesystem::path& path) {
    const std::filesystem::path spare = SpareOf(path);
    if (spare.empty()) return;
    struct stat st {};
    // Only a plain file can be a spare; anything else of that name is not ours.
    if (::lstat(spare.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(spare.c_str());
}

void AtomicFileWriter::Abandon() {
    // Unlinked before the close: a spare half written over is no one's to take.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temporary_.clear();
    on_spare_ = false;
    buffered_ = 0;
}

}  // namespace qel

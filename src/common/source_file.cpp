#include "common/source_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform/file_read.h"
#include "common/text.h"

namespace qel {
namespace {

// Source files of an 8051 program (at most 64 KB of code) are small; refusing huge files
// keeps a mistaken open of a disk image from exhausting memory.
constexpr std::size_t kMaxSourceBytes = 64u * 1024u * 1024u;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The length of the line without its trailing blanks, then its trailing tabs.
template <typename Char>
std::size_t TrimmedSize(std::basic_string_view<Char> line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == Char(' ')) --end;
    while (end > 0 && line[end - 1] == Char('\t')) --end;
    return end;
}

// Calls on_line(begin, end) for each line of text, in order: CR LF, lone CR and lone LF
// end a line; the break after the last line does not start another one; there is always
// at least one line. Splitting the bytes gives the lines of the decoded text, because CR
// and LF are single bytes in both encodings and never part of a character of several bytes
// (a GBK trail byte is 40H or more, a UTF-8 one 80H or more); so does trimming blanks and
// tabs.
template <typename Char, typename OnLine>
void ForEachLine(std::basic_string_view<Char> text, OnLine&& on_line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Char c = text[i];
        if (c != Char('\r') && c != Char('\n')) continue;
        on_line(start, start + TrimmedSize(text.substr(start, i - start)));
        if (c == Char('\r') && i + 1 < text.size() && text[i + 1] == Char('\n')) ++i;
        start = i + 1;
    }
    if (start < text.size() || start == 0) {
        on_line(start, start + TrimmedSize(text.substr(start)));
    }
}

std::string ReadErrorText(const std::filesystem::path& path, int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
            return "找不到文件 " + QuotedPath(path);
        case EISDIR:
            return QuotedPath(path) + " 是文件夹, 不是文件";
        case EACCES:
        case EPERM:
            return "没有读取文件 " + QuotedPath(path) + " 的权限";
        case ENAMETOOLONG:
            return "文件名 " + QuotedPath(path) + " 太长";
        default:
            return "无法读取文件 " + QuotedPath(path) + ": " + std::strerror(error_number);
    }
}

std::string TooLargeText(const std::filesystem::path& path) {
    return "文件 " + QuotedPath(path) + " 太大 (超过 64 MB), 不是 QEL 源文件";
}

// Why the open file cannot be a source, or "". size gets its size.
std::string CheckSourceFile(const std::filesystem::path& path, int fd, std::size_t& size) {
    platform::OpenFileKind info;
    if (!platform::DescribeFile(fd, info)) return ReadErrorText(path, errno);
    size = static_cast<std::size_t>(info.size);
    if (info.folder) return ReadErrorText(path, EISDIR);
    if (!info.regular) return QuotedPath(path) + " 不是普通文件";
    if (info.size > kMaxSourceBytes) return TooLargeText(path);
    return "";
}

// Reads the file whole. On failure returns false with error set to a clear sentence.
bool ReadBytes(const std::filesystem::path& path, std::string& bytes, std::string& error) {
    // Non-blocking, so that opening a FIFO by mistake does not hang; it changes nothing
    // for a regular file.
    const int fd = platform::OpenForReading(path);
    if (fd < 0) {
        error = ReadErrorText(path, errno);
        return false;
    }
    std::size_t size = 0;
    std::string why = CheckSourceFile(path, fd, size);
    if (why.empty()) bytes.reserve(size);
    char buffer[64 * 1024];
    while (why.empty()) {
        const std::ptrdiff_t n = platform::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = ReadErrorText(path, errno);
        } else if (n == 0) {
            break;
        } else if (bytes.size() + static_cast<std::size_t>(n) > kMaxSourceBytes) {
            why = TooLargeText(path);  // it grew since the check
        } else {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    platform::CloseFile(fd);
    if (why.empty()) return true;
    error = std::move(why);
    return false;
}

}  // namespace

std::vector<std::u16string> SplitSourceLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    ForEachLine(text, [&](std::size_t begin, std::size_t end) {
        lines.emplace_back(text.substr(begin, end - begin));
    });
    return lines;
}

std::u16string_view SourceText::At(std::int32_t k) const {
    text_.clear();
    if (k < 0 || k >= Size()) return text_;
    const Span span = lines_[static_cast<std::size_t>(k)];
    AppendDecoded(std::string_view(bytes_).substr(span.begin, span.end - span.begin), encoding_,
                  gbk_, text_);
    return text_;
}

bool ReadSourceText(const std::filesystem::path& path, SourceText& source, std::string& error) {
    std::string bytes;
    if (!ReadBytes(path, bytes, error)) return false;
    const TextEncoding encoding = DetectEncoding(bytes);
    if (encoding == TextEncoding::Utf8Bom) bytes.erase(0, kUtf8Bom.size());
    std::vector<SourceText::Span> lines;
    ForEachLine(std::string_view(bytes), [&](std::size_t begin, std::size_t end) {
        lines.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
    });
    source.bytes_ = std::move(bytes);
    source.lines_ = std::move(lines);
    source.encoding_ = encoding;
    return true;
}

bool ReadSourceFile(const std::filesystem::path& path, Document& document, TextEncoding& encoding,
                    std::string& error) {
    SourceText source;
    if (!ReadSourceText(path, source, error)) return false;
    std::vector<std::u16string> lines;
    lines.reserve(static_cast<std::size_t>(source.Size()));
    for (std::int32_t k = 0; k < source.Size(); ++k) lines.emplace_back(source.At(k));
    document.SetLines(std::move(lines));
    encoding = source.Encoding();
    return true;
}

bool WriteSourceFile(const std::filesystem::path& path, const Document& document,
                     TextEncoding encoding, std::string& error) {
    std::string bytes(encoding == TextEncoding::Utf8Bom ? kUtf8Bom : "");
    GbkConverter gbk;
    for (std::int32_t k = 0; k < document.Size(); ++k) {
        const std::u16string_view line = document[k];
        std::size_t bad = 0;
        if (TryAppendEncoded(line.substr(0, TrimmedSize(line)), encoding, gbk, bytes, bad)) {
            bytes += "\r\n";
            continue;
        }
        // The document cannot be saved as it stands (an emoji typed into a GBK file, say).
        // Failing with the place named keeps both the file and the editor's text intact;
        // changing the file's encoding behind the user's back would not.
        std::size_t length = 1;
        const char32_t cp = CodePointAt(line, bad, length);
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
        std::string shown;
        if (cp < 0xD800 || cp > 0xDFFF) AppendUtf8(shown, cp);
        error = "无法保存文件 " + QuotedPath(path) + ": 第 " + std::to_string(k + 1) + " 行第 " +
                std::to_string(bad + 1) + " 列的字符 " +
                (shown.empty() ? std::string() : "\"" + shown + "\" ") + "(" + code + ") 不能用 " +
                (encoding == TextEncoding::Gbk ? "GBK" : "UTF-8") +
                " 编码保存, 请删除或替换这个字符";
        return false;
    }
    return WriteFileAtomically(path, bytes, error);
}

}  // namespace qel

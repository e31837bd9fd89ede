// Reading and writing source files. Files are GBK (code page 936) unless they start with
// a UTF-8 byte-order mark or are valid UTF-8 with non-ASCII bytes; they are written back
// in the encoding they were read in, with CR LF line ends. Bytes that are invalid in the
// file's encoding are kept as lone surrogates U+DC80..U+DCFF and written back unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"
#include "common/gbk.h"

namespace qel {

enum class TextEncoding { Gbk, Utf8, Utf8Bom };

// Bytes <-> text in an encoding (no line splitting). Utf8Bom skips a leading mark when
// decoding and writes one when encoding. EncodeText never fails: a character the
// encoding cannot represent (an emoji in GBK, a lone surrogate) is written as "?" (GBK)
// or U+FFFD (UTF-8); use TryEncodeText where that would lose text.
std::u16string DecodeText(std::string_view bytes, TextEncoding encoding);
std::string EncodeText(std::u16string_view text, TextEncoding encoding);
// Like EncodeText, but stops at the first character the encoding cannot represent:
// returns false with bad_index set to its UTF-16 index and bytes left untouched.
bool TryEncodeText(std::u16string_view text, TextEncoding encoding, std::string& bytes,
                   std::size_t& bad_index);
// The encoding a file's bytes are read in.
TextEncoding DetectEncoding(std::string_view bytes);

// Splits at CR LF, lone CR and lone LF; trims trailing blanks, then trailing tabs.
std::vector<std::u16string> SplitSourceLines(std::u16string_view text);

// Loads path into document. On failure returns false, sets error to a clear sentence
// and leaves document and encoding untouched.
bool ReadSourceFile(const std::filesystem::path& path, Document& document, TextEncoding& encoding,
                    std::string& error);
// Memory for a large block that is filled at once (a source file's bytes):
// one mapping whose pages the system provides when it is made, instead of a page fault for
// each page as it is first written (a fault costs about as much as providing two pages).
// Blocks under 32 KB come from the heap as usual.
void* AllocatePrefaulted(std::size_t size);  // throws std::bad_alloc
void FreePrefaulted(void* block, std::size_t size);

// Frees a block of AllocatePrefaulted, for a std::unique_ptr.
struct PrefaultedFree {
    std::size_t size = 0;
    void operator()(char* block) const { FreePrefaulted(block, size); }
};
using PrefaultedBytes = std::unique_ptr<char[], PrefaultedFree>;

// A source file read a line at a time when asked: the same lines as ReadSourceFile gives a
// Document, for a fraction of the memory (a compiler reading a large file never holds all
// its lines as text, nor all its bytes). It keeps four bytes a line, where the line starts
// in the file, and the file open: a line is decoded from a window of the file's bytes,
// which is read again from where the line starts when the line lies outside it. A compiler
// asks for the lines in order, pass after pass, so a window of some ten pages serves all
// of them with a few reads a pass.
//   EncodedSource source;
//   if (!ReadEncodedSource(path, source, encoding, error)) ...
//   std::u16string_view text = source.Line(12);  // valid until the next Line call
// Not thread-safe: Line decodes into a buffer of the source's own. A file changed on disk
// after it was read gives lines of whatever the file then holds (a part cut off reads as
// zero bytes), never an error.
class EncodedSource final : public LineSource {
  public:
    static constexpr std::size_t kDefaultWindow = 32 * 1024;
    // window: the bytes read at a time (a longer line is read whole).
    explicit EncodedSource(std::size_t window = kDefaultWindow);
    ~EncodedSource() override;
    EncodedSource(const EncodedSource&) = delete;
    EncodedSource& operator=(const EncodedSource&) = delete;

    std::int32_t LineCount() const override {
        return static_cast<std::int32_t>(starts_.size()) - 1;
    }
    // Line n decoded (trimmed, invalid bytes as U+DC80..U+DCFF); asking for the same line
    // again costs nothing. A number outside 1..LineCount() gives an empty line.
    std::u16string_view Line(std::int32_t n) const override;
    TextEncoding Encoding() const { return encoding_; }

  private:
    friend bool ReadEncodedSource(const std::filesystem::path& path, EncodedSource& source,
                                  TextEncoding& encoding, std::string& error);
    // The file's bytes [offset, offset + size), read into the window unless already there.
    const char* Bytes(std::size_t offset, std::size_t size) const;
    void Close();

    int fd_ = -1;
    // Where each line starts in the file (line n at [n - 1]), then the file's size; the
    // top bit of a line's entry says that it has bytes of 80H or more. A line's bytes run
    // to the next line's start, less the line break between them.
    std::vector<std::uint32_t> starts_;
    TextEncoding encoding_ = TextEncoding::Gbk;
    std::size_t window_bytes_;
    mutable std::unique_ptr<char[]> window_;  // window_capacity_ bytes and room to read past
    mutable std::size_t window_capacity_ = 0;
    mutable std::size_t window_offset_ = 0;  // where the window's bytes are in the file
    mutable std::size_t window_size_ = 0;
    mutable GbkConverter gbk_;
    mutable std::u16string text_;  // the last line decoded (its first text_size_ units)
    mutable std::size_t text_size_ = 0;
    mutable std::int32_t decoded_ = 0;  // its number, 0 if none
};

// Loads path into source exactly as ReadSourceFile loads a Document (the same lines, the
// same encoding, the same failures and messages). On failure returns false and leaves
// source and encoding untouched.
bool ReadEncodedSource(const std::filesystem::path& path, EncodedSource& source,
                       TextEncoding& encoding, std::string& error);

// Saves the document (lines trimmed, CR LF) atomically: a temporary file beside the
// target is written completely and then renamed over it. On failure the old file is
// left as it was, false is returned and error says why. A character the encoding cannot
// represent fails the save; error names its line and column (1-based, UTF-16 units).
// A file without write permission is not replaced.
bool WriteSourceFile(const std::filesystem::path& path, const Document& document,
                     TextEncoding encoding, std::string& error);
// Writes bytes to path atomically, as WriteSourceFile does.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error);

// Encodes text piece by piece exactly as EncodeText encodes the whole (without a byte-order
// mark), so that a long text can be written out without ever being held whole:
//   TextEncoder encoder(TextEncoding::Gbk);
//   encoder.Append(u"1\t; 注释\r\n", bytes);
// Pieces must not split a surrogate pair. The encoder keeps what it learns of the code
// page (one encoder for a whole file converts each character once).
class TextEncoder {
  public:
    explicit TextEncoder(TextEncoding encoding) : encoding_(encoding) {}
    void Append(std::u16string_view text, std::string& out);
    // Like Append, but stops at the first character the encoding cannot represent: returns
    // false with bad_index set to its index in text and out as it was.
    bool TryAppend(std::u16string_view text, std::string& out, std::size_t& bad_index);

  private:
    TextEncoding encoding_;
    GbkConverter gbk_;
};

// A file written in pieces and put in place atomically, as WriteFileAtomically does: the
// pieces go to a temporary file beside the target, Commit puts it in place of the target.
// Until then the old file stays as it was; a writer destroyed without Commit removes its
// temporary file.
//   AtomicFileWriter out;
//   if (!out.Open(path, error)) return false;
//   out.Write(piece); ...
//   return out.Commit(error);
//
// Files the program can make again at any time (a compiler's outputs) may be opened with a
// spare: the file a commit replaces is not deleted but kept beside the target under a
// hidden name (".prog.LIS~" for prog.LIS), and the next Open writes over it in place
// before swapping it with the target. The old file is still never touched before the new
// one is complete; what is saved is the file system's work of freeing the old file's
// blocks and finding new ones, which costs more than writing the file (on a disk that
// discards freed blocks, the freeing waits for the disk).
class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Checks the target (a folder, a read-only file and the like fail here, with the texts
    // WriteFileAtomically gives) and creates the temporary file, or with keep_spare takes
    // the spare if there is one that only this writer uses.
    bool Open(const std::filesystem::path& path, std::string& error, bool keep_spare = false);
    bool IsOpen() const { return fd_ >= 0; }
    // Writes the bytes (small pieces are gathered first); a write error is kept and
    // reported by Commit.
    void Write(std::string_view bytes);
    // Writes what is buffered and puts the file in place of the target. With flush_to_disk
    // the data and the rename are synced to the disk first (a save of the user's text);
    // files that can be made again, such as a compiler's output, may skip it.
    bool Commit(std::string& error, bool flush_to_disk = true);
    // Removes the temporary file; the target stays as it was.
    void Abandon();

    // The spare kept for the file at path (a symbolic link resolved as Open does).
    static std::filesystem::path SpareOf(const std::filesystem::path& path);
    // Deletes the spare kept for the file at path, if there is one (a file that takes the
    // old outputs away, such as a failed compile, takes their last copies too).
    static void RemoveSpare(const std::filesystem::path& path);

  private:
    bool Fail(int error_number, std::string& error);
    bool Flush();
    bool CommitKeepingSpare(std::string& error);

    std::filesystem::path path_;    // as given, for messages
    std::filesystem::path target_;  // the file replaced (a symbolic link resolved)
    std::filesystem::path folder_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    int write_errno_ = 0;
    // Small pieces are gathered here (made on the first one) into writes of its size;
    // a piece that does not fit is written straight from where it is.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    // With a spare (only where there is a target): where it is, whether temporary_ is it
    // (and its size when taken), and whether the target replaced may become the next
    // spare (a plain file of ours, with no other name that writing over it would change).
    std::filesystem::path spare_;
    bool on_spare_ = false;
    std::int64_t spare_size_ = 0;
    bool target_may_be_spare_ = false;
};

}  // namespace qel

// Reading and saving source files. A file is read whole into one buffer with the start of
// each line; the editor decodes every line into its document, the compiler one line at a
// time as it asks. Files are written back in the encoding they were read in (see
// text_codec.h), with CR LF line ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/document.h"
#include "common/gbk.h"
#include "common/text_codec.h"

namespace qel {

// Splits at CR LF, lone CR and lone LF; trims trailing blanks, then trailing tabs.
std::vector<std::u16string> SplitSourceLines(std::u16string_view text);

// A source file's bytes (without a byte-order mark) and where each of its lines is in
// them: lines split and trimmed as SplitSourceLines does, each decoded when asked.
//   SourceText source;
//   if (!ReadSourceText(path, source, error)) ...
//   std::u16string_view text = source.At(11);  // line 12, valid until the next At call
// Not thread-safe: At decodes into a buffer of the source's own.
class SourceText final : public LineSource {
  public:
    std::int32_t Size() const override { return static_cast<std::int32_t>(lines_.size()); }
    // The line at index k decoded (trimmed, invalid bytes as U+DC80..U+DCFF). An index
    // outside 0..Size()-1 gives an empty line.
    std::u16string_view At(std::int32_t k) const override;
    TextEncoding Encoding() const { return encoding_; }

  private:
    friend bool ReadSourceText(const std::filesystem::path& path, SourceText& source,
                               std::string& error);
    struct Span {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;  // trimmed
    };
    std::string bytes_;
    std::vector<Span> lines_{Span{}};  // a new source is one empty line
    TextEncoding encoding_ = TextEncoding::Gbk;
    mutable GbkConverter gbk_;
    mutable std::u16string text_;  // the last line decoded
};

// Reads path into source. On failure returns false, sets error to a clear sentence and
// leaves source as it was.
bool ReadSourceText(const std::filesystem::path& path, SourceText& source, std::string& error);

// Loads path into document (the same lines as ReadSourceText). On failure returns false,
// sets error to a clear sentence and leaves document and encoding untouched.
bool ReadSourceFile(const std::filesystem::path& path, Document& document, TextEncoding& encoding,
                    std::string& error);

// Saves the document (lines trimmed, CR LF) atomically (see WriteFileAtomically). A
// character the encoding cannot represent fails the save; error names its line and column
// (1-based, UTF-16 units).
bool WriteSourceFile(const std::filesystem::path& path, const Document& document,
                     TextEncoding encoding, std::string& error);

}  // namespace qel

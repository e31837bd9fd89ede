// Reading and writing source files. Files are GBK (code page 936) unless they start with
// a UTF-8 byte-order mark or are valid UTF-8 with non-ASCII bytes; they are written back
// in the encoding they were read in, with CR LF line ends. Bytes that are invalid in the
// file's encoding are kept as lone surrogates U+DC80..U+DCFF and written back unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"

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

}  // namespace qel

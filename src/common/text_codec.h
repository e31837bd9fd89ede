// Bytes <-> text in the encodings a source file may have. Files are GBK (code page 936)
// unless they start with a UTF-8 byte-order mark or are valid UTF-8 with non-ASCII bytes.
// Bytes that are invalid in the file's encoding are kept as lone surrogates
// U+DC80..U+DCFF and encoded back unchanged, so that opening and saving never changes what
// the editor did not touch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/gbk.h"

namespace qel {

enum class TextEncoding { Gbk, Utf8, Utf8Bom };

// The encoding a file's bytes are read in.
TextEncoding DetectEncoding(std::string_view bytes);

// Bytes <-> text in an encoding (no line splitting). Utf8Bom skips a leading mark when
// decoding and writes one when encoding. EncodeText never fails: a character the
// encoding cannot represent (an emoji in GBK, a lone surrogate) is written as "?" (GBK)
// or U+FFFD (UTF-8); use TryEncodeText where that would lose text.
std::u16string DecodeText(std::string_view bytes, TextEncoding encoding);
std::string EncodeText(std::u16string_view text, TextEncoding encoding);
// Appends the text of bytes (a byte-order mark is not skipped) to out; gbk keeps what it
// learns of the code page from one call to the next (one per file, say).
void AppendDecoded(std::string_view bytes, TextEncoding encoding, GbkConverter& gbk,
                   std::u16string& out);
// Appends the bytes of text (no byte-order mark) to out, gbk as for AppendDecoded; stops at
// the first character the encoding cannot represent: returns false with bad_index set to its
// UTF-16 index and out as it was.
bool TryAppendEncoded(std::u16string_view text, TextEncoding encoding, GbkConverter& gbk,
                      std::string& out, std::size_t& bad_index);
// Like EncodeText, but stops at the first character the encoding cannot represent:
// returns false with bad_index set to its UTF-16 index and bytes left untouched.
bool TryEncodeText(std::u16string_view text, TextEncoding encoding, std::string& bytes,
                   std::size_t& bad_index);

}  // namespace qel

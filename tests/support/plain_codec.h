// Plain, character-at-a-time reference versions of the source-file conversions, made the
// slow and obvious way: every byte pair of code page 936 is asked of iconv on its own, and
// text is decoded and encoded one character at a time. The fast paths of the reader and
// writer are compared with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/source_file.h"

namespace qel::plain {

struct GbkTables {
    bool ok = false;                   // iconv has code page 936
    std::vector<char16_t> single;      // by byte - 80H
    std::vector<char16_t> pair;        // by (lead - 80H) * 256 + trail
    std::vector<std::uint16_t> bytes;  // by character; 0 if none
};
// Built once per test program (a few hundred milliseconds).
const GbkTables& Gbk();

TextEncoding DetectEncoding(std::string_view bytes);
std::u16string Decode(std::string_view bytes, TextEncoding encoding);
// As EncodeText; with bad given, stops at the first character that cannot be represented
// and returns false with *bad its index.
bool Encode(std::u16string_view text, TextEncoding encoding, std::string& out,
            std::size_t* bad = nullptr);

}  // namespace qel::plain

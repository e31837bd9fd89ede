// Numeric literals and operand lookup: text to the hex digits of an instruction field.
// A problem adds a message and yields a neutral value so translation goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compilation.h"

namespace qel {

// "200", "0C8H", "11001000B" (any case). 0..255 / 0..65535; 0 after a message.
std::int64_t ShortValue(Compilation& c, std::u16string_view text);
std::int64_t LongValue(Compilation& c, std::u16string_view text);

// Bit name -> 2 hex digits from BitSymbols; "00" after " 变量未声明!".
std::u16string BitOperand(Compilation& c, std::u16string_view name);
// Literal, "#" + literal, byte name or constant -> 2 hex digits; "00" after a message.
std::u16string ByteOperand(Compilation& c, std::u16string_view text);
// Literal (any leading "#"s), external name, label or constant -> 4 hex digits or a
// label marker; "0000" after a message.
std::u16string AddressOperand(Compilation& c, std::u16string_view text);

}  // namespace qel

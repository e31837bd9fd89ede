// Numeric literals and operand lookup: text to the value of an instruction field.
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

// Bit name -> its address from BitSymbols; 0 after " 变量未声明!".
std::uint8_t BitOperand(Compilation& c, std::u16string_view name);
// Literal, "#" + literal, byte name or constant -> the byte; 0 after a message.
std::uint8_t ByteOperand(Compilation& c, std::u16string_view text);
// Literal (any leading "#"s), external name, label or constant -> an address or a label
// (emitted with Compilation::EmitAddress); address 0 after a message.
AddressValue AddressOperand(Compilation& c, std::u16string_view text);

}  // namespace qel

// The statement families that apply one operation to one operand written after a prefix:
// +x, -x, /x (also / and //), <x, >x, ++x, --x, <>x.
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

enum class UnaryFamily {
    Increment,    // +x
    Decrement,    // -x
    Complement,   // /x, and the returns / and //
    RotateLeft,   // <x, through the carry
    RotateRight,  // >x, through the carry
    Push,         // ++x
    Pop,          // --x
    Swap,         // <>x: nibbles of a byte, or the two bytes of DP
};

// Emits the family's code for the operand (the statement without its prefix), or reports
// CurrentStatement with the family's reason.
void CompileUnaryStatement(Compilation& c, UnaryFamily family, std::u16string_view operand);

}  // namespace qel

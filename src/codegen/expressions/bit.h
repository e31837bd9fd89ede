// Bit statements, computed in the carry flag.
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void CompileBitAssignment(Compilation& c, std::u16string_view target, std::u16string_view term);
void LoadCarry(Compilation& c, std::u16string_view operand);
void StoreCarry(Compilation& c, std::u16string_view target);
void ApplyBitOperator(Compilation& c, std::u16string_view term);

}  // namespace qel

// One byte target, one term: plain moves in their shortest forms and compound
// assignments (x=+y, x=&y, ...).
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void CompileSingleAssignment(Compilation& c, std::u16string_view target, std::u16string_view term);
// XCH A,operand; exactly one of the two should be A.
void EmitExchange(Compilation& c, std::u16string_view first, std::u16string_view second);

}  // namespace qel

// Operand kinds and the moves of any operand into and out of the accumulator.
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

// Copies the operand into A: A, Rn, @Ri, @@Ri, @@DP, @@DP[x], byte variable, constant.
void LoadAccumulator(Compilation& c, std::u16string_view operand);
// Copies A into the operand: A, Rn, @Ri, @@Ri, @@DP, byte variable.
void StoreAccumulator(Compilation& c, std::u16string_view operand);

}  // namespace qel

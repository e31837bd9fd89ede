// Statements that start with one of { } ~ / < > # $ ! * + -: structures and structure
// jumps, calls, jumps, data, and the increment ... swap families.
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void CompilePrefixStatement(Compilation& c, std::u16string_view statement);

}  // namespace qel

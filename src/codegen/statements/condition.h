// "?" statements: conditional jumps to the start or past the end of the innermost
// structure, and the counted loops "??v<" / "??v>".
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void CompileCondition(Compilation& c, std::u16string_view statement);

}  // namespace qel

// Assignment statements: targets and left-to-right terms, byte or bit.
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void CompileAssignment(Compilation& c, std::u16string_view statement);

}  // namespace qel

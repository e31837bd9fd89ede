// The operator table: combines A with one term ("+R0", "&#0FH", "*B", "--$temp").
#pragma once

#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void ApplyOperator(Compilation& c, std::u16string_view term);

}  // namespace qel

// A line's code and machine cycles in the words of the IDE's code column: the address,
// the bytes and the line's cycles ("0012 E5 30 F5 90  2"), and on a line that closes a
// structure one pass through it ("{12-20}").
#pragma once

#include <cstdint>
#include <string>

#include "lsp/check.h"

namespace qel::lsp {

// Empty for a line without code that closes no structure, or when the check has no code.
std::u16string CodeFigures(const CheckResult& check, std::int32_t line);

}  // namespace qel::lsp

// Structures ("{" ... "}") and the fix-ups that name them and labels, which pass 3
// resolves once every address is known.
#pragma once

#include <cstdint>

#include "compiler/compilation.h"

namespace qel {

void OpenStructure(Compilation& c, std::int32_t address);
void CloseStructure(Compilation& c, std::int32_t address);
// The begin or end address of a structure; 0 after ": 结构不正确!" when it has none.
std::int32_t StructureAddress(Compilation& c, const FixupTarget& target);

// Fills in every fix-up (pass 3), reporting what cannot be resolved on its line.
void ResolveFixups(Compilation& c);

}  // namespace qel

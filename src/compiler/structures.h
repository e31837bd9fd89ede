// Structures ("{" ... "}") and the fix-up markers that pass 3 resolves:
//   ":001A"   label on line 1AH, 2 bytes (its address, high byte first)
//   ";{0001"  begin / ";}0001" end address of structure 1, 2 bytes
//   "!{0001"  / "!}0001" signed distance to it from the next byte, 1 byte
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compilation.h"

namespace qel {

void OpenStructure(Compilation& c, std::int32_t address);
void CloseStructure(Compilation& c, std::int32_t address);
// key = "{" or "}" + 4-digit number; 0 after ": 结构不正确!".
std::int32_t StructureAddress(Compilation& c, std::u16string_view key);

// Replaces every marker in CodeLines[c.CurrentLine]: labels, then structure addresses,
// then structure offsets.
void ResolveMarkers(Compilation& c);
// The same in three plain rounds over copies of the text, for any text at all (markers cut
// short or overlapping included). ResolveMarkers takes this way for such a line; tests
// hold the two against each other.
void ResolveMarkersGeneral(Compilation& c);

// The number of bytes a piece of code text stands for, markers counted by their width.
std::int32_t CodeTextBytes(std::u16string_view code);

}  // namespace qel

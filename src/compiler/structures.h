// Structures ("{" ... "}") and the fix-up markers the code tables write, which pass 2 turns
// into fix-ups and pass 3 resolves:
//   ":001A"   label on the line of index 1AH (0-based), 2 bytes (its address, high byte first)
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

// Appends the code text of the line of 0-based index `line` to its bytes in c.Code: two hex
// digits a byte, each marker a fix-up in c.Fixups over zero bytes of its width.
void AppendCode(Compilation& c, std::int32_t line, std::u16string_view text);
// Fills in every fix-up (pass 3), reporting what cannot be resolved on its line.
void ResolveFixups(Compilation& c);

// The number of bytes a piece of code text stands for, markers counted by their width.
std::int32_t CodeTextBytes(std::u16string_view code);

}  // namespace qel

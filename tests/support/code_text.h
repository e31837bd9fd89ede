// The tests' shorthand for a line's code: two hex digits a byte, and for each fix-up its
// target in a few characters, so that a table row can say what a translator emits:
//   ":001A"   the address of the line of index 1AH (2 bytes)
//   ";{0001"  / ";}0001"  the begin / end address of structure 1 (2 bytes)
//   "!{0001"  / "!}0001"  the signed distance to it from the next byte (1 byte)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compilation.h"

namespace qeltest {

// The shorthand of the code of line `line`: its bytes and the fix-ups among `fixups` that
// belong to it.
std::u16string CodeText(const std::vector<std::uint8_t>& bytes, std::span<const qel::Fixup> fixups,
                        std::int32_t line);

// Emits the code the shorthand stands for through the compilation's emitter (bytes and
// fix-ups of the current line).
void EmitCodeText(qel::Compilation& c, std::u16string_view text);

}  // namespace qeltest

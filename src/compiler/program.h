// The machine-code side of a compile, as data for whoever runs or shows it: the simulator,
// the debugger and the editor's live checks read this instead of the listing or the HEX.
// Lines are 0-based here (element k is the source line a person calls k + 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/symbols.h"

namespace qel {

// The compile's symbols are the symbols of the symbol API.
using ProgramSymbol = Symbol;

struct ProgramLine {
    std::int32_t Address = 0;         // where the line's first code byte goes
    std::vector<std::uint8_t> Bytes;  // the line's code, fix-ups resolved
};

// A brace-delimited structure that was both opened and closed: its code is [Begin, End),
// Begin being where "{" stood in the code and End where "}" stood.
struct ProgramStructure {
    std::int32_t OpenLine = 0;   // 0-based line of the "{"
    std::int32_t CloseLine = 0;  // 0-based line of the "}"
    std::int32_t Begin = 0;
    std::int32_t End = 0;

    bool operator==(const ProgramStructure&) const = default;
};

struct Program {
    // One per source line (a line with no code has no Bytes; its Address is the address
    // the next code would take).
    std::vector<ProgramLine> Lines;
    // Every name the program can use: the user's declarations in the order declared, then
    // the built-ins and $temp (Line -1).
    std::vector<ProgramSymbol> Symbols;
    // The structures in the order they close (an inner one before the one around it).
    std::vector<ProgramStructure> Structures;

    // The 64 KB code memory: every line's bytes at its address, FFH where no code is.
    std::vector<std::uint8_t> Image() const;
    // The 0-based line whose code starts at address (the first such line that has code),
    // if any.
    std::optional<std::int32_t> LineStartingAt(std::int32_t address) const;
    // The 0-based line whose code covers address, if any.
    std::optional<std::int32_t> LineCovering(std::int32_t address) const;
    // A symbol by name, ignoring ASCII case; the user's declaration wins over a built-in.
    const ProgramSymbol* Find(std::u16string_view name) const;
};

}  // namespace qel

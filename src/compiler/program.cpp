/*
 * Answers queries on a compiled program by scanning its Lines and Symbols linearly. Image lays
 * every line's bytes onto an FFH-filled 64 KB memory, so a later line overwrites an earlier one at
 * the same address. The line lookups return 0-based indices, and Find prefers a user declaration
 * over a built-in of the same name.
 */
#include "compiler/program.h"

#include "common/text.h"

namespace qel {

std::vector<std::uint8_t> Program::Image() const {
    std::vector<std::uint8_t> image(0x10000, 0xFF);
    for (const ProgramLine& line : Lines) {
        for (std::size_t i = 0; i < line.Bytes.size(); ++i) {
            // The mask wraps code running past FFFFH back to address 0.
            image[(static_cast<std::size_t>(line.Address) + i) & 0xFFFF] = line.Bytes[i];
        }
    }
    return image;
}

std::optional<std::int32_t> Program::LineStartingAt(std::int32_t address) const {
    for (std::size_t k = 0; k < Lines.size(); ++k) {
        // Empty lines share the next code line's address, so they are skipped here.
        if (!Lines[k].Bytes.empty() && Lines[k].Address == address)
            return static_cast<std::int32_t>(k);
    }
    return std::nullopt;
}

std::optional<std::int32_t> Program::LineCovering(std::int32_t address) const {
    for (std::size_t k = 0; k < Lines.size(); ++k) {
        const ProgramLine& line = Lines[k];
        if (address >= line.Address &&
            address < line.Address + static_cast<std::int32_t>(line.Bytes.size())) {
            return static_cast<std::int32_t>(k);
        }
    }
    return std::nullopt;
}

const ProgramSymbol* Program::Find(std::u16string_view name) const {
    const ProgramSymbol* builtin = nullptr;
    for (const ProgramSymbol& symbol : Symbols) {
        if (!EqualsIgnoreCaseAscii(symbol.Name, name)) continue;
        // A user declaration returns at once. Otherwise the first built-in found is kept and
        // returned if no user declaration follows.
        if (symbol.Line >= 0) return &symbol;
        if (builtin == nullptr) builtin = &symbol;
    }
    return builtin;
}

}  // namespace qel

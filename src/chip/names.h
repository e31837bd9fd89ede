// The chip's own names for its special function registers and their bits, once for every
// layer: the compiler declares its predeclared names from this table, the simulator resolves
// and shows names with it, and the disassembler names operands by it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qel::chip {

enum class NameKind : std::uint8_t { Sfr, Bit };

struct ChipName {
    std::string_view Name;
    NameKind Kind = NameKind::Sfr;
    std::uint8_t Address = 0;  // the place in the machine
    // The address the compiler declares the name at: Address, except where the listing
    // spells the name for a place of its own (C at DFH for the translators, the carry
    // PSW.7 in the machine).
    std::uint8_t Declared = 0;
    bool Only8052 = false;     // Timer 2's names: the 8052 has them, the 8051 does not
    bool Predeclared = false;  // the compiler declares it before a program's first line
    // A second name of a place the views list under its first (A for ACC, C for CY).
    bool SecondName = false;

    // The listing spells this name for another address than the machine's.
    constexpr bool ListingSpelling() const { return Declared != Address; }
};

// Every name, the SFRs first, each kind in the order the compiler declares them (address
// order); names the compiler does not declare sit at their addresses among them.
std::span<const ChipName> Names();

// The first row of kind named name, ignoring ASCII case; null for a name the table lacks.
const ChipName* Find(std::string_view name, NameKind kind);
const ChipName* Find(std::u16string_view name, NameKind kind);

}  // namespace qel::chip

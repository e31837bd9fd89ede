// One edit the debugger's views make to a stopped machine: a location (a register, a byte of
// one of the memories or a bit) and the value typed for it. The views read and write through
// here so that every range check and every refusal lives in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/machine.h"

namespace qel::sim {

enum class ViewLocation : std::uint8_t {
    A,
    B,
    Psw,
    Sp,
    Dptr,
    Pc,
    R,       // R0..R7 of the selected bank: Address 0..7
    Iram,    // internal RAM 00H..7FH (8051) or 00H..FFH (8052)
    Direct,  // what MOV direct reaches: RAM below 80H, the SFRs from 80H on
    Sfr,     // an SFR by its direct address 80H..FFH
    Bit,     // a bit address 00H..FFH
    Xram,    // external RAM 0000H..FFFFH
    Code,    // code memory 0000H..FFFFH: read only
};

struct ViewEdit {
    ViewLocation Location = ViewLocation::A;
    std::uint32_t Address = 0;  // ignored by the named registers
    std::uint32_t Value = 0;
};

// The largest value the location holds: 1 for a bit, FFFFH for DPTR and PC, FFH otherwise.
std::uint32_t ViewLocationMax(ViewLocation location);

// Whether the views may write the location at all: code memory and PSW's parity flag (the
// chip computes it from A) are read only. Says nothing about the address's range.
bool ViewLocationWritable(ViewLocation location, std::uint32_t address = 0);

// The location's value as the views show it, or nothing when the address is not one the
// location has on this chip.
std::optional<std::uint32_t> ReadViewLocation(const Machine& machine, ViewLocation location,
                                              std::uint32_t address = 0);

// Applies the edit and returns "", or leaves the machine untouched and returns why the edit
// cannot be made (an address the chip lacks, a value too large, a read-only location).
std::string ApplyViewEdit(Machine& machine, const ViewEdit& edit);

}  // namespace qel::sim

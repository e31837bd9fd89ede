// The MCS-51 opcode table: each opcode's length in bytes, machine cycles and mnemonic (with
// the operand kinds as placeholders: direct, bit, rel, #data, #data16, addr11, addr16).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qel::sim {

struct OpcodeInfo {
    std::uint8_t Length;
    std::uint8_t Cycles;
    const char* Mnemonic;
};

// Indexed by opcode. A5H has no instruction: its entry says "(undefined)".
extern const std::array<OpcodeInfo, 256> kOpcodes;

// A number in QEL's hexadecimal form with at least `digits` digits: 05H, 0A5H, 0123H.
std::string QelHex(unsigned value, int digits);

}  // namespace qel::sim

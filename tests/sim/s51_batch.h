// Runs many programs in one s51 session (loading each, resetting, running to a breakpoint)
// and reads back what the lockstep comparison needs: PC, instructions, machine cycles, all of
// internal RAM and the SFRs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace qeltest {

struct OracleProgram {
    std::vector<std::uint8_t> code;  // from address 0
    std::uint16_t stop = 0;          // the run ends before the instruction here
};

struct OracleState {
    std::uint16_t pc = 0;
    std::uint64_t instructions = 0;  // executed before the stop
    std::uint64_t cycles = 0;        // machine cycles
    std::array<std::uint8_t, 256> iram{};
    std::array<std::uint8_t, 128> sfr{};  // 80H..FFH
};

struct OracleBatch {
    bool ran = false;
    std::string error;  // why not (with the end of s51's output)
    std::vector<OracleState> states;
};

// Runs the programs in s51 (chip 8051 or 8052), each from reset, with code memory filled with
// FFH first and internal and external RAM cleared, a breakpoint at its stop address and at
// most max_instructions instructions.
OracleBatch RunInS51(const std::vector<OracleProgram>& programs, qel::sim::Chip chip,
                     std::uint64_t max_instructions = 1'000'000);

// Intel HEX text (LF line ends) of code from address 0.
std::string HexText(const std::vector<std::uint8_t>& code);

}  // namespace qeltest

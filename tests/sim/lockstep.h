// Our side of a lockstep comparison with s51: a program run to its stop address, and the
// differences between the two machine states.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/s51_batch.h"

namespace qeltest {

// The SFRs compared (80H..FFH also holds addresses that are no register).
std::vector<std::uint8_t> ComparedSfrs(qel::sim::Chip chip);

struct LockstepRun {
    qel::sim::Machine machine;
    std::set<std::uint8_t> opcodes;  // executed
};

// Steps the program from reset until PC reaches its stop (or max_steps steps).
LockstepRun RunToStop(const OracleProgram& program, qel::sim::Chip chip,
                      std::uint64_t max_steps = 1'000'000);

// The differences, one per line ("" when none). PSW's bit 0 is left out: on the chip it
// always shows the parity of A, while s51 keeps a value written into it until A changes.
std::string Differences(const qel::sim::Machine& m, const OracleState& s51, qel::sim::Chip chip);

}  // namespace qeltest

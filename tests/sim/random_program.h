// Random machine-code programs for comparing the simulator with s51: straight-line code of
// every instruction with safe operands, forward jumps over blocks with each conditional jump,
// calls and returns, PUSH/POP pairs, MOVX, MOVC, bank switches, with the timers running, and
// a final SJMP $ (the stop address).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sim/machine.h"
#include "sim/s51_batch.h"

namespace qeltest {

OracleProgram RandomProgram(std::mt19937& rng, qel::sim::Chip chip, int blocks);

}  // namespace qeltest

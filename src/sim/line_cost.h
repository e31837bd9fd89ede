// The machine cycles each source line takes, read from the line's code with the same opcode
// table the simulator runs on, for the editor's bytes-and-cycles column and for totals over a
// selection.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "compiler/program.h"

namespace qel::sim {

// One pass through a line's code. Every 8051 jump costs the same whether it is taken or not,
// so the two figures differ only where a forward jump on the line can skip part of the line's
// own code. A line without code has both at 0.
struct LineCost {
    std::int32_t Shortest = 0;
    std::int32_t Longest = 0;

    bool operator==(const LineCost&) const = default;
};

// The cost of code placed at address: calls count as the call instruction only, a jump
// back into the code (a loop on one line) counts as one pass, a jump out of it ends the pass.
LineCost CostOfCode(std::int32_t address, std::span<const std::uint8_t> bytes);

// One entry per element of program.Lines.
std::vector<LineCost> LineCosts(const qel::Program& program);

}  // namespace qel::sim

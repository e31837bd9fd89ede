// The machine cycles each source line takes, read from the line's code with the same opcode
// table the simulator runs on, for the editor's bytes-and-cycles column and for totals over a
// selection.
#pragma once

#include <cstdint>
#include <optional>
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
// back into the code (a loop on one line) counts as one pass, a jump out of it ends the pass,
// a conditional jump out of it counts as not taken.
LineCost CostOfCode(std::int32_t address, std::span<const std::uint8_t> bytes);

// One entry per element of program.Lines.
std::vector<LineCost> LineCosts(const qel::Program& program);

// One pass through a structure whose code lies in image (the 64 KB code memory): from its
// begin over its code to its end, or back to its begin. A return, and a jump out of the
// structure (a break of an enclosing one, a jump to a label), conditional or not, end the
// pass too. A jump back to somewhere else inside is an inner loop going round again: such a
// path is not one pass and does not count; an inner loop's breaks carry the pass on. Calls
// count as the call instruction only. Nothing when no path completes a pass (an endless inner
// loop) or the structure does not fit in the image.
std::optional<LineCost> CostOfStructure(const qel::ProgramStructure& structure,
                                        std::span<const std::uint8_t> image);

// The pass figure of program.Structures[k] in element k, with its closing line.
struct StructureCost {
    std::int32_t CloseLine = 0;
    std::optional<LineCost> Pass;

    bool operator==(const StructureCost&) const = default;
};
std::vector<StructureCost> StructureCosts(const qel::Program& program);

}  // namespace qel::sim

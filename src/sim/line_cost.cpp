#include "sim/line_cost.h"

#include <algorithm>
#include <limits>

#include "sim/opcodes.h"

namespace qel::sim {
namespace {

// How an instruction moves on, as far as a pass through code is concerned.
enum class Path : std::uint8_t {
    Next,    // goes on to the next instruction (calls included: they come back)
    Branch,  // may go on or jump
    Jump,    // always jumps
    Leave,   // returns or jumps somewhere only known when it runs
};

struct Step {
    std::int32_t Offset = 0;  // from the start of the code
    std::int32_t Length = 1;
    std::int32_t Cycles = 1;
    Path Kind = Path::Next;
    std::int32_t Target = -1;  // code address of a jump, -1 if none is known
};

Path PathOf(const Instruction& in) {
    switch (in.Flow) {
        case Flow::None:
        case Flow::Call:
            return Path::Next;
        case Flow::Conditional:
            return Path::Branch;
        case Flow::Jump:
            // JMP @A+DPTR, the one jump without an operand, goes where A and DPTR say.
            return in.Info().Operands[0] == Operand::None ? Path::Leave : Path::Jump;
        case Flow::Return:
        case Flow::ReturnFromInterrupt:
            return Path::Leave;
    }
    return Path::Next;
}

std::vector<Step> Steps(std::int32_t address, std::span<const std::uint8_t> bytes) {
    std::vector<Step> out;
    std::int32_t offset = 0;
    const auto size = static_cast<std::int32_t>(bytes.size());
    while (offset < size) {
        const Instruction in = Decode(bytes.subspan(static_cast<std::size_t>(offset)),
                                      static_cast<std::uint16_t>(address + offset));
        Step step;
        step.Offset = offset;
        // A cut-off instruction (only possible in hand-made data) has no operand to read.
        step.Length = std::min<std::int32_t>(in.Length, size - offset);
        step.Cycles = in.Cycles;
        step.Kind = PathOf(in);
        if (step.Kind != Path::Next && in.Target) step.Target = *in.Target;
        out.push_back(step);
        offset += step.Length;
    }
    return out;
}

// What a pass is through: one line's code, or a structure's.
enum class PassOver : std::uint8_t { Line, Structure };

// Whether a jump that does not go forward to an instruction of the code ends the pass (when
// not, the path it takes does not count). offset is the target's distance from the start of
// the code, negative when the target is unknown.
bool EndsPass(PassOver over, const Step& in, std::int32_t offset, std::int32_t end) {
    // On a line, a conditional jump to another line is taken as not taken: the line's figure
    // is its own code's, whichever way the program goes on.
    if (over == PassOver::Line) return in.Kind == Path::Jump;
    // In a structure, a jump back to its begin ends one pass (a loop), and so does a jump,
    // conditional or not, out of it (a break, ">>", a jump to a label outside). A jump back to
    // somewhere else inside is an inner loop going round again: not part of one pass.
    const bool inside = offset > 0 && offset <= end;
    return !inside;
}

// Shortest and longest cycles from the start of the code to its end, or to where a pass
// ends before that; nothing when no path gets there.
std::optional<LineCost> CostOfPass(std::int32_t address, std::span<const std::uint8_t> bytes,
                                   PassOver over) {
    const std::vector<Step> code = Steps(address, bytes);
    const auto count = code.size();
    const auto end = static_cast<std::int32_t>(bytes.size());
    // Shortest and longest cycles from the start of the code to the start of instruction k
    // (k == count: just after the code, or out of it). Only jumps forward within the code are
    // followed, so one pass in address order settles every entry.
    constexpr std::int32_t kUnreached = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> shortest(count + 1, kUnreached);
    std::vector<std::int32_t> longest(count + 1, -1);
    shortest[0] = 0;
    longest[0] = 0;
    const auto reach = [&](std::size_t k, std::int32_t low, std::int32_t high) {
        shortest[k] = std::min(shortest[k], low);
        longest[k] = std::max(longest[k], high);
    };
    const auto indexAt = [&](std::int32_t offset) -> std::size_t {
        if (offset == end) return count;
        const auto at =
            std::lower_bound(code.begin(), code.end(), offset,
                             [](const Step& in, std::int32_t value) { return in.Offset < value; });
        if (at != code.end() && at->Offset == offset)
            return static_cast<std::size_t>(at - code.begin());
        return count + 1;  // the middle of an instruction: not followed
    };
    for (std::size_t k = 0; k < count; ++k) {
        if (longest[k] < 0) continue;
        const Step& in = code[k];
        const std::int32_t low = shortest[k] + in.Cycles;
        const std::int32_t high = longest[k] + in.Cycles;
        const std::int32_t offset = in.Target < 0 ? -1 : in.Target - address;
        const bool forward = offset > in.Offset && offset <= end;
        if (in.Kind == Path::Next || in.Kind == Path::Branch) reach(k + 1, low, high);
        if (in.Kind == Path::Leave) reach(count, low, high);
        if (in.Kind != Path::Branch && in.Kind != Path::Jump) continue;
        const std::size_t target = forward ? indexAt(offset) : count + 1;
        if (target <= count)
            reach(target, low, high);
        else if (EndsPass(over, in, offset, end))
            reach(count, low, high);
    }
    if (longest[count] < 0) return std::nullopt;
    return LineCost{shortest[count], longest[count]};
}

}  // namespace

LineCost CostOfCode(std::int32_t address, std::span<const std::uint8_t> bytes) {
    return CostOfPass(address, bytes, PassOver::Line).value_or(LineCost{});
}

std::optional<LineCost> CostOfStructure(const qel::ProgramStructure& structure,
                                        std::span<const std::uint8_t> image) {
    const auto size = static_cast<std::int32_t>(image.size());
    if (structure.Begin < 0 || structure.End < structure.Begin || structure.End > size)
        return std::nullopt;
    const auto begin = static_cast<std::size_t>(structure.Begin);
    const auto length = static_cast<std::size_t>(structure.End - structure.Begin);
    return CostOfPass(structure.Begin, image.subspan(begin, length), PassOver::Structure);
}

std::vector<StructureCost> StructureCosts(const qel::Program& program) {
    std::vector<StructureCost> out;
    if (program.Structures.empty()) return out;
    const std::vector<std::uint8_t> image = program.Image();
    out.reserve(program.Structures.size());
    for (const qel::ProgramStructure& structure : program.Structures)
        out.push_back(StructureCost{structure.CloseLine, CostOfStructure(structure, image)});
    return out;
}

std::vector<LineCost> LineCosts(const qel::Program& program) {
    std::vector<LineCost> out;
    out.reserve(program.Lines.size());
    for (const qel::ProgramLine& line : program.Lines)
        out.push_back(CostOfCode(line.Address, line.Bytes));
    return out;
}

}  // namespace qel::sim

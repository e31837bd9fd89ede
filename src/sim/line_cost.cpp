#include "sim/line_cost.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sim/opcodes.h"

namespace qel::sim {
namespace {

enum class Flow : std::uint8_t {
    Next,    // goes on to the next instruction (calls included: they come back)
    Branch,  // may go on or jump
    Jump,    // always jumps
    Leave,   // returns or jumps somewhere only known when it runs
};

struct Instruction {
    std::int32_t Offset = 0;  // from the start of the code
    std::int32_t Length = 1;
    std::int32_t Cycles = 1;
    Flow Kind = Flow::Next;
    std::int32_t Target = -1;  // code address of a jump, -1 if none is known
};

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

Flow FlowOf(const char* mnemonic) {
    if (StartsWith(mnemonic, "RET") || StartsWith(mnemonic, "JMP @")) return Flow::Leave;
    if (StartsWith(mnemonic, "SJMP") || StartsWith(mnemonic, "AJMP") ||
        StartsWith(mnemonic, "LJMP"))
        return Flow::Jump;
    if (std::strstr(mnemonic, "rel") != nullptr) return Flow::Branch;
    return Flow::Next;
}

// Where a jump goes; -1 for instructions without a fixed target.
std::int32_t TargetOf(const char* mnemonic, std::int32_t address,
                      std::span<const std::uint8_t> code, std::int32_t length) {
    const std::int32_t next = address + length;
    if (std::strstr(mnemonic, "rel") != nullptr)
        return (next + static_cast<std::int8_t>(code[length - 1])) & 0xFFFF;
    if (std::strstr(mnemonic, "addr11") != nullptr)
        return (next & 0xF800) | ((code[0] & 0xE0) << 3) | code[1];
    if (StartsWith(mnemonic, "LJMP")) return (code[1] << 8) | code[2];
    return -1;
}

std::vector<Instruction> Decode(std::int32_t address, std::span<const std::uint8_t> bytes) {
    std::vector<Instruction> out;
    std::int32_t offset = 0;
    const auto size = static_cast<std::int32_t>(bytes.size());
    while (offset < size) {
        const OpcodeInfo& info = kOpcodes[bytes[static_cast<std::size_t>(offset)]];
        Instruction in;
        in.Offset = offset;
        in.Length = std::min<std::int32_t>(info.Length, size - offset);
        in.Cycles = info.Cycles;
        in.Kind = FlowOf(info.Mnemonic);
        // A cut-off instruction (only possible in hand-made data) has no operand to read.
        if (in.Length == info.Length && in.Kind != Flow::Next)
            in.Target = TargetOf(info.Mnemonic, address + offset,
                                 bytes.subspan(static_cast<std::size_t>(offset)), in.Length);
        out.push_back(in);
        offset += in.Length;
    }
    return out;
}

}  // namespace

LineCost CostOfCode(std::int32_t address, std::span<const std::uint8_t> bytes) {
    const std::vector<Instruction> code = Decode(address, bytes);
    const auto count = code.size();
    const auto end = static_cast<std::int32_t>(bytes.size());
    // Shortest and longest cycles from the start of the code to the start of instruction k
    // (k == count: just after the code, or out of it). Jumps that stay in the code only go
    // forward here, so one pass in address order settles every entry.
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
        for (std::size_t k = 0; k < count; ++k)
            if (code[k].Offset == offset) return k;
        return count + 1;  // the middle of an instruction: not followed
    };
    for (std::size_t k = 0; k < count; ++k) {
        if (longest[k] < 0) continue;
        const Instruction& in = code[k];
        const std::int32_t low = shortest[k] + in.Cycles;
        const std::int32_t high = longest[k] + in.Cycles;
        const std::int32_t offset = in.Target < 0 ? -1 : in.Target - address;
        const bool forward = offset > in.Offset && offset <= end;
        const std::size_t target = forward ? indexAt(offset) : count + 1;
        if (in.Kind == Flow::Next || in.Kind == Flow::Branch) reach(k + 1, low, high);
        if ((in.Kind == Flow::Branch || in.Kind == Flow::Jump) && target <= count)
            reach(target, low, high);
        // A jump out of the code, or back into it, ends this pass.
        if ((in.Kind == Flow::Jump && target > count) || in.Kind == Flow::Leave)
            reach(count, low, high);
    }
    if (longest[count] < 0) return {};
    return {shortest[count], longest[count]};
}

std::vector<LineCost> LineCosts(const qel::Program& program) {
    std::vector<LineCost> out;
    out.reserve(program.Lines.size());
    for (const qel::ProgramLine& line : program.Lines)
        out.push_back(CostOfCode(line.Address, line.Bytes));
    return out;
}

}  // namespace qel::sim

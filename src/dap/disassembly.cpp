/*
 * Turns the sorted instruction starts of code memory into the slots a disassemble request asks
 * for, and formats a slot's address and an instruction's bytes as the response writes them.
 * InstructionWindow works in instruction indices, and a place outside 0000H to FFFFH counts as one
 * index per byte, so a window can run off either end.
 */
#include "dap/disassembly.h"

#include <algorithm>
#include <cstdio>

namespace qel::dap {

namespace {

constexpr std::int64_t kCodeSize = 0x10000;

}  // namespace

std::vector<InstructionSlot> InstructionWindow(std::span<const std::uint16_t> starts,
                                               std::int64_t reference, std::int64_t offset,
                                               std::int64_t count) {
    std::vector<InstructionSlot> out;
    if (count <= 0) return out;
    out.reserve(static_cast<std::size_t>(count));
    const auto size = static_cast<std::int64_t>(starts.size());
    // The index of the instruction covering reference; places outside code memory count a
    // byte each, below index 0 or from index size on.
    std::int64_t at = 0;
    if (reference < 0) {
        at = reference;
    } else if (reference >= kCodeSize) {
        at = size + (reference - kCodeSize);
    } else {
        // upper_bound finds the first start above reference, and one less is the start at or below
        // it. For example, with starts {0, 2, 5} and reference 3, upper_bound lands on index 2, so
        // at is 1, the instruction at 0002H. This relies on starts[0] being 0000H.
        at = std::upper_bound(starts.begin(), starts.end(), reference) - starts.begin() - 1;
    }
    for (std::int64_t k = at + offset; k < at + offset + count; ++k) {
        if (k < 0) {
            out.push_back({k, false});
        } else if (k >= size) {
            // Index size maps back to address 10000H and size + 1 to 10001H, the reverse of the
            // mapping above.
            out.push_back({kCodeSize + (k - size), false});
        } else {
            out.push_back({starts[static_cast<std::size_t>(k)], true});
        }
    }
    return out;
}

std::string SlotAddress(const InstructionSlot& slot) {
    if (slot.Address < 0) return "-1";
    char text[24];
    // At least four digits. Slots past FFFFH print five, as in 0x10000.
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(slot.Address));
    return text;
}

std::string InstructionBytes(const sim::Instruction& instruction) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < instruction.Length; ++i) {
        const std::uint8_t b = instruction.Bytes[i];
        if (i > 0) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace qel::dap

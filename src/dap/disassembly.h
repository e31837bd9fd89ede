// The disassembly view's answers: which instructions a disassemble request covers, and each
// as the one disassembler writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/opcodes.h"

namespace qel::dap {

// One entry of a disassemble response: an instruction of code memory, or a place outside it
// (before 0000H or after FFFFH) the client asked for, which it shows as invalid.
struct InstructionSlot {
    std::int64_t Address = 0;  // below 0 before code memory, above FFFFH after it
    bool Valid = true;
};

// Exactly count entries around reference as the protocol asks: the instruction that covers
// reference (its first byte, or any other) moved by offset instructions (negative: earlier),
// then count - 1 more after it. starts holds the instruction starts of code memory in order,
// the first at 0000H. A place before 0000H or after FFFFH counts one byte an entry.
std::vector<InstructionSlot> InstructionWindow(std::span<const std::uint16_t> starts,
                                               std::int64_t reference, std::int64_t offset,
                                               std::int64_t count);

// A slot's address as the response writes it: "0x0100"; after FFFFH "0x10000" on; before
// 0000H "-1", which clients take for an address that does not exist.
std::string SlotAddress(const InstructionSlot& slot);

// An instruction's bytes as hexadecimal pairs: "12 00 30".
std::string InstructionBytes(const sim::Instruction& instruction);

}  // namespace qel::dap

// The MCS-51 instruction set as data: each opcode's length in bytes, machine cycles, mnemonic
// (with the operand kinds as placeholders: direct, bit, rel, #data, #data16, addr11, addr16),
// the kinds of its operand bytes and how it moves the program counter. Decode reads one
// instruction of code with it; the engine, the debug session and the cycle figures all read
// instructions through here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel::sim {

// How an instruction leaves the straight line of code.
enum class Flow : std::uint8_t {
    None,                 // goes on to the next instruction
    Jump,                 // always jumps (SJMP, AJMP, LJMP, JMP @A+DPTR)
    Conditional,          // jumps or goes on (JC, JB, CJNE, DJNZ, ...)
    Call,                 // ACALL, LCALL: pushes the next address, comes back to it
    Return,               // RET
    ReturnFromInterrupt,  // RETI
};

// What an operand byte (or pair of bytes) of an instruction holds.
enum class Operand : std::uint8_t {
    None,
    Direct,  // a direct address: RAM below 80H, an SFR from 80H on
    Bit,     // a bit address (also "/bit", the complement)
    Rel,     // a signed offset from the next instruction
    Data,    // #data
    Data16,  // #data16: two bytes, high first
    Addr11,  // the low byte of an address in the current 2 KB page (the rest in the opcode)
    Addr16,  // two bytes, high first
};

struct OpcodeInfo {
    std::uint8_t Length;
    std::uint8_t Cycles;
    const char* Mnemonic;
    sim::Flow Flow = sim::Flow::None;
    // The operands in the order their bytes follow the opcode; None where there are fewer.
    std::array<Operand, 2> Operands{};
};

// Indexed by opcode. A5H has no instruction: its entry says "(undefined)".
extern const std::array<OpcodeInfo, 256> kOpcodes;

// One instruction read from code.
struct Instruction {
    std::uint16_t Address = 0;
    std::uint8_t Opcode = 0;
    std::uint8_t Length = 1;  // as the opcode table says, even when the bytes were cut off
    std::uint8_t Cycles = 1;
    sim::Flow Flow = sim::Flow::None;
    // Where a jump or call goes when its bytes fix it; nothing for returns, JMP @A+DPTR and
    // an instruction whose bytes were cut off.
    std::optional<std::uint16_t> Target;
    // Its bytes as read: the opcode, then the operand bytes Decode had (the rest 0).
    std::array<std::uint8_t, 3> Bytes{};
    // True when Decode had every byte of it.
    bool Complete = true;
    // The address of the instruction after it.
    std::uint16_t Next() const { return static_cast<std::uint16_t>(Address + Length); }
    const OpcodeInfo& Info() const { return kOpcodes[Opcode]; }
};

// The instruction whose opcode is bytes[0], placed at address pc. bytes may hold fewer bytes
// than the instruction needs (then it has no Target), or more (the rest is not read); an
// empty span reads as NOP.
Instruction Decode(std::span<const std::uint8_t> bytes, std::uint16_t pc);

class Machine;

// The instruction at pc of machine's code memory (wrapping round after FFFFH).
Instruction DecodeAt(const Machine& machine, std::uint16_t pc);

// What the disassembler calls operands by: an SFR's name for a direct address from 80H, a
// bit's name for a bit address; an empty name for the number.
struct OperandNames {
    std::array<std::string_view, 128> Sfrs{};  // indexed by address - 80H
    std::array<std::string_view, 256> Bits{};
};

// The instruction as an assembler writes it, SFRs and bits named by names: "MOV SBUF,A",
// "JNB TI,0012H", "ACALL 0830H", "MOV 30H,P1"; a bit without a name of its own as its byte
// and number ("P1.3", "20H.5"), jump targets as addresses. An operand whose bytes Decode did
// not have reads "?".
std::string Disassemble(const Instruction& instruction, const OperandNames& names);

// A number in QEL's hexadecimal form with at least `digits` digits: 05H, 0A5H, 0123H.
std::string QelHex(unsigned value, int digits);

}  // namespace qel::sim

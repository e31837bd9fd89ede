// Instructions as text for the disassembly view: the opcode table's mnemonic with its
// operands filled in, SFRs and their bits by name, jump targets as addresses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "compiler/program.h"
#include "sim/machine.h"

namespace qel::dap {

class Disassembler {
  public:
    // Names come from program's built-in SFRs and bits.
    explicit Disassembler(const Program& program);

    // "LCALL 0030H", "MOV P1,A", "JNB TI,0012H" for the instruction at address.
    std::string At(const sim::Machine& machine, std::uint16_t address) const;

  private:
    std::string Direct(std::uint8_t address) const;
    std::string Bit(std::uint8_t address) const;

    std::array<std::string, 256> sfrs_;
    std::array<std::string, 256> bits_;
};

// An instruction's bytes as hexadecimal pairs: "12 00 30".
std::string InstructionBytes(const sim::Machine& machine, std::uint16_t address);

}  // namespace qel::dap

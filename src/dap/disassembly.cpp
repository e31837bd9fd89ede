#include "dap/disassembly.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

// The mnemonic with each operand placeholder replaced by the next of operands ("/bit"
// keeps its slash).
std::string FillIn(std::string_view mnemonic, const std::vector<std::string>& operands) {
    static constexpr std::string_view kPlaceholders[] = {"#data16", "#data",  "direct", "bit",
                                                         "rel",     "addr11", "addr16"};
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < mnemonic.size();) {
        const auto* found =
            std::find_if(std::begin(kPlaceholders), std::end(kPlaceholders),
                         [&](std::string_view p) { return mnemonic.substr(i, p.size()) == p; });
        if (found == std::end(kPlaceholders)) {
            out += mnemonic[i++];
            continue;
        }
        out += next < operands.size() ? operands[next++] : std::string(*found);
        i += found->size();
    }
    return out;
}

}  // namespace

Disassembler::Disassembler(const Program& program) {
    for (const ProgramSymbol& s : program.Symbols) {
        if (s.Line >= 0 || s.Value < 0 || s.Value > 0xFF) continue;
        const auto a = static_cast<std::size_t>(s.Value);
        if (s.Kind == SymbolKind::Byte && a >= 0x80 && sfrs_[a].empty()) sfrs_[a] = ToUtf8(s.Name);
        if (s.Kind == SymbolKind::Bit && bits_[a].empty()) bits_[a] = ToUtf8(s.Name);
    }
}

std::string Disassembler::Direct(std::uint8_t address) const {
    return sfrs_[address].empty() ? sim::QelHex(address, 2) : sfrs_[address];
}

std::string Disassembler::Bit(std::uint8_t address) const {
    if (!bits_[address].empty()) return bits_[address];
    const char digit = static_cast<char>('0' + (address & 7));
    if (address < 0x80) return sim::QelHex(0x20 + address / 8, 2) + "." + digit;
    return Direct(static_cast<std::uint8_t>(address & 0xF8)) + "." + digit;
}

std::string Disassembler::At(const sim::Machine& machine, std::uint16_t address) const {
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = machine.Code(static_cast<std::uint16_t>(address + i));
    }
    const sim::Instruction instruction = sim::Decode(bytes, address);
    // The operands as text, in the order their bytes follow the opcode.
    std::vector<std::string> operands;
    std::size_t at = 1;
    for (const sim::Operand kind : instruction.Info().Operands) {
        switch (kind) {
            case sim::Operand::None:
                break;
            case sim::Operand::Direct:
                operands.push_back(Direct(bytes[at++]));
                break;
            case sim::Operand::Bit:
                operands.push_back(Bit(bytes[at++]));
                break;
            case sim::Operand::Data:
                operands.push_back("#" + sim::QelHex(bytes[at++], 2));
                break;
            case sim::Operand::Data16:
                operands.push_back("#" + sim::QelHex(bytes[at] << 8 | bytes[at + 1], 4));
                at += 2;
                break;
            case sim::Operand::Rel:
            case sim::Operand::Addr11:
            case sim::Operand::Addr16:
                operands.push_back(sim::QelHex(instruction.Target.value_or(0), 4));
                at += kind == sim::Operand::Addr16 ? 2 : 1;
                break;
        }
    }
    // MOV direct,direct stores its source first but names its destination first.
    if (instruction.Opcode == 0x85) std::swap(operands[0], operands[1]);
    return FillIn(instruction.Info().Mnemonic, operands);
}

std::string InstructionBytes(const sim::Machine& machine, std::uint16_t address) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    const int length = sim::kOpcodes[machine.Code(address)].Length;
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = machine.Code(static_cast<std::uint16_t>(address + i));
        if (i > 0) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace qel::dap

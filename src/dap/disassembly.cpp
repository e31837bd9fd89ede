#include "dap/disassembly.h"

#include <vector>

#include "common/text.h"
#include "sim/debug_session.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

std::uint16_t Word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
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
    auto byte = [&machine, address](int i) {
        return machine.Code(static_cast<std::uint16_t>(address + i));
    };
    const std::uint8_t opcode = byte(0);
    const int length = sim::InstructionLength(opcode);
    const std::string mnemonic = sim::kOpcodes[opcode].Mnemonic;
    // The operand bytes in the order the text names them (MOV direct,direct stores its
    // source first).
    std::vector<std::uint8_t> operands;
    for (int i = 1; i < length; ++i) operands.push_back(byte(i));
    if (opcode == 0x85) std::swap(operands[0], operands[1]);
    std::size_t next = 0;
    auto take = [&operands, &next] { return next < operands.size() ? operands[next++] : 0; };
    const auto after = static_cast<std::uint16_t>(address + length);

    std::string out;
    for (std::size_t i = 0; i < mnemonic.size();) {
        auto word = [&mnemonic, i](std::string_view w) {
            return mnemonic.compare(i, w.size(), w) == 0;
        };
        if (word("#data16")) {
            const std::uint8_t high = take();
            out += "#" + sim::QelHex(Word(high, take()), 4);
            i += 7;
        } else if (word("#data")) {
            out += "#" + sim::QelHex(take(), 2);
            i += 5;
        } else if (word("direct")) {
            out += Direct(take());
            i += 6;
        } else if (word("/bit")) {
            out += "/" + Bit(take());
            i += 4;
        } else if (word("bit")) {
            out += Bit(take());
            i += 3;
        } else if (word("rel")) {
            const auto offset = static_cast<std::int8_t>(take());
            out += sim::QelHex(static_cast<std::uint16_t>(after + offset), 4);
            i += 3;
        } else if (word("addr11")) {
            const auto target =
                static_cast<std::uint16_t>((after & 0xF800) | ((opcode & 0xE0) << 3) | take());
            out += sim::QelHex(target, 4);
            i += 6;
        } else if (word("addr16")) {
            const std::uint8_t high = take();
            out += sim::QelHex(Word(high, take()), 4);
            i += 6;
        } else {
            out += mnemonic[i++];
        }
    }
    return out;
}

std::string InstructionBytes(const sim::Machine& machine, std::uint16_t address) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    const int length = sim::InstructionLength(machine.Code(address));
    for (int i = 0; i < length; ++i) {
        const std::uint8_t b = machine.Code(static_cast<std::uint16_t>(address + i));
        if (i > 0) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

}  // namespace qel::dap

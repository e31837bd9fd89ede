#include "sim/opcodes.h"

#include <cstdio>
#include <string_view>

#include "sim/machine.h"

namespace qel::sim {

namespace {

constexpr bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The flow of an instruction, read from its mnemonic when the table is built.
constexpr Flow FlowOf(std::string_view m) {
    if (m.starts_with("RETI")) return Flow::ReturnFromInterrupt;
    if (m.starts_with("RET")) return Flow::Return;
    if (m.starts_with("ACALL") || m.starts_with("LCALL")) return Flow::Call;
    if (m.starts_with("SJMP") || m.starts_with("AJMP") || m.starts_with("LJMP") ||
        m.starts_with("JMP"))
        return Flow::Jump;
    if (Contains(m, "rel")) return Flow::Conditional;
    return Flow::None;
}

// The operand kinds of a mnemonic, in the order they are written, which is the order of
// their bytes (MOV direct,direct has two of a kind either way).
constexpr std::array<Operand, 2> OperandsOf(std::string_view m) {
    std::array<Operand, 2> out{};
    std::size_t count = 0;
    std::size_t at = m.find(' ');
    while (at != std::string_view::npos && at < m.size() && count < out.size()) {
        const std::string_view rest = m.substr(at + 1);
        Operand kind = Operand::None;
        if (rest.starts_with("direct")) kind = Operand::Direct;
        if (rest.starts_with("bit") || rest.starts_with("/bit")) kind = Operand::Bit;
        if (rest.starts_with("rel")) kind = Operand::Rel;
        if (rest.starts_with("#data")) kind = Operand::Data;
        if (rest.starts_with("#data16")) kind = Operand::Data16;
        if (rest.starts_with("addr11")) kind = Operand::Addr11;
        if (rest.starts_with("addr16")) kind = Operand::Addr16;
        if (kind != Operand::None) out[count++] = kind;
        at = m.find(',', at + 1);
    }
    return out;
}

constexpr OpcodeInfo Op(std::uint8_t length, std::uint8_t cycles, const char* mnemonic) {
    return {length, cycles, mnemonic, FlowOf(mnemonic), OperandsOf(mnemonic)};
}

// Lengths and cycle counts as the MCS-51 data sheets list them (12 oscillator periods a cycle).
constexpr std::array<OpcodeInfo, 256> kOpcodeTable = {{
    Op(1, 1, "NOP"),                 // 00H
    Op(2, 2, "AJMP addr11"),         // 01H
    Op(3, 2, "LJMP addr16"),         // 02H
    Op(1, 1, "RR A"),                // 03H
    Op(1, 1, "INC A"),               // 04H
    Op(2, 1, "INC direct"),          // 05H
    Op(1, 1, "INC @R0"),             // 06H
    Op(1, 1, "INC @R1"),             // 07H
    Op(1, 1, "INC R0"),              // 08H
    Op(1, 1, "INC R1"),              // 09H
    Op(1, 1, "INC R2"),              // 0AH
    Op(1, 1, "INC R3"),              // 0BH
    Op(1, 1, "INC R4"),              // 0CH
    Op(1, 1, "INC R5"),              // 0DH
    Op(1, 1, "INC R6"),              // 0EH
    Op(1, 1, "INC R7"),              // 0FH
    Op(3, 2, "JBC bit,rel"),         // 10H
    Op(2, 2, "ACALL addr11"),        // 11H
    Op(3, 2, "LCALL addr16"),        // 12H
    Op(1, 1, "RRC A"),               // 13H
    Op(1, 1, "DEC A"),               // 14H
    Op(2, 1, "DEC direct"),          // 15H
    Op(1, 1, "DEC @R0"),             // 16H
    Op(1, 1, "DEC @R1"),             // 17H
    Op(1, 1, "DEC R0"),              // 18H
    Op(1, 1, "DEC R1"),              // 19H
    Op(1, 1, "DEC R2"),              // 1AH
    Op(1, 1, "DEC R3"),              // 1BH
    Op(1, 1, "DEC R4"),              // 1CH
    Op(1, 1, "DEC R5"),              // 1DH
    Op(1, 1, "DEC R6"),              // 1EH
    Op(1, 1, "DEC R7"),              // 1FH
    Op(3, 2, "JB bit,rel"),          // 20H
    Op(2, 2, "AJMP addr11"),         // 21H
    Op(1, 2, "RET"),                 // 22H
    Op(1, 1, "RL A"),                // 23H
    Op(2, 1, "ADD A,#data"),         // 24H
    Op(2, 1, "ADD A,direct"),        // 25H
    Op(1, 1, "ADD A,@R0"),           // 26H
    Op(1, 1, "ADD A,@R1"),           // 27H
    Op(1, 1, "ADD A,R0"),            // 28H
    Op(1, 1, "ADD A,R1"),            // 29H
    Op(1, 1, "ADD A,R2"),            // 2AH
    Op(1, 1, "ADD A,R3"),            // 2BH
    Op(1, 1, "ADD A,R4"),            // 2CH
    Op(1, 1, "ADD A,R5"),            // 2DH
    Op(1, 1, "ADD A,R6"),            // 2EH
    Op(1, 1, "ADD A,R7"),            // 2FH
    Op(3, 2, "JNB bit,rel"),         // 30H
    Op(2, 2, "ACALL addr11"),        // 31H
    Op(1, 2, "RETI"),                // 32H
    Op(1, 1, "RLC A"),               // 33H
    Op(2, 1, "ADDC A,#data"),        // 34H
    Op(2, 1, "ADDC A,direct"),       // 35H
    Op(1, 1, "ADDC A,@R0"),          // 36H
    Op(1, 1, "ADDC A,@R1"),          // 37H
    Op(1, 1, "ADDC A,R0"),           // 38H
    Op(1, 1, "ADDC A,R1"),           // 39H
    Op(1, 1, "ADDC A,R2"),           // 3AH
    Op(1, 1, "ADDC A,R3"),           // 3BH
    Op(1, 1, "ADDC A,R4"),           // 3CH
    Op(1, 1, "ADDC A,R5"),           // 3DH
    Op(1, 1, "ADDC A,R6"),           // 3EH
    Op(1, 1, "ADDC A,R7"),           // 3FH
    Op(2, 2, "JC rel"),              // 40H
    Op(2, 2, "AJMP addr11"),         // 41H
    Op(2, 1, "ORL direct,A"),        // 42H
    Op(3, 2, "ORL direct,#data"),    // 43H
    Op(2, 1, "ORL A,#data"),         // 44H
    Op(2, 1, "ORL A,direct"),        // 45H
    Op(1, 1, "ORL A,@R0"),           // 46H
    Op(1, 1, "ORL A,@R1"),           // 47H
    Op(1, 1, "ORL A,R0"),            // 48H
    Op(1, 1, "ORL A,R1"),            // 49H
    Op(1, 1, "ORL A,R2"),            // 4AH
    Op(1, 1, "ORL A,R3"),            // 4BH
    Op(1, 1, "ORL A,R4"),            // 4CH
    Op(1, 1, "ORL A,R5"),            // 4DH
    Op(1, 1, "ORL A,R6"),            // 4EH
    Op(1, 1, "ORL A,R7"),            // 4FH
    Op(2, 2, "JNC rel"),             // 50H
    Op(2, 2, "ACALL addr11"),        // 51H
    Op(2, 1, "ANL direct,A"),        // 52H
    Op(3, 2, "ANL direct,#data"),    // 53H
    Op(2, 1, "ANL A,#data"),         // 54H
    Op(2, 1, "ANL A,direct"),        // 55H
    Op(1, 1, "ANL A,@R0"),           // 56H
    Op(1, 1, "ANL A,@R1"),           // 57H
    Op(1, 1, "ANL A,R0"),            // 58H
    Op(1, 1, "ANL A,R1"),            // 59H
    Op(1, 1, "ANL A,R2"),            // 5AH
    Op(1, 1, "ANL A,R3"),            // 5BH
    Op(1, 1, "ANL A,R4"),            // 5CH
    Op(1, 1, "ANL A,R5"),            // 5DH
    Op(1, 1, "ANL A,R6"),            // 5EH
    Op(1, 1, "ANL A,R7"),            // 5FH
    Op(2, 2, "JZ rel"),              // 60H
    Op(2, 2, "AJMP addr11"),         // 61H
    Op(2, 1, "XRL direct,A"),        // 62H
    Op(3, 2, "XRL direct,#data"),    // 63H
    Op(2, 1, "XRL A,#data"),         // 64H
    Op(2, 1, "XRL A,direct"),        // 65H
    Op(1, 1, "XRL A,@R0"),           // 66H
    Op(1, 1, "XRL A,@R1"),           // 67H
    Op(1, 1, "XRL A,R0"),            // 68H
    Op(1, 1, "XRL A,R1"),            // 69H
    Op(1, 1, "XRL A,R2"),            // 6AH
    Op(1, 1, "XRL A,R3"),            // 6BH
    Op(1, 1, "XRL A,R4"),            // 6CH
    Op(1, 1, "XRL A,R5"),            // 6DH
    Op(1, 1, "XRL A,R6"),            // 6EH
    Op(1, 1, "XRL A,R7"),            // 6FH
    Op(2, 2, "JNZ rel"),             // 70H
    Op(2, 2, "ACALL addr11"),        // 71H
    Op(2, 2, "ORL C,bit"),           // 72H
    Op(1, 2, "JMP @A+DPTR"),         // 73H
    Op(2, 1, "MOV A,#data"),         // 74H
    Op(3, 2, "MOV direct,#data"),    // 75H
    Op(2, 1, "MOV @R0,#data"),       // 76H
    Op(2, 1, "MOV @R1,#data"),       // 77H
    Op(2, 1, "MOV R0,#data"),        // 78H
    Op(2, 1, "MOV R1,#data"),        // 79H
    Op(2, 1, "MOV R2,#data"),        // 7AH
    Op(2, 1, "MOV R3,#data"),        // 7BH
    Op(2, 1, "MOV R4,#data"),        // 7CH
    Op(2, 1, "MOV R5,#data"),        // 7DH
    Op(2, 1, "MOV R6,#data"),        // 7EH
    Op(2, 1, "MOV R7,#data"),        // 7FH
    Op(2, 2, "SJMP rel"),            // 80H
    Op(2, 2, "AJMP addr11"),         // 81H
    Op(2, 2, "ANL C,bit"),           // 82H
    Op(1, 2, "MOVC A,@A+PC"),        // 83H
    Op(1, 4, "DIV AB"),              // 84H
    Op(3, 2, "MOV direct,direct"),   // 85H
    Op(2, 2, "MOV direct,@R0"),      // 86H
    Op(2, 2, "MOV direct,@R1"),      // 87H
    Op(2, 2, "MOV direct,R0"),       // 88H
    Op(2, 2, "MOV direct,R1"),       // 89H
    Op(2, 2, "MOV direct,R2"),       // 8AH
    Op(2, 2, "MOV direct,R3"),       // 8BH
    Op(2, 2, "MOV direct,R4"),       // 8CH
    Op(2, 2, "MOV direct,R5"),       // 8DH
    Op(2, 2, "MOV direct,R6"),       // 8EH
    Op(2, 2, "MOV direct,R7"),       // 8FH
    Op(3, 2, "MOV DPTR,#data16"),    // 90H
    Op(2, 2, "ACALL addr11"),        // 91H
    Op(2, 2, "MOV bit,C"),           // 92H
    Op(1, 2, "MOVC A,@A+DPTR"),      // 93H
    Op(2, 1, "SUBB A,#data"),        // 94H
    Op(2, 1, "SUBB A,direct"),       // 95H
    Op(1, 1, "SUBB A,@R0"),          // 96H
    Op(1, 1, "SUBB A,@R1"),          // 97H
    Op(1, 1, "SUBB A,R0"),           // 98H
    Op(1, 1, "SUBB A,R1"),           // 99H
    Op(1, 1, "SUBB A,R2"),           // 9AH
    Op(1, 1, "SUBB A,R3"),           // 9BH
    Op(1, 1, "SUBB A,R4"),           // 9CH
    Op(1, 1, "SUBB A,R5"),           // 9DH
    Op(1, 1, "SUBB A,R6"),           // 9EH
    Op(1, 1, "SUBB A,R7"),           // 9FH
    Op(2, 2, "ORL C,/bit"),          // A0H
    Op(2, 2, "AJMP addr11"),         // A1H
    Op(2, 1, "MOV C,bit"),           // A2H
    Op(1, 2, "INC DPTR"),            // A3H
    Op(1, 4, "MUL AB"),              // A4H
    Op(1, 1, "(undefined)"),         // A5H
    Op(2, 2, "MOV @R0,direct"),      // A6H
    Op(2, 2, "MOV @R1,direct"),      // A7H
    Op(2, 2, "MOV R0,direct"),       // A8H
    Op(2, 2, "MOV R1,direct"),       // A9H
    Op(2, 2, "MOV R2,direct"),       // AAH
    Op(2, 2, "MOV R3,direct"),       // ABH
    Op(2, 2, "MOV R4,direct"),       // ACH
    Op(2, 2, "MOV R5,direct"),       // ADH
    Op(2, 2, "MOV R6,direct"),       // AEH
    Op(2, 2, "MOV R7,direct"),       // AFH
    Op(2, 2, "ANL C,/bit"),          // B0H
    Op(2, 2, "ACALL addr11"),        // B1H
    Op(2, 1, "CPL bit"),             // B2H
    Op(1, 1, "CPL C"),               // B3H
    Op(3, 2, "CJNE A,#data,rel"),    // B4H
    Op(3, 2, "CJNE A,direct,rel"),   // B5H
    Op(3, 2, "CJNE @R0,#data,rel"),  // B6H
    Op(3, 2, "CJNE @R1,#data,rel"),  // B7H
    Op(3, 2, "CJNE R0,#data,rel"),   // B8H
    Op(3, 2, "CJNE R1,#data,rel"),   // B9H
    Op(3, 2, "CJNE R2,#data,rel"),   // BAH
    Op(3, 2, "CJNE R3,#data,rel"),   // BBH
    Op(3, 2, "CJNE R4,#data,rel"),   // BCH
    Op(3, 2, "CJNE R5,#data,rel"),   // BDH
    Op(3, 2, "CJNE R6,#data,rel"),   // BEH
    Op(3, 2, "CJNE R7,#data,rel"),   // BFH
    Op(2, 2, "PUSH direct"),         // C0H
    Op(2, 2, "AJMP addr11"),         // C1H
    Op(2, 1, "CLR bit"),             // C2H
    Op(1, 1, "CLR C"),               // C3H
    Op(1, 1, "SWAP A"),              // C4H
    Op(2, 1, "XCH A,direct"),        // C5H
    Op(1, 1, "XCH A,@R0"),           // C6H
    Op(1, 1, "XCH A,@R1"),           // C7H
    Op(1, 1, "XCH A,R0"),            // C8H
    Op(1, 1, "XCH A,R1"),            // C9H
    Op(1, 1, "XCH A,R2"),            // CAH
    Op(1, 1, "XCH A,R3"),            // CBH
    Op(1, 1, "XCH A,R4"),            // CCH
    Op(1, 1, "XCH A,R5"),            // CDH
    Op(1, 1, "XCH A,R6"),            // CEH
    Op(1, 1, "XCH A,R7"),            // CFH
    Op(2, 2, "POP direct"),          // D0H
    Op(2, 2, "ACALL addr11"),        // D1H
    Op(2, 1, "SETB bit"),            // D2H
    Op(1, 1, "SETB C"),              // D3H
    Op(1, 1, "DA A"),                // D4H
    Op(3, 2, "DJNZ direct,rel"),     // D5H
    Op(1, 1, "XCHD A,@R0"),          // D6H
    Op(1, 1, "XCHD A,@R1"),          // D7H
    Op(2, 2, "DJNZ R0,rel"),         // D8H
    Op(2, 2, "DJNZ R1,rel"),         // D9H
    Op(2, 2, "DJNZ R2,rel"),         // DAH
    Op(2, 2, "DJNZ R3,rel"),         // DBH
    Op(2, 2, "DJNZ R4,rel"),         // DCH
    Op(2, 2, "DJNZ R5,rel"),         // DDH
    Op(2, 2, "DJNZ R6,rel"),         // DEH
    Op(2, 2, "DJNZ R7,rel"),         // DFH
    Op(1, 2, "MOVX A,@DPTR"),        // E0H
    Op(2, 2, "AJMP addr11"),         // E1H
    Op(1, 2, "MOVX A,@R0"),          // E2H
    Op(1, 2, "MOVX A,@R1"),          // E3H
    Op(1, 1, "CLR A"),               // E4H
    Op(2, 1, "MOV A,direct"),        // E5H
    Op(1, 1, "MOV A,@R0"),           // E6H
    Op(1, 1, "MOV A,@R1"),           // E7H
    Op(1, 1, "MOV A,R0"),            // E8H
    Op(1, 1, "MOV A,R1"),            // E9H
    Op(1, 1, "MOV A,R2"),            // EAH
    Op(1, 1, "MOV A,R3"),            // EBH
    Op(1, 1, "MOV A,R4"),            // ECH
    Op(1, 1, "MOV A,R5"),            // EDH
    Op(1, 1, "MOV A,R6"),            // EEH
    Op(1, 1, "MOV A,R7"),            // EFH
    Op(1, 2, "MOVX @DPTR,A"),        // F0H
    Op(2, 2, "ACALL addr11"),        // F1H
    Op(1, 2, "MOVX @R0,A"),          // F2H
    Op(1, 2, "MOVX @R1,A"),          // F3H
    Op(1, 1, "CPL A"),               // F4H
    Op(2, 1, "MOV direct,A"),        // F5H
    Op(1, 1, "MOV @R0,A"),           // F6H
    Op(1, 1, "MOV @R1,A"),           // F7H
    Op(1, 1, "MOV R0,A"),            // F8H
    Op(1, 1, "MOV R1,A"),            // F9H
    Op(1, 1, "MOV R2,A"),            // FAH
    Op(1, 1, "MOV R3,A"),            // FBH
    Op(1, 1, "MOV R4,A"),            // FCH
    Op(1, 1, "MOV R5,A"),            // FDH
    Op(1, 1, "MOV R6,A"),            // FEH
    Op(1, 1, "MOV R7,A"),            // FFH
}};

// The widths of the operands must add up to the length: the table checks itself.
constexpr bool OperandsFillTheLength() {
    for (const OpcodeInfo& info : kOpcodeTable) {
        int bytes = 1;
        for (const Operand kind : info.Operands) {
            if (kind != Operand::None)
                bytes += kind == Operand::Data16 || kind == Operand::Addr16 ? 2 : 1;
        }
        if (bytes != info.Length) return false;
    }
    return true;
}
static_assert(OperandsFillTheLength());
static_assert(kOpcodeTable[0x12].Flow == Flow::Call &&
              kOpcodeTable[0x32].Flow == Flow::ReturnFromInterrupt);

}  // namespace

const std::array<OpcodeInfo, 256> kOpcodes = kOpcodeTable;

Instruction Decode(std::span<const std::uint8_t> bytes, std::uint16_t pc) {
    Instruction in;
    in.Address = pc;
    in.Opcode = bytes.empty() ? 0 : bytes[0];
    const OpcodeInfo& info = kOpcodes[in.Opcode];
    in.Length = info.Length;
    in.Cycles = info.Cycles;
    in.Flow = info.Flow;
    in.Complete = bytes.size() >= info.Length;
    for (std::size_t i = 0; i < info.Length && i < bytes.size(); ++i) in.Bytes[i] = bytes[i];
    if (in.Flow == Flow::None || !in.Complete) return in;
    const std::uint16_t next = in.Next();
    const std::uint8_t last = bytes[info.Length - 1];
    for (const Operand kind : info.Operands) {
        switch (kind) {
            case Operand::Rel:
                in.Target = static_cast<std::uint16_t>(next + static_cast<std::int8_t>(last));
                break;
            case Operand::Addr11:
                in.Target = static_cast<std::uint16_t>((next & 0xF800) | ((in.Opcode & 0xE0) << 3) |
                                                       bytes[1]);
                break;
            case Operand::Addr16:
                in.Target = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
                break;
            default:
                break;
        }
    }
    return in;
}

Instruction DecodeAt(const Machine& machine, std::uint16_t pc) {
    std::array<std::uint8_t, 3> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = machine.Code(static_cast<std::uint16_t>(pc + i));
    }
    return Decode(bytes, pc);
}

namespace {

std::string DirectText(std::uint8_t address, const OperandNames& names) {
    if (address >= 0x80 && !names.Sfrs[address - 0x80].empty()) {
        return std::string(names.Sfrs[address - 0x80]);
    }
    return QelHex(address, 2);
}

// A bit by its own name, else as bit n of its byte: 20H..2FH below 80H, the SFR from there.
std::string BitText(std::uint8_t address, const OperandNames& names) {
    if (!names.Bits[address].empty()) return std::string(names.Bits[address]);
    const auto byte =
        static_cast<std::uint8_t>(address < 0x80 ? 0x20 + address / 8 : address & 0xF8);
    return DirectText(byte, names) + "." + static_cast<char>('0' + (address & 7));
}

// The operands as text, in the order their bytes follow the opcode.
std::array<std::string, 2> OperandTexts(const Instruction& in, const OperandNames& names) {
    std::array<std::string, 2> out;
    std::size_t at = 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const Operand kind = in.Info().Operands[k];
        if (kind == Operand::None) break;
        const std::size_t width = kind == Operand::Data16 || kind == Operand::Addr16 ? 2 : 1;
        const std::uint8_t first = in.Bytes[at];
        const auto pair = static_cast<unsigned>(first << 8 | in.Bytes[at + width - 1]);
        switch (kind) {
            case Operand::None:
            case Operand::Direct:
                out[k] = DirectText(first, names);
                break;
            case Operand::Bit:
                out[k] = BitText(first, names);
                break;
            case Operand::Data:
                out[k] = "#" + QelHex(first, 2);
                break;
            case Operand::Data16:
                out[k] = "#" + QelHex(pair, 4);
                break;
            case Operand::Rel:
            case Operand::Addr11:
            case Operand::Addr16:
                out[k] = in.Target ? QelHex(*in.Target, 4) : std::string("?");
                break;
        }
        at += width;
    }
    return out;
}

}  // namespace

std::string Disassemble(const Instruction& in, const OperandNames& names) {
    std::array<std::string, 2> operands = OperandTexts(in, names);
    if (!in.Complete) {
        for (std::string& text : operands) {
            if (!text.empty()) text = "?";
        }
    }
    // MOV direct,direct holds its source byte before its destination's.
    if (in.Opcode == 0x85) std::swap(operands[0], operands[1]);
    static constexpr std::string_view kPlaceholders[] = {"#data16", "#data",  "direct", "bit",
                                                         "rel",     "addr11", "addr16"};
    const std::string_view mnemonic = in.Info().Mnemonic;
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < mnemonic.size();) {
        std::string_view found;
        for (const std::string_view p : kPlaceholders) {
            if (mnemonic.substr(i, p.size()) == p) {
                found = p;
                break;
            }
        }
        if (found.empty()) {
            out += mnemonic[i++];
            continue;
        }
        out += next < operands.size() ? operands[next++] : std::string(found);
        i += found.size();
    }
    return out;
}

std::string QelHex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*XH", digits, value);
    std::string s = text;
    if (s[0] >= 'A') s.insert(s.begin(), '0');
    return s;
}

}  // namespace qel::sim

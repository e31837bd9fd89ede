// The instruction decoder: lengths, flows and targets, checked against the engine that runs
// the instructions.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "sim/machine.h"
#include "sim/opcodes.h"

namespace qel::sim {
namespace {

// These are samples of the table's flow kinds and operand kinds. JMP @A+DPTR (73H) is a jump with
// no operand, so its target is known only at run time. DJNZ R7 (DFH) has only Rel because the
// register is in the opcode.
TEST(Decode, FlowsAndOperandsOfTheTable) {
    struct Case {
        std::uint8_t Opcode;
        Flow Kind;
        Operand First;
        Operand Second;
    };
    for (const Case c : {Case{0x00, Flow::None, Operand::None, Operand::None},
                         {0x01, Flow::Jump, Operand::Addr11, Operand::None},
                         {0x02, Flow::Jump, Operand::Addr16, Operand::None},
                         {0x10, Flow::Conditional, Operand::Bit, Operand::Rel},
                         {0x11, Flow::Call, Operand::Addr11, Operand::None},
                         {0x12, Flow::Call, Operand::Addr16, Operand::None},
                         {0x22, Flow::Return, Operand::None, Operand::None},
                         {0x32, Flow::ReturnFromInterrupt, Operand::None, Operand::None},
                         {0x40, Flow::Conditional, Operand::Rel, Operand::None},
                         {0x73, Flow::Jump, Operand::None, Operand::None},
                         {0x75, Flow::None, Operand::Direct, Operand::Data},
                         {0x80, Flow::Jump, Operand::Rel, Operand::None},
                         {0x85, Flow::None, Operand::Direct, Operand::Direct},
                         {0x90, Flow::None, Operand::Data16, Operand::None},
                         {0xA0, Flow::None, Operand::Bit, Operand::None},
                         {0xB4, Flow::Conditional, Operand::Data, Operand::Rel},
                         {0xD5, Flow::Conditional, Operand::Direct, Operand::Rel},
                         {0xDF, Flow::Conditional, Operand::Rel, Operand::None},
                         {0xF5, Flow::None, Operand::Direct, Operand::None}}) {
        const OpcodeInfo& info = kOpcodes[c.Opcode];
        EXPECT_EQ(info.Flow, c.Kind) << info.Mnemonic;
        EXPECT_EQ(info.Operands[0], c.First) << info.Mnemonic;
        EXPECT_EQ(info.Operands[1], c.Second) << info.Mnemonic;
    }
}

// Worked targets: JC at 0100H goes from the next address 0102H plus 10H to 0112H. CJNE at 0200H is
// 3 bytes long, so 0203H − 3 returns to 0200H. AJMP at 07FEH takes its page from the next address
// 0800H, adds opcode bits 7..5 (001 gives 100H) and the byte 34H, making 0934H. ACALL F1H,FFH at
// 1234H takes 1000H from 1236H, adds 700H from 111 and then FFH, giving 17FFH. Returns, JMP
// @A+DPTR and plain moves have no target.
TEST(Decode, TargetsOfJumpsAndCalls) {
    struct Case {
        std::array<std::uint8_t, 3> Bytes;
        std::uint16_t Pc;
        std::optional<std::uint16_t> Target;
    };
    for (const Case& c : {Case{{0x80, 0xFE, 0}, 0x0100, 0x0100},     // SJMP $
                          Case{{0x40, 0x10, 0}, 0x0100, 0x0112},     // JC forward
                          Case{{0xB4, 0x05, 0xFD}, 0x0200, 0x0200},  // CJNE A,#5,$
                          Case{{0x21, 0x34, 0}, 0x07FE, 0x0934},     // AJMP: the next page
                          Case{{0xF1, 0xFF, 0}, 0x1234, 0x17FF},     // ACALL
                          Case{{0x12, 0xAB, 0xCD}, 0x0000, 0xABCD},  // LCALL
                          Case{{0x22, 0, 0}, 0x0010, std::nullopt},  // RET
                          Case{{0x73, 0, 0}, 0x0010, std::nullopt},  // JMP @A+DPTR
                          Case{{0x74, 0x12, 0}, 0x0010, std::nullopt}}) {
        const Instruction in = Decode(c.Bytes, c.Pc);
        EXPECT_EQ(in.Target, c.Target) << kOpcodes[c.Bytes[0]].Mnemonic;
        EXPECT_EQ(in.Length, kOpcodes[c.Bytes[0]].Length);
        EXPECT_EQ(in.Cycles, kOpcodes[c.Bytes[0]].Cycles);
    }
    // Cut off: the length the opcode needs, no target.
    const std::array<std::uint8_t, 2> cut = {0x02, 0x12};
    const Instruction in = Decode(cut, 0);
    EXPECT_EQ(in.Length, 3);
    EXPECT_FALSE(in.Target);
    EXPECT_EQ(Decode({}, 5).Opcode, 0x00);
}

// Every opcode with random operands, run once by the engine: the instruction goes on to the
// decoded next address or to its decoded target, as its flow allows.
TEST(Decode, AgreesWithTheEngineOnEveryOpcode) {
    // A fixed seed makes every trial repeatable.
    std::mt19937 random(51);
    for (int op = 0; op < 256; ++op) {
        const Flow flow = kOpcodes[op].Flow;
        // A5H is undefined and stops the engine with an error. Returns take their address from the
        // stack, which the decoder cannot know.
        if (op == 0xA5 || flow == Flow::Return || flow == Flow::ReturnFromInterrupt) continue;
        for (int trial = 0; trial < 20; ++trial) {
            // Masking to a multiple of 16 no higher than FFF0H keeps all three bytes inside the
            // 64K image.
            const auto pc = static_cast<std::uint16_t>(random() & 0xFFF0);
            const std::array<std::uint8_t, 3> bytes = {static_cast<std::uint8_t>(op),
                                                       static_cast<std::uint8_t>(random()),
                                                       static_cast<std::uint8_t>(random())};
            std::vector<std::uint8_t> image(0x10000, 0);
            std::copy(bytes.begin(), bytes.end(), image.begin() + pc);
            Machine m(Chip::I8052);
            m.LoadImage(image);
            m.SetPc(pc);
            // A random accumulator and a random CY let conditional jumps such as JZ and JC go both
            // ways across trials. PSW is masked to bit 7, which leaves register bank 0.
            m.SetSfr(sfr::ACC, static_cast<std::uint8_t>(random()));
            m.SetSfr(sfr::PSW, static_cast<std::uint8_t>(random() & 0x80));
            m.Step();
            const Instruction in = Decode(bytes, pc);
            const std::uint16_t to = m.Pc();
            const char* what = kOpcodes[op].Mnemonic;
            // Flow::None must land on pc + length. Jumps and calls are checked only when Decode
            // found a static target, which skips JMP @A+DPTR. A conditional must have a target,
            // and the engine must land on it or on the next address.
            switch (flow) {
                case Flow::None:
                    EXPECT_EQ(to, in.Next()) << what;
                    break;
                case Flow::Jump:
                case Flow::Call:
                    if (in.Target) {
                        EXPECT_EQ(to, *in.Target) << what;
                    }
                    break;
                case Flow::Conditional:
                    ASSERT_TRUE(in.Target) << what;
                    EXPECT_TRUE(to == in.Next() || to == *in.Target) << what;
                    break;
                default:
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace qel::sim

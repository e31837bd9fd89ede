// The instruction set by the data sheet: flags, arithmetic, memory spaces, ports, halts.
#include <gtest/gtest.h>

#include <bit>

#include "sim/machine.h"
#include "sim/opcodes.h"

namespace qel::sim {
namespace {

Machine Loaded(std::vector<std::uint8_t> code, Chip chip = Chip::I8052) {
    Machine m(chip);
    m.LoadImage(code);
    return m;
}

void Steps(Machine& m, int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(m.Step().Reason, StopReason::None) << "step " << i;
}

TEST(Opcodes, TableHasTheDataSheetLengthsAndCycles) {
    struct Row {
        std::uint8_t op, length, cycles;
    };
    const Row rows[] = {{0x00, 1, 1}, {0x02, 3, 2}, {0x12, 3, 2}, {0x11, 2, 2}, {0xE1, 2, 2},
                        {0x84, 1, 4}, {0xA4, 1, 4}, {0x85, 3, 2}, {0x75, 3, 2}, {0x90, 3, 2},
                        {0xA3, 1, 2}, {0xE0, 1, 2}, {0xF2, 1, 2}, {0x93, 1, 2}, {0xB4, 3, 2},
                        {0xD5, 3, 2}, {0xD8, 2, 2}, {0xC0, 2, 2}, {0x92, 2, 2}, {0xA2, 2, 1},
                        {0xB2, 2, 1}, {0x72, 2, 2}, {0x05, 2, 1}, {0x43, 3, 2}, {0x42, 2, 1},
                        {0x22, 1, 2}, {0x32, 1, 2}, {0x73, 1, 2}, {0xD4, 1, 1}, {0xD6, 1, 1}};
    for (const Row& r : rows) {
        EXPECT_EQ(kOpcodes[r.op].Length, r.length) << kOpcodes[r.op].Mnemonic;
        EXPECT_EQ(kOpcodes[r.op].Cycles, r.cycles) << kOpcodes[r.op].Mnemonic;
    }
}

// ADD/ADDC/SUBB on A: the result and CY, AC, OV.
TEST(Instructions, ArithmeticFlags) {
    struct Case {
        std::uint8_t op, a, operand;
        bool carry_in;
        std::uint8_t result;
        bool cy, ac, ov;
    };
    const Case cases[] = {
        {0x24, 0x7F, 0x01, false, 0x80, false, true, true},  // ADD: signed overflow
        {0x24, 0xFF, 0x01, false, 0x00, true, true, false},  // ADD: carry out
        {0x24, 0x80, 0x80, false, 0x00, true, false, true},  // ADD: two negatives
        {0x34, 0x0E, 0x01, true, 0x10, false, true, false},  // ADDC with carry in
        {0x94, 0x00, 0x01, false, 0xFF, true, true, false},  // SUBB: borrow
        {0x94, 0x80, 0x01, false, 0x7F, false, true, true},  // SUBB: signed overflow
        {0x94, 0x10, 0x0F, true, 0x00, false, true, false},  // SUBB with borrow in
        {0x94, 0x7F, 0xFF, false, 0x80, true, false, true},  // SUBB: positive minus -1
    };
    for (const Case& c : cases) {
        Machine m = Loaded(
            {c.carry_in ? std::uint8_t{0xD3} : std::uint8_t{0xC3}, 0x74, c.a, c.op, c.operand});
        Steps(m, 3);
        const std::uint8_t psw = m.Psw();
        EXPECT_EQ(m.A(), c.result) << std::hex << +c.op << " " << +c.a << " " << +c.operand;
        EXPECT_EQ((psw & 0x80) != 0, c.cy) << "CY " << +c.a << " " << +c.operand;
        EXPECT_EQ((psw & 0x40) != 0, c.ac) << "AC " << +c.a << " " << +c.operand;
        EXPECT_EQ((psw & 0x04) != 0, c.ov) << "OV " << +c.a << " " << +c.operand;
        EXPECT_EQ(psw & 1, std::popcount(m.A()) & 1) << "P";
    }
}

// DA A after ADD makes packed BCD; it sets CY on a decimal carry and never clears it.
TEST(Instructions, DecimalAdjust) {
    struct Case {
        std::uint8_t a, b, result;
        bool cy;
    };
    const Case cases[] = {{0x56, 0x67, 0x23, true}, {0x19, 0x28, 0x47, false},
                          {0x99, 0x01, 0x00, true}, {0x45, 0x45, 0x90, false},
                          {0x80, 0x80, 0x60, true}, {0x09, 0x09, 0x18, false}};
    for (const Case& c : cases) {
        Machine m = Loaded({0x74, c.a, 0x24, c.b, 0xD4});  // MOV A,#a; ADD A,#b; DA A
        Steps(m, 3);
        EXPECT_EQ(m.A(), c.result) << std::hex << +c.a << "+" << +c.b;
        EXPECT_EQ((m.Psw() & 0x80) != 0, c.cy) << std::hex << +c.a << "+" << +c.b;
    }
}

TEST(Instructions, MultiplyAndDivide) {
    struct Case {
        std::uint8_t op, a, b, a_after, b_after;
        bool ov;
    };
    const Case cases[] = {
        {0xA4, 80, 160, 0x00, 0x32, true},  // 12800 = 3200H
        {0xA4, 12, 10, 120, 0, false},
        {0x84, 251, 18, 13, 17, false},
        {0x84, 7, 0, 7, 0, true},  // divide by zero: OV, A and B as they were
    };
    for (const Case& c : cases) {
        Machine m = Loaded({0xD3, 0x74, c.a, 0x75, 0xF0, c.b, c.op});  // SETB C first
        Steps(m, 4);
        EXPECT_EQ(m.A(), c.a_after);
        EXPECT_EQ(m.B(), c.b_after);
        EXPECT_EQ((m.Psw() & 0x04) != 0, c.ov);
        EXPECT_EQ(m.Psw() & 0x80, 0) << "CY is always cleared";
        EXPECT_EQ(m.Cycles(), 1u + 1 + 2 + 4);
    }
}

TEST(Instructions, ExchangeDigitAndRegisterBanks) {
    // MOV R0,#40H; MOV @R0,#5AH; MOV A,#0C3H; XCHD A,@R0; SETB RS0; MOV R0,#7; MOV A,R0
    Machine m = Loaded({0x78, 0x40, 0x76, 0x5A, 0x74, 0xC3, 0xD6, 0xD2, 0xD3, 0x78, 0x07});
    Steps(m, 6);
    EXPECT_EQ(m.Iram(0x40), 0x53);
    EXPECT_EQ(m.A(), 0xCA);
    // SETB RS0 selects bank 1 at once (s51 keeps using bank 0 after a bit write to PSW; the
    // data sheet: "RS1, RS0: set/cleared by software to determine working register bank").
    EXPECT_EQ(m.Iram(0x08), 0x07);
    EXPECT_EQ(m.Iram(0x00), 0x40);
    EXPECT_EQ(m.R(0), 0x07);
}

// P bit: always the parity of A, whatever is written into PSW (s51 keeps a written value
// until A changes; the data sheet: "P: set/cleared by hardware each instruction cycle to
// indicate an odd/even number of one bits in the accumulator").
TEST(Instructions, ParityFollowsTheAccumulatorOnly) {
    Machine m = Loaded({0x74, 0x01, 0x75, 0xD0, 0x00, 0xC2, 0xD0});  // MOV A,#1; MOV PSW,#0; CLR P
    Steps(m, 3);
    EXPECT_EQ(m.Psw() & 1, 1);
}

TEST(Instructions, ExternalAndCodeMemory) {
    // MOV DPTR,#1234H; MOV A,#77H; MOVX @DPTR,A; MOV P2,#12H; MOV R1,#34H; MOVX A,@R1... then
    // MOV A,#1; MOVC A,@A+DPTR (code at 1235H); MOV A,#0; MOVC A,@A+PC (the byte after it)
    std::vector<std::uint8_t> code = {0x90, 0x12, 0x34, 0x74, 0x77, 0xF0, 0x75, 0xA0,
                                      0x12, 0x79, 0x56, 0x74, 0x66, 0xF3, 0xE4, 0xE3,
                                      0x74, 0x01, 0x93, 0xF8, 0x74, 0x00, 0x83, 0x99};
    code.resize(0x1236, 0);
    code[0x1235] = 0xAB;
    Machine m = Loaded(code);
    Steps(m, 9);
    EXPECT_EQ(m.Xram(0x1234), 0x77);
    EXPECT_EQ(m.Xram(0x1256), 0x66);  // P2 gives the high byte of @Ri
    EXPECT_EQ(m.A(), 0x66);           // read back through @R1
    Steps(m, 5);
    EXPECT_EQ(m.R(0), 0xAB);
    EXPECT_EQ(m.A(), 0x99);
}

TEST(Instructions, UpperInternalRamIsIndirectOnlyAndOnlyOnThe8052) {
    // MOV R0,#90H; MOV @R0,#5; MOV 90H,#6 (P1); MOV A,@R0
    const std::vector<std::uint8_t> code = {0x78, 0x90, 0x76, 0x05, 0x75, 0x90, 0x06, 0xE6};
    Machine m52 = Loaded(code, Chip::I8052);
    Steps(m52, 4);
    EXPECT_EQ(m52.A(), 5);
    EXPECT_EQ(m52.PortLatch(1), 6);
    Machine m51 = Loaded(code, Chip::I8051);
    Steps(m51, 4);
    EXPECT_EQ(m51.IramSize(), 128);
    EXPECT_NE(m51.A(), 5);
}

// A pin reads latch AND outside level; read-modify-write instructions read the latch.
TEST(Ports, PinsAndLatches) {
    // MOV A,P1; ORL P1,#0; (XRL would also read the latch) MOV C,P1.0
    Machine m = Loaded({0xE5, 0x90, 0x43, 0x90, 0x00, 0xA2, 0x90});
    m.SetPortExternal(1, 0xF0);
    Steps(m, 3);
    EXPECT_EQ(m.A(), 0xF0);
    EXPECT_EQ(m.PortLatch(1), 0xFF) << "ORL wrote back the latch, not the pins";
    EXPECT_EQ(m.Psw() & 0x80, 0);
    EXPECT_EQ(m.PortPins(1), 0xF0);
}

TEST(Machine, ResetValues) {
    for (Chip chip : {Chip::I8051, Chip::I8052}) {
        Machine m(chip);
        EXPECT_EQ(m.Pc(), 0);
        EXPECT_EQ(m.Sp(), 0x07);
        for (int port = 0; port < 4; ++port) EXPECT_EQ(m.PortLatch(port), 0xFF);
        for (std::uint8_t a : {0x88, 0x89, 0x98, 0xA8, 0xB8, 0x87, 0xD0, 0xE0, 0xF0, 0x82, 0x83}) {
            EXPECT_EQ(m.Sfr(a), 0) << std::hex << +a;
        }
    }
}

TEST(Machine, UndefinedInstructionStopsWithItsAddress) {
    Machine m = Loaded({0x00, 0x00, 0xA5});
    const RunResult r = m.Run();
    EXPECT_EQ(r.Reason, StopReason::Error);
    EXPECT_EQ(r.Error, "undefined instruction 0A5H at 0002H");
    EXPECT_EQ(m.Pc(), 2);
    EXPECT_EQ(m.Instructions(), 2u);
    EXPECT_EQ(m.Step().Reason, StopReason::Error);
}

TEST(Machine, HaltsOnJumpToItselfOnlyWhenNoInterruptCanCome) {
    struct Case {
        std::vector<std::uint8_t> code;
        StopReason reason;
    };
    const Case cases[] = {
        {{0x80, 0xFE}, StopReason::Halt},                          // SJMP $
        {{0x00, 0x02, 0x00, 0x01}, StopReason::Halt},              // LJMP to itself
        {{0x00, 0x01, 0x01}, StopReason::Halt},                    // AJMP to itself
        {{0x75, 0xA8, 0x80, 0x80, 0xFE}, StopReason::Halt},        // EA, no source
        {{0x75, 0xA8, 0x82, 0x80, 0xFE}, StopReason::CycleLimit},  // Timer 0 enabled
        {{0x75, 0x87, 0x02, 0x00}, StopReason::Halt},              // power-down
        {{0x75, 0x87, 0x01, 0x00}, StopReason::Halt},              // idle, no interrupt
    };
    for (const Case& c : cases) {
        Machine m = Loaded(c.code);
        RunLimits limits;
        limits.MaxCycles = 1000;
        EXPECT_EQ(m.Run(limits).Reason, c.reason) << c.code.size();
    }
}

TEST(Machine, RunStopsBeforeABreakpointButNotAtTheFirstInstruction) {
    // 0: NOP; 1: NOP; 2: SJMP 0
    Machine m = Loaded({0x00, 0x00, 0x80, 0xFC});
    m.SetBreakpoint(0);
    EXPECT_EQ(m.Run().Reason, StopReason::Breakpoint);
    EXPECT_EQ(m.Instructions(), 3u);
    m.SetBreakpoint(1);
    EXPECT_EQ(m.Run().Reason, StopReason::Breakpoint);
    EXPECT_EQ(m.Pc(), 1);
    std::atomic<bool> stop{true};
    m.ClearBreakpoints();
    RunLimits limits;
    limits.Stop = &stop;
    EXPECT_EQ(m.Run(limits).Reason, StopReason::StopRequested);
    EXPECT_EQ(m.Pc(), 2) << "one instruction always runs";
}

}  // namespace
}  // namespace qel::sim

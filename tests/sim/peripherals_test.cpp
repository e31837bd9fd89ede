// Timers, the serial port, external interrupts and the power modes, by the data sheet.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace qel::sim {
namespace {

Machine Loaded(std::vector<std::uint8_t> code, Chip chip = Chip::I8052) {
    Machine m(chip);
    m.LoadImage(code);
    return m;
}

// Runs until PC reaches address (at most a million steps).
void RunTo(Machine& m, std::uint16_t address) {
    for (int i = 0; i < 1'000'000 && m.Pc() != address; ++i) m.Step();
    ASSERT_EQ(m.Pc(), address);
}

// Timer 0 counted from reset values in each mode, TR0 set by a one-cycle SETB (the timer
// counts from the next instruction on), then 200 NOPs.
TEST(Timers, Timer0InEachMode) {
    struct Case {
        std::uint8_t tmod, th, tl;
        std::uint8_t th_after, tl_after;
        bool overflow;
    };
    const Case cases[] = {
        {0x00, 0xFF, 0x10, 0x05, 0x18, true},  // 13 bits: 1FF0H + 200 = 20B8H, 00B8H left
        {0x01, 0x00, 0x00, 0x00, 200, false},  // 16 bits
        {0x01, 0xFF, 0x9C, 0x00, 100, true},   // 16 bits: FF9CH + 200 = 10064H
        {0x02, 0x38, 0x38, 0x38, 0x38, true},  // 8 bits reloaded from 38H: 38H + 200 = 100H
    };

    for (const Case& c : cases) {
        std::vector<std::uint8_t> code = {0x75, 0x89, c.tmod, 0x75, 0x8C, c.th,
                                          0x75, 0x8A, c.tl,   0xD2, 0x8C};
        code.resize(code.size() + 200, 0x00);
        Machine m = Loaded(code);
        for (int i = 0; i < 4 + 200; ++i) m.Step();
        EXPECT_EQ(m.Sfr(sfr::TH0), c.th_after) << +c.tmod;
        EXPECT_EQ(m.Sfr(sfr::TL0), c.tl_after) << +c.tmod;
        EXPECT_EQ((m.Sfr(sfr::TCON) & 0x20) != 0, c.overflow) << +c.tmod;
    }
}

// Mode 3: TL0 under TR0 sets TF0, TH0 under TR1 sets TF1, and Timer 1 runs without TR1 (the
// data sheet: "Timer 1 can be turned on and off by switching it out of and into its own
// Mode 3"; s51 gates it with TR1).
TEST(Timers, Timer0Mode3SplitsAndTimer1RunsFree) {
    std::vector<std::uint8_t> code = {0x75, 0x89, 0x13, 0x75, 0x8A, 0xF0,
                                      0x75, 0x8C, 0xE0, 0x75, 0x88, 0x50};
    code.resize(code.size() + 40, 0x00);
    Machine m = Loaded(code);
    for (int i = 0; i < 4 + 40; ++i) m.Step();
    // MOV TCON (2 cycles: the second counts) then 40 NOPs: 41 counts.
    EXPECT_EQ(m.Sfr(sfr::TL0), (0xF0 + 41) & 0xFF);
    EXPECT_EQ(m.Sfr(sfr::TH0), (0xE0 + 41) & 0xFF);
    EXPECT_EQ(m.Sfr(sfr::TCON) & 0xA0, 0xA0) << "TF0 and TF1";
    Machine off = Loaded({0x75, 0x89, 0x13, 0x00, 0x00, 0x00});
    for (int i = 0; i < 4; ++i) off.Step();
    EXPECT_EQ(off.Sfr(sfr::TL1), 1 + 3) << "Timer 1 counts with TR1 clear";
}

TEST(Timers, GateAndCounterInputs) {
    // Timer 0 mode 1, GATE: runs only while INT0 (P3.2) is high. Timer 1 counter on T1 (P3.5).
    std::vector<std::uint8_t> code = {0x75, 0x89, 0x59, 0x75, 0x88, 0x50};
    code.resize(code.size() + 100, 0x00);
    Machine m = Loaded(code);
    const PinEvent events[] = {{20, 3, 2, false}, {40, 3, 2, true},  {50, 3, 5, false},
                               {52, 3, 5, true},  {60, 3, 5, false}, {62, 3, 5, true}};
    m.SchedulePins(events);
    for (int i = 0; i < 2 + 100; ++i) m.Step();
    EXPECT_EQ(m.Sfr(sfr::TL0), 1 + 100 - 20);  // second cycle of MOV TCON, NOPs, minus gated
    EXPECT_EQ(m.Sfr(sfr::TL1), 2);             // two falling edges on T1
}

TEST(Timers, Timer2AutoReloadCaptureAndBaudRate) {
    // Auto-reload from RCAP2 = FFF0H: TF2 every 16 counts.
    std::vector<std::uint8_t> code = {0x75, 0xCA, 0xF0, 0x75, 0xCB, 0xFF, 0x75, 0xCC,
                                      0xF0, 0x75, 0xCD, 0xFF, 0x75, 0xC8, 0x04};
    code.resize(code.size() + 20, 0x00);
    Machine m = Loaded(code);
    for (int i = 0; i < 5 + 20; ++i) m.Step();
    EXPECT_EQ(m.Sfr(sfr::T2CON) & 0x80, 0x80);
    EXPECT_EQ(m.Sfr(sfr::TL2), 0xF0 + (21 - 16));  // 21 counts, reloaded at the 16th
    EXPECT_EQ(m.Sfr(sfr::TH2), 0xFF);
    // Capture on a falling edge of T2EX (P1.1) with EXEN2.
    Machine c = Loaded(code);
    c.SetSfr(0x00 + 0x80, 0xFF);
    for (int i = 0; i < 5; ++i) c.Step();
    c.SetSfr(sfr::T2CON, 0x0D);  // EXEN2, TR2, CP/RL2
    for (int i = 0; i < 5; ++i) c.Step();
    c.SetPinExternal(1, 1, false);
    c.Step();
    EXPECT_EQ(c.Sfr(sfr::T2CON) & 0x40, 0x40) << "EXF2";
    EXPECT_EQ(c.Sfr(sfr::RCAP2L), c.Sfr(sfr::TL2) - 1);
}

// Serial mode 1 at 9600 baud from Timer 1 (TH1 = FDH, 11.0592 MHz: 3 counts an overflow,
// 32 overflows a bit): the byte goes to the log, and TI comes when start and 8 data bits
// have gone: 9 bits of 96 cycles. (s51 sets TI 480 cycles after the write here: ten bits at
// twice the data sheet's rate, "baud rate = 2^SMOD / 32 x Timer 1 overflow rate"; in mode 2 it
// takes 16 cycles where the data sheet's 64 oscillator periods a bit make 53. Its serial port
// is therefore no oracle for timing, and these tests hold the data sheet's.)
TEST(Serial, Mode1TransmitTiming) {
    // MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1; MOV SCON,#40H; MOV SBUF,#'A';
    // wait: JNB TI,wait; SJMP $
    Machine m = Loaded({0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0xD2, 0x8E,
                        0x75, 0x98, 0x40, 0x75, 0x99, 0x41, 0x30, 0x99, 0xFD, 0x80, 0xFE});
    RunTo(m, 0x11);
    const std::uint64_t start = m.Cycles();
    RunTo(m, 0x14);
    const std::uint64_t took = m.Cycles() - start;
    EXPECT_GE(took, 9u * 96 - 3);
    EXPECT_LE(took, 9u * 96 + 3);
    EXPECT_EQ(m.TransmitLog(), std::vector<std::uint8_t>{'A'});
}

TEST(Serial, ReceiveScriptArrivesFrameByFrameOnceEnabled) {
    // Mode 2 (64 clocks a bit, 11 bits a frame): receive two bytes into 30H and 31H.
    // MOV SCON,#90H; w1: JNB RI,w1; MOV 30H,SBUF; CLR RI; w2: JNB RI,w2; MOV 31H,SBUF; SJMP $
    Machine m = Loaded({0x75, 0x98, 0x90, 0x30, 0x98, 0xFD, 0x85, 0x99, 0x30, 0xC2, 0x98, 0x30,
                        0x98, 0xFD, 0x85, 0x99, 0x31, 0x80, 0xFE});
    m.SetReceiveScript({'O', 'K'});
    RunTo(m, 0x06);
    // 11 bits of 64 clocks = 704 clocks, 58.7 machine cycles.
    EXPECT_GE(m.Cycles(), 704u / 12);
    EXPECT_LE(m.Cycles(), 704u / 12 + 4);
    RunTo(m, 0x11);
    EXPECT_EQ(m.Iram(0x30), 'O');
    EXPECT_EQ(m.Iram(0x31), 'K');
    EXPECT_EQ(m.Received(), 2u);
}

TEST(Serial, Mode0ShiftsAtOneBitACycle) {
    // MOV SCON,#0; MOV SBUF,#5AH; w: JNB TI,w
    Machine m = Loaded({0x75, 0x98, 0x00, 0x75, 0x99, 0x5A, 0x30, 0x99, 0xFD, 0x80, 0xFE});
    RunTo(m, 0x06);
    const std::uint64_t start = m.Cycles();
    RunTo(m, 0x09);
    EXPECT_LE(m.Cycles() - start, 8u + 2);
    EXPECT_GE(m.Cycles() - start, 8u - 2);
    EXPECT_EQ(m.TransmitLog(), std::vector<std::uint8_t>{0x5A});
}

// Level-triggered INT1: the request follows the pin, so a handler that raises the pin is
// entered once per low period (s51 keeps a request that was set while the pin was low and
// enters the handler twice; the data sheet: "the external requesting source controls the
// request flag, rather than the on-chip hardware").
TEST(Interrupts, LevelTriggeredRequestFollowsThePin) {
    // 0: LJMP 30H; 13H: INC 31H; SETB P3.3; RETI
    // 30H: MOV IE,#84H; MOV R7,#5; loop: CLR P3.3; NOP; DJNZ R7,loop; CLR EA; SJMP $
    std::vector<std::uint8_t> code(0x40, 0);
    const std::vector<std::uint8_t> start = {0x02, 0x00, 0x30};
    const std::vector<std::uint8_t> handler = {0x05, 0x31, 0xD2, 0xB3, 0x32};
    const std::vector<std::uint8_t> main = {0x75, 0xA8, 0x84, 0x7F, 0x05, 0xC2, 0xB3,
                                            0x00, 0xDF, 0xFB, 0xC2, 0xAF, 0x80, 0xFE};
    std::copy(start.begin(), start.end(), code.begin());
    std::copy(handler.begin(), handler.end(), code.begin() + 0x13);
    std::copy(main.begin(), main.end(), code.begin() + 0x30);
    Machine m = Loaded(code);
    EXPECT_EQ(m.Run().Reason, StopReason::Halt);
    EXPECT_EQ(m.Iram(0x31), 5);
}

// A flag set by an instruction is sampled in the next machine cycle and polled in the one
// after, so the NOPs after each SETB let the request be answered (without them the poll of
// TF0 would fall in CLR EA, a write to IE, and the handler would never run).
TEST(Interrupts, HighPriorityInterruptsLowAndVectorCostsTwoCycles) {
    // 0BH (Timer 0, low): SETB TF1; NOP; NOP; INC 30H; RETI. 1BH (Timer 1, high): MOV 31H,30H;
    // RETI
    std::vector<std::uint8_t> code(0x50, 0);
    const std::vector<std::uint8_t> t0 = {0xD2, 0x8F, 0x00, 0x00, 0x05, 0x30, 0x32};
    const std::vector<std::uint8_t> t1 = {0x85, 0x30, 0x31, 0x32};
    // 40H: MOV IP,#08H; MOV IE,#8AH; SETB TF0; NOP; NOP; NOP; CLR EA; SJMP $
    const std::vector<std::uint8_t> main = {0x75, 0xB8, 0x08, 0x75, 0xA8, 0x8A, 0xD2, 0x8D,
                                            0x00, 0x00, 0x00, 0xC2, 0xAF, 0x80, 0xFE};
    code[0] = 0x02;
    code[2] = 0x40;
    std::copy(t0.begin(), t0.end(), code.begin() + 0x0B);
    std::copy(t1.begin(), t1.end(), code.begin() + 0x1B);
    std::copy(main.begin(), main.end(), code.begin() + 0x40);
    Machine m = Loaded(code);
    EXPECT_EQ(m.Run().Reason, StopReason::Halt);
    EXPECT_EQ(m.Iram(0x31), 0) << "Timer 1's handler ran before Timer 0's INC";
    EXPECT_EQ(m.Iram(0x30), 1);
    // LJMP 2, MOV 2, MOV 2, SETB 1, NOP 1, NOP 1 (its poll finds TF0), vector 2, SETB 1, NOP 1,
    // NOP 1 (finds TF1), vector 2, MOV 2, RETI 2, INC 1 (the instruction after RETI), RETI 2,
    // NOP 1, CLR 1, SJMP 2.
    EXPECT_EQ(m.Cycles(), 2u + 2 + 2 + 1 + 1 + 1 + 2 + 1 + 1 + 1 + 2 + 2 + 2 + 1 + 2 + 1 + 1 + 2);
}

TEST(PowerModes, IdleWakesOnAnInterrupt) {
    // 0BH: CLR TR0; RETI. 30H: MOV TMOD,#2; MOV TH0,#0F0H; MOV TL0,#0F0H; MOV IE,#82H;
    // SETB TR0; ORL PCON,#1; CLR EA; SJMP $
    std::vector<std::uint8_t> code(0x50, 0);
    code[0] = 0x02;
    code[2] = 0x30;
    code[0x0B] = 0xC2;
    code[0x0C] = 0x8C;
    code[0x0D] = 0x32;
    const std::vector<std::uint8_t> main = {0x75, 0x89, 0x02, 0x75, 0x8C, 0xF0, 0x75,
                                            0x8A, 0xF0, 0x75, 0xA8, 0x82, 0xD2, 0x8C,
                                            0x43, 0x87, 0x01, 0xC2, 0xAF, 0x80, 0xFE};
    std::copy(main.begin(), main.end(), code.begin() + 0x30);
    Machine m = Loaded(code);
    EXPECT_EQ(m.Run().Reason, StopReason::Halt);
    EXPECT_EQ(m.Pc(), 0x30 + 19);
    EXPECT_EQ(m.Sfr(sfr::PCON) & 1, 0);
    EXPECT_GT(m.Cycles(), 16u);
}

}  // namespace
}  // namespace qel::sim

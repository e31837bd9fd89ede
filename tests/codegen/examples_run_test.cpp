// The example programs in examples/ compiled and run in the s51 simulator. The expected
// values are worked out by hand from what each program means, not read off a run.
#include <gtest/gtest.h>

#include "support/simulator.h"

namespace qeltest {
namespace {

#define REQUIRE_SIMULATOR() \
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed"

ProgramRun RunExample(const char* name, const SimulatorOptions& options = {}) {
    return RunProgramFile(std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name, options);
}

// Two calls of a millisecond delay: 1005 machine cycles a millisecond (R7 = 2 rounds of
// MOV R6,#249 (1), 249 DJNZ R6 (2 each), DJNZ R7 (2), then MOV R7,#2 (1) and DJNZ ms (2)).
TEST(ExampleRuns, DelayLoop) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("delay.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    const std::uint64_t per_ms = 1 + 2 * (1 + 249 * 2 + 2) + 2;
    ASSERT_EQ(per_ms, 1005u);
    // MOV SP,#; MOV calls,#0; then per call: MOV ms,#n (2), LCALL (2), delay, RET (2), INC (1).
    const std::uint64_t cycles =
        2 + 2 + (2 + 2 + 3 * per_ms + 2 + 1) + (2 + 2 + 2 * per_ms + 2 + 1);
    EXPECT_EQ(s.ticks, 12 * cycles);
    EXPECT_EQ(s.Iram(0x30), 0);  // ms counted down
    EXPECT_EQ(s.Iram(0x31), 2);  // calls
    EXPECT_EQ(s.R(6), 0);
    EXPECT_EQ(s.R(7), 0);
    EXPECT_EQ(s.Sp(), 0x32);  // back at $temp after the returns
}

TEST(ExampleRuns, SixteenBitCounterInTheDataPointer) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("counter16.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 300 % 256);  // countL
    EXPECT_EQ(s.Iram(0x31), 300 / 256);  // countH
    EXPECT_EQ(s.Dptr(), 300 + 500);
    EXPECT_FALSE(s.Carry());  // 01H + 01H + carry 1 leaves no carry
    EXPECT_EQ(s.R(7), 0);
}

TEST(ExampleRuns, SevenSegmentTableLookup) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("lookup.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    const std::uint8_t segments[] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const int digits[] = {2, 0, 2, 5};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.Iram(0x31 + k), digits[k]);
        EXPECT_EQ(s.Iram(0x40 + k), segments[digits[k]]) << "disp" << k;
    }
    EXPECT_EQ(s.Sfr(0x90), segments[8]);  // P1
    EXPECT_EQ(s.Iram(0x30), 0);           // i counted down
    EXPECT_EQ(s.R(0), 0x44);
    EXPECT_EQ(s.R(1), 0x35);
}

// pressed = keys at 0 among P1.0..P1.3; P2.0 = P1.4 and P1.5; P2.1 = P1.6 or not P1.7;
// alarm = P1.2 and not P1.3; P2.7 = at least two keys pressed.
TEST(ExampleRuns, KeysAndSwitchesOnP1) {
    REQUIRE_SIMULATOR();
    struct Case {
        std::uint8_t pins;
        int pressed;
        std::uint8_t p2;
        bool alarm;
    };
    const Case cases[] = {
        {0x74, 3, 0x83, true},   // 0111 0100: keys 0, 1, 3 down; 4, 5, 6 on
        {0xFF, 0, 0x03, false},  // nothing pressed, all switches on
        {0x00, 4, 0x82, false},  // everything down and off
        {0x9B, 1, 0x00, false},  // 1001 1011: key 2 down; P1.4 on, P1.5 off, P1.6 off, P1.7 on
    };
    for (const Case& k : cases) {
        SimulatorOptions options;
        options.port_pins[1] = k.pins;
        ProgramRun run = RunExample("keys.QEL", options);
        ASSERT_TRUE(run.Ok()) << run.Diagnostics();
        const MachineState& s = run.simulation.state;
        ASSERT_TRUE(s.stopped);
        EXPECT_EQ(s.Iram(0x30), k.pressed) << "pins " << int{k.pins};
        EXPECT_EQ(s.Sfr(0xA0), k.p2) << "pins " << int{k.pins};
        EXPECT_EQ(s.Bit(0x00), k.alarm) << "pins " << int{k.pins};
    }
}

TEST(ExampleRuns, MultiplicationAndDivision) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("muldiv.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 234);
    EXPECT_EQ(s.Iram(0x31), (234 * 20) % 256);  // mvL
    EXPECT_EQ(s.Iram(0x32), (234 * 20) / 256);  // mvH
    EXPECT_EQ(s.Iram(0x33), 2);                 // hundreds
    EXPECT_EQ(s.Iram(0x34), 3);                 // tens
    EXPECT_EQ(s.Iram(0x35), 4);                 // ones
    EXPECT_EQ(s.R(5), 49);
    EXPECT_EQ(s.R(6), 100 / 7);
    EXPECT_EQ(s.B(), 100 % 7);
}

TEST(ExampleRuns, BubbleSortThroughR0) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("sort.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    const int sorted[] = {1, 3, 5, 7, 9};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(s.Iram(0x40 + k), sorted[k]) << "arr" << k;
    // One swap per inversion of 5 3 9 1 7: (5,3) (5,1) (3,1) (9,1) (9,7).
    EXPECT_EQ(s.Iram(0x33), 5);
    EXPECT_EQ(s.Iram(0x30), 0);  // pass
}

TEST(ExampleRuns, NestedSearchLeavesBothLoops) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunExample("search.QEL");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 3);  // i
    EXPECT_EQ(s.Iram(0x31), 4);  // j
    EXPECT_EQ(s.Iram(0x32), 1);  // found
    EXPECT_EQ(s.A(), 0);         // 12 xor 12: the test of the last product
}

TEST(ExampleRuns, ExternalRamBufferAndChecksum) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    options.xram_start = 0x0100;
    options.xram_length = 32;
    ProgramRun run = RunExample("xram.QEL", options);
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(s.Xram(0x0100 + k), 3 * k) << "xbuf" << k;
    EXPECT_EQ(s.Xram(0x0110), 0);  // nothing written past the buffer
    const int sum = 3 * (15 * 16 / 2);
    EXPECT_EQ(s.Iram(0x32), sum % 256);  // sumL
    EXPECT_EQ(s.Iram(0x33), sum / 256);  // sumH
    EXPECT_EQ(s.Dptr(), 0x0110);
}

}  // namespace
}  // namespace qeltest

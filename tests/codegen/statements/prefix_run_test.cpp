// Whole programs of prefix statements run in the s51 simulator: the values they leave in
// RAM show that loops, calls, returns, the stack and data tables work on the chip.
#include <gtest/gtest.h>

#include "support/simulator.h"

namespace qeltest {
namespace {

// "<" repeats a structure until a condition leaves it; a counted loop runs R2 times.
TEST(PrefixRuns, LoopsRepeatTheirStructure) {
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed";
    ProgramRun run = RunProgram(
        "$30H:n,total\n"
        "{\n"
        "  +n\n"
        "  ?n=7>\n"
        "  <\n"
        "}\n"
        "R2=4\n"
        "{ +total, ??R2< }\n"
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 7);
    EXPECT_EQ(s.Iram(0x31), 4);
    EXPECT_EQ(s.R(2), 0);
}

// A subroutine called with "*" before its label's line and left with "/"; a byte pushed
// and popped into another variable; the stack pointer ends where it started.
TEST(PrefixRuns, SubroutinesAndTheStack) {
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed";
    ProgramRun run = RunProgram(
        "$30H:x,y\n"
        "!MAIN\n"
        "ADD2: +x,+x\n"
        "/\n"
        "MAIN: *ADD2,*ADD2,*ADD2\n"
        "++x,--y\n"
        "<>y\n"
        "/C\n"
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 6);
    EXPECT_EQ(s.Iram(0x31), 0x60);
    EXPECT_TRUE(s.Carry());
    EXPECT_EQ(s.Sp(), 0x07);
}

// The data pointer as one 16-bit value: increment, byte swap, decrement with borrow,
// push and pop in the right order, complement; rotations carry from one byte to the other.
TEST(PrefixRuns, DataPointerForms) {
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed";
    ProgramRun run = RunProgram(
        "$30H:lo,hi\n"
        "+DP,+DP,+DP\n"  // 0003
        "<>DP\n"         // 0300
        "-DP\n"          // 02FF
        "++DP\n"
        "/DP\n"     // FD00
        "--DP\n"    // 02FF again
        "/C,<DP\n"  // carry in at bit 0, DPL's bit 7 carried into DPH: 05FF
        ">DP\n"     // back: 02FF, carry 1 again
        "++DPL,--lo,++DPH,--hi\n"
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.Dptr(), 0x02FF);
    EXPECT_TRUE(s.Carry());
    EXPECT_EQ(s.Iram(0x30), 0xFF);
    EXPECT_EQ(s.Iram(0x31), 0x02);
}

// A data table in the code read back with @@DP[x]; external RAM changed in place.
TEST(PrefixRuns, DataTableAndExternalMemory) {
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed";
    SimulatorOptions options;
    options.xram_start = 0x100;
    options.xram_length = 4;
    options.xram[0x101] = 0x0F;
    ProgramRun run = RunProgram(
        "$30H:v0,v1,v2\n"
        "DP=TABLE\n"
        "A=@@DP[#2]\n"
        "v2=A\n"
        "R1=1\n"
        "A=@@DP[R1]\n"
        "v1=A\n"
        "A=@@DP[0]\n"
        "v0=A\n"
        "DP=100H\n"
        "+@@DP,+@@DP,<>@@DP\n"  // 00 -> 02 -> 20
        "+DP,/@@DP\n"           // 0F -> F0
        "{,<,}\n"
        "TABLE: #11H,#22H,#33H\n",
        options);
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    EXPECT_EQ(s.Iram(0x30), 0x11);
    EXPECT_EQ(s.Iram(0x31), 0x22);
    EXPECT_EQ(s.Iram(0x32), 0x33);
    EXPECT_EQ(s.Xram(0x100), 0x20);
    EXPECT_EQ(s.Xram(0x101), 0xF0);
}

}  // namespace
}  // namespace qeltest

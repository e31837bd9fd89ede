// Programs run in the s51 simulator for the assignment and condition forms whose code
// used to compute the wrong value. Each comment says what the old code left behind.
#include <gtest/gtest.h>

#include "support/simulator.h"
#include "support/translate.h"

namespace qeltest {
namespace {

#define REQUIRE_SIMULATOR() \
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed"

// The accumulator under its byte name (ACC or an alias) as the target of a compound
// assignment is A.
TEST(MendedFormRuns, AccumulatorByteNameAsCompoundTarget) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        "$30H:s1,s2,s3,s4,s5,s6\n"
        "ACCU==ACC\n"
        "A=#7, R3=#5, ACC=+R3, s1=A\n"        // 12 (was R3+R3 = 10)
        "A=#0F0H, R2=#0FH, ACC=|R2, s2=A\n"   // FF (was R2 = 0F)
        "A=#3CH, R2=#0FH, ACC=&R2, s3=A\n"    // 0C (was R2 = 0F)
        "A=#6, R2=#7, ACC=*R2, s4=A\n"        // 42 (was R2*R2 = 49)
        "C=1, A=#7, R2=#5, ACC=++R2, s5=A\n"  // 13 (was R2+R2+1 = 11)
        "A=#9, R2=#1, ACCU=+R2, s6=A\n"       // 10 (was 2)
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 12);
    EXPECT_EQ(s.Iram(0x31), 0xFF);
    EXPECT_EQ(s.Iram(0x32), 0x0C);
    EXPECT_EQ(s.Iram(0x33), 42);
    EXPECT_EQ(s.Iram(0x34), 13);
    EXPECT_EQ(s.Iram(0x35), 10);
}

// ... and as the operand, where the target is loaded first.
TEST(MendedFormRuns, AccumulatorByteNameAsCompoundOperand) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        "$30H:s1\n"
        "P1=#0F0H, A=#0FH, P1=^ACC\n"                    // FF (was P1 xor P1 = 0)
        "C=0, R0=#9, A=#4, R0=--ACC, s1=R0\n"            // 5 (was R0-R0 = 0)
        "R1=#100, A=#7, R1=/ACC\n"                       // 14 (was 1)
        "P2=0, R0=#5, A=#3, @@R0=A, A=#30, @@R0=+ACC\n"  // 33 (was 3+3 = 6); page 0
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Sfr(0x90), 0xFF);
    EXPECT_EQ(s.Iram(0x30), 5);
    EXPECT_EQ(s.R(1), 14);
    EXPECT_EQ(s.Xram(5), 33);
}

// 'B=/A' divides B by A.
TEST(MendedFormRuns, DivideBByA) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        "$30H:q1,q2\n"
        "BB==B\n"
        "B=#100, A=#7, B=/A, q1=B\n"   // 14 (was A div A = 1)
        "B=#200, A=#9, BB=/A, q2=B\n"  // 22 (was 1)
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x30), 14);
    EXPECT_EQ(s.Iram(0x31), 22);
}

// A condition whose other operand is A compares with the value A had.
TEST(MendedFormRuns, ConditionsAgainstTheAccumulator) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        "$30H:x,t1,t2,t3,t4,t5,t6,t7\n"
        "x=#5\n"
        "t1=0, A=#9, { ?x=A>, t1=#1 }\n"    // 5 <> 9: falls through, 1 (was 0)
        "t2=#1, A=#9, { ?A>x>, t2=0 }\n"    // 9 > 5: jumps, 1 (was 0)
        "t3=#1, A=#9, { ?x<A>, t3=0 }\n"    // 5 < 9: jumps, 1 (was 0)
        "t4=0, A=#5, { ?x=A>, t4=#1 }\n"    // equal: jumps, 0 (as before)
        "t5=0, A=#3, { ?x<=A>, t5=#1 }\n"   // 5 <= 3 fails: 1 (was 0)
        "t6=0, A=#9, { ?x=ACC>, t6=#1 }\n"  // 1 (was 0)
        "t7=#1, A=#3, { ?x>=A>, t7=0 }\n"   // 5 >= 3: jumps, 1 (as before)
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x31), 1);
    EXPECT_EQ(s.Iram(0x32), 1);
    EXPECT_EQ(s.Iram(0x33), 1);
    EXPECT_EQ(s.Iram(0x34), 0);
    EXPECT_EQ(s.Iram(0x35), 1);
    EXPECT_EQ(s.Iram(0x36), 1);
    EXPECT_EQ(s.Iram(0x37), 1);
}

// Combining the carry with the complement of a bit: ORL C,/bit and ANL C,/bit.
TEST(MendedFormRuns, ComplementedBitTerms) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        ".0:f1,f2,f3,f4,f5,f6\n"
        "TR0=1, TR1=0\n"
        "f1=TR0&/TR1\n"  // 1 and not 0 = 1
        "f2=TR1|/TR0\n"  // 0 or not 1 = 0
        "f3=TR1|/TR1\n"  // 1
        "f4=TR0&/TR0\n"  // 0
        "f5=TR1|/C\n"    // C = TR1 = 0, then 0 or not 0 = 1
        "f6=TR0&/c\n"    // 0
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.Iram(0x20), 0b010101);
}

// Same-operand forms still compare the texts apart from letter case and emit their
// short code; an operand with wildcard characters is never taken as a pattern, so it is
// reported instead of matching the target.
TEST(MendedFormRuns, SameOperandTests) {
    REQUIRE_SIMULATOR();
    ProgramRun run = RunProgram(
        "$30H:x\n"
        "R0=#5, R0=|r0\n"       // nothing: 5
        "x=#9, x=^X\n"          // cleared
        "P1=#3, C=1, P1=-p1\n"  // cleared, no borrow
        "R1=#0AH, R1=++r1\n"    // RLC: 10+10+0 = 20 (C cleared by the subtraction)
        "{,<,}\n");
    ASSERT_TRUE(run.Ok()) << run.Diagnostics();
    const MachineState& s = run.simulation.state;
    EXPECT_EQ(s.R(0), 5);
    EXPECT_EQ(s.Iram(0x30), 0);
    EXPECT_EQ(s.Sfr(0x90), 0);
    EXPECT_EQ(s.R(1), 20);
    EXPECT_FALSE(s.Carry());

    Translation t = Translate({}, u"@@R0=@@R?");
    EXPECT_EQ(t.messages, (std::vector<std::u16string>{u"1: @@R0=@@R? 语句 @@R? 未定义!"}));
    t = Translate({}, u"R0=|*");
    EXPECT_EQ(t.messages, (std::vector<std::u16string>{u"1: R0=|* 语句 * 未定义!"}));
}

}  // namespace
}  // namespace qeltest

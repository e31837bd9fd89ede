// Stepping compiled programs by source line: the demo program and a few small ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "driver/driver.h"
#include "sim/debug_session.h"
#include "support/translate.h"

namespace qel::sim {
namespace {

// 0-based lines of examples/demo.QEL and the addresses of their code.
constexpr std::int32_t kStart = 13;      // 0000 SP=#$temp
constexpr std::int32_t kInit = 14;       // 0003 pattern=#0FEH, blink=0
constexpr std::int32_t kOpenLoop = 15;   // "{": no code
constexpr std::int32_t kLed = 16;        // 0008 LED=pattern
constexpr std::int32_t kP30 = 17;        // 000B P3.0=blink
constexpr std::int32_t kToggle = 18;     // 000F /blink
constexpr std::int32_t kWait = 19;       // 0011 { ?P3.2=0< }
constexpr std::int32_t kCall = 20;       // 0014 *delay
constexpr std::int32_t kRotate = 21;     // 0017 A=pattern, C=A.7, <A, pattern=A
constexpr std::int32_t kDelay = 26;      // 0021 delay: outer=#200
constexpr std::int32_t kInnerInit = 28;  // 0024 inner=#250
constexpr std::int32_t kInner = 29;      // 0027 { ??inner< }
constexpr std::int32_t kOuter = 30;      // 002A ??outer<
constexpr std::uint8_t kInnerVar = 0x32;

Program DemoProgram() {
    Document document;
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    const std::filesystem::path path = std::filesystem::path(QEL_SOURCE_DIR) / "examples/demo.QEL";
    EXPECT_TRUE(ReadSourceFile(path, document, encoding, error)) << error;
    CompileResult result = CompileDocument(document, path.u16string());
    EXPECT_TRUE(result.Succeeded);
    return result.Code;
}

class DemoSession : public ::testing::Test {
  protected:
    void SetUp() override { session.Load(DemoProgram()); }

    std::optional<std::int32_t> Step(StepKind kind, std::int32_t line = -1) {
        session.Begin(kind, line);
        const StepEnd end = session.Finish(10'000'000);
        EXPECT_TRUE(end == StepEnd::Done || end == StepEnd::Breakpoint);
        return session.CurrentLine();
    }

    Machine machine{Chip::I8052};
    DebugSession session{machine};
};

TEST_F(DemoSession, StepIntoVisitsEveryLineAndLoopsOnOneLine) {
    EXPECT_EQ(session.CurrentLine(), kStart);
    const std::vector<std::int32_t> expected = {kInit,  kLed,       kP30,   kToggle, kWait, kCall,
                                                kDelay, kInnerInit, kInner, kInner,  kInner};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(Step(StepKind::Into), expected[i]) << "step " << i + 1;
    }
    // Three passes of the one-line loop ran so far: 250 counted down twice.
    EXPECT_EQ(machine.Iram(kInnerVar), 248);
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(session.Frames()[0].Target, 0x0021);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
    EXPECT_EQ(session.Frames()[0].CallAddress, 0x0014);  // the LCALL itself
    EXPECT_FALSE(session.Frames()[0].Interrupt);
}

TEST_F(DemoSession, StepOverRunsTheCallAndStepOutLeavesIt) {
    EXPECT_EQ(Step(StepKind::ToLine, kCall), kCall);
    EXPECT_EQ(Step(StepKind::Over), kRotate);
    EXPECT_TRUE(session.Frames().empty());
    EXPECT_EQ(machine.Iram(0x31), 0);  // outer counted down to 0: the delay ran in full

    EXPECT_EQ(Step(StepKind::ToLine, kCall), kCall);
    EXPECT_EQ(Step(StepKind::Into), kDelay);
    EXPECT_EQ(Step(StepKind::Into), kInnerInit);
    EXPECT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(Step(StepKind::Out), kRotate);
    EXPECT_TRUE(session.Frames().empty());
}

TEST_F(DemoSession, BreakpointsMoveToCodeAndSurviveReset) {
    EXPECT_EQ(session.ToggleBreakpoint(kOpenLoop), kLed);
    EXPECT_TRUE(session.HasBreakpoint(kLed));
    EXPECT_FALSE(session.HasBreakpoint(kOpenLoop));
    EXPECT_EQ(session.ToggleBreakpoint(1000), std::nullopt);  // no code from there on

    EXPECT_EQ(Step(StepKind::Continue), kLed);
    const std::uint64_t first = machine.Cycles();
    EXPECT_EQ(Step(StepKind::Continue), kLed);  // once round the main loop, delay included
    EXPECT_GT(machine.Cycles(), first + 100'000);

    session.Reset();
    EXPECT_EQ(session.CurrentLine(), kStart);
    EXPECT_EQ(machine.Cycles(), 0u);
    EXPECT_TRUE(session.HasBreakpoint(kLed));
    EXPECT_EQ(Step(StepKind::Continue), kLed);

    // A breakpoint inside the call stops a step over it.
    session.SetBreakpoint(kInner, true);
    EXPECT_EQ(Step(StepKind::ToLine, kCall), kCall);
    session.Begin(StepKind::Over);
    EXPECT_EQ(session.Finish(), StepEnd::Breakpoint);
    EXPECT_EQ(session.CurrentLine(), kInner);
    EXPECT_EQ(Step(StepKind::Continue), kInner);
    EXPECT_EQ(machine.Iram(kInnerVar), 249);  // one pass per stop on the one-line loop
    session.ClearBreakpoints();
    EXPECT_TRUE(session.Breakpoints().empty());
}

TEST_F(DemoSession, ARunToABreakpointInACallReadsTheCallFromTheStack) {
    session.SetBreakpoint(kInner, true);
    EXPECT_EQ(Step(StepKind::Continue), kInner);
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(session.Frames()[0].Target, 0x0021);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
    EXPECT_EQ(session.Frames()[0].StackLevel, 0x35);
    session.ClearBreakpoints();
    EXPECT_EQ(Step(StepKind::Out), kRotate);
    EXPECT_TRUE(session.Frames().empty());
}

TEST_F(DemoSession, ABreakpointOnTheFirstLineStopsBeforeAnythingRuns) {
    session.SetBreakpoint(kStart, true);
    EXPECT_EQ(Step(StepKind::Continue), kStart);
    EXPECT_EQ(machine.Cycles(), 0u);
}

TEST_F(DemoSession, StepBackRetracesTheLinesAndTheState) {
    std::vector<std::optional<std::int32_t>> lines{session.CurrentLine()};
    std::vector<std::uint8_t> p1{machine.Sfr(sfr::P1)};
    std::vector<std::size_t> depth{0};
    for (int i = 0; i < 9; ++i) {
        lines.push_back(Step(StepKind::Into));
        p1.push_back(machine.Sfr(sfr::P1));
        depth.push_back(session.Frames().size());
    }
    for (int i = 8; i >= 0; --i) {
        ASSERT_TRUE(session.StepBack());
        EXPECT_EQ(session.CurrentLine(), lines[static_cast<std::size_t>(i)]) << "back to " << i;
        EXPECT_EQ(machine.Sfr(sfr::P1), p1[static_cast<std::size_t>(i)]);
        EXPECT_EQ(session.Frames().size(), depth[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(session.StepBack());
    EXPECT_EQ(session.CurrentLine(), kStart);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(Step(StepKind::Into), lines[i]) << "forward again " << i;
    }
}

TEST_F(DemoSession, PauseEndsAStepThatRunsForEver) {
    session.Begin(StepKind::Continue);
    EXPECT_EQ(session.Advance(1000), StepEnd::None);
    EXPECT_TRUE(session.Running());
    session.Pause();
    EXPECT_EQ(session.Advance(1000), StepEnd::Paused);
    EXPECT_FALSE(session.Running());
}

// F5, then a pause while the delay runs: the call made at full speed is on the stack, and
// step out comes back to the caller's next line within what is left of the delay.
TEST_F(DemoSession, APauseAtFullSpeedKeepsTheCallAndStepOutReturns) {
    session.Begin(StepKind::Continue);
    // Slices as the IDE runs them, then the pause, well inside the first delay.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(session.Advance(10'000), StepEnd::None);
    session.Pause();
    ASSERT_EQ(machine.Sp(), 0x35);
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(session.Frames()[0].Target, 0x0021);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
    EXPECT_EQ(session.Frames()[0].StackLevel, 0x35);
    session.Begin(StepKind::Out);
    EXPECT_EQ(session.Finish(100'000), StepEnd::Done);
    EXPECT_EQ(session.CurrentLine(), kRotate);
    EXPECT_TRUE(session.Frames().empty());
    // Going on at full speed, the next pass's call is there again.
    session.Begin(StepKind::Continue);
    ASSERT_EQ(session.Advance(20'000), StepEnd::None);
    session.Pause();
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
}

TEST_F(DemoSession, StepOutAtTheTopLevelStepsOneLine) {
    ASSERT_TRUE(session.Frames().empty());
    session.Begin(StepKind::Out);
    EXPECT_EQ(session.Finish(1000), StepEnd::Done);
    EXPECT_EQ(session.CurrentLine(), kInit);
    // On the call's line it steps over the call.
    EXPECT_EQ(Step(StepKind::ToLine, kCall), kCall);
    EXPECT_EQ(Step(StepKind::Out), kRotate);
    EXPECT_TRUE(session.Frames().empty());
}

TEST_F(DemoSession, StepBackOverAReturnBringsItsFrameBack) {
    EXPECT_EQ(Step(StepKind::ToLine, kCall), kCall);
    EXPECT_EQ(Step(StepKind::Over), kRotate);  // the delay ran at full speed
    ASSERT_TRUE(session.Frames().empty());
    ASSERT_TRUE(session.StepBack());
    EXPECT_EQ(machine.Code(machine.Pc()), 0x22);  // on the delay's RET
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
    EXPECT_EQ(Step(StepKind::Into), kRotate);
    EXPECT_TRUE(session.Frames().empty());
}

// A subroutine that puts another return address on the stack: its frame ends with its
// return, wherever that goes.
TEST(DebugSession, StepOutEndsWithTheReturnWhereverItGoes) {
    Program program;
    program.Lines = {
        {0x0000, {0x12, 0x00, 0x10}},  // LCALL 0010H
        {0x0003, {0x80, 0xFE}},        // SJMP $: the return address, never reached
        {0x0005, {0x00}},              // NOP: where the subroutine returns instead
        {0x0006, {0x80, 0xFE}},        // SJMP $
        {0x0010, {0xD0, 0xE0}},        // POP ACC
        {0x0012, {0xD0, 0xE0}},        // POP ACC
        {0x0014, {0x74, 0x05}},        // MOV A,#05H
        {0x0016, {0xC0, 0xE0}},        // PUSH ACC
        {0x0018, {0xE4}},              // CLR A
        {0x0019, {0xC0, 0xE0}},        // PUSH ACC
        {0x001B, {0x22}},              // RET
    };
    Machine machine;
    DebugSession session(machine);
    session.Load(program);
    session.Begin(StepKind::Into);
    ASSERT_EQ(session.Finish(10), StepEnd::Done);
    ASSERT_EQ(session.CurrentLine(), 4);
    ASSERT_EQ(session.Frames().size(), 1u);
    session.Begin(StepKind::Out);
    EXPECT_EQ(session.Finish(1000), StepEnd::Done);
    EXPECT_EQ(session.CurrentLine(), 2);
    EXPECT_TRUE(session.Frames().empty());
}

TEST(DebugSession, ALineWithoutCodeGivesWayToTheNextOne) {
    // Line 2 (a label alone) has the address of line 3's code but no code of its own.
    CompileResult r = qeltest::CompileProgram({u"~", u"here:", u"{ <, }"});
    ASSERT_TRUE(r.Succeeded);
    Machine machine;
    DebugSession session(machine);
    session.Load(r.Code);
    EXPECT_EQ(session.LineAt(0), 0);
    EXPECT_EQ(session.CodeLineFrom(1), 2);
    session.Begin(StepKind::Into);
    session.Finish(100);
    EXPECT_EQ(session.CurrentLine(), 2);
    // A jump to itself halts the chip; a step still ends on the line.
    session.Begin(StepKind::Into);
    session.Finish(100);
    EXPECT_EQ(session.CurrentLine(), 2);
    session.Begin(StepKind::Continue);
    EXPECT_EQ(session.Finish(100), StepEnd::Halted);
}

// Timer 0 interrupts a loop written on one line; its handler sets R7 and returns.
class InterruptSession : public ::testing::Test {
  protected:
    static constexpr std::int32_t kHandler = 1;
    static constexpr std::int32_t kLoop = 6;

    void SetUp() override {
        CompileResult r =
            qeltest::CompileProgram({u"!main", u"@000BH: R7=#1", u"//", u"main: TMOD=#02H",
                                     u"TH0=#0F0H, TL0=#0F0H", u"ET0=1, EA=1, TR0=1", u"{ <, }"});
        ASSERT_TRUE(r.Succeeded) << (r.Problems.empty() ? "" : "problem");
        session.Load(r.Code);
        session.Begin(StepKind::ToLine, kLoop);
        ASSERT_EQ(session.Finish(), StepEnd::Done);
    }
    std::optional<std::int32_t> Step(StepKind kind) {
        session.Begin(kind);
        session.Finish(100'000);
        return session.CurrentLine();
    }

    Machine machine{Chip::I8052};
    DebugSession session{machine};
};

TEST_F(InterruptSession, StepIntoEntersTheHandlerAndStepOutLeavesIt) {
    int steps = 0;
    while (Step(StepKind::Into) == kLoop && ++steps < 100) {
    }
    ASSERT_EQ(session.CurrentLine(), kHandler);
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_TRUE(session.Frames()[0].Interrupt);
    EXPECT_EQ(session.Frames()[0].Target, 0x000B);
    EXPECT_EQ(session.LineAt(session.Frames()[0].ReturnAddress), kLoop);
    // An entry is made at the instruction it came before.
    EXPECT_EQ(session.Frames()[0].CallAddress, session.Frames()[0].ReturnAddress);
    EXPECT_EQ(Step(StepKind::Out), kLoop);
    EXPECT_TRUE(session.Frames().empty());
    EXPECT_EQ(machine.R(7), 1);
}

// An interrupt entered at full speed leaves a frame too, though nothing on the stack tells
// an interrupted instruction from a call.
TEST_F(InterruptSession, ARunAtFullSpeedKeepsTheInterruptsFrame) {
    session.SetBreakpoint(kHandler, true);
    session.Begin(StepKind::Continue);
    ASSERT_EQ(session.Finish(100'000), StepEnd::Breakpoint);
    EXPECT_EQ(session.CurrentLine(), kHandler);
    ASSERT_EQ(session.Frames().size(), 1u);
    EXPECT_TRUE(session.Frames()[0].Interrupt);
    EXPECT_EQ(session.Frames()[0].Target, 0x000B);
    EXPECT_EQ(session.LineAt(session.Frames()[0].ReturnAddress), kLoop);
    session.ClearBreakpoints();
    EXPECT_EQ(Step(StepKind::Out), kLoop);
    EXPECT_TRUE(session.Frames().empty());
}

TEST_F(InterruptSession, StepOverRunsTheHandler) {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Step(StepKind::Over), kLoop);
    EXPECT_EQ(machine.R(7), 1);  // the handler did run
    EXPECT_TRUE(session.Frames().empty());
}

}  // namespace
}  // namespace qel::sim

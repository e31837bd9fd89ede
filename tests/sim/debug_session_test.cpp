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
constexpr std::int32_t kRotate = 21;     // 0017 C=1, <pattern
constexpr std::int32_t kDelay = 26;      // 0020 delay: outer=#200
constexpr std::int32_t kInnerInit = 28;  // 0023 inner=#250
constexpr std::int32_t kInner = 29;      // 0026 { ??inner< }
constexpr std::int32_t kOuter = 30;      // 0029 ??outer<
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
    EXPECT_EQ(session.Frames()[0].Target, 0x0020);
    EXPECT_EQ(session.Frames()[0].ReturnAddress, 0x0017);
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
    EXPECT_EQ(session.Frames()[0].Target, 0x0020);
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
    EXPECT_EQ(Step(StepKind::Out), kLoop);
    EXPECT_TRUE(session.Frames().empty());
    EXPECT_EQ(machine.R(7), 1);
}

TEST_F(InterruptSession, StepOverRunsTheHandler) {
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Step(StepKind::Over), kLoop);
    EXPECT_EQ(machine.R(7), 1);  // the handler did run
    EXPECT_TRUE(session.Frames().empty());
}

TEST(InstructionLength, ByOpcode) {
    struct Case {
        std::uint8_t Opcode;
        int Length;
    };
    for (const Case c : {Case{0x00, 1},
                         {0x01, 2},
                         {0x02, 3},
                         {0x11, 2},
                         {0x12, 3},
                         {0x22, 1},
                         {0x74, 2},
                         {0x75, 3},
                         {0x85, 3},
                         {0x90, 3},
                         {0xB4, 3},
                         {0xBF, 3},
                         {0xC0, 2},
                         {0xD5, 3},
                         {0xD8, 2},
                         {0xE5, 2},
                         {0xF1, 2},
                         {0xFF, 1}}) {
        EXPECT_EQ(InstructionLength(c.Opcode), c.Length) << std::hex << int{c.Opcode};
    }
    EXPECT_TRUE(IsCall(0x12));
    EXPECT_TRUE(IsCall(0xB1));
    EXPECT_FALSE(IsCall(0x02));
}

}  // namespace
}  // namespace qel::sim

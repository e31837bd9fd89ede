// Cycles per source line, against hand-made code and against the simulator running the
// examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "driver/driver.h"
#include "sim/line_cost.h"
#include "sim/machine.h"
#include "sim/opcodes.h"
#include "support/translate.h"

namespace qel::sim {
namespace {

struct CodeCase {
    const char* what;
    std::int32_t address;
    std::vector<std::uint8_t> bytes;
    LineCost expected;
};

TEST(LineCost, CodeTable) {
    const std::vector<CodeCase> cases = {
        {"no code", 0x100, {}, {0, 0}},
        {"MOV A,#1; INC 30H", 0x100, {0x74, 0x01, 0x05, 0x30}, {2, 2}},
        {"MUL AB", 0, {0xA4}, {4, 4}},
        {"LCALL counts the call only", 0, {0x12, 0x20, 0x00, 0x04}, {3, 3}},
        {"JNZ over INC A", 0, {0x70, 0x01, 0x04, 0x04}, {3, 4}},
        {"JZ to just after", 0x40, {0x60, 0x02, 0x04, 0x04}, {2, 4}},
        {"DJNZ back to itself: one pass", 0x10, {0xDE, 0xFE}, {2, 2}},
        {"MOV R6 then DJNZ R7 back to the start", 0x10, {0x7E, 0x05, 0xDF, 0xFC}, {3, 3}},
        {"JNB to another line: not a skip", 0, {0x30, 0x90, 0x10, 0x04}, {3, 3}},
        {"SJMP over two bytes", 0x200, {0x80, 0x02, 0x04, 0x04, 0x04}, {3, 3}},
        {"CJNE skipping SJMP out", 0, {0xB4, 0x05, 0x02, 0x80, 0xF0, 0x04}, {3, 4}},
        {"LJMP out ends the pass", 0, {0x04, 0x02, 0x12, 0x34, 0x04}, {3, 3}},
        {"AJMP forward in the page", 0x0800, {0x01, 0x03, 0x04, 0x04}, {3, 3}},
        {"RET ends the pass", 0, {0x22, 0x04}, {2, 2}},
        {"cut-off operand", 0, {0x74}, {1, 1}},
        {"undefined A5H", 0, {0xA5}, {1, 1}},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(CostOfCode(c.address, c.bytes), c.expected)
            << c.what << ": got " << CostOfCode(c.address, c.bytes).Shortest << ".."
            << CostOfCode(c.address, c.bytes).Longest;
}

Program ExampleProgram(const char* name) {
    Document document;
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    const std::filesystem::path path = std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name;
    EXPECT_TRUE(ReadSourceFile(path, document, encoding, error)) << error;
    CompileResult result = CompileDocument(document, path.u16string());
    EXPECT_TRUE(result.Succeeded) << name;
    return result.Code;
}

// The figures of the structure whose "}" is on the 0-based line, or nothing.
std::optional<LineCost> PassClosedOn(const Program& program, std::int32_t line) {
    const std::vector<StructureCost> costs = StructureCosts(program);
    EXPECT_EQ(costs.size(), program.Structures.size());
    for (const StructureCost& cost : costs)
        if (cost.CloseLine == line) return cost.Pass;
    ADD_FAILURE() << "no structure closes on line " << line + 1;
    return std::nullopt;
}

struct StructureCase {
    const char* what;
    std::vector<std::u16string> lines;  // after "$30H:n" on line 0 and "sub: /" on line 1
    std::int32_t close_line;            // 0-based, counting those two
    std::optional<LineCost> expected;
};

TEST(StructureCost, OnePassThroughSnippets) {
    // JB/JNB bit,rel 2 cycles, INC direct 1, LJMP 2, LCALL 2, RET 2, DJNZ direct,rel 2.
    const std::vector<StructureCase> cases = {
        {"empty body", {u"{ }"}, 2, LineCost{0, 0}},
        {"conditional break, else round again", {u"{ ?P1.0=1>, +n, < }"}, 2, LineCost{2, 5}},
        {"the same loop without its break never ends", {u"{ +n, < }"}, 2, LineCost{3, 3}},
        {"counting loop: DJNZ back to the begin or on to the end",
         {u"{ +n, ??n< }"},
         2,
         LineCost{3, 3}},
        {"inner loop of a nest: its own figure",
         {u"{ +n", u"  { ?P1.0=1>, +n, < }", u"  +n, <", u"}"},
         3,
         LineCost{2, 5}},
        {"outer loop: the inner loop's break carries the pass on, its < does not count",
         {u"{ +n", u"  { ?P1.0=1>, +n, < }", u"  +n, <", u"}"},
         5,
         LineCost{6, 6}},
        {"inner >> ends the inner pass",
         {u"{ +n", u"  { ?P1.0=0>, >> }", u"  +n, <", u"}"},
         3,
         LineCost{2, 4}},
        {"outer pass left by >> or going round",
         {u"{ +n", u"  { ?P1.0=0>, >> }", u"  +n, <", u"}"},
         5,
         LineCost{5, 6}},
        {"an endless inner loop: no pass of the outer one completes",
         {u"{ +n", u"  { +n, < }", u"  >", u"}"},
         5,
         std::nullopt},
        {"return ends the pass", {u"{ ?P1.0=1>, / }"}, 2, LineCost{2, 4}},
        {"a call counts as the call only", {u"{ *sub, ?P1.0=1< }"}, 2, LineCost{4, 4}},
        {"an inner loop starting at the outer begin: its < is a jump to that begin",
         {u"{ { +n, < }", u"  > }"},
         3,
         LineCost{3, 3}},
    };
    for (const StructureCase& c : cases) {
        std::vector<std::u16string> lines = {u"$30H:n", u"sub: /"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        const CompileResult r = qeltest::CompileProgram(lines);
        ASSERT_TRUE(r.Succeeded) << c.what;
        const std::optional<LineCost> pass = PassClosedOn(r.Code, c.close_line);
        EXPECT_EQ(pass, c.expected)
            << c.what << ": got "
            << (pass ? std::to_string(pass->Shortest) + ".." + std::to_string(pass->Longest)
                     : std::string("none"));
    }
}

TEST(StructureCost, StructuresOutsideTheImageHaveNoFigure) {
    const std::vector<std::uint8_t> image(0x100, 0x00);
    EXPECT_EQ(CostOfStructure({0, 0, 0x10, 0x14}, image), (LineCost{4, 4}));  // four NOPs
    EXPECT_EQ(CostOfStructure({0, 0, 0x10, 0x08}, image), std::nullopt);
    EXPECT_EQ(CostOfStructure({0, 0, 0xF0, 0x101}, image), std::nullopt);
}

// Runs the program and checks every whole pass through a line: one that enters the line at
// its first byte, moves forward through the line's own instructions only and leaves after its
// last instruction. Such a pass must cost between the line's two figures (exactly the one
// figure where there is only one). Returns how many passes were checked.
int CheckPasses(const char* name, std::uint64_t max_cycles) {
    const Program program = ExampleProgram(name);
    const std::vector<LineCost> costs = LineCosts(program);
    Machine machine{Chip::I8052};
    machine.LoadProgram(program);
    int checked = 0;
    std::int32_t line = -1;  // the line of the pass under way, -1 for none
    std::int32_t spent = 0;
    std::int32_t last_pc = -1;
    std::map<std::int32_t, int> seen;
    while (machine.Cycles() < max_cycles) {
        const std::int32_t pc = machine.Pc();
        const std::optional<std::int32_t> here = program.LineCovering(pc);
        const bool goes_on = line >= 0 && here == line && pc > last_pc;
        if (!goes_on) {
            line = -1;
            if (here && program.Lines[static_cast<std::size_t>(*here)].Address == pc) {
                line = *here;
                spent = 0;
            }
        }
        const std::uint64_t before = machine.Cycles();
        const std::uint8_t opcode = machine.Code(static_cast<std::uint16_t>(pc));
        if (machine.Step().Reason != StopReason::None) break;
        if (line < 0) continue;
        spent += static_cast<std::int32_t>(machine.Cycles() - before);
        last_pc = pc;
        const ProgramLine& code = program.Lines[static_cast<std::size_t>(line)];
        const auto end = code.Address + static_cast<std::int32_t>(code.Bytes.size());
        if (pc + kOpcodes[opcode].Length != end) continue;
        const LineCost& cost = costs[static_cast<std::size_t>(line)];
        EXPECT_LE(cost.Shortest, spent) << name << " line " << line + 1;
        EXPECT_GE(cost.Longest, spent) << name << " line " << line + 1;
        ++checked;
        ++seen[line];
        line = -1;
    }
    EXPECT_GE(seen.size(), 3U) << name;
    return checked;
}

TEST(LineCost, MatchesTheSimulatorOnTheExamples) {
    const char* names[] = {"delay.QEL",  "demo.QEL", "counter16.QEL", "lookup.QEL",
                           "muldiv.QEL", "sort.QEL", "search.QEL",    "xram.QEL"};
    for (const char* name : names) EXPECT_GT(CheckPasses(name, 200'000), 5) << name;
}

// What the simulator counted for one structure's whole passes.
struct PassesSeen {
    int count = 0;
    std::int32_t fewest = std::numeric_limits<std::int32_t>::max();
    std::int32_t most = -1;
};

bool IsCall(std::uint8_t opcode) {
    const std::string mnemonic = kOpcodes[opcode].Mnemonic;
    return mnemonic.starts_with("LCALL") || mnemonic.starts_with("ACALL");
}

// Runs the program, port 1's pins set at random now and then so that its conditions go both
// ways, and checks every whole pass through a structure: one that starts at its begin, moves
// only forward (a call counting as the call instruction) and arrives at its end or back at
// its begin. Such a pass must cost between the structure's two figures. Returns what was seen
// per structure.
std::vector<PassesSeen> CheckStructurePasses(const Program& program, const std::string& name,
                                             std::uint64_t max_cycles) {
    const std::vector<StructureCost> costs = StructureCosts(program);
    const std::size_t count = program.Structures.size();
    std::vector<PassesSeen> seen(count);
    struct Under {
        bool on = false;
        std::int32_t spent = 0;
        std::int32_t last_pc = -1;
        // While a call made in the pass runs: where it returns to and the stack pointer then.
        std::int32_t back = -1;
        std::uint8_t sp = 0;
    };
    std::vector<Under> under(count);
    const auto passEnds = [&](std::size_t k) {
        const std::optional<LineCost>& pass = costs[k].Pass;
        const std::int32_t spent = under[k].spent;
        const std::int32_t line = program.Structures[k].CloseLine + 1;
        ASSERT_TRUE(pass.has_value()) << name << " line " << line << " made a pass of " << spent;
        EXPECT_LE(pass->Shortest, spent) << name << " line " << line;
        EXPECT_GE(pass->Longest, spent) << name << " line " << line;
        ++seen[k].count;
        seen[k].fewest = std::min(seen[k].fewest, spent);
        seen[k].most = std::max(seen[k].most, spent);
    };
    Machine machine{Chip::I8052};
    machine.LoadProgram(program);
    std::uint32_t random = 2026;
    while (machine.Cycles() < max_cycles) {
        const std::int32_t pc = machine.Pc();
        const std::uint8_t sp = machine.Sp();
        for (std::size_t k = 0; k < count; ++k) {
            const ProgramStructure& s = program.Structures[k];
            Under& u = under[k];
            if (u.on && u.back >= 0) {
                if (pc != u.back || sp != u.sp) continue;  // the subroutine is still running
                u.back = -1;
            }
            if (u.on && (pc == s.End || pc == s.Begin)) {
                passEnds(k);
                u.on = false;
            }
            // Out of the structure elsewhere, or back inside (an inner loop): not one pass.
            if (pc < s.Begin || pc > s.End || pc <= u.last_pc) u.on = false;
            if (pc == s.Begin && s.Begin < s.End) u = Under{true, 0, -1, -1, 0};
            if (u.on) u.last_pc = pc;
        }
        const std::uint64_t before = machine.Cycles();
        const std::uint8_t opcode = machine.Code(static_cast<std::uint16_t>(pc));
        if (machine.Step().Reason != StopReason::None) break;
        const auto spent = static_cast<std::int32_t>(machine.Cycles() - before);
        for (Under& u : under) {
            if (!u.on || u.back >= 0) continue;
            u.spent += spent;
            // The subroutine runs uncounted until it returns to the instruction after the call.
            if (IsCall(opcode)) {
                u.back = (pc + kOpcodes[opcode].Length) & 0xFFFF;
                u.sp = sp;
            }
        }
        random = random * 1103515245U + 12345U;
        if ((random >> 16) % 8 == 0)
            machine.SetPortExternal(1, static_cast<std::uint8_t>(random >> 24));
    }
    return seen;
}

TEST(StructureCost, MatchesTheSimulatorOnTheExamples) {
    const char* names[] = {"delay.QEL",  "demo.QEL", "counter16.QEL", "lookup.QEL", "keys.QEL",
                           "muldiv.QEL", "sort.QEL", "search.QEL",    "xram.QEL"};
    int passes = 0;
    int both_extremes = 0;
    for (const char* name : names) {
        const Program program = ExampleProgram(name);
        const std::vector<PassesSeen> seen = CheckStructurePasses(program, name, 200'000);
        const std::vector<StructureCost> costs = StructureCosts(program);
        for (std::size_t k = 0; k < seen.size(); ++k) {
            passes += seen[k].count;
            if (seen[k].count > 0 && seen[k].fewest == costs[k].Pass->Shortest &&
                seen[k].most == costs[k].Pass->Longest)
                ++both_extremes;
        }
    }
    EXPECT_GT(passes, 1000);
    // Most loops in the examples take one way only; a few (sort's) take both.
    EXPECT_GE(both_extremes, 5);
}

TEST(StructureCost, BothFiguresShowUpWhereBothWaysAreTaken) {
    const CompileResult r = qeltest::CompileProgram({
        u"$30H:n",
        u"start: SP=#$temp",
        u"{",
        u"  { ?P1.0=1>, +n, < }",
        u"  { +n",
        u"    { ?P1.1=1>, +n, < }",
        u"    +n, ?P1.2=0<",
        u"  }",
        u"  { +n",
        u"    { ?P1.3=0>, >> }",
        u"    +n, ?P1.4=1<",
        u"  }",
        u"  { *sub, ?P1.5=1< }",
        u"  { ?P1.6=1>, +n, ?P1.7=1>, +n }",
        u"  <",
        u"}",
        u"sub: /",
    });
    ASSERT_TRUE(r.Succeeded);
    const std::vector<PassesSeen> seen = CheckStructurePasses(r.Code, "own program", 200'000);
    const std::vector<StructureCost> costs = StructureCosts(r.Code);
    ASSERT_EQ(costs.size(), 8U);
    for (std::size_t k = 0; k < costs.size(); ++k) {
        // The main loop's inner loops nearly always go round more than once: no whole pass.
        if (costs[k].CloseLine == 15) continue;
        ASSERT_TRUE(costs[k].Pass.has_value());
        EXPECT_GT(seen[k].count, 10) << "line " << costs[k].CloseLine + 1;
        EXPECT_EQ(seen[k].fewest, costs[k].Pass->Shortest) << "line " << costs[k].CloseLine + 1;
        // Line 10's longest pass leaves by ">>", which arrives at neither of its ends.
        if (costs[k].CloseLine != 9) {
            EXPECT_EQ(seen[k].most, costs[k].Pass->Longest) << "line " << costs[k].CloseLine + 1;
        }
    }
    // The figures themselves, by hand from the instructions (see OnePassThroughSnippets).
    EXPECT_EQ(PassClosedOn(r.Code, 3), (LineCost{2, 5}));
    EXPECT_EQ(PassClosedOn(r.Code, 7), (LineCost{6, 6}));
    EXPECT_EQ(PassClosedOn(r.Code, 11), (LineCost{5, 6}));
    EXPECT_EQ(PassClosedOn(r.Code, 12), (LineCost{4, 4}));
    EXPECT_EQ(PassClosedOn(r.Code, 13), (LineCost{2, 6}));
}

TEST(LineCost, CompiledLinesHaveOneFigureUnlessTheyCanSkip) {
    const CompileResult r = qeltest::CompileProgram({u"$30H:n", u"start: n=#5, +n", u"{ <, }"});
    ASSERT_TRUE(r.Succeeded);
    const std::vector<LineCost> costs = LineCosts(r.Code);
    ASSERT_EQ(costs.size(), r.Code.Lines.size());
    EXPECT_EQ(costs[0], (LineCost{0, 0}));  // a declaration has no code
    EXPECT_EQ(costs[1], (LineCost{3, 3}));  // MOV direct,#data (2) and INC direct (1)
}

}  // namespace
}  // namespace qel::sim

// Cycles per source line, against hand-made code and against the simulator running the
// examples.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "compiler/driver.h"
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

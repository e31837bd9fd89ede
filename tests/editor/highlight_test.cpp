/*
 * Checks syntax colouring. ScanDeclarations reads the declarations of a small program into
 * HighlightSymbols, HighlightLine splits a line into coloured runs, and Mask spells those runs as
 * one letter per UTF-16 unit for comparison with expected strings. Further tests check name lookup
 * by class, symbol descriptions, the name span NameAt finds around a column, and that runs tile a
 * line without gaps.
 */
#include "editor/highlight.h"

#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

// One letter per UTF-16 unit: . text, c comment, n number, r register, d declaration,
// l label, s structure, v name.
char Letter(TokenClass c) {
    switch (c) {
        case TokenClass::Text:
            return '.';
        case TokenClass::Comment:
            return 'c';
        case TokenClass::Number:
            return 'n';
        case TokenClass::Register:
            return 'r';
        case TokenClass::Declaration:
            return 'd';
        case TokenClass::Label:
            return 'l';
        case TokenClass::Structure:
            return 's';
        case TokenClass::Name:
            return 'v';
    }
    // A class missing from the switch shows as '?' in the mask instead of vanishing.
    return '?';
}

// Each run adds Length copies of its letter, so a gap or overlap between runs shows as a shifted
// or wrong-length mask.
std::string Mask(const std::vector<ColourRun>& runs) {
    std::string mask;
    for (const ColourRun& run : runs)
        mask.append(static_cast<std::size_t>(run.Length), Letter(run.Class));
    return mask;
}

HighlightSymbols SymbolsOf(std::vector<std::u16string> lines) {
    Document document;
    document.SetLines(std::move(lines));
    return HighlightSymbols(ScanDeclarations(DocumentLines(document)));
}

// A small program whose declarations the lines below use.
const HighlightSymbols& ProgramSymbols() {
    static const HighlightSymbols symbols = SymbolsOf({
        u"$30H:pattern,outer,",
        u"$20H:flags,",
        u"$40H:buf*3,",
        u".0:blink,",
        u"$$1000H:ext,",
        u"N==10",
        u"LED==P1",
        u"start: A=1",
        u"delay: /",
    });
    return symbols;
}

struct Case {
    const char16_t* line;
    const char* mask;
};

class HighlightTable : public ::testing::TestWithParam<Case> {};

TEST_P(HighlightTable, ColoursEachUnitByItsClass) {
    const Case& c = GetParam();
    const std::vector<ColourRun> runs = HighlightLine(c.line, ProgramSymbols());
    // The message copies each UTF-16 unit of the line into a char.
    EXPECT_EQ(Mask(runs), c.mask) << "line: "
                                  << std::string(c.line,
                                                 c.line + std::u16string_view(c.line).size());
}

// One mask letter per UTF-16 unit, so in "$31H:计数, ;计数器" each Chinese character takes one letter
// and the mask has 13. In "N==10" the constant N is coloured like a number: "nddnn".
INSTANTIATE_TEST_SUITE_P(
    Lines, HighlightTable,
    ::testing::Values(
        // Declarations: the header, then the names they declare.
        Case{u"$30H:pattern,outer, ; vars", "dddddvvvvvvv.vvvvv..cccccc"},
        Case{u".0:blink,", "dddvvvvv."}, Case{u"$$1000H:ext,", "ddddddddvvv."},
        Case{u"$40H:buf*3,", "dddddvvv.n."}, Case{u"$:new,~,", "ddvvv..."},
        // Constants read like numbers, "==" like a declaration, built-ins like registers; an
        // alias of a byte is a name of the user's.
        Case{u"N==10", "nddnn"}, Case{u"LED==P1", "vvvddrr"},
        Case{u"  pattern=#0FEH, blink=0", "..vvvvvvv.nnnnn..vvvvv.n"}, Case{u"A=N+R3", "r.n.rr"},
        Case{u"outer=@R0", "vvvvv.rrr"}, Case{u"C=flags.3", "r.vvvvvvv"},
        Case{u"P3.0=buf2", "rrrr.vvvv"}, Case{u"DPTR=#ext", "rrrr.vvvv"},
        Case{u"x=unknown1", ".........."},
        // Labels where they are defined and where they are used; an origin is a declaration.
        Case{u"start:  SP=#$temp", "llllll..rr.rrrrrr"}, Case{u"*delay", "slllll"},
        Case{u"!start", "slllll"}, Case{u"@0100H: A=0", "ddddddd.r.n"},
        // Structure: braces, jumps and the condition prefixes and targets.
        Case{u"{ ?P3.2=0< }", "s.srrrr.ns.s"}, Case{u"{ ??outer< }", "s.ssvvvvvs.s"},
        Case{u"?A<>N>", "sr..ns"}, Case{u"?C=1", "sr.n"}, Case{u"C=1, <pattern", "r.n...vvvvvvv"},
        Case{u"  <   ; back", "..s...cccccc"}, Case{u">>", "ss"}, Case{u"loop: {", "lllll.s"},
        // Chinese in names and comments.
        Case{u"$31H:计数, ;计数器", "dddddvv..cccc"}, Case{u"", ""},
        Case{u"; only a comment", "cccccccccccccccc"}));

// Find ignores case. Element and bit forms of declared names, such as buf3 and flags.7, come out
// as Variable, and built-ins such as TR0 and ACC.7 are known without any declaration.
TEST(HighlightSymbols, ScanFindsEveryKindOfName) {
    const HighlightSymbols& s = ProgramSymbols();
    EXPECT_EQ(s.Find(u"PATTERN"), NameClass::Variable);  // case does not matter
    EXPECT_EQ(s.Find(u"buf3"), NameClass::Variable);
    EXPECT_EQ(s.Find(u"flags.7"), NameClass::Variable);
    EXPECT_EQ(s.Find(u"start"), NameClass::Label);
    EXPECT_EQ(s.Find(u"N"), NameClass::Constant);
    EXPECT_EQ(s.Find(u"TR0"), NameClass::BuiltIn);
    EXPECT_EQ(s.Find(u"ACC.7"), NameClass::BuiltIn);
    EXPECT_EQ(s.Find(u"nothing"), NameClass::Unknown);
}

// A symbol list built by hand colours like a scan: the Bit x as a name, the Byte P1 as a register,
// the Constant K as a number, and loop as a label.
TEST(HighlightSymbols, ProgramSymbolsGiveTheSameClasses) {
    const std::vector<ProgramSymbol> symbols = {
        {u"loop", SymbolKind::Label, 0x10, 3},
        {u"K", SymbolKind::Constant, 5, 1},
        {u"x", SymbolKind::Bit, 0, 0},
        {u"P1", SymbolKind::Byte, 0x90, -1},
    };
    const HighlightSymbols s(symbols);
    EXPECT_EQ(Mask(HighlightLine(u"?x=1>,*loop,P1=#K", s)), "sv.ns.sllll.rr.nn");
}

TEST(HighlightSymbols, ScanKnowsTheValuesButNoLabelAddress) {
    const HighlightSymbols& s = ProgramSymbols();
    struct Expected {
        const char16_t* name;
        const char16_t* text;
    };
    for (const Expected& e : std::initializer_list<Expected>{{u"outer", u"字节变量 31H"},
                                                             {u"blink", u"位变量 00H"},
                                                             {u"flags.1", u"位变量 01H"},
                                                             {u"ext", u"外部变量 1000H"},
                                                             {u"n", u"常量 = 10"},
                                                             {u"LED", u"字节变量 90H"},
                                                             {u"start", u"标号"},
                                                             {u"TR0", u"位变量 8CH"},
                                                             {u"ACC", u"字节变量 0E0H"}}) {
        const ProgramSymbol* symbol = s.Symbol(e.name);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(DescribeSymbol(*symbol), e.text);
    }
    // A scanned label keeps its zero-based line but has no address, so its description shows no
    // address, unlike the compiled label below.
    EXPECT_EQ(s.Symbol(u"start")->Line, 7);
    EXPECT_EQ(s.Symbol(u"nothing"), nullptr);
}

TEST(HighlightSymbols, CompiledLabelsHaveTheirAddress) {
    const ProgramSymbol label{u"loop", SymbolKind::Label, 0x123, 4};
    EXPECT_EQ(DescribeSymbol(label), u"标号 0123H");
}

// A column at the start of a name, inside it or just past its end finds it. Columns 2 and 6 both
// give "P3.0" (start 2, length 4); 7 at '#' and 14 inside the number "10" give none; 18, the end
// of the line, still finds "x".
TEST(NameAt, FindsTheNameAroundAColumn) {
    const std::u16string line = u"  P3.0=#buf2+10 ;x";
    struct Expected {
        std::int32_t column;
        std::int32_t start;
        std::int32_t length;  // 0: no name
    };
    for (const Expected& e : std::initializer_list<Expected>{{0, 0, 0},
                                                             {2, 2, 4},
                                                             {6, 2, 4},
                                                             {7, 0, 0},
                                                             {8, 8, 4},
                                                             {12, 8, 4},
                                                             {14, 0, 0},
                                                             {17, 17, 1},
                                                             {18, 17, 1},
                                                             {19, 0, 0},
                                                             {-1, 0, 0}}) {
        const std::optional<NameSpan> span = NameAt(line, e.column);
        if (e.length == 0) {
            EXPECT_FALSE(span.has_value()) << e.column;
            continue;
        }
        ASSERT_TRUE(span.has_value()) << e.column;
        EXPECT_EQ(span->Start, e.start) << e.column;
        EXPECT_EQ(span->Length, e.length) << e.column;
    }
}

// Each run must start where the previous one ended and be non-empty, neighbouring runs must differ
// in class, and the lengths must add up to the line's size.
TEST(HighlightLine, RunsCoverTheLineWithoutGapsAndMergeNeighbours) {
    const std::u16string line = u"\t{ ??outer< } ; 结束";
    const std::vector<ColourRun> runs = HighlightLine(line, ProgramSymbols());
    std::int32_t next = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].Start, next);
        EXPECT_GT(runs[i].Length, 0);
        if (i > 0) {
            EXPECT_NE(runs[i].Class, runs[i - 1].Class);
        }
        next += runs[i].Length;
    }
    EXPECT_EQ(next, static_cast<std::int32_t>(line.size()));
}

}  // namespace
}  // namespace qel

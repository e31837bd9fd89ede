// The symbol API: declarations, occurrences and structure extents of small texts, the
// describer's words, and agreement with what a compile declares.
#include "compiler/symbols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"

namespace qel {
namespace {

using Lines = std::vector<std::u16string>;

// Mirrors an Occurrence, but with the symbol's name in place of its index. The expected lists then
// stay readable whatever number of built-ins come before the user's symbols.
struct ExpectedOccurrence {
    const char16_t* name;
    std::int32_t line;
    std::int32_t column;
    std::int32_t length;
    bool declaration;
};

// One source text and what DeclarationsOf must give for it. Each structure extent reads as the
// opening brace's line and column, then the closing brace's line and column. For example, {2, 6,
// 2, 14} is the { at column 6 and the } at column 14 of "*loop,{,?x=1<,}".
struct SymbolCase {
    const char* title;
    Lines source;
    std::vector<Symbol> user_symbols;  // the symbols with a line, in order
    // In the order Declarations lists them, which the test compares position by position.
    std::vector<ExpectedOccurrence> occurrences;
    std::vector<StructureExtent> structures;
};

// Drops every symbol whose BuiltIn() is true and keeps the rest in their order. The cases then
// need not list the chip's registers, which every text declares.
std::vector<Symbol> UserSymbols(const Declarations& d) {
    std::vector<Symbol> user;
    for (const Symbol& s : d.Symbols) {
        if (!s.BuiltIn()) user.push_back(s);
    }
    return user;
}

// Built once, on the first call, and shared by the tests below. LooksUpByNameAndPosition reads
// Cases()[0] and Cases()[1], so the order of the cases matters. In the first case, buf*1 gives buf
// and buf0 at 31H and buf1 at 32H. The first case's x after the semicolon gets no occurrence. Each
// label's value is -1, since no code has been placed.
const std::vector<SymbolCase>& Cases() {
    static const std::vector<SymbolCase> cases = {
        {"variables, an array, a label and a structure",
         {u"$30H:x,buf*1,", u"loop: x=5 ; x in a comment", u"*loop,{,?x=1<,}"},
         {{u"x", SymbolKind::Byte, 0x30, 0},
          {u"buf", SymbolKind::Byte, 0x31, 0},
          {u"buf0", SymbolKind::Byte, 0x31, 0},
          {u"buf1", SymbolKind::Byte, 0x32, 0},
          {u"loop", SymbolKind::Label, -1, 1}},
         {{u"x", 0, 5, 1, true},
          {u"buf", 0, 7, 3, true},
          {u"loop", 1, 0, 4, true},
          {u"x", 1, 6, 1, false},
          {u"loop", 2, 1, 4, false},
          {u"x", 2, 9, 1, false}},
         {{2, 6, 2, 14}}},
        {"bits of a byte, constants, aliases, nesting and stray braces",
         {u"$20H:flags,", u"N==10,LED==P1", u"{", u"  flags.3=1,{ LED=#n }", u"}", u"}",
          u"$:计数,{"},
         {{u"flags", SymbolKind::Byte, 0x20, 0},
          {u"flags.0", SymbolKind::Bit, 0, 0},
          {u"flags.1", SymbolKind::Bit, 1, 0},
          {u"flags.2", SymbolKind::Bit, 2, 0},
          {u"flags.3", SymbolKind::Bit, 3, 0},
          {u"flags.4", SymbolKind::Bit, 4, 0},
          {u"flags.5", SymbolKind::Bit, 5, 0},
          {u"flags.6", SymbolKind::Bit, 6, 0},
          {u"flags.7", SymbolKind::Bit, 7, 0},
          {u"计数", SymbolKind::Byte, 0x21, 6},
          {u"N", SymbolKind::Constant, 10, 1},
          {u"LED", SymbolKind::Byte, 0x90, 1}},
         {{u"flags", 0, 5, 5, true},
          {u"N", 1, 0, 1, true},
          {u"LED", 1, 6, 3, true},
          {u"P1", 1, 11, 2, false},
          {u"flags.3", 3, 2, 7, false},
          {u"flags", 3, 2, 5, false},
          {u"LED", 3, 14, 3, false},
          {u"N", 3, 19, 1, false},
          {u"计数", 6, 2, 2, true}},
         // The brace of the declaration line is an item there, not a structure.
         {{2, 0, 4, 0}, {3, 12, 3, 21}}},
        {"externals, bits, an origin and a label used before it is declared",
         {u"$$1000H:ext,", u".0:b1,", u"@0100H: /later", u"later: ext=A,b1=1 ; {"},
         {{u"ext", SymbolKind::External, 0x1000, 0},
          {u"b1", SymbolKind::Bit, 0, 1},
          {u"later", SymbolKind::Label, -1, 3}},
         {{u"ext", 0, 8, 3, true},
          {u"b1", 1, 3, 2, true},
          {u"later", 2, 9, 5, false},
          {u"later", 3, 0, 5, true},
          {u"ext", 3, 7, 3, false},
          {u"A", 3, 11, 1, false},
          {u"b1", 3, 13, 2, false}},
         {}},
    };
    return cases;
}

// For each case, compares the user symbols, then each occurrence turned from a symbol index into
// its name, then the structure extents.
TEST(DeclarationsOf, SymbolsOccurrencesAndStructuresOfSmallTexts) {
    for (const SymbolCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        const Declarations d = DeclarationsOf(c.source);
        EXPECT_EQ(UserSymbols(d), c.user_symbols);
        std::vector<ExpectedOccurrence> got;
        for (const Occurrence& o : d.Occurrences) {
            // o.Symbol indexes d.Symbols. The c_str pointer stays valid because d outlives got
            // within the same iteration.
            got.push_back({d.Symbols[static_cast<std::size_t>(o.Symbol)].Name.c_str(), o.Line,
                           o.Column, o.Length, o.Declaration});
        }
        // ASSERT returns from the whole test, so a wrong count skips the later cases. Without it,
        // the loop below would index past the end of the shorter vector.
        ASSERT_EQ(got.size(), c.occurrences.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            // got holds a raw pointer and the case holds a name literal, so both become u16strings
            // to compare text rather than addresses.
            EXPECT_EQ(std::u16string(got[i].name), c.occurrences[i].name);
            EXPECT_EQ(got[i].line, c.occurrences[i].line);
            EXPECT_EQ(got[i].column, c.occurrences[i].column);
            EXPECT_EQ(got[i].length, c.occurrences[i].length);
            EXPECT_EQ(got[i].declaration, c.occurrences[i].declaration);
        }
        EXPECT_EQ(d.Structures, c.structures);
    }
}

TEST(DeclarationsOf, LooksUpByNameAndPosition) {
    const Declarations d = DeclarationsOf(Cases()[1].source);
    // Lookup by name ignores ASCII case, so "FLAGS" finds the symbol declared as flags.
    const std::int32_t flags = d.IndexOf(u"FLAGS");
    ASSERT_GE(flags, 0);
    // LED==P1 makes LED an alias with P1's value, 90H.
    EXPECT_EQ(d.Find(u"led")->Value, 0x90);
    EXPECT_EQ(d.Find(u"nothing"), nullptr);
    // On "flags.3" the bit wins over its byte; a caret right after a name is on it.
    EXPECT_EQ(d.Symbols[static_cast<std::size_t>(d.OccurrenceAt(3, 4)->Symbol)].Name, u"flags.3");
    EXPECT_EQ(d.OccurrenceAt(1, 9)->Symbol, d.IndexOf(u"LED"));
    EXPECT_FALSE(d.OccurrenceAt(1, 4).has_value());  // on "10"
    EXPECT_EQ(d.OccurrencesOf(flags).size(), 2u);
    // The fields follow the order Symbol, Line, Column, Length, Declaration: the name starts at
    // column 5 of "$20H:flags," and is five units long.
    EXPECT_EQ(d.DeclarationOf(flags), (Occurrence{flags, 0, 5, 5, true}));
    // An element of an array, a built-in: no spelling where they are declared.
    const Declarations arrays = DeclarationsOf(Cases()[0].source);
    EXPECT_FALSE(arrays.DeclarationOf(arrays.IndexOf(u"buf1")).has_value());
    EXPECT_FALSE(arrays.DeclarationOf(arrays.IndexOf(u"P1")).has_value());
    EXPECT_FALSE(arrays.DeclarationOf(-1).has_value());
}

// The lines that name a byte: whole names and its bits, in any case, outside comments.
TEST(DeclarationsOf, UsesOfAByteAreWholeNamesAndItsBits) {
    const Lines source = {
        u"$20H:flags,",  // the declaration
        u"FLAGS.3=1",    // a bit of the byte, any case
        u"?flags=0{",    // after a prefix
        u"flags2=1",     // another name
        u"myflags=1",    // a longer name
        u"A=1 ; flags",  // a comment
        u"x.flags=1",    // part of another bit name
        u"A=flags+1",  u"}",
    };
    const Declarations d = DeclarationsOf(source);
    std::vector<std::int32_t> lines;
    for (const Occurrence& o : d.OccurrencesOf(d.IndexOf(u"flags"))) lines.push_back(o.Line);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{0, 1, 2, 7}));
    // An index of -1 names no symbol and gives an empty list rather than failing.
    EXPECT_TRUE(d.OccurrencesOf(-1).empty());
}

TEST(DeclarationsOf, EmptyAndBrokenTextsGiveTheBuiltIns) {
    // The last text holds only broken forms: stray closing braces, empty names in a declaration,
    // bare colons and unclosed braces. None of them yields a user symbol or a structure.
    for (const Lines& source : {Lines{}, Lines{u""}, Lines{u"}}}", u"$:,,*", u"::", u"{{"}}) {
        const Declarations d = DeclarationsOf(source);
        EXPECT_TRUE(UserSymbols(d).empty());
        ASSERT_NE(d.Find(u"ACC"), nullptr);
        // The built-ins exist whatever the text holds, ACC at E0H among them.
        EXPECT_EQ(d.Find(u"ACC")->Value, 0xE0);
        EXPECT_TRUE(d.Structures.empty());
    }
}

// The declarations are those the compiler makes: a clean compile of each example lists the
// same symbols with the same kinds, lines and values (labels aside, which have no address
// before the code is placed).
TEST(DeclarationsOf, AgreesWithTheCompileOnTheExamples) {
    namespace fs = std::filesystem;
    int compared = 0;
    // QEL_SOURCE_DIR comes from the build. The examples folder is read as shipped with the
    // sources.
    for (const auto& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "examples")) {
        // Path comparison is exact, so only files whose extension is ".QEL" in upper case are
        // compared.
        if (entry.path().extension() != ".QEL") continue;
        SCOPED_TRACE(entry.path().filename().string());
        Document document;
        TextEncoding encoding{};
        std::string error;
        ASSERT_TRUE(ReadSourceFile(entry.path(), document, encoding, error)) << error;
        const CompileResult compiled = CompileDocument(document, u"");
        ASSERT_TRUE(compiled.Succeeded);
        std::vector<Symbol> expected = compiled.Code.Symbols;
        for (Symbol& s : expected) {
            // DeclarationsOf gives every label the value -1, so the compiler's label addresses are
            // replaced by -1 before comparing.
            if (s.Kind == SymbolKind::Label) s.Value = -1;
        }
        // The whole vectors are compared, built-ins and order included.
        EXPECT_EQ(DeclarationsOf(document.Lines).Symbols, expected);
        ++compared;
    }
    // Guards against a missing or empty examples folder, which would otherwise pass with nothing
    // compared.
    EXPECT_GE(compared, 5);
}

// The default words write hex as the source would, with a leading 0 before a letter digit (0E0H,
// 0A000H). The Machine words drop that 0 and name built-ins, whose line is -1, as a register or a
// bare bit. A label with the value -1 has no address and gets no number.
TEST(DescribeSymbol, SourceAndMachineWords) {
    struct Case {
        Symbol symbol;
        const char16_t* source;
        const char16_t* machine;
    };
    const Case cases[] = {
        {{u"x", SymbolKind::Byte, 0x30, 2}, u"字节变量 30H", u"字节变量 30H"},
        {{u"ACC", SymbolKind::Byte, 0xE0, -1}, u"字节变量 0E0H", u"特殊功能寄存器 E0H"},
        {{u"b", SymbolKind::Bit, 0x0A, 1}, u"位变量 0AH", u"位变量 0AH"},
        {{u"CY", SymbolKind::Bit, 0xD7, -1}, u"位变量 0D7H", u"位 D7H"},
        {{u"e", SymbolKind::External, 0xA000, 0}, u"外部变量 0A000H", u"外部变量 A000H"},
        {{u"N", SymbolKind::Constant, 300, 0}, u"常量 = 300", u"常量 = 300"},
        {{u"loop", SymbolKind::Label, 0x123, 4}, u"标号 0123H", u"标号 0123H"},
        {{u"loop", SymbolKind::Label, -1, 4}, u"标号", u"标号"},
    };
    for (const Case& c : cases) {
        // Labels each failure with the symbol's name in UTF-8.
        SCOPED_TRACE(ToUtf8(c.symbol.Name));
        EXPECT_EQ(DescribeSymbol(c.symbol), c.source);
        EXPECT_EQ(DescribeSymbol(c.symbol, SymbolWords::Machine), c.machine);
    }
}

}  // namespace
}  // namespace qel

// Completion: the word typed before the caret, the names it may become (the user's first,
// then the built-ins, each alphabetical), and accepting one as a single undo step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "compiler/symbols.h"
#include "editor/completion.h"
#include "editor/fake_view.h"
#include "editor/highlight.h"

namespace {

using qel::CompletionState;
using qel::ProgramSymbol;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// The declarations of a small program, found by the symbol API, built-ins included.
const std::vector<ProgramSymbol>& ProgramSymbols() {
    // Built on first use and shared by every test: nine user names declared over eight lines, plus
    // the built-ins.
    static const std::vector<ProgramSymbol> symbols = [] {
        const std::vector<std::u16string> lines = {
            u"delay: /", u"$20H:flags,", u"N==10",      u"$30H:pattern,outer,",
            u"LED==P1",  u".0:blink,",   u"start: A=1", u"$$1000H:ext,",
        };
        return qel::DeclarationsOf(lines).Symbols;
    }();
    return symbols;
}

// Comma-joins the names in UTF-8 so that a candidate list compares with a single narrow string
// literal.
std::string Joined(const std::vector<std::u16string>& names) {
    std::string text;
    for (const std::u16string& name : names) {
        if (!text.empty()) text += ',';
        text += qel::ToUtf8(name);
    }
    return text;
}

struct Case {
    const char16_t* line;
    int column;
    int start;               // where the word starts; -1: no word can be typed there
    const char* candidates;  // joined with ","
};

// Each Case runs as its own instance of FindsTheWordAndItsCandidates.
class CompletionTable : public ::testing::TestWithParam<Case> {};

TEST_P(CompletionTable, FindsTheWordAndItsCandidates) {
    const Case& c = GetParam();
    const std::u16string_view line(c.line);
    const std::optional<qel::CompletionWord> word = qel::CompletionWordAt(line, c.column);
    const std::string where = "line: " + qel::ToUtf8(line) + " column " + std::to_string(c.column);
    // A negative start expects no word at all, so the candidates are not checked.
    if (c.start < 0) {
        EXPECT_FALSE(word.has_value()) << where;
        return;
    }
    ASSERT_TRUE(word.has_value()) << where;
    EXPECT_EQ(word->Start, c.start) << where;
    // The prefix is always the text from the word's start to the caret: "  A=p" at column 5 gives
    // start 4 and prefix "p".
    EXPECT_EQ(word->Prefix, line.substr(static_cast<std::size_t>(c.start),
                                        static_cast<std::size_t>(c.column - c.start)))
        << where;
    EXPECT_EQ(Joined(qel::CompletionCandidates(word->Prefix, ProgramSymbols())), c.candidates)
        << where;
}

// Candidates keep the declared spelling whatever case was typed, and the user's names come before
// the built-ins, each group alphabetical.
INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTable,
    ::testing::Values(Case{u"pa", 2, 0, "pattern"},
                      Case{u"PA", 2, 0, "pattern"},     // ASCII case is ignored; put in as declared
                      Case{u"pat+1", 3, 0, "pattern"},  // the word ends at the caret
                      Case{u"patx", 2, 0, "pattern"},   // the caret inside a word: its first part
                      Case{u"  A=p", 5, 4, "pattern,P,P0,P1,P2,P3,PCON,PS,PSW,PT0,PT1,PX0,PX1"},
                      Case{u"d", 1, 0, "delay,DPH,DPL"},  // the user's names before the built-ins
                      Case{u"?le<", 3, 1, "LED"},         // after a condition prefix
                      Case{u"x=#n", 4, 3, "N"},           // after "#"
                      Case{u"*st", 3, 1, "start"},
                      Case{u"fl", 2, 0, "flags"},  // not its bits "flags.0" .. "flags.7"
                      Case{u"TR", 2, 0, "TR0,TR1"},
                      Case{u"tr0", 3, 0, "TR0"},    // the whole name typed: still a candidate
                      Case{u"zz", 2, 0, ""},        // nothing matches
                      Case{u"x=1 ;pa", 7, -1, ""},  // a comment
                      Case{u"; pa", 4, -1, ""}, Case{u"x=0F", 4, -1, ""},     // a number
                      Case{u"A=3a", 4, -1, ""}, Case{u"flags.b", 7, -1, ""},  // a bit number
                      Case{u"A=@R", 4, -1, ""},                               // a register
                      Case{u"$t", 2, 0, ""},  // the compiler's own names are not offered
                      Case{u"x", 5, -1, ""},  // a column beyond the line
                      Case{u"x", -1, -1, ""}));

TEST(Completion, AnEmptyWordOffersEveryNameTheUsersFirst) {
    const std::optional<qel::CompletionWord> word = qel::CompletionWordAt(u"A=", 2);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(word->Start, 2);
    EXPECT_EQ(word->Prefix, u"");
    const std::vector<std::u16string> names = qel::CompletionCandidates(u"", ProgramSymbols());
    // The nine declared names come first, sorted ignoring case; "A", the tenth, is the first
    // built-in.
    ASSERT_GT(names.size(), 10u);
    const std::vector<std::u16string> users(names.begin(), names.begin() + 10);
    EXPECT_EQ(Joined(users), "blink,delay,ext,flags,LED,N,outer,pattern,start,A");
}

TEST(Completion, NamesDifferingInCaseAppearOnceTheUserSpellingWins) {
    const std::vector<ProgramSymbol> symbols = {
        {u"count", qel::SymbolKind::Byte, 0x30, -1}, {u"Count", qel::SymbolKind::Byte, 0x31, 4},
        {u"COUNT", qel::SymbolKind::Byte, 0x32, 2},  {u"cycle", qel::SymbolKind::Label, 0, 7},
        {u"计数", qel::SymbolKind::Byte, 0x33, 1},   {u"计时", qel::SymbolKind::Byte, 0x34, 0},
    };
    // The three spellings of count appear only once, as "Count", and "计" matches both names that
    // start with it, sorted.
    EXPECT_EQ(Joined(qel::CompletionCandidates(u"c", symbols)), "Count,cycle");
    EXPECT_EQ(Joined(qel::CompletionCandidates(u"计", symbols)), "计数,计时");
    // CompletionLength counts characters, not UTF-16 units.
    EXPECT_EQ(qel::CompletionLength(u"计数"), 2);
    EXPECT_EQ(qel::CompletionLength(u"a\U00020000"), 2);  // a surrogate pair counts once
}

TEST(Completion, AcceptingReplacesThePrefixAsOneUndoStep) {
    EditorFixture f({u"x=1", u"x=pa+1"});
    f.editor.CaretLine = 1;
    f.editor.CaretColumn = 4;
    const std::optional<CompletionState> state = qel::CompleteAtCaret(f.editor, ProgramSymbols());
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(qel::CompletionIsTyped(*state));
    const std::size_t steps = f.editor.History.Position();
    // Accepting replaces "pa" with "pattern", leaving the caret at 2 + 7 = 9 and adding exactly
    // one history step that undo removes and redo reapplies.
    qel::AcceptCompletion(f.editor, *state, state->Candidates.front());
    EXPECT_EQ(f.Lines(), (Lines{u"x=1", u"x=pattern+1"}));
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 9);
    EXPECT_FALSE(f.editor.SelectionActive);
    EXPECT_EQ(f.editor.History.Position(), steps + 1);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"x=1", u"x=pa+1"}));
    f.editor.Redo();
    EXPECT_EQ(f.Lines(), (Lines{u"x=1", u"x=pattern+1"}));
}

TEST(Completion, AcceptingAfterAnEmptyWordInsertsTheName) {
    EditorFixture f({u"A="});
    f.editor.CaretColumn = 2;
    const std::optional<CompletionState> state = qel::CompleteAtCaret(f.editor, ProgramSymbols());
    ASSERT_TRUE(state.has_value());
    // With an empty prefix at column 2 the name is simply inserted, and the caret ends at 2 + 5 =
    // 7.
    qel::AcceptCompletion(f.editor, *state, u"flags");
    EXPECT_EQ(f.Lines(), (Lines{u"A=flags"}));
    EXPECT_EQ(f.editor.CaretColumn, 7);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"A="}));
}

TEST(Completion, NothingIsAcceptedOnceTheCaretLeftTheWord) {
    EditorFixture f({u"x=pa"});
    f.editor.CaretColumn = 4;
    const std::optional<CompletionState> state = qel::CompleteAtCaret(f.editor, ProgramSymbols());
    ASSERT_TRUE(state.has_value());
    // Column 1 is before the word's start at 2, so accepting changes nothing and records no step.
    f.editor.CaretColumn = 1;
    qel::AcceptCompletion(f.editor, *state, u"pattern");
    EXPECT_EQ(f.Lines(), (Lines{u"x=pa"}));
    EXPECT_EQ(f.editor.History.StepCount(), 0u);
}

TEST(Completion, NoneWithASelectionOrWithoutAMatch) {
    EditorFixture f({u"x=pa", u"x=qq"});
    f.editor.CaretColumn = 4;
    // A selection blocks completion, and so does "qq", which no name starts with.
    f.Select(0, 2, 0, 4);
    EXPECT_FALSE(qel::CompleteAtCaret(f.editor, ProgramSymbols()).has_value());
    f.editor.ClearSelection();
    f.editor.CaretLine = 1;
    EXPECT_FALSE(qel::CompleteAtCaret(f.editor, ProgramSymbols()).has_value());
    f.editor.CaretLine = 0;
    f.editor.Doc->Lines[0] = u"x=led";
    f.editor.CaretColumn = 5;
    const std::optional<CompletionState> typed = qel::CompleteAtCaret(f.editor, ProgramSymbols());
    ASSERT_TRUE(typed.has_value());
    // "led" spells the whole name LED when case is ignored, so the state reports it as typed.
    EXPECT_TRUE(qel::CompletionIsTyped(*typed));
}

}  // namespace

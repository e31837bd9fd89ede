// The Tools menu's whole-document commands: per-line effect, one undo step, caret clamp.
#include <gtest/gtest.h>

#include <functional>

#include "editor/fake_view.h"

namespace {

using qel::Editor;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// The command is a std::function so that member pointers such as &Editor::UpperCaseAll can be
// stored and called with the editor as their argument.
struct Case {
    const char* name;
    std::function<void(Editor&)> command;
    Lines before;
    Lines after;
};

TEST(EditorWholeDocument, EachCommandChangesEveryLine) {
    const Case cases[] = {
        {"upper",
         &Editor::UpperCaseAll,
         {u"abc Xy;\u554A", u"mov a,#1"},
         {u"ABC XY;\u554A", u"MOV A,#1"}},
        {"lower", &Editor::LowerCaseAll, {u"ABC xY;\u554A", u"MOV"}, {u"abc xy;\u554A", u"mov"}},
        {"trim",
         &Editor::TrimTrailingBlanks,
         {u"a \t", u"b\t ", u"c  ", u"\t\t", u" x y ", u""},
         {u"a ", u"b", u"c", u"", u" x y", u""}},
        {"spaces to tabs", &Editor::SpacesToTabs, {u"a b  c", u"\tx"}, {u"a\tb\t\tc", u"\tx"}},
        {"tabs to spaces", &Editor::TabsToSpaces, {u"a\tb\t\tc", u" x"}, {u"a b  c", u" x"}},
        {"leading space",
         &Editor::LeadingSpaceToTab,
         {u"  a b", u"\t c", u"x "},
         {u"\t a b", u"\t c", u"x "}},
    };
    for (const auto& c : cases) {
        EditorFixture f(c.before);
        // Makes position 1 the saved one, then takes the '!' back out through EditLine, which
        // bypasses the history. The command becomes step 2 on text equal to before.
        f.editor.InsertChar(u'!');
        f.editor.MarkSaved();
        f.document.EditLine(0).erase(0, 1);
        f.view.Forget();
        c.command(f.editor);
        EXPECT_EQ(f.Lines(), c.after) << c.name;
        // One step that counts as a change, undone and redone whole.
        EXPECT_EQ(f.editor.History.Position(), 2u) << c.name;
        EXPECT_TRUE(f.editor.IsModified()) << c.name;
        // The command repaints the view even though it was not scrolled or typed into.
        EXPECT_TRUE(f.view.Repainted()) << c.name;
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), c.before) << c.name;
        // Undo returns to position 1, the saved position, so the document reads as unmodified.
        // Modified follows the position, not a comparison of the text.
        EXPECT_FALSE(f.editor.IsModified()) << c.name;
        f.editor.Redo();
        EXPECT_EQ(f.Lines(), c.after) << c.name;
    }
}

// 转换成大写/小写 with a selection: only the selected text, as one step; the selection stays.
// Without one: the whole document, as UpperCaseAll and LowerCaseAll.
TEST(EditorWholeDocument, CaseConversionTakesOnlyTheSelection) {
    struct SelectionCase {
        const char* name;
        bool upper;
        int start_line, start_column, end_line, end_column;  // end_line < 0: no selection
        Lines after;
    };
    const Lines before = {u"abc def", u"mov a,#1", u"Xyz"};
    const SelectionCase cases[] = {
        {"within a line", true, 0, 1, 0, 5, {u"aBC Def", u"mov a,#1", u"Xyz"}},
        {"across lines", true, 0, 4, 1, 3, {u"abc DEF", u"MOV a,#1", u"Xyz"}},
        {"lower across", false, 1, 0, 2, 2, {u"abc def", u"mov a,#1", u"xyz"}},
        {"none: all", true, 0, 0, -1, 0, {u"ABC DEF", u"MOV A,#1", u"XYZ"}},
    };
    for (const auto& c : cases) {
        EditorFixture f(before);
        // Rows with a negative end_line leave SelectionActive as the fixture set it, with no
        // range.
        if (c.end_line >= 0) {
            f.editor.SelectionActive = true;
            f.editor.SelectionStartLine = c.start_line;
            f.editor.SelectionStartColumn = c.start_column;
            f.editor.SelectionEndLine = c.end_line;
            f.editor.SelectionEndColumn = c.end_column;
        }
        f.view.Forget();
        // Every row, whether with a selection or without one, must produce exactly one history
        // step, checked below.
        c.upper ? f.editor.UpperCase() : f.editor.LowerCase();
        EXPECT_EQ(f.Lines(), c.after) << c.name;
        EXPECT_EQ(f.editor.History.Position(), 1u) << c.name;
        EXPECT_TRUE(f.view.Repainted()) << c.name;
        // A selection survives the conversion, and where there was none, none is created.
        EXPECT_EQ(f.editor.SelectionActive, c.end_line >= 0) << c.name;
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), before) << c.name;
    }
}

TEST(EditorWholeDocument, SpacesToTabsAndBackTurnOldTabsIntoSpaces) {
    EditorFixture f({u"a b\tc"});
    // "a b\tc" becomes "a\tb\tc", so the original tab can no longer be told apart from the
    // converted space, and both come back as spaces.
    f.editor.SpacesToTabs();
    f.editor.TabsToSpaces();
    EXPECT_EQ(f.Lines(), (Lines{u"a b c"}));
}

TEST(EditorWholeDocument, TrimmingClampsACaretBeyondTheLineEnd) {
    EditorFixture f({u"ab   ", u"cd  "});
    f.Caret(0, 5);
    f.editor.TrimTrailingBlanks();
    // The caret was at column 5, past the trimmed "ab", and is pulled back to the new end, column
    // 2, along with its pixel position.
    EXPECT_EQ(f.editor.CaretColumn, 2);
    EXPECT_EQ(f.editor.CaretPixelX, 64 + 16);
    f.Caret(1, 1);
    f.view.Forget();
    f.editor.TrimTrailingBlanks();  // caret inside the line: not re-placed
    EXPECT_EQ(f.editor.CaretColumn, 1);
    // No placement reached the view, which confirms the caret was left where it was.
    EXPECT_EQ(f.view.CaretPlacements, 0);
}

TEST(EditorWholeDocument, UndoAfterTrimmingStaysInsideTheDocument) {
    EditorFixture f({u"a"});
    f.Caret(0, 1);
    // Two separate insertions make two steps, and the trim makes a third.
    f.editor.InsertChar(u' ');
    f.editor.InsertChar(u' ');
    f.editor.TrimTrailingBlanks();
    f.editor.Undo();
    // The first undo restores the blanks, since the trim is its own step.
    EXPECT_EQ(f.Lines(), (Lines{u"a  "}));
    f.editor.Undo();
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"a"}));
    EXPECT_EQ(f.editor.History.Position(), 0u);
    // With everything undone, column 1 is the end of "a", inside the line.
    EXPECT_EQ(f.editor.CaretColumn, 1);
}

}  // namespace

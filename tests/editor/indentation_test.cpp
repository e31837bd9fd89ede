// Tab and Shift+Tab over a selection of several lines, the undo and redo keys, and the
// trimming before a save.
#include <gtest/gtest.h>

#include "editor/fake_view.h"

namespace {

using qel::EditorKey;
using qel::KeyModifiers;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// Judged by their use, the first field is Shift and the second Ctrl.
constexpr KeyModifiers kShift{true, false, false};
constexpr KeyModifiers kCtrl{false, true, false};
constexpr KeyModifiers kCtrlShift{true, true, false};

// One Tab case: whether Shift is held, the selection before, the expected lines, and the
// selection's start and end columns afterwards.
struct IndentCase {
    const char* name;
    bool unindent;
    int startLine, startColumn, endLine, endColumn;
    Lines after;
    int afterStartColumn, afterEndColumn;
};

// Tab adds a tab to each line from the start line through the end line, except an end line whose
// end column is 0 ("  d" is left alone). Shift+Tab removes one tab or up to four leading blanks.
// Columns move with the text: end column 3 of "    c" becomes 4, and end column 3 of "  d" becomes
// 1.
TEST(EditorIndentation, TabAndShiftTabOnSeveralLinesAreOneStep) {
    const Lines before{u"a", u"\tb", u"    c", u"  d", u"e"};
    const IndentCase cases[] = {
        {"indent", false, 0, 0, 2, 3, {u"\ta", u"\t\tb", u"\t    c", u"  d", u"e"}, 0, 4},
        {"indent, end at column 0",
         false,
         1,
         1,
         3,
         0,
         {u"a", u"\t\tb", u"\t    c", u"  d", u"e"},
         2,
         0},
        {"unindent", true, 0, 1, 3, 3, {u"a", u"b", u"c", u"d", u"e"}, 1, 1},
        {"unindent inside the indent", true, 1, 1, 2, 2, {u"a", u"b", u"c", u"  d", u"e"}, 0, 0},
    };
    for (const IndentCase& c : cases) {
        EditorFixture f(before);
        f.Select(c.startLine, c.startColumn, c.endLine, c.endColumn);
        // Anchor at the start and caret at the end, so the selection reads as extended from start
        // to end.
        f.editor.AnchorLine = c.startLine;
        f.editor.AnchorColumn = c.startColumn;
        f.Caret(c.endLine, c.endColumn);
        f.editor.KeyDown(EditorKey::Tab, c.unindent ? kShift : KeyModifiers{});
        EXPECT_EQ(f.Lines(), c.after) << c.name;
        EXPECT_EQ(f.editor.SelectionActive, true) << c.name;
        EXPECT_EQ(f.editor.SelectionStartLine, c.startLine) << c.name;
        EXPECT_EQ(f.editor.SelectionStartColumn, c.afterStartColumn) << c.name;
        EXPECT_EQ(f.editor.SelectionEndColumn, c.afterEndColumn) << c.name;
        EXPECT_EQ(f.editor.CaretLine, c.endLine) << c.name;
        EXPECT_EQ(f.editor.CaretColumn, c.afterEndColumn) << c.name;
        // All the lines' changes form one step: one Undo restores every line and one Redo applies
        // them again.
        EXPECT_EQ(f.editor.History.StepCount(), 1u) << c.name;
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), before) << c.name;
        f.editor.Redo();
        EXPECT_EQ(f.Lines(), c.after) << c.name;
    }
}

// A selection within one line is replaced by a typed tab, and Shift+Tab types a tab as well;
// Ctrl+Tab changes nothing.
TEST(EditorIndentation, TabWithoutAMultiLineSelectionTypesATab) {
    EditorFixture f({u"abc", u"d"});
    f.Select(0, 1, 0, 2);
    f.Caret(0, 2);
    f.editor.KeyDown(EditorKey::Tab);
    EXPECT_EQ(f.Lines(), (Lines{u"a\tc", u"d"}));
    f.editor.KeyDown(EditorKey::Tab, kShift);
    EXPECT_EQ(f.Lines(), (Lines{u"a\t\tc", u"d"}));
    f.editor.KeyDown(EditorKey::Tab, kCtrl);  // not the editor's
    EXPECT_EQ(f.Lines(), (Lines{u"a\t\tc", u"d"}));
}

// Typing "ab" is undone one character at a time. Ctrl+Y and Ctrl+Shift+Z both redo, and redo
// leaves the caret after the text at column 2.
TEST(EditorKeys, ControlZUndoesControlYAndControlShiftZRedo) {
    EditorFixture f({u""});
    f.editor.TypeText(u"ab");
    f.editor.KeyDown(EditorKey::Z, kCtrl);
    EXPECT_EQ(f.Lines(), (Lines{u"a"}));
    f.editor.KeyDown(EditorKey::Z, kCtrl);
    EXPECT_EQ(f.Lines(), (Lines{u""}));
    f.editor.KeyDown(EditorKey::Y, kCtrl);
    EXPECT_EQ(f.Lines(), (Lines{u"a"}));
    f.editor.KeyDown(EditorKey::Z, kCtrlShift);
    EXPECT_EQ(f.Lines(), (Lines{u"ab"}));
    EXPECT_EQ(f.editor.CaretColumn, 2);
    f.editor.KeyDown(EditorKey::Z);  // without Ctrl: no command
    f.editor.KeyDown(EditorKey::Y, kShift);
    EXPECT_EQ(f.Lines(), (Lines{u"ab"}));
}

// TrimForSave strips trailing blanks and tabs as one step, pulling the caret from column 2 back to
// the end of "a", column 1. MarkSaved puts the save point after that step, so undoing it makes the
// text modified again and redoing it does not.
TEST(EditorSaving, TrimmingForASaveIsOneStepAndTheSavePointFollowsIt) {
    EditorFixture f({u"a\t", u"b  ", u"c"});
    f.Caret(0, 2);
    f.editor.TrimForSave();
    f.editor.MarkSaved();
    EXPECT_EQ(f.Lines(), (Lines{u"a", u"b", u"c"}));
    EXPECT_EQ(f.editor.CaretColumn, 1);
    EXPECT_FALSE(f.editor.IsModified());
    // Undoing the trimming gives back the blanks, which the file does not hold.
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"a\t", u"b  ", u"c"}));
    EXPECT_TRUE(f.editor.IsModified());
    f.editor.Redo();
    EXPECT_FALSE(f.editor.IsModified());
    // Nothing to trim: no step, still unmodified.
    f.editor.TrimForSave();
    // With nothing to trim, no step is added: the count stays at 1.
    EXPECT_EQ(f.editor.History.StepCount(), 1u);
    EXPECT_FALSE(f.editor.IsModified());
}

}  // namespace

// Editing operations: their effect on the text and caret, their undo records and the
// repaint requests they make.
#include <gtest/gtest.h>

#include "editor/fake_view.h"

namespace {

using qel::EditKind;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// Looks at the newest undo step: Position() counts the steps done, so the step just made is at
// Position() - 1. That step must hold exactly one record, whose kind, line, column and text are
// then compared; a failed ASSERT here returns from this helper only.
void ExpectRecord(const qel::Editor& e, EditKind kind, std::int32_t line, std::int32_t column,
                  std::u16string_view text) {
    ASSERT_TRUE(e.History.CanUndo());
    const auto step = e.History.Step(e.History.Position() - 1);
    ASSERT_EQ(step.size(), 1u);
    const qel::UndoRecord& r = step.front();
    EXPECT_EQ(r.Kind, kind);
    EXPECT_EQ(r.Line, line);
    EXPECT_EQ(r.Column, column);
    EXPECT_EQ(r.Text, text);
}

TEST(EditorEditing, InsertCharRecordsAndRepaints) {
    EditorFixture f({u"ac", u"x"});
    f.Caret(0, 1);
    // Forget zeroes the repaint count, so the Repainted check below sees only what InsertChar
    // asked for and not the fixture's setup or the caret placement.
    f.view.Forget();
    f.editor.InsertChar(u'b');
    EXPECT_EQ(f.Lines(), (Lines{u"abc", u"x"}));
    EXPECT_EQ(f.editor.CaretColumn, 2);
    // The caret's pixel x is where the text starts, x = 64, plus two 8-pixel characters before
    // column 2: 64 + 16 = 80.
    EXPECT_EQ(f.editor.CaretPixelX, 8 * 8 + 2 * 8);
    EXPECT_EQ(f.editor.History.Position(), 1u);
    ExpectRecord(f.editor, EditKind::Inserted, 0, 1, u"b");
    EXPECT_TRUE(f.view.Repainted());
    // Undo takes back the insertion, moves Position back to 0 and puts the caret back at the
    // record's column 1.
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"ac", u"x"}));
    EXPECT_EQ(f.editor.History.Position(), 0u);
    EXPECT_EQ(f.editor.CaretColumn, 1);
}

// One Enter case: the line before the break, the caret column, the expected lines after it, the
// caret column on the new line and the text the undo record should hold.
struct BreakCase {
    std::u16string line;
    int column;
    Lines after;
    int caretColumn;
    std::u16string recorded;
};

TEST(EditorEditing, EnterCarriesLeadingBlanksAndTabsBeforeTheCaret) {
    // Enter copies the line's leading blanks and tabs, but only those left of the caret. At column
    // 1 of "\t\tab" one tab is carried, so the new line starts "\t" with the caret at 1. At column
    // 3 both tabs are carried and "b" follows them, giving caret column 2.
    const BreakCase cases[] = {
        {u"\t\tab", 4, {u"\t\tab", u"\t\t"}, 2, u"\r\n\t\t"},
        {u"\t\tab", 1, {u"\t", u"\t\tab"}, 1, u"\r\n\t"},
        {u"\t\tab", 0, {u"", u"\t\tab"}, 0, u"\r\n"},
        {u"\t\tab", 3, {u"\t\ta", u"\t\tb"}, 2, u"\r\n\t\t"},
        // Blanks and tabs alike, as they stand.
        {u"  \tx", 4, {u"  \tx", u"  \t"}, 3, u"\r\n  \t"},
        {u"  \tx", 2, {u"  ", u"  \tx"}, 2, u"\r\n  "},
        {u"  \tx", 1, {u" ", u"  \tx"}, 1, u"\r\n "},
    };
    for (const auto& c : cases) {
        EditorFixture f({c.line});
        f.Caret(0, c.column);
        f.view.Forget();
        f.editor.BreakLine();
        EXPECT_EQ(f.Lines(), c.after) << c.column;
        EXPECT_EQ(f.editor.CaretLine, 1);
        EXPECT_EQ(f.editor.HighlightedLine, 1);
        EXPECT_EQ(f.editor.CaretColumn, c.caretColumn);
        // The break and the carried indent form one insertion at the old caret, "\r\n" followed by
        // the indent, so one Undo takes both away.
        ExpectRecord(f.editor, EditKind::Inserted, 0, c.column, c.recorded);
        EXPECT_TRUE(f.view.Repainted());
        // In these tests VerticalBar.Maximum follows the line count: 2 after one break, 3 after
        // joining four lines into three, 5 after a three-line paste into three lines.
        EXPECT_EQ(f.editor.VerticalBar.Maximum, 2);
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), (Lines{c.line}));
        EXPECT_EQ(f.editor.CaretLine, 0);
        EXPECT_EQ(f.editor.CaretColumn, c.column);
        EXPECT_EQ(f.editor.History.Position(), 0u);
    }
}

// Backspace at column 0 of "four" joins it onto "three". The caret lands at the old end of
// "three", column 5, and the record is a deletion of "\r\n" at (2, 5).
TEST(EditorEditing, BackspaceAtColumnZeroJoinsLines) {
    EditorFixture f({u"one", u"two", u"three", u"four"});
    f.Caret(3, 0);
    f.view.Forget();
    f.editor.DeleteBackward();
    EXPECT_EQ(f.Lines(), (Lines{u"one", u"two", u"threefour"}));
    EXPECT_EQ(f.editor.CaretLine, 2);
    EXPECT_EQ(f.editor.CaretColumn, 5);
    ExpectRecord(f.editor, EditKind::Deleted, 2, 5, u"\r\n");
    EXPECT_TRUE(f.view.Repainted());
    EXPECT_EQ(f.editor.VerticalBar.Maximum, 3);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"one", u"two", u"three", u"four"}));
}

// DeleteForward inside a line removes one character. At a line end it removes the line break and
// joins the next line. At the end of the last line it does nothing.
TEST(EditorEditing, DeleteForwardRemovesOneCharacterOrJoins) {
    EditorFixture f({u"ab", u"cd"});
    f.Caret(0, 0);
    f.view.Forget();
    f.editor.DeleteForward();
    EXPECT_EQ(f.Lines(), (Lines{u"b", u"cd"}));
    ExpectRecord(f.editor, EditKind::Deleted, 0, 0, u"a");
    EXPECT_TRUE(f.view.Repainted());
    EXPECT_EQ(f.editor.CaretColumn, 0);
    f.Caret(0, 1);
    f.editor.DeleteForward();
    EXPECT_EQ(f.Lines(), (Lines{u"bcd"}));
    ExpectRecord(f.editor, EditKind::Deleted, 0, 1, u"\r\n");
    f.Caret(0, 3);
    f.editor.DeleteForward();  // end of the document: nothing
    EXPECT_EQ(f.Lines(), (Lines{u"bcd"}));
    // Two steps only: the no-op at the end of the document added no undo step.
    EXPECT_EQ(f.editor.History.Position(), 2u);
}

// The first pasted piece joins "HEAD" and the last piece takes the old tail, so the caret ends
// after "z3" at (3, 2). The record holds the whole clipboard text at the insertion point (1, 4).
TEST(EditorEditing, PastingThreeLinesIntoALineAndUndoingIt) {
    EditorFixture f({u"before", u"HEADtail", u"after"});
    f.Caret(1, 4);
    // PasteText reads the clipboard through the view's ClipboardText, so setting the fake's string
    // is enough.
    f.view.Clipboard = u"x1\r\nmiddle\r\nz3";
    f.editor.PasteText();
    EXPECT_EQ(f.Lines(), (Lines{u"before", u"HEADx1", u"middle", u"z3tail", u"after"}));
    EXPECT_EQ(f.editor.CaretLine, 3);
    EXPECT_EQ(f.editor.CaretColumn, 2);
    ExpectRecord(f.editor, EditKind::Inserted, 1, 4, u"x1\r\nmiddle\r\nz3");
    EXPECT_TRUE(f.view.Repainted());
    EXPECT_EQ(f.editor.VerticalBar.Maximum, 5);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"before", u"HEADtail", u"after"}));
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 4);
    EXPECT_EQ(f.editor.History.Position(), 0u);
}

// "\n", "\r\n", a lone "\r" or a mix of them all split the pasted text into the same three lines.
// The record stores the text with "\r\n" between the lines each time.
TEST(EditorEditing, PasteSplitsAtEveryLineEndConvention) {
    const std::u16string texts[] = {u"a\nb\nc", u"a\r\nb\rc", u"a\rb\r\nc"};
    for (const auto& text : texts) {
        EditorFixture f({u"[]"});
        f.Caret(0, 1);
        f.view.Clipboard = text;
        f.editor.PasteText();
        EXPECT_EQ(f.Lines(), (Lines{u"[a", u"b", u"c]"}));
        ExpectRecord(f.editor, EditKind::Inserted, 0, 1, u"a\r\nb\r\nc");
        f.editor.Undo();
        EXPECT_EQ(f.Lines(), (Lines{u"[]"}));
    }
}

// A trailing line break leaves an empty last piece, so the caret goes to column 0 of the new line,
// which holds the tail "y".
TEST(EditorEditing, PasteEndingInLineBreakLeavesCaretAtNextLineStart) {
    EditorFixture f({u"xy"});
    f.Caret(0, 1);
    f.view.Clipboard = u"ab\n";
    f.editor.PasteText();
    EXPECT_EQ(f.Lines(), (Lines{u"xab", u"y"}));
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 0);
}

// With an empty clipboard only the selection's deletion is made: one step (Position 1) holding a
// single Deleted record of "bc".
TEST(EditorEditing, PasteOfEmptyClipboardOnlyDeletesTheSelection) {
    EditorFixture f({u"abcdef"});
    f.Select(0, 1, 0, 3);
    f.view.Clipboard.clear();
    f.editor.PasteText();
    EXPECT_EQ(f.Lines(), (Lines{u"adef"}));
    EXPECT_EQ(f.editor.History.Position(), 1u);
    ExpectRecord(f.editor, EditKind::Deleted, 0, 1, u"bc");
}

TEST(EditorEditing, SelectAllThenTypingLeavesOneLine) {
    EditorFixture f({u"one", u"two", u"three"});
    f.Caret(1, 1);
    f.editor.SelectAll();
    EXPECT_EQ(f.editor.CaretLine, 1);
    f.editor.CopySelection();
    EXPECT_EQ(f.view.Clipboard, u"one\r\ntwo\r\nthree");
    f.editor.InsertChar(u'x');
    EXPECT_EQ(f.Lines(), (Lines{u"x"}));
    EXPECT_EQ(f.editor.History.Position(), 2u);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u""}));
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"one", u"two", u"three"}));
    EXPECT_EQ(f.editor.History.Position(), 0u);
}

TEST(EditorEditing, ResetEditorHomesEverything) {
    EditorFixture f({u"a", u"b", u"c"});
    f.Caret(2, 1);
    f.editor.InsertChar(u'z');
    f.Select(0, 0, 1, 1);
    f.view.Forget();
    // SetLines only replaces the text. ResetEditor then empties History and homes the caret, the
    // selection and TopLine, so the "z" step made on the old text cannot be undone onto the new
    // text.
    f.document.SetLines({u"new"});
    f.editor.ResetEditor();
    EXPECT_EQ(f.editor.History.Position(), 0u);
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    EXPECT_EQ(f.editor.SelectionActive, false);
    EXPECT_EQ(f.editor.SelectionEndLine, 0);
    EXPECT_EQ(f.editor.TopLine, 0);
    EXPECT_EQ(f.editor.VerticalBar.Maximum, 1);
    EXPECT_TRUE(f.view.Repainted());
    // With History empty, Undo leaves "new" as it is.
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"new"}));
}

}  // namespace

namespace {

// InsertText pastes the given text: it replaces the selected "a" as two steps, a deletion and an
// insertion, and leaves the clipboard's "clip" unread and unchanged.
TEST(EditorEditing, InsertTextPastesWithoutTheClipboard) {
    EditorFixture f({u"ab"});
    f.view.Clipboard = u"clip";
    f.Select(0, 0, 0, 1);
    f.editor.InsertText(u"x\ny");
    EXPECT_EQ(f.Lines(), (Lines{u"x", u"yb"}));
    EXPECT_EQ(f.view.Clipboard, u"clip");
    EXPECT_EQ(f.editor.History.Position(), 2u);
    f.editor.Undo();
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"ab"}));
}

// Each operation starts with the caret at (7, -3) and the selection at (5, 9)-(1, 40), outside a
// two-line document. Afterwards the caret must lie within the text, and undoing every step made
// must restore the original lines.
TEST(EditorEditing, PositionsSetOutOfRangeFromOutsideNeverBreakAnything) {
    using Op = void (*)(qel::Editor&);
    const Op ops[] = {
        [](qel::Editor& e) { e.InsertChar(u'q'); },
        [](qel::Editor& e) { e.BreakLine(); },
        [](qel::Editor& e) { e.DeleteForward(); },
        [](qel::Editor& e) { e.DeleteBackward(); },
        [](qel::Editor& e) { e.DeleteSelection(); },
        [](qel::Editor& e) { e.CopySelection(); },
        [](qel::Editor& e) { e.PasteText(); },
        [](qel::Editor& e) { e.RefreshCaretLine(); },
        [](qel::Editor& e) { e.ShowCaretLine(); },
        [](qel::Editor& e) { e.KeyDown(qel::EditorKey::Home); },
        [](qel::Editor& e) {
            e.KeyDown(qel::EditorKey::Right, {true, false, false});
        },
        [](qel::Editor& e) { e.TrimTrailingBlanks(); },
    };
    // Each operation gets a fresh fixture, so nothing from one carries into the next; SCOPED_TRACE
    // adds the index to any failure.
    for (std::size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(i);
        const Op op = ops[i];
        EditorFixture f({u"abc", u"de"});
        f.view.Clipboard = u"1\n2";
        f.editor.CaretLine = 7;
        f.editor.CaretColumn = -3;
        f.Select(5, 9, 1, 40);
        op(f.editor);
        ASSERT_GE(f.document.Size(), 1);
        EXPECT_GE(f.editor.CaretLine, 0);
        EXPECT_LT(f.editor.CaretLine, f.document.Size());
        EXPECT_GE(f.editor.CaretColumn, 0);
        EXPECT_LE(f.editor.CaretColumn,
                  static_cast<std::int32_t>(f.document[f.editor.CaretLine].size()));
        while (f.editor.History.CanUndo()) f.editor.Undo();
        EXPECT_EQ(f.Lines(), (Lines{u"abc", u"de"}));
    }
}

// 60 lines scrolled to the bottom give TopLine 41. Deleting everything leaves one empty line, so
// TopLine is pulled back to 0 and Maximum to 1. A 100 x 100 window then holds 100 / 16 = 6 lines
// and 100 / 8 = 12 columns, rounded down.
TEST(EditorEditing, ShrinkingTheDocumentKeepsTopLineInsideTheRange) {
    EditorFixture f(Lines(60, u"x"));
    f.editor.Scroll(qel::ScrollAxis::Vertical, qel::ScrollRequest::Bottom);
    EXPECT_EQ(f.editor.TopLine, 41);
    f.editor.SelectAll();
    f.view.Forget();
    f.editor.DeleteSelection();
    EXPECT_EQ(f.editor.TopLine, 0);
    EXPECT_EQ(f.editor.VerticalBar.Maximum, 1);
    EXPECT_TRUE(f.view.Repainted());
    f.editor.RefreshLayout(100, 100);
    EXPECT_EQ(f.editor.PageLines(), 6);
    EXPECT_EQ(f.editor.PageColumns(), 12);
}

}  // namespace

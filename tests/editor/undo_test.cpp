// The undo history: records, the modified indicator, and the property that undoing every
// recorded edit restores the document exactly.
#include <gtest/gtest.h>

#include <random>

#include "editor/fake_view.h"

namespace {

using qel::EditorKey;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

TEST(EditorUndo, UndoRedoAndANewEditDroppingTheRedoSide) {
    EditorFixture f({u""});
    EXPECT_EQ(f.editor.History.StepCount(), 0u);
    f.editor.InsertChar(u'a');
    f.editor.InsertChar(u'b');
    EXPECT_EQ(f.editor.History.StepCount(), 2u);
    f.editor.Undo();
    f.editor.Undo();
    f.editor.Undo();  // nothing left: no change
    EXPECT_EQ(f.Lines(), (Lines{u""}));
    // Position 0 after three undos shows that the third one left the history as it was.
    EXPECT_EQ(f.editor.History.Position(), 0u);
    f.editor.Redo();
    EXPECT_EQ(f.Lines(), (Lines{u"a"}));
    // Redo puts the caret after the re-inserted text: column 1, just past "a".
    EXPECT_EQ(f.editor.CaretColumn, 1);
    f.editor.Redo();
    f.editor.Redo();  // nothing left to redo
    EXPECT_EQ(f.Lines(), (Lines{u"ab"}));
    f.editor.Undo();
    f.editor.InsertChar(u'c');  // the undone "b" is gone for good
    // Still two steps: "b" left the redo side when "c" was recorded, so the count did not grow.
    EXPECT_EQ(f.editor.History.StepCount(), 2u);
    EXPECT_EQ(f.editor.History.Step(1).front().Text, u"c");
    f.editor.Redo();
    EXPECT_EQ(f.Lines(), (Lines{u"ac"}));
    // Clear drops the steps but not the text, so the undo that follows has nothing to revert.
    f.editor.History.Clear();
    EXPECT_EQ(f.editor.History.StepCount(), 0u);
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"ac"}));
}

TEST(EditorUndo, DeletingAThreeLineSelectionAndUndoingIt) {
    EditorFixture f({u"zero", u"one", u"two", u"three"});
    f.Select(0, 2, 2, 1);
    // The selection runs from column 2 of "zero" to column 1 of "two", and its text joins the
    // lines with CRLF.
    EXPECT_EQ(f.editor.SelectedText(), u"ro\r\none\r\nt");
    f.editor.DeleteSelection();
    // The part of "zero" before the selection ("ze") joins the part of "two" after it ("wo"), and
    // the lines in between disappear.
    EXPECT_EQ(f.Lines(), (Lines{u"zewo", u"three"}));
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 2);
    EXPECT_EQ(f.editor.SelectionActive, false);
    EXPECT_EQ(f.editor.SelectionEndLine, 0);
    // Resets what the fake view has recorded, so the Repainted check below concerns only the undo.
    f.view.Forget();
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"zero", u"one", u"two", u"three"}));
    EXPECT_EQ(f.editor.CaretLine, 2);  // after the re-inserted text
    EXPECT_EQ(f.editor.CaretColumn, 1);
    EXPECT_TRUE(f.view.Repainted());
    // The scroll bar's maximum tracks the line count and goes back to 4 with the restored lines.
    EXPECT_EQ(f.editor.VerticalBar.Maximum, 4);
}

TEST(EditorUndo, SelectedTextEdges) {
    EditorFixture f({u"abcdef", u"gh", u"ij"});
    f.Select(0, 3, 2, 0);
    // The end at (2, 0) is the start of "ij", so the text ends with the break after "gh" and takes
    // nothing from "ij".
    EXPECT_EQ(f.editor.SelectedText(), u"def\r\ngh\r\n");
    f.Select(1, 1, 1, 1);
    EXPECT_EQ(f.editor.SelectedText(), u"");
    // An active selection whose ends meet deletes as an empty text.
    f.Caret(0, 0);
    f.editor.DeleteSelection();
    EXPECT_EQ(f.Lines(), (Lines{u"abcdef", u"gh", u"ij"}));
    // The caret ends where the empty selection was, (1, 1), and not where Caret had put it. The
    // empty delete is still recorded as a step of its own, with empty text.
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 1);
    EXPECT_EQ(f.editor.History.Position(), 1u);
    EXPECT_EQ(f.editor.History.Step(0).front().Text, u"");
}

TEST(EditorUndo, DeletingEverythingLeavesOneEmptyLine) {
    EditorFixture f({u"only"});
    f.editor.SelectAll();
    f.editor.DeleteSelection();
    // Removing all the text still leaves one line, never zero.
    EXPECT_EQ(f.document.Size(), 1);
    EXPECT_EQ(f.Lines(), (Lines{u""}));
}

TEST(EditorUndo, UndoOfALineBreakPutsTheCaretAtTheJoin) {
    EditorFixture f({u"\tabc def"});
    f.Caret(0, 4);
    f.editor.BreakLine();
    f.editor.KeyDown(EditorKey::End);
    // End moves the caret away from the break point before the undo, so the checks below show that
    // the undo itself placed the caret at the join.
    f.editor.Undo();
    EXPECT_EQ(f.Lines(), (Lines{u"\tabc def"}));
    EXPECT_EQ(f.editor.CaretLine, 0);
    // Column 4 is just after "\tabc", where the line was broken, and the pixel position is
    // recomputed for that column.
    EXPECT_EQ(f.editor.CaretColumn, 4);
    EXPECT_EQ(f.editor.CaretPixelX, 64 + 32 + 24);
}

TEST(EditorUndo, SplittingAtLineBreaks) {
    using qel::SplitAtCrLf;
    using qel::SplitClipboardText;
    // SplitAtCrLf splits only at CRLF. Empty text gives no lines, a trailing CRLF gives a trailing
    // empty line, and a lone CR or LF stays inside its line.
    EXPECT_EQ(SplitAtCrLf(u""), Lines{});
    EXPECT_EQ(SplitAtCrLf(u"x"), (Lines{u"x"}));
    EXPECT_EQ(SplitAtCrLf(u"x\r\n"), (Lines{u"x", u""}));
    EXPECT_EQ(SplitAtCrLf(u"a\rb\nc\r\n\r\nd"), (Lines{u"a\rb\nc", u"", u"d"}));
    // SplitClipboardText breaks at CR, LF and CRLF alike, so the closing "\n\r" counts as two
    // breaks and adds two empty lines after "d".
    EXPECT_EQ(SplitClipboardText(u""), Lines{});
    EXPECT_EQ(SplitClipboardText(u"\n"), (Lines{u"", u""}));
    EXPECT_EQ(SplitClipboardText(u"a\rb\nc\r\n\r\nd\n\r"),
              (Lines{u"a", u"b", u"c", u"", u"d", u"", u""}));
}

// Any sequence of recorded edits followed by as many undos restores the start exactly.
TEST(EditorUndo, UndoingEveryEditRestoresTheDocument) {
    // Eight code units, one for each value pick(8) can return.
    const std::u16string alphabet = u"ab \t;\u554A{}";
    // Seven pastes, one for each value of pick(7), mixing CRLF, lone CR and LF, tabs and trailing
    // breaks.
    const std::u16string pastes[] = {u"x",     u"p\r\nq",  u"1\n2\n3",        u"\r\n",
                                     u"end\r", u"\t\tz\n", u"\u554A\r\n\r\nw"};
    // Fixed seeds make every run repeat the same edits, and a failure names its seed.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        // Gives 0 to n-1 from the generator by modulo.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        EditorFixture f({u"\t\tfirst line", u"", u"second;comment", u"\tthird", u"last"});
        const Lines start = f.Lines();
        // Between 10 and 69 edits per seed.
        const int steps = 10 + pick(60);
        for (int step = 0; step < steps; ++step) {
            // Somewhere in the document.
            int line = pick(f.document.Size());
            int length = static_cast<int>(f.document[line].size());
            // The column goes up to the line length inclusive, so the caret can also sit at the
            // end of the line.
            f.Caret(line, pick(length + 1));
            // Nine outcomes: typing and the Shift selection each take two of them, and 8 falls to
            // the select-all branch.
            switch (pick(9)) {
                case 0:
                case 1:
                    f.editor.TypeCharacter(alphabet[static_cast<std::size_t>(pick(8))]);
                    break;
                case 2:
                    f.editor.KeyDown(EditorKey::Enter);
                    break;
                case 3:
                    f.editor.KeyDown(EditorKey::Delete);
                    break;
                case 4:
                    f.editor.KeyDown(EditorKey::Backspace);
                    break;
                case 5:
                    f.view.Clipboard = pastes[pick(7)];
                    // Shift with Insert, with the clipboard set just before, so what is pasted
                    // comes from the pastes table.
                    f.editor.KeyDown(EditorKey::Insert, {true, false, false});
                    break;
                case 6:
                case 7: {
                    // A selection made with Shift and movement keys, then removed or
                    // typed over.
                    const EditorKey moves[] = {EditorKey::Left, EditorKey::Right, EditorKey::Up,
                                               EditorKey::Down, EditorKey::Home,  EditorKey::End};
                    int count = 1 + pick(4);
                    for (int i = 0; i < count; ++i) {
                        f.editor.KeyDown(moves[pick(6)], {true, false, false});
                    }
                    if (pick(2) == 0) {
                        f.editor.KeyDown(EditorKey::Delete);
                    } else {
                        f.editor.TypeCharacter(u'S');
                    }
                    break;
                }
                default:
                    f.editor.SelectAll();
                    // The whole document is deleted only one time in three. Otherwise the
                    // selection is just dropped, with no edit for undo to revert.
                    if (pick(3) == 0) f.editor.DeleteSelection();
                    f.editor.SelectionActive = false;
                    break;
            }
            ASSERT_GE(f.document.Size(), 1);
            // After every edit the document keeps at least one line and the scroll bar still
            // matches it.
            ASSERT_EQ(f.editor.VerticalBar.Maximum, f.document.Size()) << seed;
        }
        while (f.editor.History.CanUndo()) f.editor.Undo();
        EXPECT_EQ(f.Lines(), start) << "seed " << seed;
        EXPECT_EQ(f.editor.History.Position(), 0u);
        EXPECT_GE(f.editor.CaretLine, 0);
        EXPECT_LT(f.editor.CaretLine, f.document.Size());
    }
}

}  // namespace

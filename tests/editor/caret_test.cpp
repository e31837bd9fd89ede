// Caret placement, scrolling, keyboard navigation, keyboard selection and the key step.
#include <gtest/gtest.h>

#include "editor/fake_view.h"

namespace {

using qel::EditorKey;
using qel::KeyModifiers;
using qel::ScrollRequest;
using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

// The three flags are, in order, shift, control and alt, as the alt test's {false, false, true}
// also shows.
constexpr KeyModifiers kShift{true, false, false};
constexpr KeyModifiers kCtrl{false, true, false};

// Builds count copies of one line, for documents taller than the 20-row page that the scrolling
// tests rely on.
Lines ManyLines(int count, std::u16string_view text = u"line") {
    return Lines(static_cast<std::size_t>(count), std::u16string(text));
}

TEST(EditorCaret, CaretFromColumnMeasuresTheTextBeforeTheCaret) {
    // a, 啊 (double width), tab to the next 4-character stop, b
    EditorFixture f({u"a\u554A\tb"});
    // A 64-pixel margin and 8 pixels per cell give these values: column 0 is at 64 and "a" ends at
    // 72. The wide character ends at 88, the tab goes from cell 3 to the stop at cell 4 (96), and
    // "b" ends at 104.
    const int expected[] = {64, 72, 88, 96, 104};
    for (int column = 0; column <= 4; ++column) {
        f.editor.CaretColumn = column;
        f.editor.CaretFromColumn();
        EXPECT_EQ(f.editor.CaretPixelX, expected[column]) << column;
        EXPECT_EQ(f.view.CaretX, expected[column]);
        EXPECT_EQ(f.view.CaretY, 0);
        EXPECT_TRUE(f.view.CaretVisible);
    }
}

TEST(EditorCaret, CaretFromPixelChoosesTheNearestColumnTiesToTheLater) {
    EditorFixture f({u"abc\u554Ad", u"x"});
    struct Case {
        int pixelX, line, column;
    };
    // Boundaries: 64 72 80 88 104 112.
    const Case cases[] = {{0, 0, 0},   {67, 0, 0},  {68, 0, 1},  {69, 0, 1}, {95, 0, 3},
                          {96, 0, 4},  {97, 0, 4},  {500, 0, 5}, {64, 0, 0}, {88, 0, 3},
                          {100, 1, 1}, {67, -3, 0}, {70, 9, 1}};
    // 68 is halfway between 64 and 72, so the tie goes to column 1, and 96 is halfway between 88
    // and 104, so it goes to column 4. An x past the end gives the line's length, and lines -3 and
    // 9 are clamped to 0 and 1.
    for (const auto& c : cases) {
        f.editor.CaretLine = c.line;
        f.editor.CaretPixelX = c.pixelX;
        f.editor.CaretFromPixel();
        EXPECT_EQ(f.editor.CaretColumn, c.column) << c.pixelX;
        EXPECT_EQ(f.editor.CaretPixelX, c.pixelX) << "the wanted x is kept";
        EXPECT_GE(f.editor.CaretLine, 0);
        EXPECT_LE(f.editor.CaretLine, 1);
    }
}

TEST(EditorCaret, VerticalMovesKeepTheWantedXThroughShortLines) {
    EditorFixture f({u"0123456789abcdef", u"", u"ab", u"0123456789abcdef"});
    f.Caret(0, 10);
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.CaretColumn, 2);
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.CaretLine, 3);
    EXPECT_EQ(f.editor.CaretColumn, 10);
    f.editor.KeyDown(EditorKey::Up);
    f.editor.KeyDown(EditorKey::Up);
    f.editor.KeyDown(EditorKey::Up);
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 10);
    // The view gets one 1-based line number per move: down through 2, 3, 4, then up through 3, 2,
    // 1.
    EXPECT_EQ(f.view.LineNumbers, (std::vector<std::int32_t>{2, 3, 4, 3, 2, 1}));
    // A horizontal move resets the wanted x.
    f.editor.KeyDown(EditorKey::Left);
    f.editor.KeyDown(EditorKey::Down);
    f.editor.KeyDown(EditorKey::Down);
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.CaretColumn, 9);
}

TEST(EditorCaret, MovesAtTheDocumentEndsChangeNothing) {
    EditorFixture f({u"ab", u"cd"});
    f.Caret(0, 0);
    // Forget clears the view's counters, so zero placements shows that the moves below did not
    // place the caret again at the first or last position.
    f.view.Forget();
    f.editor.LineUp();
    f.editor.CharLeft();
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    EXPECT_EQ(f.view.CaretPlacements, 0);
    f.Caret(1, 2);
    f.view.Forget();
    f.editor.LineDown();
    f.editor.CharRight();
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 2);
    EXPECT_EQ(f.view.CaretPlacements, 0);
}

TEST(EditorCaret, LeftAndRightWrapAcrossLines) {
    EditorFixture f({u"ab", u"\u554Ac"});
    f.Caret(1, 0);
    // CharLeft at column 0 goes to the end of the line above, and CharRight at a line's end goes
    // to column 0 of the next line.
    f.editor.CharLeft();
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 2);
    f.editor.CharRight();
    EXPECT_EQ(f.editor.CaretLine, 1);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    f.editor.CharRight();  // one step over the double-width character
    EXPECT_EQ(f.editor.CaretColumn, 1);
    EXPECT_EQ(f.editor.CaretPixelX, 64 + 16);
}

TEST(EditorCaret, HomeTogglesBetweenTheFirstNonBlankAndColumnZero) {
    struct Case {
        std::u16string line;
        int from;
        std::vector<int> visits;
    };
    // Home goes to the first character that is neither a blank nor a tab, or to column 0 if the
    // caret is already there. On a line of only blanks and tabs that position is the line's
    // length, so " \t " from column 3 goes to 0 first.
    const Case cases[] = {
        {u"\t\tabcdef", 5, {2, 0, 2, 0}},
        {u"\t\tabcdef", 2, {0, 2}},
        {u"", 0, {0, 0}},
        {u"  \tx", 4, {3, 0, 3}},  // blanks and tabs alike
        {u"    abc", 1, {4, 0}},
        {u"\t\t", 1, {2, 0}},  // a line of tabs only: its whole length
        {u" \t ", 3, {0, 3}},
    };
    for (const auto& c : cases) {
        EditorFixture f({c.line});
        f.Caret(0, c.from);
        for (int expected : c.visits) {
            f.editor.KeyDown(EditorKey::Home);
            EXPECT_EQ(f.editor.CaretColumn, expected);
        }
    }
}

TEST(EditorCaret, EndAndControlHomeEnd) {
    EditorFixture f(ManyLines(100, u"abc"));
    f.document.EditLine(99) = u"last one";
    // End on "abc" gives column 3, and control-End goes to the end of the last line, column 8 of
    // "last one".
    f.editor.KeyDown(EditorKey::End);
    EXPECT_EQ(f.editor.CaretColumn, 3);
    f.editor.KeyDown(EditorKey::End, kCtrl);
    EXPECT_EQ(f.editor.CaretLine, 99);
    EXPECT_EQ(f.editor.CaretColumn, 8);
    // The bar is at its bottom: the last line is the next-to-last visible row.
    EXPECT_EQ(f.editor.TopLine, 100 - 20 + 1);
    EXPECT_EQ(f.editor.CaretWindowY, 18 * 16);
    f.editor.KeyDown(EditorKey::Home, kCtrl);
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    EXPECT_EQ(f.editor.TopLine, 0);
}

TEST(EditorCaret, PageDownAndPageUp) {
    EditorFixture f(ManyLines(50, u"0123456789"));
    f.Caret(3, 6);
    // Page down moves both the top and the caret by 20 lines: the top goes to 20, the caret to 23,
    // and the column is kept.
    f.editor.KeyDown(EditorKey::PageDown);
    EXPECT_EQ(f.editor.TopLine, 20);
    EXPECT_EQ(f.editor.CaretLine, 23);
    EXPECT_EQ(f.editor.CaretColumn, 6);
    f.editor.KeyDown(EditorKey::PageDown);
    EXPECT_EQ(f.editor.TopLine, 31);  // clamped: 50 - 20 + 1
    // The top stops at 31, but the caret still moves a full 20 lines, from 23 to 43.
    EXPECT_EQ(f.editor.CaretLine, 43);
    // The last page is visible: caret to column 0 of the last line.
    f.editor.KeyDown(EditorKey::PageDown);
    EXPECT_EQ(f.editor.CaretLine, 49);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    f.editor.KeyDown(EditorKey::PageUp);
    // Page up from top 31 gives top 11 and caret 49 - 20 = 29. The next one clamps the top to 0
    // and moves the caret to 9.
    EXPECT_EQ(f.editor.TopLine, 11);
    EXPECT_EQ(f.editor.CaretLine, 29);
    f.editor.KeyDown(EditorKey::PageUp);
    EXPECT_EQ(f.editor.TopLine, 0);
    EXPECT_EQ(f.editor.CaretLine, 9);
    f.Caret(9, 5);
    f.editor.KeyDown(EditorKey::PageUp);  // at the top: document start
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 0);
}

TEST(EditorCaret, LineDownScrollsBeforeTheLastVisibleRow) {
    EditorFixture f(ManyLines(40));
    f.Caret(17, 0);
    f.view.Forget();
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.CaretLine, 18);
    EXPECT_EQ(f.editor.TopLine, 0);
    f.editor.KeyDown(EditorKey::Down);  // from row 18 = PageLines - 2: scroll one line
    EXPECT_EQ(f.editor.CaretLine, 19);
    EXPECT_EQ(f.editor.TopLine, 1);
    EXPECT_TRUE(f.view.Repainted());
    // The view scrolled under the caret, so the caret stays on row 18, 288 pixels down, and the
    // view was repainted.
    EXPECT_EQ(f.editor.CaretWindowY, 18 * 16);
}

TEST(EditorCaret, ShowCaretLineCentresAFarCaret) {
    EditorFixture f(ManyLines(300));
    f.view.FocusRequests = 0;
    f.editor.CaretLine = 100;
    f.editor.ShowCaretLine();
    // A caret line out of view is put 10 rows, half the page, below the top: 100 - 10 = 90. The
    // line is highlighted and focus is requested once.
    EXPECT_EQ(f.editor.TopLine, 90);
    EXPECT_EQ(f.editor.HighlightedLine, 100);
    EXPECT_EQ(f.view.FocusRequests, 1);
    f.editor.CaretLine = 295;
    // 295 - 10 = 285 is past the bar's limit of 300 - 20 + 1 = 281.
    f.editor.ShowCaretLine();
    EXPECT_EQ(f.editor.TopLine, 281);  // the bar's limit near the end
    f.editor.CaretLine = 290;
    f.editor.ShowCaretLine();  // visible already: no scroll
    EXPECT_EQ(f.editor.TopLine, 281);
}

TEST(EditorCaret, KeyStepMovesTheCaretLineBackground) {
    EditorFixture f({u"a", u"b", u"c"});
    f.view.Forget();
    f.editor.KeyDown(EditorKey::Down);
    EXPECT_EQ(f.editor.HighlightedLine, 1);
    EXPECT_TRUE(f.view.Repainted());
    f.view.Forget();
    f.editor.KeyDown(EditorKey::OtherKey);  // same line: nothing to repaint
    EXPECT_FALSE(f.view.Repainted());
}

TEST(EditorCaret, HorizontalScrollingFollowsTheCaretByThirdsOfAPage) {
    EditorFixture f({std::u16string(300, u'x')});
    f.Caret(0, 72);  // document x 64 + 576 = 640 = right edge: scroll
    // The view scrolls by a third of a page, 26 columns, so the caret's window x becomes 640 - 26
    // * 8 = 432.
    EXPECT_EQ(f.editor.LeftColumn, 26);
    EXPECT_EQ(f.editor.CaretWindowX, 640 - 26 * 8);
    f.view.Forget();
    // Home needs column 0, so the view scrolls back to the left edge and repaints.
    f.editor.KeyDown(EditorKey::Home);
    EXPECT_EQ(f.editor.LeftColumn, 0);
    EXPECT_TRUE(f.view.Repainted());
    EXPECT_EQ(f.editor.CaretWindowX, 64);
}

TEST(EditorCaret, CaretScrolledIntoTheMarginIsHidden) {
    EditorFixture f({std::u16string(300, u'x')});
    f.Caret(0, 3);
    // The page step is also 26 columns, which would put the caret's document x of 88 left of the
    // 64-pixel margin, so the caret is hidden instead.
    f.editor.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::PageDown);
    EXPECT_EQ(f.editor.LeftColumn, 26);
    EXPECT_FALSE(f.editor.CaretShown);
    EXPECT_FALSE(f.view.CaretVisible);
    // Placing the caret again from its column makes the view show it.
    f.editor.CaretFromColumn();
    EXPECT_TRUE(f.view.CaretVisible);
}

TEST(EditorCaret, ScrollPositionsAreClampedAsTheBarsClampThem) {
    EditorFixture f(ManyLines(30));
    // The vertical limit is 30 - 20 + 1 = 11, whatever position the thumb asks for.
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::ThumbTrack, 500);
    EXPECT_EQ(f.editor.TopLine, 11);
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::Top);
    EXPECT_EQ(f.editor.TopLine, 0);
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::LineUp);
    EXPECT_EQ(f.editor.TopLine, 0);
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::Bottom);
    EXPECT_EQ(f.editor.TopLine, 11);
    f.editor.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::ThumbTrack, 5000);
    // The horizontal limit is 1024 - 80 + 1 = 945 columns, and a negative request clamps to 0.
    EXPECT_EQ(f.editor.LeftColumn, 1024 - 80 + 1);
    f.editor.Scroll(qel::ScrollAxis::Horizontal, ScrollRequest::ThumbTrack, -4);
    EXPECT_EQ(f.editor.LeftColumn, 0);
    f.view.Forget();
    // Neither the end of a scroll nor a thumb-position request moves the top line or repaints.
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::EndScroll);
    f.editor.Scroll(qel::ScrollAxis::Vertical, ScrollRequest::ThumbPosition, 5);
    EXPECT_EQ(f.editor.TopLine, 11);
    EXPECT_FALSE(f.view.Repainted());
}

TEST(EditorCaret, ShiftRightThenLeftEmptiesTheSelection) {
    EditorFixture f(ManyLines(6, u"0123456789"));
    f.Caret(4, 2);
    // Shift-moves extend from the anchor at column 2 to column 5, which selects "234".
    for (int i = 0; i < 3; ++i) f.editor.KeyDown(EditorKey::Right, kShift);
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ(f.editor.SelectionStartLine, 4);
    EXPECT_EQ(f.editor.SelectionStartColumn, 2);
    EXPECT_EQ(f.editor.SelectionEndLine, 4);
    EXPECT_EQ(f.editor.SelectionEndColumn, 5);
    EXPECT_EQ(f.editor.SelectedText(), u"234");
    for (int i = 0; i < 3; ++i) f.editor.KeyDown(EditorKey::Left, kShift);
    // Back at the anchor the selection is inactive, though its start and end still hold the empty
    // range at column 2.
    EXPECT_EQ(f.editor.SelectionActive, false);
    EXPECT_EQ(f.editor.SelectionStartColumn, 2);
    EXPECT_EQ(f.editor.SelectionEndColumn, 2);
    f.editor.KeyDown(EditorKey::Right);
    EXPECT_EQ(f.editor.CaretColumn, 3);
    EXPECT_EQ(f.editor.SelectionStartLine, 4);  // the empty positions stay
    EXPECT_EQ(f.editor.SelectionEndColumn, 2);
}

TEST(EditorCaret, ShiftUpAndDownKeepTheAnchor) {
    EditorFixture f(ManyLines(6, u"0123456789"));
    f.Caret(1, 3);
    // The anchor stays at (1, 3). Start and end are kept in order, so once the caret moves above
    // the anchor it becomes the start.
    f.editor.KeyDown(EditorKey::Down, kShift);
    EXPECT_EQ(f.editor.SelectionStartLine, 1);
    EXPECT_EQ(f.editor.SelectionStartColumn, 3);
    EXPECT_EQ(f.editor.SelectionEndLine, 2);
    EXPECT_EQ(f.editor.SelectionEndColumn, 3);
    f.editor.KeyDown(EditorKey::Up, kShift);
    f.editor.KeyDown(EditorKey::Up, kShift);
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ(f.editor.SelectionStartLine, 0);
    EXPECT_EQ(f.editor.SelectionStartColumn, 3);
    EXPECT_EQ(f.editor.SelectionEndLine, 1);
    EXPECT_EQ(f.editor.SelectionEndColumn, 3);
    EXPECT_EQ(f.editor.AnchorLine, 1);
    EXPECT_EQ(f.editor.AnchorColumn, 3);
    f.view.Forget();
    f.editor.KeyDown(EditorKey::Left);  // a plain move clears it, repainting its rows
    EXPECT_EQ(f.editor.SelectionActive, false);
    EXPECT_EQ(f.editor.SelectionEndLine, 0);
    EXPECT_TRUE(f.view.Repainted());
}

TEST(EditorCaret, GrowingASelectionRepaints) {
    EditorFixture f({u"0123456789"});
    f.Caret(0, 2);
    f.view.Forget();
    // Growing a selection by a single character already repaints.
    f.editor.KeyDown(EditorKey::Right, kShift);
    EXPECT_TRUE(f.view.Repainted());
}

TEST(EditorCaret, InsertKeyCopiesAndPastes) {
    EditorFixture f({u"abc"});
    f.view.Clipboard = u"keep";
    f.editor.KeyDown(EditorKey::Insert, kCtrl);  // no selection: nothing
    EXPECT_EQ(f.view.Clipboard, u"keep");
    f.Select(0, 1, 0, 3);
    f.editor.KeyDown(EditorKey::Insert, kCtrl);
    // Control-Insert copies the selected "bc" and leaves the selection active.
    EXPECT_EQ(f.view.Clipboard, u"bc");
    EXPECT_EQ(f.editor.SelectionActive, true);
    f.editor.SelectionActive = false;
    f.Caret(0, 0);
    // Shift-Insert pastes the clipboard at column 0, in front of "abc".
    f.editor.KeyDown(EditorKey::Insert, kShift);
    EXPECT_EQ(f.document[0], u"bcabc");
}

TEST(EditorCaret, ShiftDeleteCutsASelectionOrDeletesOneCharacter) {
    EditorFixture f({u"abcdef"});
    f.Select(0, 1, 0, 3);
    // With a selection, shift-Delete cuts it to the clipboard.
    f.editor.KeyDown(EditorKey::Delete, kShift);
    EXPECT_EQ(f.view.Clipboard, u"bc");
    EXPECT_EQ(f.document[0], u"adef");
    // Without a selection it deletes the character after the caret, "d", and leaves the clipboard
    // unchanged.
    f.editor.KeyDown(EditorKey::Delete, kShift);
    EXPECT_EQ(f.document[0], u"aef");
    EXPECT_EQ(f.view.Clipboard, u"bc");
}

TEST(EditorCaret, BackspaceAtDocumentStartDeletesABackwardSelection) {
    EditorFixture f({u"abc", u"def"});
    f.Caret(1, 1);
    // Shift-Up then shift-Home select backward from (1, 1) to the document start, where a plain
    // backspace would have nothing to delete.
    f.editor.KeyDown(EditorKey::Up, kShift);
    f.editor.KeyDown(EditorKey::Home, kShift);
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretColumn, 0);
    // Backspace deletes the whole selection, leaving only "ef" from the second line.
    f.editor.KeyDown(EditorKey::Backspace);
    EXPECT_EQ(f.document.Size(), 1);
    EXPECT_EQ(f.document[0], u"ef");
}

TEST(EditorCaret, AltBackspaceUndoesAndOtherAltKeysDoNothing) {
    EditorFixture f({u"ab"});
    f.Caret(0, 2);
    f.editor.TypeCharacter(u'c');
    // Alt with an arrow does nothing, so the caret stays after the typed "c".
    f.editor.KeyDown(EditorKey::Left, {false, false, true});
    EXPECT_EQ(f.editor.CaretColumn, 3);
    // Alt-Backspace undoes the typing, taking the history back to position 0.
    f.editor.KeyDown(EditorKey::Backspace, {false, false, true});
    EXPECT_EQ(f.document[0], u"ab");
    EXPECT_EQ(f.editor.History.Position(), 0u);
}

TEST(EditorCaret, TypedCharacterFilter) {
    EditorFixture f({u""});
    // The tab, the space and the wide character are kept, while the control characters, carriage
    // return and line feed included, are dropped.
    const std::u16string typed = u"a\t\x01\r\n\x7F\x85 \u554A~";
    for (char16_t c : typed) f.editor.TypeCharacter(c);
    EXPECT_EQ(f.document[0], u"a\t \u554A~");
}

}  // namespace

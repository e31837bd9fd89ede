// Mouse input: click, drag selection with edge scrolling, release, wheel; and measuring.
#include <gtest/gtest.h>

#include <array>

#include "editor/fake_view.h"

namespace {

using qeltest::EditorFixture;
using Lines = std::vector<std::u16string>;

Lines Numbered(int count) {
    Lines lines;
    for (int i = 0; i < count; ++i) lines.push_back(u"0123456789 line");
    return lines;
}

TEST(EditorMouse, ClickPlacesTheCaretAtTheNearestColumn) {
    EditorFixture f(Numbered(5));
    struct Case {
        int x, y, line, column, shownNumber;
    };
    const Case cases[] = {
        {64 + 3, 16 * 2 + 5, 2, 0, 3},  // nearer to column 0
        {64 + 4, 16 * 2, 2, 1, 3},      // exactly halfway: the later column
        {10, 16, 1, 0, 2},              // in the margin: column 0
        {64 + 800, 0, 0, 15, 1},        // beyond the line end
        {64 + 16, 16 * 12, 4, 2, 5},    // below the last line: last line, LineCount shown
    };
    for (const auto& c : cases) {
        f.view.Forget();
        f.editor.MouseDown(c.x, c.y);
        EXPECT_EQ(f.editor.CaretLine, c.line) << c.x << "," << c.y;
        EXPECT_EQ(f.editor.CaretColumn, c.column) << c.x << "," << c.y;
        EXPECT_EQ(f.editor.HighlightedLine, c.line);
        ASSERT_FALSE(f.view.LineNumbers.empty());
        EXPECT_EQ(f.view.LineNumbers.front(), c.shownNumber);
    }
}

TEST(EditorMouse, ClickClearsASelectionAndPressMoveReleaseLeavesNone) {
    EditorFixture f(Numbered(5));
    f.Select(0, 1, 2, 2);
    f.editor.MouseDown(64 + 8, 16);
    EXPECT_EQ(f.editor.SelectionActive, false);
    EXPECT_EQ(f.editor.SelectionEndLine, 0);
    f.editor.MouseDrag(64 + 8, 16);  // fixes the anchor only
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ(f.editor.AnchorLine, 1);
    EXPECT_EQ(f.editor.AnchorColumn, 1);
    f.editor.MouseUp();
    EXPECT_EQ(f.editor.SelectionActive, false);
}

TEST(EditorMouse, DragSelectsBetweenAnchorAndPointer) {
    EditorFixture f(Numbered(5));
    f.editor.MouseDown(64 + 16, 16);
    f.editor.MouseDrag(64 + 16, 16);
    f.editor.MouseDrag(64 + 40, 16 * 3);
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ(f.editor.SelectionStartLine, 1);
    EXPECT_EQ(f.editor.SelectionStartColumn, 2);
    EXPECT_EQ(f.editor.SelectionEndLine, 3);
    EXPECT_EQ(f.editor.SelectionEndColumn, 5);
    f.editor.MouseUp();
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ(f.editor.SelectedText(), u"23456789 line\r\n0123456789 line\r\n01234");
}

TEST(EditorMouse, DraggingAboveTheWindowScrollsUpAndLeft) {
    EditorFixture f(Numbered(60));
    f.editor.Scroll(qel::ScrollAxis::Vertical, qel::ScrollRequest::ThumbTrack, 30);
    f.editor.Scroll(qel::ScrollAxis::Horizontal, qel::ScrollRequest::ThumbTrack, 5);
    f.editor.MouseDown(64 + 80, 16 * 5);
    f.editor.MouseDrag(64 + 80, 16 * 5);
    f.editor.MouseDrag(300, -4);
    EXPECT_EQ(f.editor.TopLine, 29);
    EXPECT_EQ(f.editor.LeftColumn, 4);
    EXPECT_EQ(f.editor.CaretLine, 29);
    EXPECT_EQ(f.editor.CaretColumn, 4);  // the first visible text column
    EXPECT_EQ(f.editor.SelectionStartLine, 29);
    EXPECT_EQ(f.editor.SelectionEndLine, 35);
}

TEST(EditorMouse, DraggingBelowTheWindowScrollsDown) {
    EditorFixture f(Numbered(60));
    f.editor.MouseDown(64, 16 * 10);
    f.editor.MouseDrag(64, 16 * 10);
    f.editor.MouseDrag(64 + 8, 16 * 25);
    EXPECT_EQ(f.editor.TopLine, 1);
    EXPECT_EQ(f.editor.CaretLine, 19);
    EXPECT_EQ(f.editor.SelectionEndLine, 19);
}

TEST(EditorMouse, WheelScrollsFourLinesWithoutMovingTheCaret) {
    EditorFixture f(Numbered(60));
    f.editor.MouseWheel(-120);
    EXPECT_EQ(f.editor.TopLine, 4);
    f.editor.MouseWheel(-1);
    EXPECT_EQ(f.editor.TopLine, 8);
    f.editor.MouseWheel(120);
    EXPECT_EQ(f.editor.TopLine, 4);
    EXPECT_EQ(f.editor.CaretLine, 0);
    EXPECT_EQ(f.editor.CaretWindowY, -4 * 16);  // the caret moved with the picture
}

TEST(EditorMeasure, TextWidthIsCellsTimesCharWidthLimitedAndNeverWraps) {
    EditorFixture f({std::u16string(5000, u'x')});
    EXPECT_EQ(f.editor.MeasureText(u"ab\tc"), 40);          // the tab stop at 4 cells
    EXPECT_EQ(f.editor.MeasureText(u"\u554A\u554Ax"), 40);  // two cells per ideograph
    EXPECT_EQ(f.editor.MeasureText(u"\u00E9\u00E9"), 16);   // Latin letters take one
    EXPECT_EQ(f.editor.MeasureText(f.document[0]), 32767);
    EXPECT_EQ(f.editor.PrefixWidth(0, 4000), 32000);
    f.editor.CaretPixelX = 64 + 4000 * 8 + 3;
    f.editor.CaretFromPixel();
    EXPECT_EQ(f.editor.CaretColumn, 4000);
    f.editor.TabWidth = 0;
    EXPECT_EQ(f.editor.MeasureText(u"a\tb"), 16);  // no tab stops: a tab takes no cell
}

TEST(EditorMeasure, PlacementOnALongChineseLineFindsTheNearestColumn) {
    // Every character of the line is two cells wide: a click in the left half of one
    // lands before it, in the right half after it.
    EditorFixture f({std::u16string(3000, u'\u4E2D')});
    f.editor.CaretPixelX = 64 + 2000 * 16 + 7;
    f.editor.CaretFromPixel();
    EXPECT_EQ(f.editor.CaretColumn, 2000);
    f.editor.CaretPixelX = 64 + 2000 * 16 + 8;
    f.editor.CaretFromPixel();
    EXPECT_EQ(f.editor.CaretColumn, 2001);
}

TEST(EditorMouse, DoubleClickSelectsTheWordUnderThePointer) {
    // Fixed widths: 8 pixels a character, 16 above U+007F; the text starts at x = 64.
    struct Case {
        const char* name;
        std::u16string line;
        int x;
        int start, end;  // start == end: nothing selected
    };
    const Case cases[] = {
        {"letters and digits", u"mov a_1b2,#3", 64 + 8 * 5, 4, 9},
        {"left of the caret at the end", u"abc def", 64 + 8 * 7, 4, 7},
        {"Chinese run", u"x=\u4E2D\u6587\u5B57;y", 64 + 16 + 16 + 4, 2, 5},
        {"Chinese stops at ASCII", u"\u4E2D\u6587abc", 64 + 2, 0, 2},
        {"between blanks", u"a   b", 64 + 8 * 2, 2, 2},
        {"punctuation", u"a,,b", 64 + 8 * 2 + 2, 2, 2},
    };
    for (const Case& c : cases) {
        EditorFixture f({c.line, u"other"});
        f.editor.SelectWordAt(c.x, 2);
        EXPECT_EQ(f.editor.CaretLine, 0) << c.name;
        if (c.start == c.end) {
            EXPECT_EQ(f.editor.SelectionActive, false) << c.name;
            continue;
        }
        EXPECT_EQ(f.editor.SelectionActive, true) << c.name;
        EXPECT_EQ(f.editor.SelectionStartColumn, c.start) << c.name;
        EXPECT_EQ(f.editor.SelectionEndColumn, c.end) << c.name;
        EXPECT_EQ(f.editor.CaretColumn, c.end) << c.name;
    }
}

TEST(EditorMouse, ShiftClickExtendsFromTheCaretOrTheSelectionsFarEnd) {
    EditorFixture f(Numbered(5));
    f.Caret(1, 2);
    f.editor.MouseDown(64 + 8 * 5, 16 * 3, true);
    EXPECT_EQ(f.editor.SelectionActive, true);
    EXPECT_EQ((std::array{f.editor.SelectionStartLine, f.editor.SelectionStartColumn,
                          f.editor.SelectionEndLine, f.editor.SelectionEndColumn}),
              (std::array{1, 2, 3, 5}));
    // A second Shift+click above the anchor turns the selection round it.
    f.editor.MouseDown(64 + 8 * 1, 0, true);
    EXPECT_EQ((std::array{f.editor.SelectionStartLine, f.editor.SelectionStartColumn,
                          f.editor.SelectionEndLine, f.editor.SelectionEndColumn}),
              (std::array{0, 1, 1, 2}));
    EXPECT_EQ((std::array{f.editor.CaretLine, f.editor.CaretColumn}), (std::array{0, 1}));
    // After select-all the caret's side decides: the far end is kept.
    f.editor.SelectAll();
    f.Caret(4, 15);
    f.editor.MouseDown(64 + 8 * 3, 16 * 2, true);
    EXPECT_EQ((std::array{f.editor.SelectionStartLine, f.editor.SelectionStartColumn,
                          f.editor.SelectionEndLine, f.editor.SelectionEndColumn}),
              (std::array{0, 0, 2, 3}));
    // A plain click clears it.
    f.editor.MouseDown(64, 0);
    EXPECT_EQ(f.editor.SelectionActive, false);
}

}  // namespace

// The editor window lays text on a grid of character cells, whatever the font: a Chinese
// character takes two cells, and every x the window uses (glyphs, caret, selection, mouse,
// horizontal scrolling, the input method) comes from the cells.
#include <QInputMethodEvent>
#include <QStyleHints>
#include <QtTest>

#include "widget_fixture.h"

using qeltest::Rgb;
using qeltest::TestColours;
using qeltest::WidgetFixture;

namespace {

// The x of the first pixel in the row band that leans to the comment colour (blue), or
// -1 when there is none.
int FirstCommentInk(const QImage& image, int top, int height) {
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < top + height; ++y) {
            const QRgb p = image.pixel(x, y);
            if (p != Rgb(TestColours::Back) && qBlue(p) > qRed(p)) return x;
        }
    }
    return -1;
}

QImage RowFrom(const QImage& image, int x, int top, int height) {
    return image.copy(x, top, image.width() - x, height);
}

}  // namespace

class EditorWidgetCellsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    // A comment after four Chinese characters starts where one after eight ASCII
    // characters does, and looks the same there; also scrolled sideways.
    void commentAfterFourChineseAlignsWithEightAscii() {
        WidgetFixture f;
        f.OpenUnfocused({u"中文注释;注释 c", u"abcdefgh;注释 c", u""}, 2);
        auto& e = f.Model();
        QCOMPARE(f.ColumnX(0, 4), f.ColumnX(1, 8));
        QCOMPARE(f.ColumnX(0, 4), e.MarginWidth() + 8 * e.CharWidth);
        for (const int leftColumn : {0, 3}) {
            e.Scroll(qel::ScrollAxis::Horizontal, qel::ScrollRequest::ThumbTrack, leftColumn);
            QCOMPARE(e.LeftColumn, leftColumn);
            const QImage image = f.Picture();
            const int x = f.ColumnX(1, 8);
            const int first = FirstCommentInk(image, f.RowTop(0), e.LineHeight);
            QVERIFY(first >= x);
            QCOMPARE(FirstCommentInk(image, f.RowTop(1), e.LineHeight), first);
            QCOMPARE(RowFrom(image, x, f.RowTop(0), e.LineHeight),
                     RowFrom(image, x, f.RowTop(1), e.LineHeight));
        }
    }

    // The caret, the input method's rectangle, the mouse and the selection use the same
    // cells as the glyphs.
    void caretMouseAndSelectionFollowTheCells() {
        WidgetFixture f;
        f.UseTestColours();
        auto& w = f.Open({u"中文注释;x", u"abcdefgh;x", u""});
        auto& e = f.Model();
        const int x = e.MarginWidth() + 8 * e.CharWidth;
        f.Caret(0, 4);
        QCOMPARE(w.CaretRect().left(), x);
        const QRect imeRect = w.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(imeRect.left(), w.viewport()->x() + x);
        f.Caret(1, 8);
        QCOMPARE(w.CaretRect().left(), x);

        struct Click {
            int line, dx, column;
        };
        // Within a character the nearer boundary wins; a tie goes to the later one. Left of
        // x lies the two-cell "释", right of it the one-cell ";".
        const Click clicks[] = {
            {0, 0, 4},
            {0, e.CharWidth / 2 - 1, 4},
            {0, e.CharWidth - 1, 5},
            {0, -e.CharWidth, 4},
            {0, -e.CharWidth - 1, 3},
            {0, -2 * e.CharWidth, 3},
            {1, 0, 8},
            {1, -e.CharWidth / 2 - 1, 7},
        };
        for (const Click& c : clicks) {
            QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier,
                              QPoint(x + c.dx, f.RowTop(c.line) + 2));
            QCOMPARE(e.CaretLine, c.line);
            QVERIFY2(e.CaretColumn == c.column, qPrintable(QStringLiteral("dx %1").arg(c.dx)));
        }

        f.Caret(2, 0);
        w.clearFocus();
        f.Select(0, 1, 1, 2);
        const QImage image = f.Picture();
        // Line 0 is selected from after "中" (two cells) to its end, line 1 over "ab".
        for (int px = e.MarginWidth(); px < image.width(); ++px) {
            const bool onFirst = px >= f.ColumnX(0, 1) && px < f.ColumnX(0, 6);
            const bool onSecond = px >= f.ColumnX(1, 0) && px < f.ColumnX(1, 2);
            QCOMPARE(
                image.pixel(px, f.RowTop(0) + e.LineHeight - 1) == Rgb(TestColours::SelectedBack),
                onFirst);
            QCOMPARE(
                image.pixel(px, f.RowTop(1) + e.LineHeight - 1) == Rgb(TestColours::SelectedBack),
                onSecond);
        }
        QCOMPARE(f.ColumnX(0, 1), e.MarginWidth() + 2 * e.CharWidth);
    }

    // Text being composed is shown at the caret on the same cells: "中文" in a box of four
    // cells (and a pixel either side), over whatever was there.
    void compositionSitsOnTheCells() {
        WidgetFixture f;
        f.UseTestColours();
        auto& w = f.Open({u"ab;cdefghijkl", u""});
        f.Caret(0, 2);
        QInputMethodEvent preedit(QStringLiteral("中文"), {});
        QApplication::sendEvent(&w, &preedit);
        QTest::qWait(0);  // the composition shows while the editor has the focus
        const auto& e = f.Model();
        const QImage image = f.Picture();
        const int x = f.ColumnX(0, 2);
        const int boxRight = x + 4 * e.CharWidth + 2;
        // The comment that the box covers is hidden; past the box it shows again.
        int commentInBox = 0;
        int commentAfter = 0;
        int textInBox = 0;
        for (int px = x; px < image.width(); ++px) {
            for (int y = f.RowTop(0); y < f.RowTop(0) + e.LineHeight - 1; ++y) {
                const QRgb p = image.pixel(px, y);
                if (p == Rgb(TestColours::Back) || p == Rgb(TestColours::CaretLine)) continue;
                const bool comment = qBlue(p) > qRed(p);
                if (px < boxRight) {
                    commentInBox += comment;
                    textInBox += !comment;
                } else {
                    commentAfter += comment;
                }
            }
        }
        QCOMPARE(commentInBox, 0);
        QVERIFY(textInBox > 10);
        QVERIFY(commentAfter > 10);
    }

    // Each glyph is drawn inside its own cells: narrower ones centred, wider ones (the
    // arrow and the symbol take one cell but are drawn wide by most fonts) narrowed.
    void glyphsStayInsideTheirCells() {
        WidgetFixture f;
        f.UseTestColours();
        const std::u16string text = u"W 中 → m ∀ ！ @ 注 ─ █";
        auto& w = f.Open({text, u""});
        w.SetLiveChecks(false);  // no problem underline: only the glyphs are on the row
        f.Caret(1, 0);
        w.clearFocus();
        const auto& e = f.Model();
        const QImage image = f.Picture();
        const int top = f.RowTop(0);
        std::vector<bool> inCell(static_cast<std::size_t>(image.width()), false);
        for (int column = 0; column < static_cast<int>(text.size()); column += 2) {
            const int x1 = f.ColumnX(0, column);
            const int x2 = f.ColumnX(0, column + 1);
            int ink = 0;
            for (int x = x1; x < x2; ++x) {
                inCell[static_cast<std::size_t>(x)] = true;
                for (int y = top; y < top + e.LineHeight; ++y) {
                    ink += image.pixel(x, y) != Rgb(TestColours::Back);
                }
            }
            QVERIFY2(ink > 0, qPrintable(QStringLiteral("column %1").arg(column)));
        }
        // Smoothing may reach one pixel beyond a cell; nothing reaches further.
        for (int x = e.MarginWidth() + 1; x + 1 < image.width(); ++x) {
            const std::size_t at = static_cast<std::size_t>(x);
            if (inCell[at - 1] || inCell[at] || inCell[at + 1]) continue;
            for (int y = top; y < top + e.LineHeight; ++y) {
                QVERIFY2(image.pixel(x, y) == Rgb(TestColours::Back),
                         qPrintable(QStringLiteral("x %1").arg(x)));
            }
        }
    }
};

QTEST_MAIN(EditorWidgetCellsTest)
#include "editor_widget_cells_test.moc"

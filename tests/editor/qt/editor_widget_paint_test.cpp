// What the editor widget paints: comment colouring, caret-line background, selection spans
// on the tab grid, the line-number margin, and that the pictures built up by partial
// repaints after each change and scrolling equal a fresh full paint.
#include <QClipboard>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

#include "widget_fixture.h"

using qeltest::Rgb;
using qeltest::TestColours;
using qeltest::WidgetFixture;
using Lines = std::vector<std::u16string>;

namespace {

// Checks what the editor widget paints by taking pictures through the widget fixture and sampling
// pixels against the fixed test colours. A pixel counts as ink whenever it differs from the
// background it was painted on, so smoothed glyph edges count as ink too. CountInk sorts that ink
// by whether red or blue dominates, which is how the tests tell code text from comment text.
// ColumnHas finds background colour column by column, and OnScreen grabs what partial repaints
// left on screen so the last test can compare it with a fresh full paint.
bool IsInk(QRgb pixel, QRgb background) {
    return pixel != background;
}

// Whether some pixel of the column x within the row band [top, top + height) has the
// colour. Glyphs of any font leave part of every column of their row uncovered, so a
// background colour shows in each column it was painted on.
bool ColumnHas(const QImage& image, int x, int top, int height, QRgb colour) {
    // The band is half-open, so a band of LineHeight rows never samples the row of the next line.
    for (int y = top; y < top + height; ++y) {
        if (image.pixel(x, y) == colour) return true;
    }
    return false;
}

// Pixels of one row band [x1, x2) x [y1, y2) sorted by which colour they lean to.
struct InkCount {
    int reddish = 0;
    int bluish = 0;
};
// Ink with equal red and blue, such as a grey smoothing pixel, lands in neither count; the tests
// check only that one side is clearly nonzero and the other is zero.
InkCount CountInk(const QImage& image, int x1, int x2, int y1, int y2, QRgb background) {
    InkCount count;
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) {
            const QRgb p = image.pixel(x, y);
            if (!IsInk(p, background)) continue;
            if (qRed(p) > qBlue(p)) ++count.reddish;
            if (qBlue(p) > qRed(p)) ++count.bluish;
        }
    }
    return count;
}

// The window as it is on the (offscreen) screen: whatever the partial repaints and the
// scrolled pictures left there.
QImage OnScreen(QWidget* viewport) {
    QWidget* window = viewport->window();
    // Converted to RGB32 so the grab and the fixture's picture compare as plain opaque QRgb
    // values.
    const QImage whole = window->screen()
                             ->grabWindow(window->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Only the viewport's rectangle is kept, so the window frame and scroll bars stay out of the
    // comparison.
    const QPoint origin = viewport->mapTo(window, QPoint(0, 0));
    return whole.copy(QRect(origin, viewport->size()));
}

}  // namespace

class EditorWidgetPaintTest : public QObject {
    Q_OBJECT

  private slots:
    // A flash time of zero stops the caret blinking, so two pictures taken at different moments
    // agree.
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    void commentFromTheFirstSemicolon() {
        WidgetFixture f;
        f.OpenUnfocused({u"abc;def;gh", u"x"}, 1);
        const QImage image = f.Picture();
        const int top = f.RowTop(0);
        const int bottom = top + f.Model().LineHeight;
        const QRgb back = Rgb(TestColours::Back);
        // Columns 0 to 3 are "abc" and 3 to 10 run from the first ";" to the end; the second ";"
        // at column 7 starts nothing new.
        const InkCount code = CountInk(image, f.ColumnX(0, 0), f.ColumnX(0, 3), top, bottom, back);
        const InkCount comment =
            CountInk(image, f.ColumnX(0, 3), f.ColumnX(0, 10), top, bottom, back);
        QVERIFY(code.reddish > 10);
        QCOMPARE(code.bluish, 0);
        QVERIFY(comment.bluish > 10);
        QCOMPARE(comment.reddish, 0);
        // A line without ";" is all text colour.
        const InkCount plain = CountInk(image, f.ColumnX(1, 0), f.ColumnX(1, 1), f.RowTop(1),
                                        f.RowTop(1) + f.Model().LineHeight, Rgb(TestColours::Back));
        QVERIFY(plain.reddish > 0);
        QCOMPARE(plain.bluish, 0);
    }

    void caretLineBackgroundCoversTheWholeRow() {
        WidgetFixture f;
        // The text begins after a blank cell: no glyph reaches the sampled pixels.
        f.OpenUnfocused({u" a", u" b", u" c"}, 1);
        const QImage image = f.Picture();
        // Three samples per row: the first pixel after the margin, the middle and the last column.
        const int margin = f.Model().MarginWidth();
        const int right = image.width() - 1;
        for (int line = 0; line < 5; ++line) {
            const QRgb expected = Rgb(line == 1 ? TestColours::CaretLine : TestColours::Back);
            for (int x : {margin, (margin + right) / 2, right}) {
                QCOMPARE(image.pixel(x, f.RowTop(line) + 1), expected);
                QCOMPARE(image.pixel(x, f.RowTop(line) + f.Model().LineHeight - 1), expected);
            }
        }
        // The gap between the numbers and the text is in the background colour.
        QCOMPARE(image.pixel(7 * f.Model().CharWidth + 1, f.RowTop(1) + 1), Rgb(TestColours::Back));
    }

    void selectionOnTheSelectedCharactersOnly() {
        WidgetFixture f;
        // A leading tab shifts the columns, so the span 2 to 5 ("bcd") must follow the tab grid.
        f.OpenUnfocused({u"\tabcdefgh", u"z"}, 1);
        const QImage plain = f.Picture();

        auto& e = f.Model();
        f.Select(0, 2, 0, 5);
        const QImage selected = f.Picture();

        const int x1 = f.ColumnX(0, 2);
        const int x2 = f.ColumnX(0, 5);
        // Guards against columns collapsing onto one x, which would let the checks below pass on
        // an empty span.
        QVERIFY(x1 > f.ColumnX(0, 1));
        const int top = f.RowTop(0);
        for (int x = e.MarginWidth(); x < selected.width(); ++x) {
            const bool inside = x >= x1 && x < x2;
            QCOMPARE(ColumnHas(selected, x, top, e.LineHeight, Rgb(TestColours::SelectedBack)),
                     inside);
        }
        // The selected characters sit exactly where the normal drawing puts them: the same
        // pixels carry ink in both pictures.
        int inkPixels = 0;
        for (int y = top; y < top + e.LineHeight; ++y) {
            for (int x = x1; x < x2; ++x) {
                // Each picture is judged against its own background, so the glyph shapes must
                // match even though the colours differ.
                const bool before = IsInk(plain.pixel(x, y), Rgb(TestColours::Back));
                const bool after = IsInk(selected.pixel(x, y), Rgb(TestColours::SelectedBack));
                QCOMPARE(after, before);
                inkPixels += before;
            }
        }
        // Makes sure the span really held glyphs and the comparison above was not over blank
        // cells.
        QVERIFY(inkPixels > 10);
        // Outside the span nothing changed.
        for (int y = top; y < top + e.LineHeight; ++y) {
            for (int x = e.MarginWidth(); x < x1; ++x)
                QCOMPARE(selected.pixel(x, y), plain.pixel(x, y));
            for (int x = x2; x < plain.width(); ++x)
                QCOMPARE(selected.pixel(x, y), plain.pixel(x, y));
        }
    }

    void selectionOverSeveralLines() {
        WidgetFixture f;
        f.OpenUnfocused({u"first line", u"middle", u"", u"last line", u"after"}, 4);
        auto& e = f.Model();
        f.Select(0, 3, 3, 2);
        const QImage image = f.Picture();
        struct Span {
            int line, from, to;  // selected x range, empty when from == to
        };
        const Span spans[] = {
            {0, f.ColumnX(0, 3), f.ColumnX(0, 10)},
            {1, f.ColumnX(1, 0), f.ColumnX(1, 6)},
            {2, 0, 0},  // an empty line shows no selection
            {3, f.ColumnX(3, 0), f.ColumnX(3, 2)},
            {4, 0, 0},
        };
        for (const Span& s : spans) {
            for (int x = e.MarginWidth(); x < image.width(); ++x) {
                const bool inside = x >= s.from && x < s.to;
                QCOMPARE(ColumnHas(image, x, f.RowTop(s.line), e.LineHeight,
                                   Rgb(TestColours::SelectedBack)),
                         inside);
            }
        }
    }

    void marginNumbersRowsBelowTheLastLine() {
        WidgetFixture f;
        f.OpenUnfocused({u"one", u"two"}, 0);
        const QImage image = f.Picture();
        const auto& e = f.Model();
        // Every row of the page carries a number, including the rows below the two lines of text.
        for (int line = 0; line < e.PageLines(); ++line) {
            // Black numbers: pixels darker than the cell and its frame, however the font
            // smooths its strokes.
            int numberInk = 0;
            for (int y = f.RowTop(line) + 1; y < f.RowTop(line) + e.LineHeight - 1; ++y) {
                // Cells one to six character widths from the left hold the digits.
                for (int x = e.CharWidth; x < 6 * e.CharWidth; ++x) {
                    numberInk += qGray(image.pixel(x, y)) < 100;
                }
            }
            QVERIFY2(numberInk > 0, qPrintable(QStringLiteral("row %1").arg(line)));
        }
        // Rows below the last line are empty background.
        for (int x = e.MarginWidth(); x < image.width(); ++x) {
            // Rows 2 and 3 are below the text; from the margin rightward they are pure background.
            for (int y = f.RowTop(2); y < f.RowTop(4); ++y) {
                QCOMPARE(image.pixel(x, y), Rgb(TestColours::Back));
            }
        }
    }

    void longLineNumbersShowTheirLastFiveDigits() {
        // Line 123456 and line 23456 carry the same picture in the margin.
        QImage cells[2];
        // Both numbers end in the same five digits, 23456.
        const int numbers[2] = {123456, 23456};
        for (int i = 0; i < 2; ++i) {
            WidgetFixture f;
            // Ten spare empty lines follow the target, so line numbers[i] exists and the view can
            // scroll to it.
            auto& w = f.Open(Lines(static_cast<std::size_t>(numbers[i]) + 10));
            auto& e = f.Model();
            e.CaretLine = numbers[i] - 1;
            w.ShowCaretLine();
            w.clearFocus();
            // A scrolled view proves the cell is taken from a row shown after scrolling, not from
            // the top of the text.
            QVERIFY(e.TopLine > 0);
            const QImage image = f.Picture();
            // Seven character widths cover the number cells of the margin.
            cells[i] = image.copy(0, f.RowTop(numbers[i] - 1), 7 * e.CharWidth, e.LineHeight);
        }
        QCOMPARE(cells[0], cells[1]);
    }

    void paintsOnlyTheRowsOfTheUpdateRectangle() {
        WidgetFixture f;
        Lines lines;
        for (int i = 0; i < 100; ++i) lines.push_back(u"x");
        auto& w = f.Open(lines);
        auto& e = f.Model();
        e.Scroll(qel::ScrollAxis::Vertical, qel::ScrollRequest::ThumbTrack, 10);
        QCOMPARE(e.TopLine, 10);
        QTest::qWait(20);  // the scrolled picture is painted first
        w.viewport()->repaint(QRect(0, 3 * e.LineHeight, w.viewport()->width(), 3 * e.LineHeight));
        QCOMPARE(w.LastPaintedLines().First, 13);
        QCOMPARE(w.LastPaintedLines().Last, 16);
    }

    void chineseTextIsDrawnWithAFontThatHasIt() {
        WidgetFixture f;
        f.UseTestColours();
        auto& w = f.Open({u"中文;注释"});
        // The editor font must have the glyph, or the widths below would come from a fallback.
        QVERIFY(QFontMetrics(w.EditorFont()).inFont(QChar(u'中')));
        // Two Chinese characters measure as much as four narrow ones: each takes two cells of "a"
        // width.
        QCOMPARE(f.Model().PrefixWidth(0, 2), 2 * f.Model().MeasureText(u"ab"));
        f.Caret(0, 5);
        w.clearFocus();
        const QImage image = f.Picture();
        const InkCount count = CountInk(image, f.ColumnX(0, 3), f.ColumnX(0, 5), 0,
                                        f.Model().LineHeight, Rgb(TestColours::CaretLine));
        QVERIFY(count.bluish > 10);
    }

    // Every change repaints what it changed: after each step the picture on screen equals a
    // fresh paint of the whole window.
    void everyChangeLeavesThePictureRight() {
        WidgetFixture f;
        f.UseTestColours();
        Lines lines;
        for (int i = 0; i < 80; ++i) {
            // Each line has a tab and a comment, so the steps cross tab stops and comment
            // colouring.
            lines.push_back(u"\tline " + qel::Decimal(i) + u" ; comment " + qel::Decimal(i * 7));
        }
        auto& w = f.Open(lines);
        const QImage probe = OnScreen(w.viewport());
        if (probe.isNull() || probe.size() != w.viewport()->size()) {
            QSKIP("the platform cannot show the window's own pixels");
        }
        struct Step {
            const char* name;
            std::function<void()> act;
        };
        QWidget* vp = w.viewport();
        // Each step captures its key and modifiers by value; the widget is taken by reference and
        // outlives the steps.
        auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
            return [&w, k, m] { QTest::keyClick(&w, k, m); };
        };
        const std::vector<Step> steps = {
            {"type", [&] { QTest::keyClicks(&w, QStringLiteral("abc;d")); }},
            {"down", key(Qt::Key_Down)},
            {"shift right", key(Qt::Key_Right, Qt::ShiftModifier)},
            {"shift down", key(Qt::Key_Down, Qt::ShiftModifier)},
            {"shift up", key(Qt::Key_Up, Qt::ShiftModifier)},
            {"plain left", key(Qt::Key_Left)},
            {"enter", key(Qt::Key_Return)},
            {"backspace", key(Qt::Key_Backspace)},
            {"page down", key(Qt::Key_PageDown)},
            {"line down at bottom",
             [&] {
                 // After page down the caret is near the bottom, so these moves scroll the view
                 // line by line.
                 for (int i = 0; i < 3; ++i) QTest::keyClick(&w, Qt::Key_Down);
             }},
            {"end", key(Qt::Key_End)},
            {"page up", key(Qt::Key_PageUp)},
            {"wheel",
             [&] {
                 // A wheel delta of -120 is one notch downward.
                 QWheelEvent wheel(QPointF(50, 50), QPointF(vp->mapToGlobal(QPoint(50, 50))),
                                   QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
                 QApplication::sendEvent(vp, &wheel);
             }},
            {"horizontal page",
             [&] { w.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
            {"click",
             [&] {
                 QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(vp->width() / 2, 30));
             }},
            {"home", key(Qt::Key_Home)},
            {"delete", key(Qt::Key_Delete)},
            {"undo", key(Qt::Key_Backspace, Qt::AltModifier)},
            {"drag below the window",
             [&] {
                 const QPoint start(vp->width() / 3, 40);
                 const QPoint below(vp->width() / 3, vp->height() + 30);
                 // Events are built by hand so the moves carry a held left button, which makes the
                 // drag past the bottom edge select while scrolling.
                 auto send = [vp](QEvent::Type type, QPoint p, Qt::MouseButton button,
                                  Qt::MouseButtons buttons) {
                     QMouseEvent event(type, QPointF(p), QPointF(vp->mapToGlobal(p)), button,
                                       buttons, Qt::NoModifier);
                     QApplication::sendEvent(vp, &event);
                 };
                 send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
                 send(QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton);
                 for (int i = 0; i < 3; ++i) {
                     send(QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
                 }
                 send(QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);
             }},
            {"paste lines",
             [&] {
                 // Three lines, the first with a comment, so pasting adds lines and colouring at
                 // once.
                 QGuiApplication::clipboard()->setText(QStringLiteral("p1;x\np2\np3"));
                 QTest::keyClick(&w, Qt::Key_Insert, Qt::ShiftModifier);
             }},
            {"select all", [&] { f.Model().SelectAll(); }},
            {"show caret line",
             [&] {
                 f.Model().CaretLine = 60;
                 w.ShowCaretLine();
             }},
            {"ctrl end", key(Qt::Key_End, Qt::ControlModifier)},
            {"ctrl home", key(Qt::Key_Home, Qt::ControlModifier)},
        };
        for (const Step& step : steps) {
            step.act();
            // Gives queued repaints time to reach the screen before it is grabbed.
            QTest::qWait(20);
            const QImage screen = OnScreen(vp);
            const QImage fresh = f.Picture();
            // The step's name is the failure message, so a mismatch names the change that left the
            // picture wrong.
            QVERIFY2(screen == fresh, step.name);
        }
    }
};

QTEST_MAIN(EditorWidgetPaintTest)
#include "editor_widget_paint_test.moc"

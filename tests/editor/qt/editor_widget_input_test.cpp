// The editor widget driven by real key, mouse, wheel and input-method events: the model's
// state afterwards is what the user's action must have produced.
#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QWheelEvent>
#include <QtTest>

#include "widget_fixture.h"

using qeltest::WidgetFixture;
using Lines = std::vector<std::u16string>;

namespace {

// Sends a mouse event directly. It lets a move report which buttons are held and with what
// modifiers, with `button` as the button that changed and `buttons` as those down after the event.
// The drag tests depend on moves that carry Qt::LeftButton in `buttons`.
void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons,
                      modifiers);
    QApplication::sendEvent(target, &event);
}

// No modifier is held, so the widget scrolls instead of changing the font size as with Ctrl.
void SendWheel(QWidget* target, int delta) {
    const QPoint pos(100, 50);
    QWheelEvent event(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

Lines Numbered(int count) {
    Lines lines;
    for (int i = 1; i <= count; ++i) lines.push_back(u"line " + qel::Decimal(i));
    return lines;
}

}  // namespace

class EditorWidgetInputTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    void typingInsertsPrintableCharactersAndTabs() {
        WidgetFixture f;
        auto& w = f.Open({u"xy"});
        f.Caret(0, 1);
        // Each character is inserted at the caret, so "xy" becomes "xa by". Tab then inserts a
        // tab.
        QTest::keyClicks(&w, QStringLiteral("a b"));
        QTest::keyClick(&w, Qt::Key_Tab);
        // With no selection, Shift+Tab also inserts a tab. That gives two tabs before "y", with
        // the caret at 1 + 3 + 2 = 6.
        QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.Line(0), std::u16string(u"xa b\t\ty"));
        QCOMPARE(f.Model().CaretColumn, 6);
        // Five single-character steps: 'a', ' ', 'b' and the two tabs.
        QCOMPARE(f.Model().History.Position(), std::size_t{5});
        QVERIFY(w.hasFocus());  // Tab typed a tab instead of moving the focus
    }

    // Each row is a key or combination that carries no text for the editor to insert.
    void controlCombinationsTypeNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << int(Qt::ControlModifier);
        QTest::newRow("Alt+A") << int(Qt::Key_A) << int(Qt::AltModifier);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
    }
    void controlCombinationsTypeNothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WidgetFixture f;
        auto& w = f.Open({u"abc"});
        f.Caret(0, 1);
        QTest::keyClick(&w, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.Line(0), std::u16string(u"abc"));
        // The history position stays at 0, so not even an empty step was recorded.
        QCOMPARE(f.Model().History.Position(), std::size_t{0});
    }

    void enterCarriesIndentation() {
        WidgetFixture f;
        auto& w = f.Open({u"\t\tif", u"end"});
        f.Caret(0, 0);
        // End puts the caret after "if" at column 4, and Return moves the tail (empty here) to a
        // new line that carries the indent "\t\t".
        QTest::keyClick(&w, Qt::Key_End);
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClicks(&w, QStringLiteral("x"));
        QCOMPARE(f.Lines(), (Lines{u"\t\tif", u"\t\tx", u"end"}));
        QCOMPARE(f.Model().CaretLine, 1);
        // The caret sits after "\t\tx", at column 3.
        QCOMPARE(f.Model().CaretColumn, 3);
        // The vertical bar's maximum equals the new line count of three.
        QCOMPARE(f.Model().VerticalBar.Maximum, 3);
        // Keypad Enter breaks the line the same way.
        QTest::keyClick(&w, Qt::Key_Enter, Qt::KeypadModifier);
        // The caret was at the end of "\t\tx", so the new line holds only the copied indent.
        QCOMPARE(f.Lines(), (Lines{u"\t\tif", u"\t\tx", u"\t\t", u"end"}));
    }

    void backspaceAndDeleteEdit() {
        WidgetFixture f;
        auto& w = f.Open({u"ab", u"cd"});
        f.Caret(1, 0);
        QTest::keyClick(&w, Qt::Key_Backspace);
        QCOMPARE(f.Lines(), (Lines{u"abcd"}));
        QCOMPARE(f.Model().CaretColumn, 2);
        // Delete at column 2 removes 'c'.
        QTest::keyClick(&w, Qt::Key_Delete);
        QCOMPARE(f.Lines(), (Lines{u"abd"}));
    }

    void shiftArrowsSelect() {
        WidgetFixture f;
        auto& w = f.Open({u"0123456789", u"abcdefghij", u"ABCDEFGHIJ"});
        f.Caret(1, 2);
        for (int i = 0; i < 3; ++i) QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
        const auto& e = f.Model();
        QCOMPARE(e.SelectionActive, true);
        QCOMPARE((std::array{e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine,
                             e.SelectionEndColumn}),
                 (std::array{1, 2, 1, 5}));
        // Shift+Down moves the caret to (2, 5). The anchor stays at (1, 2).
        QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE((std::array{e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine,
                             e.SelectionEndColumn}),
                 (std::array{1, 2, 2, 5}));
        // After two Shift+Up presses the caret is at (0, 5), above the anchor, so start and end
        // swap: the start is the caret and the end the anchor.
        QTest::keyClick(&w, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE((std::array{e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine,
                             e.SelectionEndColumn}),
                 (std::array{0, 5, 1, 2}));
        QCOMPARE((std::array{e.AnchorLine, e.AnchorColumn}), (std::array{1, 2}));
        // A plain movement key ends the selection.
        QTest::keyClick(&w, Qt::Key_Left);
        QCOMPARE(e.SelectionActive, false);
        // The test expects the end fields to read (0, 0) once the selection is cleared.
        QCOMPARE(e.SelectionEndLine, 0);
        QCOMPARE(e.SelectionEndColumn, 0);
    }

    void typingReplacesSelection() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdef"});
        f.Caret(0, 1);
        // Two Shift+Right presses from column 1 select "bc".
        QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClicks(&w, QStringLiteral("X"));
        QCOMPARE(f.Line(0), std::u16string(u"aXdef"));
        // Replacing the selection with one letter leaves the history at position 2.
        QCOMPARE(f.Model().History.Position(), std::size_t{2});
    }

    void homeTogglesBetweenIndentAndLineStart() {
        WidgetFixture f;
        auto& w = f.Open({u"\t\tabcdef", u""});
        f.Caret(0, 5);
        // From column 5, Home goes to the indent (2), then to column 0, then back to 2.
        const int expected[] = {2, 0, 2};
        for (int column : expected) {
            QTest::keyClick(&w, Qt::Key_Home);
            QCOMPARE(f.Model().CaretColumn, column);
        }
        QTest::keyClick(&w, Qt::Key_Down);
        // On an empty line the indent and the line start coincide, so Home stays at 0.
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(f.Model().CaretColumn, 0);
        QCOMPARE(f.Model().CaretLine, 1);
    }

    void ctrlHomeAndCtrlEnd() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(200));
        f.Caret(50, 2);
        QTest::keyClick(&w, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(f.Model().CaretLine, 199);
        QCOMPARE(f.Model().CaretColumn, 8);
        // Ctrl+End scrolls as far as the bar allows, and the bar's value is kept equal to TopLine.
        QCOMPARE(f.Model().TopLine, w.verticalScrollBar()->maximum());
        QCOMPARE(w.verticalScrollBar()->value(), f.Model().TopLine);
        QTest::keyClick(&w, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(f.Model().CaretLine, 0);
        QCOMPARE(f.Model().CaretColumn, 0);
        QCOMPARE(f.Model().TopLine, 0);
        QCOMPARE(w.verticalScrollBar()->value(), 0);
    }

    void pageKeysAtTheEnds() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(100));
        const auto& e = f.Model();
        QVERIFY(e.PageLines() > 3);
        f.Caret(0, 3);
        QTest::keyClick(&w, Qt::Key_PageUp);
        QCOMPARE((std::array{e.CaretLine, e.CaretColumn, e.TopLine}), (std::array{0, 0, 0}));
        QTest::keyClick(&w, Qt::Key_PageDown);
        // One PageDown moves both TopLine and the caret by PageLines.
        QCOMPARE(e.TopLine, e.PageLines());
        QCOMPARE(e.CaretLine, e.PageLines());
        QCOMPARE(w.verticalScrollBar()->value(), e.TopLine);
        for (int i = 0; i < 100; ++i) QTest::keyClick(&w, Qt::Key_PageDown);
        // Repeated PageDown stops on the last line (index 99) at column 0.
        QCOMPARE((std::array{e.CaretLine, e.CaretColumn}), (std::array{99, 0}));
        QCOMPARE(e.TopLine, 100 - e.PageLines() + 1);
        for (int i = 0; i < 100; ++i) QTest::keyClick(&w, Qt::Key_PageUp);
        // Repeated PageUp returns to (0, 0) with TopLine 0.
        QCOMPARE((std::array{e.CaretLine, e.CaretColumn, e.TopLine}), (std::array{0, 0, 0}));
    }

    void movementReportsTheLineNumber() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(10));
        QSignalSpy spy(&w, &qel::EditorWidget::LineNumberShown);
        QTest::keyClick(&w, Qt::Key_Down);
        QTest::keyClick(&w, Qt::Key_Down);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.last().at(0).toInt(), 3);
        QTest::keyClicks(&w, QStringLiteral("q"));  // typing is not a movement
        QCOMPARE(spy.size(), 2);
    }

    void clickPlacesCaretAtNearestColumn() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdef", u"ghijkl"});
        QSignalSpy spy(&w, &qel::EditorWidget::LineNumberShown);
        const int y = f.RowTop(1) + f.Model().LineHeight / 2;
        // The x coordinate is one pixel past the left edge of column 3, so the nearest boundary is
        // column 3.
        const int x = f.ColumnX(1, 3) + 1;  // just right of the boundary before 'j'
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
        QCOMPARE((std::array{f.Model().CaretLine, f.Model().CaretColumn}), (std::array{1, 3}));
        QCOMPARE(spy.last().at(0).toInt(), 2);
        // Clicking the viewport also gives the widget focus.
        QVERIFY(w.hasFocus());
    }

    void clickInMarginGoesToColumnZero() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdef", u"\tghijkl"});
        f.Caret(0, 4);
        const int y = f.RowTop(1) + 2;
        // x = 3 lies left of the first column, so the caret goes to column 0 even though the line
        // starts with a tab.
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, y));
        QCOMPARE((std::array{f.Model().CaretLine, f.Model().CaretColumn}), (std::array{1, 0}));
    }

    void clickBelowLastLine() {
        WidgetFixture f;
        auto& w = f.Open({u"one", u"two", u"three"});
        QSignalSpy spy(&w, &qel::EditorWidget::LineNumberShown);
        // Row 7 is far below the three lines, so the line index is clamped to the last line, 2.
        // The column still comes from x.
        const int y = f.RowTop(7) + 1;
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(f.ColumnX(0, 2), y));
        QCOMPARE(f.Model().CaretLine, 2);
        QCOMPARE(f.Model().CaretColumn, 2);
        QCOMPARE(spy.last().at(0).toInt(), 3);  // the line count
        QCOMPARE(f.Model().HighlightedLine, 2);
    }

    void dragSelectsFromTheAnchor() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdefgh", u"ijklmnop", u"qrstuvwx"});
        QWidget* vp = w.viewport();
        const int half = f.Model().LineHeight / 2;
        const QPoint press(f.ColumnX(0, 6), f.RowTop(0) + half);
        // The press alone places the caret at (0, 6).
        SendMouse(vp, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // The first move only fixes the anchor at the pressed position.
        SendMouse(vp, QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.Model().SelectionActive, true);
        // The anchor is the pressed position, not the caret as it was before the press.
        QCOMPARE((std::array{f.Model().AnchorLine, f.Model().AnchorColumn}), (std::array{0, 6}));
        // Onto the next row: from the anchor (0, 6) to the caret (1, 2).
        SendMouse(vp, QEvent::MouseMove, QPoint(f.ColumnX(1, 2), f.RowTop(1) + half), Qt::NoButton,
                  Qt::LeftButton);
        const auto& e = f.Model();
        QCOMPARE((std::array{e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine,
                             e.SelectionEndColumn}),
                 (std::array{0, 6, 1, 2}));
        // Back above the anchor on its own row: start is now the caret.
        SendMouse(vp, QEvent::MouseMove, QPoint(f.ColumnX(0, 1), f.RowTop(0) + half), Qt::NoButton,
                  Qt::LeftButton);
        // The caret (0, 1) now lies before the anchor (0, 6), so it becomes the start.
        QCOMPARE((std::array{e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine,
                             e.SelectionEndColumn}),
                 (std::array{0, 1, 0, 6}));
        SendMouse(vp, QEvent::MouseButtonRelease, QPoint(f.ColumnX(0, 1), f.RowTop(0) + half),
                  Qt::LeftButton, Qt::NoButton);
        // The release keeps the selection, and the caret stays where the drag ended.
        QCOMPARE(e.SelectionActive, true);
        QCOMPARE((std::array{e.CaretLine, e.CaretColumn}), (std::array{0, 1}));
    }

    void dragWithShiftOrOtherButtonDoesNothing() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdefgh", u"ijklmnop"});
        QWidget* vp = w.viewport();
        const QPoint press(f.ColumnX(0, 2), f.RowTop(0) + 2);
        SendMouse(vp, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // A move with Shift, or with the right button held as well, starts no selection.
        SendMouse(vp, QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(vp, QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        QCOMPARE(f.Model().SelectionActive, false);
    }

    void pressMoveReleaseInPlaceLeavesNoSelection() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdefgh"});
        QWidget* vp = w.viewport();
        const QPoint p(f.ColumnX(0, 3), 3);
        SendMouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        // The first move at the press point sets the selection active, as in the drag test.
        SendMouse(vp, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        // After a press, moves and a release at the same point, the selection is not active.
        QCOMPARE(f.Model().SelectionActive, false);
    }

    void dragOutsideScrollsOneLinePerMove() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(300));
        auto& e = f.Model();
        QWidget* vp = w.viewport();
        const QPoint press(f.ColumnX(0, 2), f.RowTop(0) + 2);
        SendMouse(vp, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        SendMouse(vp, QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton);
        // 40 pixels below the viewport's bottom edge.
        const QPoint below(f.ColumnX(0, 2), vp->height() + 40);
        for (int i = 1; i <= 3; ++i) {
            // Each move outside scrolls by exactly one line, however far outside the pointer is.
            SendMouse(vp, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
            QCOMPARE(e.TopLine, i);
            QCOMPARE(e.CaretLine, e.PageLines() + e.TopLine - 2);
        }
        QCOMPARE(w.verticalScrollBar()->value(), 3);
        QCOMPARE(e.SelectionStartLine, 0);
        QCOMPARE(e.SelectionEndLine, e.CaretLine);
        // Above the window: one line up per move, caret on the top row.
        const QPoint above(f.ColumnX(0, 2), -30);
        // Above the window each move scrolls up one line, from 3 to 2, and the caret goes onto the
        // top row.
        SendMouse(vp, QEvent::MouseMove, above, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(e.TopLine, 2);
        QCOMPARE(e.CaretLine, 2);
        SendMouse(vp, QEvent::MouseButtonRelease, above, Qt::LeftButton, Qt::NoButton);
    }

    void wheelScrollsFourLinesPerNotch() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(300));
        auto& e = f.Model();
        f.Caret(1, 0);
        // A notch down (-120) scrolls four lines.
        SendWheel(w.viewport(), -120);
        QCOMPARE(e.TopLine, 4);
        // Three notches' worth of delta still scrolls only four lines, from 4 to 8.
        SendWheel(w.viewport(), -360);  // the size of the turn does not matter
        QCOMPARE(e.TopLine, 8);
        SendWheel(w.viewport(), 120);
        QCOMPARE(e.TopLine, 4);
        QCOMPARE(w.verticalScrollBar()->value(), 4);
        // Wheel scrolling leaves the caret where it was.
        QCOMPARE((std::array{e.CaretLine, e.CaretColumn}), (std::array{1, 0}));
        SendWheel(w.viewport(), 120);
        SendWheel(w.viewport(), 120);
        // The second notch up from 4 reaches 0, and the third leaves TopLine clamped at 0.
        QCOMPARE(e.TopLine, 0);
    }

    void scrollBarDrivesTheModel() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(300));
        auto& e = f.Model();
        QScrollBar* bar = w.verticalScrollBar();
        // The range keeps the last line visible with one row spare below it: 300 - PageLines + 1.
        // The page step is one page.
        QCOMPARE(bar->maximum(), 300 - e.PageLines() + 1);
        QCOMPARE(bar->pageStep(), e.PageLines());
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(e.TopLine, 1);
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // A page step advances by PageLines from the current top, giving 1 + PageLines.
        QCOMPARE(e.TopLine, 1 + e.PageLines());
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(e.TopLine, bar->maximum());
        QCOMPARE(bar->value(), e.TopLine);
        QScrollBar* h = w.horizontalScrollBar();
        // The horizontal range follows the same rule over a width of 1024 columns.
        QCOMPARE(h->maximum(), 1024 - e.PageColumns() + 1);
        h->triggerAction(QAbstractSlider::SliderPageStepAdd);  // a third of a page
        // For example, with 60 columns per page one page step moves LeftColumn to 20.
        QCOMPARE(e.LeftColumn, e.PageColumns() / 3);
        QCOMPARE(h->value(), e.LeftColumn);
    }

    void altBackspaceUndoes() {
        WidgetFixture f;
        auto& w = f.Open({u"ab"});
        f.Caret(0, 2);
        QTest::keyClicks(&w, QStringLiteral("cd"));
        QCOMPARE(f.Line(0), std::u16string(u"abcd"));
        // Each Alt+Backspace undoes one typed letter. After two presses the history is back at
        // position 0.
        QTest::keyClick(&w, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(f.Line(0), std::u16string(u"abc"));
        QTest::keyClick(&w, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(f.Line(0), std::u16string(u"ab"));
        QCOMPARE(f.Model().History.Position(), std::size_t{0});
    }

    void inputMethodCommitInsertsEachCharacterOnce() {
        WidgetFixture f;
        auto& w = f.Open({u"ab"});
        f.Caret(0, 1);
        // The preedit text is shown while composing but must not enter the document.
        QInputMethodEvent preedit(QStringLiteral("zhong"), {});
        QApplication::sendEvent(&w, &preedit);
        QCOMPARE(f.Line(0), std::u16string(u"ab"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中文"));
        QApplication::sendEvent(&w, &commit);
        // The commit inserts both characters at column 1, and the caret ends at 1 + 2 = 3.
        QCOMPARE(f.Line(0), std::u16string(u"a中文b"));
        QCOMPARE(f.Model().CaretColumn, 3);
        // Each committed character is its own history step, so the position is 2.
        QCOMPARE(f.Model().History.Position(), std::size_t{2});
        // One undo takes back one character.
        f.Model().Undo();
        QCOMPARE(f.Line(0), std::u16string(u"a中b"));
    }

    void compositionWindowSitsAtTheCaret() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdef", u"ghi"});
        f.Caret(1, 2);
        QVERIFY(w.testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(w.inputMethodQuery(Qt::ImEnabled).toBool());
        // The rectangle is in the widget's coordinates. Subtracting the viewport's position makes
        // it comparable with ColumnX and RowTop.
        const QRect r = w.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint origin = w.viewport()->pos();
        QCOMPARE(r.left() - origin.x(), f.ColumnX(1, 2));
        QCOMPARE(r.top() - origin.y(), f.RowTop(1));
        // The same 2-pixel-wide, LineHeight - 2 tall box as CaretRect in caretFollowsFocus.
        QCOMPARE(r.height(), f.Model().LineHeight - 2);
        QCOMPARE(r.width(), 2);
    }

    void clipboardKeys() {
        WidgetFixture f;
        auto& w = f.Open({u"abc", u"def"});
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("keep"));
        f.Caret(0, 1);
        // Ctrl+Insert copies. With nothing selected it leaves the clipboard as it was.
        QTest::keyClick(&w, Qt::Key_Insert, Qt::ControlModifier);  // nothing selected
        QCOMPARE(clipboard->text(), QStringLiteral("keep"));
        QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
        // The selection runs from (0, 1) to (1, 1), so "bc", a line break and "d" are copied.
        QTest::keyClick(&w, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("bc\nd"));    // the platform's line ends
        QTest::keyClick(&w, Qt::Key_Delete, Qt::ShiftModifier);  // cut
        QCOMPARE(f.Lines(), (Lines{u"aef"}));
        QCOMPARE(clipboard->text(), QStringLiteral("bc\nd"));
        QTest::keyClick(&w, Qt::Key_Insert, Qt::ShiftModifier);  // paste
        // Pasting the cut text restores both lines and leaves the caret at the end of the pasted
        // text, (1, 1).
        QCOMPARE(f.Lines(), (Lines{u"abc", u"def"}));
        QCOMPARE((std::array{f.Model().CaretLine, f.Model().CaretColumn}), (std::array{1, 1}));
        // Shift+Delete without a selection deletes one character.
        QTest::keyClick(&w, Qt::Key_Delete, Qt::ShiftModifier);
        // With no selection, Shift+Delete removes the 'e' at the caret (1, 1).
        QCOMPARE(f.Lines(), (Lines{u"abc", u"df"}));
    }

    // The editor's own keys act once, even where a menu of the main window shows them as
    // shortcuts; other shortcuts still reach the menu.
    void editorKeysWinOverMenuShortcuts() {
        WidgetFixture f;
        f.Open({u"abc"});
        QMainWindow window;
        QMenu* menu = window.menuBar()->addMenu(QStringLiteral("编辑"));
        QAction* paste = menu->addAction(QStringLiteral("粘贴"));
        paste->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
        QAction* undo = menu->addAction(QStringLiteral("撤销"));
        undo->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
        // QSignalSpy cannot be copied, so the spies are held through unique_ptr.
        std::vector<std::unique_ptr<QSignalSpy>> undoRedoSpies;
        for (const QKeySequence& keys :
             {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}) {
            QAction* action = menu->addAction(keys.toString());
            action->setShortcut(keys);
            undoRedoSpies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
        }
        QAction* other = menu->addAction(QStringLiteral("全选"));
        other->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        QSignalSpy pasteSpy(paste, &QAction::triggered);
        QSignalSpy undoSpy(undo, &QAction::triggered);
        QSignalSpy otherSpy(other, &QAction::triggered);

        qel::Document doc;
        doc.SetLines({u"abc"});
        // This editor sits in the main window, so the menu's shortcuts compete with its keys.
        qel::EditorWidget* editor = qeltest::OpenInWindow(window, doc);
        QVERIFY(editor->hasFocus());
        QGuiApplication::clipboard()->setText(QStringLiteral("P"));
        // The caret is set on the model directly, so RefreshCaretLine is called after it.
        editor->Model().CaretColumn = 3;
        editor->Model().RefreshCaretLine();

        // Shift+Insert pastes "P" once, and the menu's paste action is not triggered.
        QTest::keyClick(editor, Qt::Key_Insert, Qt::ShiftModifier);
        QCOMPARE(doc[0], std::u16string(u"abcP"));
        QCOMPARE(pasteSpy.size(), 0);
        // Alt+Backspace undoes the paste, and the menu's undo action stays silent.
        QTest::keyClick(editor, Qt::Key_Backspace, Qt::AltModifier);
        QCOMPARE(doc[0], std::u16string(u"abc"));
        QCOMPARE(undoSpy.size(), 0);
        // Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo: once each, in the editor.
        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(doc[0], std::u16string(u"abcP"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(doc[0], std::u16string(u"abc"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(doc[0], std::u16string(u"abcP"));
        for (const auto& spy : undoRedoSpies) QCOMPARE(spy->size(), 0);
        // Ctrl+A is not one of the editor's keys. It reaches the menu action once and leaves the
        // text as it was.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(otherSpy.size(), 1);
        QCOMPARE(doc[0], std::u16string(u"abcP"));
    }

    void rightButtonAsksForThePopupMenu() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdef"});
        f.Caret(0, 2);
        // Shift+Right selects column 2 to 3 and leaves the caret at 3.
        QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
        QSignalSpy spy(&w, &qel::EditorWidget::PopupMenuRequested);
        const QPoint p(f.ColumnX(0, 5), 4);
        QTest::mouseClick(w.viewport(), Qt::RightButton, Qt::NoModifier, p);
        QCOMPARE(spy.size(), 1);
        // The request carries the click point mapped to global coordinates.
        QCOMPARE(spy.at(0).at(0).toPoint(), w.viewport()->mapToGlobal(p));
        // The caret and the selection are left for the menu's commands.
        QCOMPARE(f.Model().CaretColumn, 3);
        QVERIFY(f.Model().SelectionActive);
    }

    void caretFollowsFocus() {
        WidgetFixture f;
        auto& w = f.Open({u"abc"});
        f.Caret(0, 1);
        QVERIFY(w.CaretVisible());
        // The caret box is in viewport coordinates: the x of its column, the row top, 2 pixels
        // wide and LineHeight - 2 tall.
        QCOMPARE(w.CaretRect(), QRect(f.ColumnX(0, 1), 0, 2, f.Model().LineHeight - 2));
        w.clearFocus();
        QVERIFY(!w.CaretVisible());
        w.setFocus();
        QVERIFY(w.CaretVisible());
        // Scrolled so that the caret lies in the margin: hidden there.
        w.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY(f.Model().LeftColumn > 0);
        QVERIFY(!w.CaretVisible());
    }

    void showCaretLineCentresAndFocuses() {
        WidgetFixture f;
        auto& w = f.Open(Numbered(400));
        auto& e = f.Model();
        w.clearFocus();
        // Only the model's caret line is set here. ShowCaretLine then brings it into view.
        e.CaretLine = 200;
        w.ShowCaretLine();
        // The line is centred: TopLine = 200 - PageLines / 2. For example, with 25 lines per page
        // TopLine is 188.
        QCOMPARE(e.TopLine, 200 - e.PageLines() / 2);
        QCOMPARE(w.verticalScrollBar()->value(), e.TopLine);
        QCOMPARE(e.HighlightedLine, 200);
        // Showing the line also gives the widget focus, even though focus was cleared before.
        QVERIFY(w.hasFocus());
    }
};

QTEST_MAIN(EditorWidgetInputTest)
#include "editor_widget_input_test.moc"

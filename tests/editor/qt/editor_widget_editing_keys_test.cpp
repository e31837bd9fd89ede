// The editor widget under the keys and mouse gestures people expect from an editor: undo and
// redo keys, Home, Enter and Tab indentation, emoji kept whole, double-click, Shift+click
// and Ctrl+wheel.
#include <QInputMethodEvent>
#include <QStyleHints>
#include <QWheelEvent>
#include <QtTest>

#include <array>

#include "widget_fixture.h"

using qeltest::WidgetFixture;
using Lines = std::vector<std::u16string>;

namespace {

// A code point above U+FFFF, so in UTF-16 it takes two units (a surrogate pair). The tests check
// that the widget inserts, moves over, deletes, selects and hit-tests the pair as one character.
const std::u16string kEmoji = u"\U0001F600";

// A delta of 120 is one wheel notch in Qt's angle units, and the sign picks the direction. Ctrl is
// held, so the widget is expected to change the font size rather than scroll.
void SendCtrlWheel(QWidget* target, int delta) {
    // The point is a fixed spot inside the viewport. The global position is mapped from it so that
    // the two coordinates in the event agree.
    const QPoint pos(100, 20);
    QWheelEvent event(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// A key press whose text is `text`, as a keyboard layout or an on-screen keyboard sends it.
void TypeKeyText(QWidget* target, const std::u16string& text) {
    // The key code is 0 and only the text is set, so the widget must insert what the event's text
    // says rather than rely on a known key.
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromStdU16String(text));
    QApplication::sendEvent(target, &event);
}

// Packs the selection as start line, start column, end line, end column, so that one QCOMPARE
// checks all four against a brace list.
std::array<int, 4> Selection(const qel::Editor& e) {
    return {e.SelectionStartLine, e.SelectionStartColumn, e.SelectionEndLine, e.SelectionEndColumn};
}

}  // namespace

class EditorWidgetEditingKeysTest : public QObject {
    Q_OBJECT

  private slots:
    // A flash time of zero keeps the caret from blinking, so caret state does not change on a
    // timer while the checks run.
    void initTestCase() { QGuiApplication::styleHints()->setCursorFlashTime(0); }

    // Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo (that a menu showing the same shortcuts
    // does not take them is tested with the other editor keys).
    void undoAndRedoKeys() {
        WidgetFixture f;
        auto& w = f.Open({u""});
        QTest::keyClicks(&w, QStringLiteral("ab"));
        // Each typed letter is its own history step, so one Ctrl+Z takes back only "b".
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Line(0), std::u16string(u"a"));
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Line(0), std::u16string(u""));
        QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(f.Line(0), std::u16string(u"a"));
        // The second redo puts "b" back, and the caret returns to the end of the redone text,
        // column 2.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.Line(0), std::u16string(u"ab"));
        QCOMPARE(f.Model().CaretColumn, 2);
        // Without Ctrl the letters are typed.
        QTest::keyClicks(&w, QStringLiteral("zy"));
        QCOMPARE(f.Line(0), std::u16string(u"abzy"));
    }

    void homeTogglesAndEnterKeepsTheIndent() {
        WidgetFixture f;
        // The indent is two spaces and a tab, 3 UTF-16 units, and column 7 is the end of the line.
        auto& w = f.Open({u"  \tif x"});
        f.Caret(0, 7);
        // Home alternates between the first non-blank column (3) and column 0, starting with the
        // indent.
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(f.Model().CaretColumn, 3);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(f.Model().CaretColumn, 0);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(f.Model().CaretColumn, 3);
        QTest::keyClick(&w, Qt::Key_End);
        // Enter copies the indent "  \t" onto the new line, so "y" lands after it.
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClicks(&w, QStringLiteral("y"));
        QCOMPARE(f.Lines(), (Lines{u"  \tif x", u"  \ty"}));
    }

    void tabAndShiftTabIndentTheSelectedLines() {
        WidgetFixture f;
        auto& w = f.Open({u"a", u"b", u"c"});
        f.Caret(0, 0);
        QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&w, Qt::Key_Tab);
        QCOMPARE(f.Lines(), (Lines{u"\ta", u"\tb", u"c"}));
        QTest::keyClick(&w, Qt::Key_Tab);
        QCOMPARE(f.Lines(), (Lines{u"\t\ta", u"\t\tb", u"c"}));
        // Shift+Tab removes one tab from each selected line.
        QTest::keyClick(&w, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.Lines(), (Lines{u"\ta", u"\tb", u"c"}));
        QVERIFY(w.hasFocus());
        // Each Tab or Shift+Tab over the selection is one undo step for all its lines. The first
        // undo brings back the two tabs, and two more restore the original text.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Lines(), (Lines{u"\t\ta", u"\t\tb", u"c"}));
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Lines(), (Lines{u"a", u"b", u"c"}));
    }

    void emojiIsOneCharacter() {
        WidgetFixture f;
        auto& w = f.Open({u"x=1 ; emoji  here"});
        // Column 12 lies between the two spaces after "emoji".
        f.Caret(0, 12);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromStdU16String(kEmoji));
        // The first emoji arrives as an input-method commit and the second as key text, so both
        // input paths are covered.
        QApplication::sendEvent(&w, &commit);
        TypeKeyText(&w, kEmoji);
        QCOMPARE(f.Line(0), u"x=1 ; emoji " + kEmoji + kEmoji + u" here");
        // Two steps, one per emoji, not one per UTF-16 unit.
        QCOMPARE(f.Model().History.StepCount(), std::size_t{2});
        // The caret was at 16 (12 plus two units for each emoji). Left skips the whole pair to 14.
        QTest::keyClick(&w, Qt::Key_Left);
        QCOMPARE(f.Model().CaretColumn, 14);
        // Backspace removes both units of the second emoji, which leaves the caret at 12.
        QTest::keyClick(&w, Qt::Key_Backspace);
        QCOMPARE(f.Line(0), u"x=1 ; emoji " + kEmoji + u" here");
        QTest::keyClick(&w, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(Selection(f.Model()), (std::array{0, 12, 0, 14}));
        // No click lands between the two halves.
        int after = 0;
        // Clicks every pixel from column 11 to column 15. Column 13 is the middle of the pair and
        // must never be reached, while at least one click must land after the pair, at 14.
        for (int x = f.ColumnX(0, 11); x <= f.ColumnX(0, 15); ++x) {
            QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(x, f.RowTop(0) + 2));
            QVERIFY2(f.Model().CaretColumn != 13, qPrintable(QString::number(x)));
            if (f.Model().CaretColumn == 14) ++after;
        }
        QVERIFY(after > 0);
    }

    void doubleClickSelectsAWord() {
        WidgetFixture f;
        // Indices: "a_1b2" spans columns 4 to 8, and the four CJK characters span 15 to 18.
        auto& w = f.Open({u"mov a_1b2,#3 ; 中文注释 x"});
        const int y = f.RowTop(0) + 2;
        // The click falls inside column 6. Underscores and digits belong to the word, so the
        // selection is 4 to 9.
        QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, QPoint(f.ColumnX(0, 6) + 1, y));
        QCOMPARE(Selection(f.Model()), (std::array{0, 4, 0, 9}));
        QCOMPARE(f.Model().SelectionActive, true);
        // The run of CJK characters is selected as one word, from 15 to 19.
        QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, QPoint(f.ColumnX(0, 16) + 1, y));
        QCOMPARE(Selection(f.Model()), (std::array{0, 15, 0, 19}));
        QCOMPARE(f.Model().SelectionActive, true);
        // Typing replaces the double-click selection.
        QTest::keyClicks(&w, QStringLiteral("Z"));
        QCOMPARE(f.Line(0), std::u16string(u"mov a_1b2,#3 ; Z x"));
    }

    void shiftClickExtendsTheSelection() {
        WidgetFixture f;
        auto& w = f.Open({u"abcdefgh", u"ijklmnop", u"qrstuvwx"});
        f.Caret(0, 2);
        // Shift+click extends from the caret (0, 2) as the anchor.
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(f.ColumnX(1, 5), f.RowTop(1) + 2));
        QCOMPARE(f.Model().SelectionActive, true);
        QCOMPARE(Selection(f.Model()), (std::array{0, 2, 1, 5}));
        // The second Shift+click keeps the same anchor (0, 2), so the selection becomes (0, 2) to
        // (2, 1), not one starting from the previous end.
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          QPoint(f.ColumnX(2, 1), f.RowTop(2) + 2));
        QCOMPARE(Selection(f.Model()), (std::array{0, 2, 2, 1}));
        // Deleting joins "ab" with "rstuvwx".
        QTest::keyClick(&w, Qt::Key_Delete);
        QCOMPARE(f.Lines(), (Lines{u"abrstuvwx"}));
    }

    void controlWheelChangesTheFontSizeAndKeepsTheHistory() {
        WidgetFixture f;
        auto& w = f.Open({u"abc", u"def"});
        f.Caret(0, 3);
        QTest::keyClicks(&w, QStringLiteral("xy"));
        const int before = w.EditorFont().pixelSize();
        const int top = f.Model().TopLine;
        // Each notch changes the pixel size by one, and the new size is saved to the settings as a
        // decimal string.
        SendCtrlWheel(w.viewport(), 120);
        QCOMPARE(w.EditorFont().pixelSize(), before + 1);
        QCOMPARE(qel::ReadSetting(qel::kKeyFontHeight, QString()), QString::number(before + 1));
        // Two notches down from before + 1 give before - 1.
        SendCtrlWheel(w.viewport(), -120);
        SendCtrlWheel(w.viewport(), -120);
        QCOMPARE(w.EditorFont().pixelSize(), before - 1);
        // The line height follows the new font's metrics.
        QCOMPARE(f.Model().LineHeight, QFontMetrics(w.EditorFont()).height());
        QCOMPARE(f.Model().TopLine, top);  // no scrolling
        QCOMPARE(f.Lines(), (Lines{u"abcxy", u"def"}));
        QVERIFY(f.Model().IsModified());
        // "x" and "y" are one step each. After both undos the text matches the opened file again,
        // and it counts as unmodified although the font changed in between.
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Lines(), (Lines{u"abc", u"def"}));
        QVERIFY(!f.Model().IsModified());
    }

    void controlWheelStopsAtTheSmallestFont() {
        WidgetFixture f;
        // The setting is written before Open, so the widget starts at the smallest size.
        qel::WriteSetting(qel::kKeyFontHeight, QString::number(qel::kMinFontHeight));
        auto& w = f.Open({u"abc"});
        // A notch down at the minimum leaves the size as it is and does not scroll either.
        SendCtrlWheel(w.viewport(), -120);
        QCOMPARE(w.Settings().FontHeight, qel::kMinFontHeight);
        QCOMPARE(f.Model().TopLine, 0);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(EditorWidgetEditingKeysTest)
#include "editor_widget_editing_keys_test.moc"

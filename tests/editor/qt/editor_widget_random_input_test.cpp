// Thousands of random key presses, typed and composed characters, clicks, drags, wheel
// steps, scroll bar moves and resizes on the real editor window: nothing crashes, and after
// every event the caret lies in the document, the selection is normalised and the document
// has a line. Each run uses fixed seeds, so a failure repeats.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <random>

#include "widget_fixture.h"

using qeltest::WidgetFixture;

namespace {

// Returns an empty string when the model is sound. Otherwise it returns a message naming the step,
// the kind of event and one problem; a later check overwrites an earlier one, so only the last
// problem found is reported.
QString StateAfter(int step, const char* what, const qel::Editor& e, const qel::Document& d) {
    const int count = d.Size();
    QString problem;
    if (d.Lines.empty()) problem = "no line";
    if (e.CaretLine < 0 || e.CaretLine >= count) problem = "caret line outside";
    // This check runs only when no earlier problem was set, so d[e.CaretLine] is indexed only once
    // the line is known to exist. The column may equal the line length, which is the position
    // after the last unit.
    if (problem.isEmpty() &&
        (e.CaretColumn < 0 || e.CaretColumn > static_cast<int>(d[e.CaretLine].size()))) {
        problem = "caret column outside";
    }
    // Normalised means the start is no later than the end in (line, column) order. This is checked
    // whether or not the selection is active.
    if (e.SelectionStartLine > e.SelectionEndLine ||
        (e.SelectionStartLine == e.SelectionEndLine &&
         e.SelectionStartColumn > e.SelectionEndColumn)) {
        problem = "selection not normalised";
    }
    if (problem.isEmpty()) return {};
    return QStringLiteral("step %1 (%2): %3").arg(step).arg(what).arg(problem);
}

}  // namespace

class EditorWidgetRandomInputTest : public QObject {
    Q_OBJECT

  private slots:
    // Eight rows, seeds 1 to 8, each named by its seed, so a failure report tells which seed
    // repeats it.
    void RandomInputKeepsTheModelSound_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed = 1; seed <= 8; ++seed)
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void RandomInputKeepsTheModelSound() {
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        // Returns a value in [0, n) from the seeded generator, so a seed always gives the same
        // event sequence. n must be positive, since zero would divide by zero.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        WidgetFixture f;
        // The lines hold tabs, Chinese characters, a semicolon and a brace, so the events meet
        // tabs and double-width characters from the first step.
        qel::EditorWidget& w = f.Open({u"$30H:x,y", u"\t{ A=5 ; 注释", u"\tx=A", u"}"});
        // Input goes to the scroll area's viewport, which is the widget that receives the events.
        QWidget* view = w.viewport();
        static const Qt::Key kKeys[] = {
            Qt::Key_Left,   Qt::Key_Right,  Qt::Key_Up,       Qt::Key_Down,   Qt::Key_Home,
            Qt::Key_End,    Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Backspace,
            Qt::Key_Delete, Qt::Key_Insert, Qt::Key_Tab,      Qt::Key_A,      Qt::Key_Semicolon,
            Qt::Key_Space,  Qt::Key_Escape, Qt::Key_F5};
        static const Qt::KeyboardModifiers kModifiers[] = {
            Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
            Qt::ShiftModifier | Qt::ControlModifier, Qt::AltModifier};
        // The control character and the emoji are sent one UTF-16 unit per key event, so the
        // editor sees each half of the emoji's surrogate pair on its own.
        static const QString kTexts[] = {QStringLiteral("a"),         QStringLiteral("中"),
                                         QStringLiteral("\t"),        QStringLiteral(" "),
                                         QStringLiteral("x=1"),       QStringLiteral("\x01"),
                                         QStringLiteral("\U0001F600")};
        bool pressed = false;
        int most_edits = 0, most_lines = 0, selected_steps = 0;
        for (int step = 0; step < 3000; ++step) {
            const char* what = "";
            // Cases 0 to 2 are keys, so keys are about 30% of events. Every other kind is about
            // 10%, with the default branch taking 9.
            switch (pick(10)) {
                case 0:
                case 1:
                case 2:
                    what = "key";
                    // pick(5) matches the five entries of kModifiers.
                    QTest::keyClick(view, kKeys[pick(std::size(kKeys))], kModifiers[pick(5)]);
                    break;
                case 3:
                    what = "text";
                    // Key events that carry the text, as a keyboard layout or a paste of
                    // keystrokes sends them (QTest::keyClicks takes Latin-1 only).
                    for (QChar c : kTexts[pick(std::size(kTexts))]) {
                        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                        QString(c));
                        QApplication::sendEvent(view, &press);
                        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier,
                                          QString(c));
                        QApplication::sendEvent(view, &release);
                    }
                    break;
                case 4: {
                    what = "input method";
                    // The preedit is either a Latin string or empty. A separate event then commits
                    // either Chinese text or CR LF, so commits arrive both with and without a
                    // preedit in progress.
                    QInputMethodEvent preedit(pick(2) ? QStringLiteral("zhong") : QString(), {});
                    QApplication::sendEvent(view, &preedit);
                    QInputMethodEvent commit;
                    commit.setCommitString(pick(2) ? QStringLiteral("中文")
                                                   : QStringLiteral("\r\n"));
                    QApplication::sendEvent(view, &commit);
                    break;
                }
                case 5: {
                    what = "mouse";
                    // Points range from 100 pixels before to 100 pixels past each edge of the
                    // viewport, so clicks and drags also land outside the text.
                    const QPoint at(pick(view->width() + 200) - 100,
                                    pick(view->height() + 200) - 100);
                    // `pressed` keeps presses and releases paired across steps: a press happens
                    // only when no button is held. Otherwise, one time in three the button is
                    // released, and the rest of the time a move with the button held is sent.
                    if (!pressed) {
                        QTest::mousePress(view, Qt::LeftButton, {}, at);
                        pressed = true;
                    } else if (pick(3) == 0) {
                        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
                        pressed = false;
                    } else {
                        // A drag: the move arrives with the left button held.
                        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton,
                                         Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(view, &move);
                    }
                    break;
                }
                case 6: {
                    what = "wheel";
                    // One to three wheel notches of 120 each, up or down, for example -360 when
                    // pick(2) is 0 and pick(3) is 2.
                    const int delta = (pick(2) ? 120 : -120) * (1 + pick(3));
                    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), {},
                                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QApplication::sendEvent(view, &wheel);
                    break;
                }
                case 7: {
                    what = "scroll bar";
                    QScrollBar* bar = pick(2) ? w.verticalScrollBar() : w.horizontalScrollBar();
                    // Values run from -1 to maximum+1, so one value below and one above the bar's
                    // range are also tried.
                    bar->setValue(pick(bar->maximum() + 3) - 1);
                    break;
                }
                case 8:
                    what = "clipboard";
                    // The first text mixes CR LF, a lone CR and a lone LF as line breaks.
                    // Shift+Insert then pastes the clipboard.
                    QGuiApplication::clipboard()->setText(pick(2) ? QStringLiteral("p\r\nq\rr\ns")
                                                                  : QStringLiteral("中文"));
                    QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
                    break;
                default:
                    what = "resize and paint";
                    // One such step in four resizes the window. Every such step grabs a picture,
                    // which makes the viewport paint.
                    if (pick(4) == 0) w.resize(100 + pick(600), 40 + pick(400));
                    f.Picture();
                    break;
            }
            // Checking after every step lets the failure message name the first step that broke
            // the model.
            const QString problem = StateAfter(step, what, w.Model(), f.Doc());
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // Record the highest undo position and the most lines seen, and count the steps with a
            // selection, for the checks after the loop.
            most_edits = std::max(most_edits, static_cast<int>(w.Model().History.Position()));
            most_lines = std::max(most_lines, f.Doc().Size());
            if (w.Model().SelectionActive) ++selected_steps;
        }
        // The events reached the editor: it edited, broke lines and selected.
        QVERIFY2(most_edits > 20, qPrintable(QString::number(most_edits)));
        QVERIFY(most_lines > 4);
        QVERIFY(selected_steps > 0);
        // Releases a button still held from the last press, so the undo loop does not run in the
        // middle of a drag.
        if (pressed) QTest::mouseRelease(view, Qt::LeftButton);
        // Undo all there is: the window still paints and the model stays sound.
        while (w.Model().History.CanUndo()) w.Model().Undo();
        f.Picture();
        // Step -1 marks this final check in any message.
        QVERIFY(StateAfter(-1, "undo", w.Model(), f.Doc()).isEmpty());
    }
};

QTEST_MAIN(EditorWidgetRandomInputTest)
#include "editor_widget_random_input_test.moc"

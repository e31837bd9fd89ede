// Completion in the editor window: the list of names opens under a typed word of two
// characters, or at once on Alt+/ and Ctrl+Space; it follows the typing; Tab and Enter put
// the chosen name in while it is open and do what they always do otherwise.
#include <QAction>
#include <QInputMethodEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

#include "editor/qt/completion_popup.h"
#include "widget_fixture.h"

using qeltest::WidgetFixture;
using Lines = std::vector<std::u16string>;

namespace {

// A program declaring a few names, its last line empty for typing; the caret goes there
// once the editor knows the names.
qel::EditorWidget& OpenProgram(WidgetFixture& f, Lines lines = {}) {
    // The declaration at $30H gives the names the tests complete (pattern, outer, count, counter,
    // cycle), and "start:" adds a label. Extra lines go after these two, and one empty line is
    // always appended last for typing.
    Lines program = {u"$30H:pattern,outer,count,counter,cycle,", u"start: A=1"};
    program.insert(program.end(), lines.begin(), lines.end());
    program.push_back(u"");
    qel::EditorWidget& w = f.Open(program);
    // If no check arrives within 5000 ms, this only warns and carries on. A test then fails on its
    // own later comparisons rather than here.
    if (!QTest::qWaitFor([&] { return w.ChecksApplied() >= 1; }, 5000)) qWarning("no check");
    // The caret goes to the appended empty line, so every typed key in the tests lands on a fresh
    // line.
    f.Caret(static_cast<int>(program.size()) - 1, 0);
    return w;
}

// Tests read this before typing, because a Return that breaks the line would move the last line on
// by one.
int LastLine(WidgetFixture& f) {
    return f.Doc().Size() - 1;
}

// Built from UTF-8 so that Chinese names such as "计数" compare equal to the list's QStrings.
QStringList Names(std::initializer_list<const char*> names) {
    QStringList list;
    for (const char* name : names) list.append(QString::fromUtf8(name));
    return list;
}

}  // namespace

class EditorWidgetCompletionTest : public QObject {
    Q_OBJECT

  private slots:
    // "x=p" leaves a word of one character after "=", so the list stays closed. The "a" makes
    // "pa", and only "pattern" begins with it.
    void twoTypedCharactersOpenTheListAndEnterPutsTheNameIn() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        QTest::keyClicks(&w, QStringLiteral("x=p"));
        QVERIFY(!w.CompletionShown());  // one character: not yet
        QTest::keyClicks(&w, QStringLiteral("a"));
        QVERIFY(w.CompletionShown());
        QCOMPARE(w.CompletionNames(), Names({"pattern"}));
        QCOMPARE(w.CompletionChosen(), QStringLiteral("pattern"));
        // Shown without taking the focus: the editor keeps typing.
        QVERIFY(w.CompletionList()->isVisible());
        QVERIFY(w.hasFocus());
        // Return while the list is open replaces the word "pa" with the chosen name on the same
        // line. The caret ends at 9: 2 for "x=" plus 7 for "pattern".
        QTest::keyClick(&w, Qt::Key_Return);
        QVERIFY(!w.CompletionShown());
        QCOMPARE(f.Line(line), std::u16string(u"x=pattern"));
        QCOMPARE(LastLine(f), line);  // no line break
        QCOMPARE(f.Model().CaretLine, line);
        QCOMPARE(f.Model().CaretColumn, 9);
        // One undo step takes the whole name back out, the next the typed "a".
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Line(line), std::u16string(u"x=pa"));
        QCOMPARE(f.Model().CaretColumn, 4);
        QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.Line(line), std::u16string(u"x=p"));
    }

    // "co" matches count and counter, with count chosen first. Down moves to counter, and a second
    // Down leaves it there.
    void tabPutsTheChosenNameInAndTheArrowsChooseIt() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        QTest::keyClicks(&w, QStringLiteral("co"));
        QCOMPARE(w.CompletionNames(), Names({"count", "counter"}));
        QTest::keyClick(&w, Qt::Key_Down);
        QCOMPARE(w.CompletionChosen(), QStringLiteral("counter"));
        QTest::keyClick(&w, Qt::Key_Down);  // stops at the last
        QCOMPARE(w.CompletionChosen(), QStringLiteral("counter"));
        QTest::keyClick(&w, Qt::Key_Up);
        // Up returns to count. PageDown then lands on counter, the last of the two names.
        QTest::keyClick(&w, Qt::Key_PageDown);
        QCOMPARE(w.CompletionChosen(), QStringLiteral("counter"));
        // Tab replaces the typed "co" rather than appending to it, so the line is "counter" with
        // the caret at 7.
        QTest::keyClick(&w, Qt::Key_Tab);
        QCOMPARE(f.Line(line), std::u16string(u"counter"));
        QCOMPARE(f.Model().CaretColumn, 7);
        QVERIFY(!w.CompletionShown());
    }

    void escClosesTheListAndEnterThenBreaksTheLine() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        // The leading tab gives the line an indent, and "ou" matches outer.
        QTest::keyClicks(&w, QStringLiteral("\tou"));
        QVERIFY(w.CompletionShown());
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.CompletionShown());
        QVERIFY(!w.CompletionList()->isVisible());
        // With the list closed by Esc, Return is an ordinary line break. The new line copies the
        // tab indent and nothing is completed.
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(f.Line(line), std::u16string(u"\tou"));
        QCOMPARE(f.Line(line + 1), std::u16string(u"\t"));
        QCOMPARE(f.Model().CaretLine, line + 1);
    }

    void withoutTheListTabAndEnterDoWhatTheyAlwaysDo() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        // One character never opens the list, so this Tab inserts a tab character.
        QTest::keyClicks(&w, QStringLiteral("o"));  // one character
        QTest::keyClick(&w, Qt::Key_Tab);
        QCOMPARE(f.Line(line), std::u16string(u"o\t"));
        // No name begins with "zq", so the list stays closed and the next Tab and Return act as
        // usual. The new line is empty because "o\tzq\t" has no leading indent.
        QTest::keyClicks(&w, QStringLiteral("zq"));  // nothing starts so
        QVERIFY(!w.CompletionShown());
        QTest::keyClick(&w, Qt::Key_Tab);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(f.Line(line), std::u16string(u"o\tzq\t"));
        QCOMPARE(f.Line(line + 1), std::u16string(u""));
    }

    void aWholeNameTypedClosesTheList() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        // Matching ignores case: "cy" finds both the program's cycle and CY, with the program's
        // name first.
        QTest::keyClicks(&w, QStringLiteral("cy"));
        QCOMPARE(w.CompletionNames(), Names({"cycle", "CY"}));
        QTest::keyClicks(&w, QStringLiteral("cl"));
        QCOMPARE(w.CompletionNames(), Names({"cycle"}));
        // Once the word is a complete name and nothing longer matches, the list closes. Return
        // then breaks the line instead of inserting.
        QTest::keyClicks(&w, QStringLiteral("e"));
        QVERIFY(!w.CompletionShown());
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(f.Line(line), std::u16string(u"cycle"));
        QCOMPARE(f.Line(line + 1), std::u16string(u""));
    }

    void theListFollowsTypingAndClosesWhenNothingMatches() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        QTest::keyClicks(&w, QStringLiteral("A=c"));
        QVERIFY(!w.CompletionShown());
        QTest::keyClicks(&w, QStringLiteral("o"));
        QCOMPARE(w.CompletionNames(), Names({"count", "counter"}));
        // "count" equals a name but stays open, because counter still extends it. Compare a whole
        // name that is the only match, which closes the list.
        QTest::keyClicks(&w, QStringLiteral("unt"));
        QCOMPARE(w.CompletionNames(), Names({"count", "counter"}));
        QTest::keyClicks(&w, QStringLiteral("e"));
        QCOMPARE(w.CompletionNames(), Names({"counter"}));
        // While the list is open, deleting a character widens it again, from counter back to count
        // and counter.
        QTest::keyClick(&w, Qt::Key_Backspace);
        QCOMPARE(w.CompletionNames(), Names({"count", "counter"}));
        // "countx" matches nothing, so the list closes and is hidden.
        QTest::keyClicks(&w, QStringLiteral("x"));
        QVERIFY(!w.CompletionShown());
        QVERIFY(!w.CompletionList()->isVisible());
        // Deleting back into a word does not open the list again by itself.
        QTest::keyClick(&w, Qt::Key_Backspace);
        QVERIFY(!w.CompletionShown());
    }

    void altSlashAndCtrlSpaceOpenTheListAtOnce() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        QTest::keyClicks(&w, QStringLiteral("A=p"));
        // Alt+/ opens the list on a word of one character and is not typed into the line.
        QTest::keyClick(&w, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(w.CompletionShown());
        QCOMPARE(f.Line(line), std::u16string(u"A=p"));  // no "/" typed
        const QStringList names = w.CompletionNames();
        QVERIFY(names.size() > 3);
        // The program's pattern comes before the other P-names. Two Downs from pattern choose P0,
        // which replaces the "p".
        QCOMPARE(names.mid(0, 3), Names({"pattern", "P", "P0"}));
        QTest::keyClick(&w, Qt::Key_Down);
        QTest::keyClick(&w, Qt::Key_Down);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(f.Line(line), std::u16string(u"A=P0"));

        // Ctrl+Space after an operator: every name, the program's own first.
        QTest::keyClicks(&w, QStringLiteral("+"));
        QTest::keyClick(&w, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(w.CompletionShown());
        QCOMPARE(f.Line(line), std::u16string(u"A=P0+"));
        QCOMPARE(w.CompletionNames().mid(0, 6),
                 Names({"count", "counter", "cycle", "outer", "pattern", "start"}));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.CompletionShown());
        // Where no name can be typed the keys open nothing: inside a comment.
        QTest::keyClicks(&w, QStringLiteral(" ;c"));
        QTest::keyClick(&w, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(!w.CompletionShown());
    }

    void theOpeningKeysAreTheEditorsNotAMenusAndEscTooWhileOpen() {
        WidgetFixture f;
        QMainWindow window;
        QMenu* menu = window.menuBar()->addMenu(QStringLiteral("编辑"));
        // A menu command on each key the editor uses here.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        // Each shortcut the editor handles is also bound to a menu action. The spies count any
        // trigger that reaches the menu, and spies[2] belongs to Esc.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::ALT | Qt::Key_Slash), QKeySequence(Qt::CTRL | Qt::Key_Space),
              QKeySequence(Qt::Key_Escape)}) {
            QAction* action = menu->addAction(keys.toString());
            action->setShortcut(keys);
            spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
        }
        qel::Document doc;
        doc.SetLines({u"$30H:pattern,", u"pa"});
        qel::EditorWidget* editor = qeltest::OpenInWindow(window, doc);
        QVERIFY(editor->hasFocus());
        QTRY_VERIFY(editor->ChecksApplied() >= 1);
        // The caret is placed after "pa" by setting the model's fields directly, and
        // RefreshCaretLine is then called.
        editor->Model().CaretLine = 1;
        editor->Model().CaretColumn = 2;
        editor->Model().RefreshCaretLine();

        QTest::keyClick(editor, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(editor->CompletionShown());
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!editor->CompletionShown());
        QTest::keyClick(editor, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(editor->CompletionShown());
        // While the editor handled Alt+/, Ctrl+Space and the Esc that closed the list, none of the
        // menu's actions fired.
        for (const auto& spy : spies) QCOMPARE(spy->size(), 0);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!editor->CompletionShown());
        // With the list closed Esc is not the editor's.
        QTest::keyClick(editor, Qt::Key_Escape);
        // Esc with no list open goes to the menu's Esc action, which fires exactly once.
        QCOMPARE(spies[2]->size(), 1);
    }

    void leavingTheWordClosesTheList() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        QTest::keyClicks(&w, QStringLiteral("x=pat"));
        QVERIFY(w.CompletionShown());
        // The caret starts at 5, after "x=pat". Two Lefts reach 4 and then 3, both still inside
        // the word.
        QTest::keyClick(&w, Qt::Key_Left);  // still in the word: "pa"
        QVERIFY(w.CompletionShown());
        QTest::keyClick(&w, Qt::Key_Left);
        QVERIFY(w.CompletionShown());
        // The third Left reaches 2, the start of "pat", which counts as outside the word.
        QTest::keyClick(&w, Qt::Key_Left);  // before the word
        QVERIFY(!w.CompletionShown());

        f.Caret(line, 5);
        QTest::keyClick(&w, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(w.CompletionShown());
        QTest::keyClick(&w, Qt::Key_Home);
        QVERIFY(!w.CompletionShown());

        f.Caret(line, 5);
        QTest::keyClick(&w, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(w.CompletionShown());
        // A click at column 4, even though it is inside the word, closes the list. The line is
        // left unchanged.
        QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(f.ColumnX(line, 4) + 1, f.RowTop(line) + 2));
        QVERIFY(!w.CompletionShown());
        QCOMPARE(f.Line(line), std::u16string(u"x=pat"));

        // The click left the caret at 4 inside the word, so Ctrl+Space can open the list again
        // before focus is taken away.
        QTest::keyClick(&w, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(w.CompletionShown());
        w.clearFocus();
        QVERIFY(!w.CompletionShown());
        QVERIFY(!w.CompletionList()->isVisible());
    }

    void scrollingClosesTheList() {
        WidgetFixture f;
        // The sixty empty lines make the view scrollable. The caret sits on the last line, so a
        // single step up really scrolls.
        Lines many(60, u"");
        qel::EditorWidget& w = OpenProgram(f, many);
        QTest::keyClicks(&w, QStringLiteral("ou"));
        QVERIFY(w.CompletionShown());
        w.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QVERIFY(!w.CompletionShown());
    }

    // Names a check brings while the list is open appear in it.
    void theOpenListTakesNewNamesFromACheck() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        QTest::keyClicks(&w, QStringLiteral("co"));
        QCOMPARE(w.CompletionNames().mid(0, 2), Names({"count", "counter"}));
        // A declaration arrives without a key press at the caret (a second view of the
        // document, a tool), and the next check knows it.
        const int applied = w.ChecksApplied();
        // The declaration is edited in the document without a key press at the caret. ScanSymbols
        // starts the check that brings the new name.
        f.Doc().EditLine(0) += u"colour,";
        w.ScanSymbols();
        QTRY_VERIFY(w.ChecksApplied() > applied);
        QVERIFY(w.CompletionShown());
        // After the check, the open list is refilled with colour sorted ahead of count and
        // counter.
        QCOMPARE(w.CompletionNames().mid(0, 3), Names({"colour", "count", "counter"}));
    }

    // The list is a window of its own; it must not stay behind when the editor's moves.
    void movingTheWindowClosesTheList() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        QTest::keyClicks(&w, QStringLiteral("ou"));
        QVERIFY(w.CompletionShown());
        // QTRY is used because the close may come only after the move's events are processed.
        w.window()->move(w.window()->pos() + QPoint(40, 30));
        QTRY_VERIFY(!w.CompletionShown());
        QVERIFY(!w.CompletionList()->isVisible());
    }

    void aClickOnANamePutsItIn() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f);
        const int line = LastLine(f);
        QTest::keyClicks(&w, QStringLiteral("co"));
        qel::CompletionPopup* list = w.CompletionList();
        QVERIFY(list != nullptr && list->isVisible());
        // The second row is counter; count is first.
        const QRect second = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
        QCOMPARE(f.Line(line), std::u16string(u"counter"));
        QVERIFY(!w.CompletionShown());
        // Clicking in the list window leaves the keyboard focus with the editor.
        QVERIFY(w.hasFocus());
    }

    void theListStandsUnderTheWordAndOnTheScreen() {
        WidgetFixture f;
        qel::EditorWidget& w = OpenProgram(f, Lines(60, u""));
        const int line = 5;
        f.Caret(line, 0);
        QTest::keyClicks(&w, QStringLiteral("A=pat"));
        QVERIFY(w.CompletionShown());
        const QRect list = w.CompletionList()->geometry();
        // Column 2 is where the word "pat" begins after "A=". The list's left edge matches it, and
        // its top is 0 to 2 pixels below the row.
        const QPoint word = w.viewport()->mapToGlobal(QPoint(f.ColumnX(line, 2), f.RowTop(line)));
        QCOMPARE(list.left(), word.x());
        QVERIFY(list.top() >= word.y() + f.Model().LineHeight);
        QVERIFY(list.top() <= word.y() + f.Model().LineHeight + 2);
        QTest::keyClick(&w, Qt::Key_Escape);

        // At the bottom of the screen it stands above the word instead.
        const QRect screen = w.screen()->availableGeometry();
        // The window is moved so that its frame touches the bottom of the available screen area.
        // qWait(0) lets the move take effect.
        w.move(w.x(), screen.bottom() + 1 - w.frameGeometry().height());
        QTest::qWait(0);
        // A few rows above the bottom, with a long list that has no room below.
        const int top = f.Model().TopLine;
        // This is three rows above the last full row of the page. Checking TopLine confirms that
        // placing the caret did not scroll.
        const int target = top + f.Model().PageLines() - 3;
        f.Caret(target, 0);
        QCOMPARE(f.Model().TopLine, top);
        // Alt+/ on "p" gives every P-name, too many to fit below the row. The list must therefore
        // open above the word's top and still stay on screen.
        QTest::keyClicks(&w, QStringLiteral("p"));
        QTest::keyClick(&w, Qt::Key_Slash, Qt::AltModifier);
        QVERIFY(w.CompletionShown());
        const QRect above = w.CompletionList()->geometry();
        const QPoint at = w.viewport()->mapToGlobal(QPoint(f.ColumnX(target, 0), f.RowTop(target)));
        QVERIFY2(above.bottom() < at.y(), qPrintable(QStringLiteral("list %1..%2, word at %3")
                                                         .arg(above.top())
                                                         .arg(above.bottom())
                                                         .arg(at.y())));
        QVERIFY(screen.contains(above));
    }

    void aLongListShowsItsFirstNamesAndTypingNarrowsIt() {
        WidgetFixture f;
        qel::EditorWidget& w = f.Open({u""});
        std::vector<qel::ProgramSymbol> symbols;
        // Each symbol is a Label named "name" plus its decimal index, from name0 to name19999.
        for (int i = 0; i < 20000; ++i) {
            symbols.push_back({u"name" + qel::Decimal(i), qel::SymbolKind::Label, 0, i});
        }
        w.SetProgramSymbols(symbols);
        f.Caret(0, 0);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClicks(&w, QStringLiteral("na"));
        const qint64 opening = timer.elapsed();
        const QStringList names = w.CompletionNames();
        // The list holds at most 300 names. They are sorted as text, so name10 follows name1.
        QCOMPARE(names.size(), 300);
        QCOMPARE(names.mid(0, 3), Names({"name0", "name1", "name10"}));
        // "name1234" matches itself and name12340 to name12349, eleven names in all. The timing is
        // only logged, never checked.
        QTest::keyClicks(&w, QStringLiteral("me1234"));
        QCOMPARE(w.CompletionNames(),
                 Names({"name1234", "name12340", "name12341", "name12342", "name12343", "name12344",
                        "name12345", "name12346", "name12347", "name12348", "name12349"}));
        qInfo("20,000 names: the list opened in %lld ms", static_cast<long long>(opening));
    }

    void composedTextDoesNotOpenTheList() {
        WidgetFixture f;
        // A second declaration at $40H adds two Chinese names that both begin with "计".
        qel::EditorWidget& w = OpenProgram(f, {u"$40H:计数,计时,"});
        const int line = LastLine(f);
        QInputMethodEvent preedit(QStringLiteral("ji"), {});
        QApplication::sendEvent(&w, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("计数"));
        // Text committed by the input method goes into the line but does not open the list, unlike
        // typed keys.
        QApplication::sendEvent(&w, &commit);
        QCOMPARE(f.Line(line), std::u16string(u"计数"));
        QVERIFY(!w.CompletionShown());
        // Asked for, the list offers the Chinese names too.
        QTest::keyClick(&w, Qt::Key_Backspace);
        QTest::keyClick(&w, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(w.CompletionNames(), Names({"计数", "计时"}));
        // Composing closes it again.
        QInputMethodEvent more(QStringLiteral("s"), {});
        QApplication::sendEvent(&w, &more);
        QVERIFY(!w.CompletionShown());
    }
};

QTEST_MAIN(EditorWidgetCompletionTest)
#include "editor_widget_completion_test.moc"

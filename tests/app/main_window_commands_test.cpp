// The main window in daily use: the unsaved-changes prompt and the commands it can stop,
// untitled and new documents, the status bar and caption, shortcut keys, recent files,
// the window's placement, 全部替换 and go to line.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"
#include "app/main_window_test_support.h"
#include "editor/qt/editor_widget.h"
#include "settings/debug_settings.h"
#include "settings/session_store.h"
#include "settings/settings_store.h"

using namespace qel;
using namespace qel::app;
using namespace qel::app::test;

namespace {

// Reads the label's text at the time of the call, so each check sees the status after the latest
// refresh; the name passed is the label's object name, such as u"位置" or u"编码".
QString LabelText(MainWindow& form, const char16_t* name) {
    return Child<QLabel>(form, name)->text();
}

// Shows the window and makes it the application's active one, so that its shortcuts are
// live (also where no window manager hands out the focus).
bool ShowActive(MainWindow& form) {
    form.show();
    // An unexposed window would not take the activation below, so the helper reports failure at
    // once instead of going on.
    if (!QTest::qWaitForWindowExposed(&form)) return false;
    QApplication::setActiveWindow(&form);
    // Callers QVERIFY this result: a window Qt did not accept as active would leave the Ctrl and
    // F-key shortcuts dead, and the key tests would fail for the wrong reason.
    return QApplication::activeWindow() == &form;
}

// Matches the caption with any shortcut text after a tab cut off: for a text "A\tCtrl+X",
// section(u'\t', 0, 0) yields "A". The ampersand stays in, so callers pass "转到定义(&D)" as written.
QAction* MenuItem(MainWindow& form, const QString& caption) {
    // The first pass covers every action owned anywhere below the menu bar, since findChildren
    // searches recursively.
    for (QAction* action : form.menuBar()->findChildren<QAction*>()) {
        if (action->text().section(u'\t', 0, 0) == caption) return action;
    }
    // The second pass covers actions that a menu lists without owning them, which the pass above
    // cannot find.
    for (QMenu* menu : form.menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (action->text().section(u'\t', 0, 0) == caption) return action;
        }
    }
    // qFatal aborts the whole run and names the caption, rather than handing back a null action
    // that would crash later.
    qFatal("no menu item %s", qPrintable(caption));
}

}  // namespace

class MainWindowCommandsTest : public QObject {
    Q_OBJECT

  private:
    // Holds the temporary tree for the whole class and removes it when the test object is
    // destroyed, after cleanupTestCase has run.
    QTemporaryDir root_;
    // The current test's working folder as EnterWorkDirectory returned it; expected paths such as
    // proposals and recent entries are built on it.
    QString work_;

    // Joins with '/', so the results compare directly with CurrentFile, RecentFiles and the
    // proposals the window reports.
    QString File(const QString& name) const { return work_ + u'/' + name; }

  private slots:
    void initTestCase() {
        // If no temporary folder could be made, the class stops here, because every test writes
        // files under it.
        QVERIFY(root_.isValid());
        // Done once, before any TestForm exists, so every window in the class starts from the same
        // test home.
        UseTestHome(root_);
    }
    // Runs before each test; compileOfUntitledAsksForAName relies on the folder being empty when
    // it starts.
    void init() { work_ = EnterWorkDirectory(root_); }
    void cleanupTestCase() { LeaveTestHome(); }

    // --- The prompt ------------------------------------------------------------------------

    // 取消 stops the command that asked and keeps the text; 不保存 goes on without saving;
    // 保存 saves, then goes on.
    void promptAnswersForEachCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("choice");
        // Twelve rows in all: each of the four commands with each of the three answers.
        for (const char* command : {"new", "open", "recent", "close"}) {
            // The answer travels as an int because that is the column's type; the test turns it
            // back into a SaveChoice.
            QTest::addRow("%s 取消", command) << command << int(SaveChoice::Cancel);
            QTest::addRow("%s 不保存", command) << command << int(SaveChoice::Discard);
            QTest::addRow("%s 保存", command) << command << int(SaveChoice::Save);
        }
    }
    void promptAnswersForEachCommand() {
        QFETCH(QString, command);
        QFETCH(int, choice);
        const QString named = File(QStringLiteral("named.QEL"));
        const QString other = File(QStringLiteral("other.QEL"));
        // CRLF endings on disk; the saved case expects "xa\r\n", so the typed x lands before the a
        // and the endings are kept.
        WriteBytes(named, "a\r\n");
        WriteBytes(other, "other\r\n");
        TestForm form;
        form.show();
        form.Start({named});
        Type(form, QStringLiteral("x"));
        form.RefreshStatus();  // as after the editor's key events
        // One answer is queued for the single prompt expected, and file_answers lets open reach
        // other.QEL without a dialog.
        form.save_answers = {SaveChoice(choice)};
        form.file_answers = {other};
        bool closed = false;
        if (command == u"new") form.NewFile();
        if (command == u"open") form.OpenFile();
        if (command == u"recent") form.OpenRecent(other);
        // close() reports whether the window accepted closing, which the prompt's answer decides.
        if (command == u"close") closed = form.close();
        // Every command asks exactly once, whatever the answer.
        QCOMPARE(form.prompts, 1);
        const bool goes_on = SaveChoice(choice) != SaveChoice::Cancel;
        // The named file changes on disk only for 保存: "xa\r\n" there, the untouched "a\r\n"
        // otherwise.
        QCOMPARE(ReadBytes(named),
                 SaveChoice(choice) == SaveChoice::Save ? QByteArray("xa\r\n") : "a\r\n");
        if (command == u"close") {
            QCOMPARE(closed, goes_on);
            // A close that goes on hides the window; a cancelled one leaves it shown.
            QCOMPARE(form.isVisible(), !goes_on);
        }
        // After 取消 the text, the file, the " *" in the caption and the modified state all stay as
        // they were.
        if (!goes_on) {
            QCOMPARE(Lines(form), QStringList{"xa"});
            QCOMPARE(form.CurrentFile(), named);
            QVERIFY(form.IsModified());
            QVERIFY(form.windowTitle().endsWith(named + QStringLiteral(" *")));
            // With no file dialog recorded, open and recent were stopped before they asked for a
            // file.
            QCOMPARE(form.dialog_titles, QStringList{});
            return;
        }
        // New leaves a single empty line.
        if (command == u"new") QCOMPARE(Lines(form), QStringList{""});
        // Open and recent both end on other.QEL: open through the queued answer, recent through
        // the path it was given.
        if (command == u"open" || command == u"recent") {
            QCOMPARE(Lines(form), QStringList{"other"});
            QCOMPARE(form.CurrentFile(), other);
        }
    }

    // --- Untitled, new and missing files --------------------------------------------------

    void compileOfUntitledAsksForAName() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"x==5"});
        // An empty answer stands for the Save As dialog being cancelled.
        form.file_answers = {QString()};
        form.Compile();
        // The title shows that Compile went through Save As because the document has no name.
        QCOMPARE(form.dialog_titles, QStringList{"另存为QEL文件"});
        QCOMPARE(form.proposals, QStringList{File(QStringLiteral("临时文件.QEL"))});
        QVERIFY(form.messages.isEmpty());  // cancelled: nothing compiled
        // Cancelling wrote nothing to the folder at all, not even a HEX file.
        QVERIFY(QDir(work_).isEmpty());
        const QString chosen = File(QStringLiteral("prog.QEL"));
        form.file_answers = {chosen};
        // With a name, the source is saved and compiled next to it: prog.QEL gives prog.HEX.
        form.Compile();
        QCOMPARE(form.messages, QStringList{"编译文件|编译已完成!"});
        QVERIFY(QFile::exists(File(QStringLiteral("prog.HEX"))));
        QCOMPARE(form.CurrentFile(), chosen);
    }

    void missingCommandLineFileIsANewDocument_data() {
        QTest::addColumn<QString>("argument");
        // The test fills %1 with the working folder, which makes an absolute path.
        QTest::newRow("absolute") << "%1/新程序.QEL";
        // The quotes are expected to be stripped and the relative name resolved against the
        // working folder, giving the same path as the absolute row.
        QTest::newRow("relative, quoted") << "\"新程序.QEL\"";
    }
    void missingCommandLineFileIsANewDocument() {
        QFETCH(QString, argument);
        const QString path = File(QStringLiteral("新程序.QEL"));
        TestForm form;
        form.show();
        // A missing file opens as a new document under its own name, not as an error.
        form.Start({argument.contains(u"%1") ? argument.arg(work_) : argument});
        QCOMPARE(form.CurrentFile(), path);
        QCOMPARE(form.windowTitle(), kCaptionHead + path);
        QCOMPARE(Lines(form), QStringList{""});
        QVERIFY(form.IsNewFile());
        QVERIFY(Child<QLabel>(form, u"新文件提示")->isVisible());
        QCOMPARE(LabelText(form, u"新文件提示"), QStringLiteral("新文件"));
        // Nothing is created on disk until the first save.
        QVERIFY(!QFile::exists(path));
        Type(form, QStringLiteral("x=1"));
        QVERIFY(form.Save());
        QVERIFY(form.dialog_titles.isEmpty());  // it has its name: no question
        // One CRLF follows the single typed line.
        QCOMPARE(ReadBytes(path), QByteArray("x=1\r\n"));
        // Once saved it is an ordinary file: the new-file label hides and the path joins the
        // recent list.
        QVERIFY(!form.IsNewFile());
        QVERIFY(!Child<QLabel>(form, u"新文件提示")->isVisible());
        QCOMPARE(form.RecentFiles(), QStringList{path});
    }

    // --- Status bar and caption -----------------------------------------------------------

    void statusShowsPositionEncodingAndChanges() {
        const QString path = File(QStringLiteral("u.QEL"));
        WriteBytes(path, "; \xE4\xB8\xAD \xF0\x9F\x98\x80 x\r\nab\r\n");  // "; 中 😀 x", UTF-8
        TestForm form;
        // ShowActive is needed because the keys below go through the window's real key handling.
        QVERIFY(ShowActive(form));
        form.Start({path});
        QCOMPARE(LabelText(form, u"编码"), QStringLiteral("UTF-8"));
        // Lines and columns are shown counting from 1.
        QCOMPARE(LabelText(form, u"位置"), QStringLiteral("行 1, 列 1"));
        QVERIFY(!Child<QLabel>(form, u"新文件提示")->isVisible());
        QCOMPARE(form.windowTitle(), kCaptionHead + path);
        form.Editor()->setFocus();
        QTest::keyClick(form.Editor(), Qt::Key_End);
        // The emoji is one character: "; 中 😀 x" has 7.
        QTRY_COMPARE(LabelText(form, u"位置"), QStringLiteral("行 1, 列 8"));
        // Down from column 8 onto "ab" stops at its end, column 3, one past its two characters.
        QTest::keyClick(form.Editor(), Qt::Key_Down);
        QTRY_COMPARE(LabelText(form, u"位置"), QStringLiteral("行 2, 列 3"));
        QTest::keyClicks(form.Editor(), QStringLiteral("c"));
        QTRY_COMPARE(form.windowTitle(), kCaptionHead + path + QStringLiteral(" *"));
        // Undo back to the saved text drops the " *", so the mark is compared against the saved
        // state rather than set once by the first edit.
        QTest::keyClick(form.Editor(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(form.windowTitle(), kCaptionHead + path);  // back to the saved text
        QTest::keyClicks(form.Editor(), QStringLiteral("d"));
        QTRY_VERIFY(form.windowTitle().endsWith(QStringLiteral(" *")));
        // After Save the mark goes without any further edit.
        QVERIFY(form.Save());
        QCOMPARE(form.windowTitle(), kCaptionHead + path);
        // A caret the panel moved is shown too.
        QTest::keyClick(form.Editor(), Qt::Key_Home);
        QTRY_COMPARE(LabelText(form, u"位置"), QStringLiteral("行 2, 列 1"));
        Child<QLineEdit>(form, u"查找框")->setText(QStringLiteral("b"));
        QTest::mouseClick(Child<QPushButton>(form, u"查找按钮"), Qt::LeftButton);
        QCOMPARE(Selection(form), QStringLiteral("1:1-2"));
        QTRY_COMPARE(LabelText(form, u"位置"), QStringLiteral("行 2, 列 3"));
        form.NewFile();
        // A new document starts as GBK, unlike the UTF-8 that was read from the file.
        QCOMPARE(LabelText(form, u"编码"), QStringLiteral("GBK"));
        QVERIFY(Child<QLabel>(form, u"新文件提示")->isVisible());
    }

    // The code column is switched from the View menu; a selection shows its lines' cycles
    // and their time at the debugging crystal (a machine cycle is 12 crystal periods).
    void selectionShowsCyclesAndTime() {
        // At 6 the time per cycle is 12 / 6 = 2 µs, which the label below relies on.
        WriteSetting(kKeyCrystal, QStringLiteral("6"));
        TestForm form;
        QVERIFY(ShowActive(form));
        form.Start({});
        SetLines(form, {"$30H:n", "start: n=#5, +n", "n=#1", "{ <, }"});
        const int checks = form.Editor()->ChecksApplied();
        form.Editor()->ScanSymbols();
        // Waits for a check run applied after the new lines, so the cycles are measured against
        // this text.
        QTRY_VERIFY(form.Editor()->ChecksApplied() > checks);
        QAction* column = Child<QAction>(form, u"机器码与周期");
        // The item is found by object name and has to be a toggle, because the second trigger
        // below hides the column again.
        QVERIFY(column->isCheckable());
        column->trigger();
        QVERIFY(form.Editor()->CodeColumnShown());
        // With no selection yet the cycle label is hidden.
        QVERIFY(!Child<QLabel>(form, u"选中周期")->isVisible());
        // Lines 2 and 3 (the selection ends at the start of line 4): 3 + 2 cycles, 2 us each.
        form.Editor()->setFocus();
        form.Model().CaretLine = 1;
        form.Model().CaretColumn = 0;
        form.Model().RefreshCaretLine();
        QTest::keyClick(form.Editor(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(form.Editor(), Qt::Key_Down, Qt::ShiftModifier);
        // 5 cycles × 12 periods / 6 = 10.00 µs.
        QTRY_COMPARE(LabelText(form, u"选中周期"), QStringLiteral("5 周期, 10.00 µs"));
        QVERIFY(Child<QLabel>(form, u"选中周期")->isVisible());
        QTest::keyClick(form.Editor(), Qt::Key_Right);
        // Right drops the selection, and the label hides with it.
        QTRY_VERIFY(!Child<QLabel>(form, u"选中周期")->isVisible());
        column->trigger();
        QVERIFY(!form.Editor()->CodeColumnShown());
        // Writes 12 back, because the setting stays in the shared test home for the later tests.
        WriteSetting(kKeyCrystal, QStringLiteral("12"));
    }

    // --- Shortcut keys -----------------------------------------------------------------

    void shortcutKeys() {
        TestForm form;
        QVERIFY(ShowActive(form));
        form.Start({});
        SetLines(form, {"mov a", "b"});
        QWidget* editor = form.Editor();
        editor->setFocus();
        auto* find_box = Child<QLineEdit>(form, u"查找框");
        auto* goto_box = Child<QLineEdit>(form, u"跳行框");

        // Pre-filled, so the typed b below shows that Ctrl+F selected the old text.
        find_box->setText(QStringLiteral("old"));
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), find_box);
        QTest::keyClicks(find_box, QStringLiteral("b"));  // replaces the selected text
        QCOMPARE(find_box->text(), QStringLiteral("b"));
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F3);  // what 查找 does
        // The list gives the line counting from 1 as "2: b", while Selection counts from 0 as
        // "1:0-1".
        QCOMPARE(ListLines(form), QStringList{"2: b"});
        QCOMPARE(Selection(form), QStringLiteral("1:0-1"));
        QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), goto_box);

        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        // Select-all joins the lines with CRLF.
        QCOMPARE(form.Model().SelectedText(), std::u16string(u"mov a\r\nb"));
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
        // Copy, then cut, empties the document.
        QCOMPARE(Lines(form), QStringList{""});
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        // The second paste starts at the end of the first one's "b", which gives "bmov a".
        QCOMPARE(Lines(form), (QStringList{"mov a", "bmov a", "b"}));
        // Each key undoes or redoes one step, once.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Lines(form), (QStringList{"mov a", "b"}));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Lines(form), QStringList{""});
        QTest::keyClick(editor, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Lines(form), (QStringList{"mov a", "b"}));
        // Ctrl+Shift+Z redoes just as Ctrl+Y does.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Lines(form), (QStringList{"mov a", "bmov a", "b"}));

        // Ctrl+S saves (through Save As, untitled), F7 compiles, Ctrl+N and Ctrl+O ask.
        form.file_answers = {File(QStringLiteral("k.QEL"))};
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        // A CRLF follows every line, the last one included.
        QCOMPARE(ReadBytes(File(QStringLiteral("k.QEL"))), QByteArray("mov a\r\nbmov a\r\nb\r\n"));
        QTest::keyClick(editor, Qt::Key_F7);
        // F7 compiles the k.QEL that was just saved.
        QCOMPARE(form.messages, QStringList{"编译文件|编译已完成!"});
        QTest::keyClick(editor, Qt::Key_O, Qt::ControlModifier);
        // Only the dialog's title is checked here.
        QCOMPARE(form.dialog_titles.last(), QStringLiteral("打开QEL文件"));
        QTest::keyClick(editor, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Lines(form), QStringList{""});
        // The new document's current file is the bare name 临时文件.QEL, not the path in the working
        // folder that Compile proposed.
        QCOMPARE(form.CurrentFile(), QStringLiteral("临时文件.QEL"));
    }

    // The whole-document commands of 工具 are changes: 新建 then asks.
    void toolsCommandsCountAsChanges_data() {
        QTest::addColumn<QString>("item");
        // Each row names a 工具 item by its caption, as MenuItem matches it.
        QTest::newRow("upper") << "转换成大写";
        QTest::newRow("lower") << "转换成小写";
        QTest::newRow("trim") << "删除行尾空白";
        QTest::newRow("tabs") << "制表符转空格";
    }
    void toolsCommandsCountAsChanges() {
        QFETCH(QString, item);
        TestForm form;
        form.show();
        form.Start({});
        // The tab, the capital M and the trailing spaces give each of the four commands something
        // to change.
        SetLines(form, {"\tMov a  "});
        MenuItem(form, item)->trigger();
        QVERIFY(form.IsModified());
        QVERIFY(form.windowTitle().endsWith(QStringLiteral(" *")));
        // Cancelling at the prompt keeps the changed text for the checks below.
        form.save_answers = {SaveChoice::Cancel};
        form.NewFile();
        QCOMPARE(form.prompts, 1);
        // The text differs, so the command really changed it.
        QVERIFY(Lines(form) != QStringList{"\tMov a  "});
        form.Model().Undo();  // one step takes it back
        QCOMPARE(Lines(form), QStringList{"\tMov a  "});
        // Undoing back to the starting text also clears the modified state.
        QVERIFY(!form.IsModified());
    }

    // 转换成大写/小写 with a selection change only the selection.
    void caseCommandsTakeOnlyTheSelection() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"mov a,b", "mov c,d"});
        Editor& m = form.Model();
        m.SelectionActive = true;
        m.SelectionStartLine = 0;
        m.SelectionStartColumn = 4;
        m.SelectionEndLine = 1;
        m.SelectionEndColumn = 3;
        MenuItem(form, QStringLiteral("转换成大写"))->trigger();
        QCOMPARE(Lines(form), (QStringList{"mov A,B", "MOV c,d"}));
        // With no selection, the whole document is converted.
        m.ClearSelection();
        MenuItem(form, QStringLiteral("转换成大写"))->trigger();
        QCOMPARE(Lines(form), (QStringList{"MOV A,B", "MOV C,D"}));
    }

    // --- Recent files ----------------------------------------------------------------------

    void recentFilesAreListedAndKept() {
        const QString a = File(QStringLiteral("a.QEL"));
        const QString b = File(QStringLiteral("b.QEL"));
        WriteBytes(a, "a\r\n");
        WriteBytes(b, "b\r\n");
        {
            TestForm form;
            form.Start({});
            // The recent menu is disabled while its list is empty.
            QVERIFY(!form.RecentMenu()->isEnabled());
            // The two opens use the answers in order: a, then b.
            form.file_answers = {a, b};
            form.OpenFile();
            form.OpenFile();
            QStringList items;
            for (QAction* action : form.RecentMenu()->actions()) items << action->text();
            // Newest first, numbered with & accelerators, so b is &1.
            QCOMPARE(items, (QStringList{"&1 " + b, "&2 " + a}));
            QVERIFY(form.RecentMenu()->isEnabled());
        }
        // The list is on disk after the window is gone.
        QCOMPARE(ReadRecentFiles(), (QStringList{b, a}));
        TestForm again;
        again.Start({});
        QCOMPARE(again.RecentFiles(), (QStringList{b, a}));
        // Item 1 is a; opening it moves a to the front.
        again.RecentMenu()->actions().at(1)->trigger();
        QCOMPARE(again.CurrentFile(), a);
        QCOMPARE(Lines(again), QStringList{"a"});
        QCOMPARE(again.RecentFiles(), (QStringList{a, b}));
        // A file that is gone is reported and taken off the list.
        QVERIFY(QFile::remove(b));
        again.OpenRecent(b);
        // Exactly one error, naming the file, and the current document stays a.
        QCOMPARE(again.errors.size(), 1);
        QVERIFY(again.errors[0].contains(b));
        QCOMPARE(again.CurrentFile(), a);
        QCOMPARE(again.RecentFiles(), QStringList{a});
        QCOMPARE(ReadRecentFiles(), QStringList{a});
    }

    // --- Window placement ------------------------------------------------------------------

    void placementIsRememberedAcrossRuns() {
        {
            TestForm form;
            form.ShowWithSavedPlacement();  // the first run: maximised
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QTRY_VERIFY(form.isMaximized());
            // showNormal comes before setGeometry so that the rectangle set is the normal one that
            // gets saved.
            form.showNormal();
            form.setGeometry(60, 70, 700, 500);
            QTRY_COMPARE(form.geometry(), QRect(60, 70, 700, 500));
            // The splitter is moved and the controls laid out before closing, so the saved
            // SplitterLeft reflects a moved splitter.
            form.DragSplitter(-40);
            form.LayoutControls();
            // Closing stores the placement, and it has to succeed, since there is nothing to
            // prompt for.
            QVERIFY(form.close());
        }
        const auto saved = ReadWindowPlacement();
        QVERIFY(saved);
        QCOMPARE(saved->Normal, QRect(60, 70, 700, 500));
        // Not maximised, because showNormal was the last state.
        QVERIFY(!saved->Maximised);
        TestForm again;
        again.ShowWithSavedPlacement();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTRY_COMPARE(again.geometry(), QRect(60, 70, 700, 500));
        QVERIFY(!again.isMaximized());
        QCOMPARE(again.SplitterLeft(), saved->SplitterLeft);
        // The editor sits 5 pixels right of the splitter position, as
        // smallWindowKeepsTheEditorVisible also expects.
        QCOMPARE(again.Editor()->x(), saved->SplitterLeft + 5);
    }

    // The window used to be centred again on every resize.
    void resizingDoesNotMoveTheWindow() {
        TestForm form;
        form.setGeometry(30, 40, 700, 500);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.geometry().topLeft(), QPoint(30, 40));
        // pos() is the frame's position, which must not change when only the size does.
        const QPoint frame = form.pos();
        form.resize(760, 540);
        QTRY_COMPARE(form.size(), QSize(760, 540));
        QCOMPARE(form.pos(), frame);
    }

    void smallWindowKeepsTheEditorVisible() {
        TestForm form;
        form.Start({});
        form.resize(900, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Where it was designed (set-up moved it not), unless the panel's controls need more.
        const int designed =
            std::max(208, Child<QWidget>(form, u"面板")->minimumSizeHint().width());
        QCOMPARE(form.SplitterLeft(), designed);
        QCOMPARE(form.Editor()->x(), designed + 5);
        // A hundred drags of 7 go past the furthest position, so the splitter ends at its limit.
        for (int i = 0; i < 100; ++i) form.DragSplitter(7);  // as far right as it goes
        form.LayoutControls();
        // The request for 10×10 is expected to be held at 480×360 or more.
        form.resize(10, 10);
        QVERIFY(form.width() >= 480 && form.height() >= 360);
        form.LayoutControls();
        QWidget* editor = form.Editor();
        // Even with the splitter far right, the editor keeps at least 160 pixels and stays inside
        // the central widget.
        QVERIFY2(editor->width() >= 160, qPrintable(QString::number(editor->width())));
        QVERIFY(editor->x() + editor->width() <= form.centralWidget()->width());
    }

    // --- Replace all, go to line --------------------------------------------------------

    void replaceAllIsOneStep() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"a=1", "b=a+a", "xa", "a"});
        Child<QLineEdit>(form, u"查找框")->setText(QStringLiteral("a"));
        Child<QLineEdit>(form, u"替换框")->setText(QStringLiteral("计数"));
        // Whole-word matching leaves "xa" alone.
        QTest::mouseClick(Child<QCheckBox>(form, u"全词匹配"), Qt::LeftButton);
        auto* button = Child<QPushButton>(form, u"全部替换按钮");
        QCOMPARE(button->text(), QStringLiteral("全部替换"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Lines(form), (QStringList{"计数=1", "b=计数+计数", "xa", "计数"}));
        QCOMPARE(ListLines(form), QStringList{"已替换 4 处"});
        QVERIFY(form.IsModified());
        // A single Undo takes back all four and clears the modified state.
        form.Model().Undo();
        QCOMPARE(Lines(form), (QStringList{"a=1", "b=a+a", "xa", "a"}));
        QVERIFY(!form.IsModified());
        Child<QLineEdit>(form, u"查找框")->setText(QStringLiteral("zz"));
        // A search with no match changes nothing and leaves the document unmodified.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(ListLines(form), QStringList{"未找到内容"});
        QVERIFY(!form.IsModified());
    }

    // Shift+F12 on a name lists its uses, sets the search to the name (whole word, no case)
    // and a click on an entry selects the name on that line as a search result would.
    void shiftF12ListsTheUsesOfAName() {
        TestForm form;
        QVERIFY(ShowActive(form));
        form.Start({});
        SetLines(form, {"$30H:cnt,", "A=1 ; cnt", "CNT=A", "cnt2=1", "  ?cnt=0{", "}"});
        QTRY_VERIFY(form.Editor()->Symbols().Find(u"cnt") == NameClass::Variable);
        // Case matching is switched on first, so the check below shows that Shift+F12 turns it
        // off.
        QTest::mouseClick(Child<QCheckBox>(form, u"区分大小写"), Qt::LeftButton);  // case on
        form.Model().CaretLine = 2;
        form.Model().CaretColumn = 1;
        form.Editor()->setFocus();
        QTest::keyClick(form.Editor(), Qt::Key_F12, Qt::ShiftModifier);
        QCOMPARE(ListLines(form), (QStringList{"1: $30H:cnt,", "3: CNT=A", "5:   ?cnt=0{"}));
        QCOMPARE(Child<QLineEdit>(form, u"查找框")->text(), QStringLiteral("cnt"));
        QVERIFY(Child<QCheckBox>(form, u"全词匹配")->isChecked());
        QVERIFY(!Child<QCheckBox>(form, u"区分大小写")->isChecked());
        QCOMPARE(form.Model().CaretLine, 2);  // the caret stays
        ClickListLine(form, 2);
        QCOMPARE(form.Model().CaretLine, 4);
        QCOMPARE(Selection(form), QStringLiteral("4:3-6"));
        ClickListLine(form, 1);
        // Entry 1 is "CNT=A", columns 0 to 3 of line index 2.
        QCOMPARE(Selection(form), QStringLiteral("2:0-3"));

        // On a name in a comment: nothing happens.
        form.Model().ClearSelection();
        form.Model().CaretLine = 1;
        form.Model().CaretColumn = 7;
        QTest::keyClick(form.Editor(), Qt::Key_F12, Qt::ShiftModifier);
        // The list still holds its 3 entries from before.
        QCOMPARE(ListLines(form).size(), 3);

        // The View menu's items do the same for the name at the caret.
        form.Model().CaretLine = 4;
        form.Model().CaretColumn = 4;
        MenuItem(form, QStringLiteral("转到定义(&D)"))->trigger();
        QCOMPARE(form.Model().CaretLine, 0);
        QCOMPARE(form.Model().CaretColumn, 5);
        // The list is cleared first, so the 3 entries come from this item alone.
        Child<QListWidget>(form, u"信息框")->clear();
        MenuItem(form, QStringLiteral("查找所有引用(&R)"))->trigger();
        QCOMPARE(ListLines(form).size(), 3);
    }

    // The Edit menu's item opens the list of names for the word at the caret, as Alt+/.
    void completionFromTheEditMenu() {
        TestForm form;
        QVERIFY(ShowActive(form));
        form.Start({});
        SetLines(form, {"$30H:count,counter,", "c"});
        // Waits until the symbols are known, or the completion list could still be empty.
        QTRY_VERIFY(form.Editor()->Symbols().Find(u"counter") == NameClass::Variable);
        form.Model().CaretLine = 1;
        form.Model().CaretColumn = 1;
        MenuItem(form, QStringLiteral("补全名称(&W)"))->trigger();
        QVERIFY(form.Editor()->CompletionShown());
        // Only the first two names are checked: count, then counter.
        QCOMPARE(form.Editor()->CompletionNames().mid(0, 2), (QStringList{"count", "counter"}));
        QTest::keyClick(form.Editor(), Qt::Key_Down);
        // Down moves to counter and Return puts it in place of the c.
        QTest::keyClick(form.Editor(), Qt::Key_Return);
        QCOMPARE(Lines(form), (QStringList{"$30H:count,counter,", "counter"}));
    }

    // After jumping to line 5, typing replaced the selected text of line 28.
    void goToLineDropsTheSelection() {
        TestForm form;
        QVERIFY(ShowActive(form));
        form.Start({});
        QStringList lines;
        for (int i = 1; i <= 30; ++i) lines << QStringLiteral("line %1").arg(i);
        SetLines(form, lines);
        Editor& model = form.Model();
        model.CaretLine = model.SelectionStartLine = model.SelectionEndLine = 27;
        model.SelectionStartColumn = 0;
        model.CaretColumn = model.SelectionEndColumn = 4;
        model.SelectionActive = true;
        auto* goto_box = Child<QLineEdit>(form, u"跳行框");
        goto_box->setText(QStringLiteral("5"));
        QTest::keyClick(goto_box, Qt::Key_Return);
        // The jump must drop the selection, not just move the caret away from it.
        QCOMPARE(Selection(form), QStringLiteral("none"));
        QTest::keyClicks(form.Editor(), QStringLiteral("Q"));
        QCOMPARE(Lines(form)[4], QStringLiteral("Qline 5"));
        QCOMPARE(Lines(form)[27], QStringLiteral("line 28"));
        QCOMPARE(form.Model().CaretLine, 4);
    }
};

// QTEST_MAIN builds the application that the widgets need and runs each private slot of the class
// in order.
QTEST_MAIN(MainWindowCommandsTest)
#include "main_window_commands_test.moc"

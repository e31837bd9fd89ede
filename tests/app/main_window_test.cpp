// The main window: start-up, file commands, find/replace/go-to, compile and the message list,
// the options dialog, layout. Dialogs are answered by the test through the window's hooks.
#include "app/main_window.h"
#include "app/main_window_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/file_type.h"
#include "compiler/output.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"
#include "settings/options_window.h"
#include "settings/settings_store.h"

using namespace qel;
using namespace qel::app;
using namespace qel::app::test;

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Holds the test home for every test function, and each test's work directory is created under
    // it.
    QTemporaryDir root_;
    QString work_;  // the working directory of each test

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        UseTestHome(root_);
    }
    // The relative "prog.QEL" row expects a title with work_ in front, so the directory
    // EnterWorkDirectory returns must be the process's current directory.
    void init() { work_ = EnterWorkDirectory(root_); }
    void cleanupTestCase() { LeaveTestHome(); }

    // --- Window, controls, menus -----------------------------------------------------------

    void controlsCarryTheirCaptionsAndToolTips_data() {
        // Each row gives the object name, the expected caption and the expected tool tip. The line
        // edits and the list take "" as their caption unless they start with text, like 跳行框 with
        // "1". The group boxes carry no tool tip.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::newRow("查找框架") << "查找框架"
                                  << "查找与替换"
                                  << "";
        QTest::newRow("查找按钮") << "查找按钮"
                                  << "查找"
                                  << "右击替换";
        QTest::newRow("查找框") << "查找框"
                                << ""
                                << "输入查找的文本";
        QTest::newRow("替换按钮") << "替换按钮"
                                  << "替换"
                                  << "右击查找";
        QTest::newRow("替换框") << "替换框"
                                << ""
                                << "输入替换的文本";
        QTest::newRow("区分大小写") << "区分大小写"
                                    << "区分大小写"
                                    << "选择区分大小写";
        QTest::newRow("全词匹配") << "全词匹配"
                                  << "全词匹配"
                                  << "选择全词匹配";
        QTest::newRow("跳行框架") << "跳行框架"
                                  << "跳行"
                                  << "";
        QTest::newRow("跳行按钮") << "跳行按钮"
                                  << "跳行"
                                  << "快速跳到行";
        QTest::newRow("跳行框") << "跳行框"
                                << "1"
                                << "输入跳到的行号";
        QTest::newRow("信息框架") << "信息框架"
                                  << "信息"
                                  << "";
        QTest::newRow("信息框") << "信息框"
                                << ""
                                << "单击项目快速跳到目标";
    }
    void controlsCarryTheirCaptionsAndToolTips() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        TestForm form;
        QWidget* w = form.findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QString text;
        // QAbstractButton covers both the push buttons and the check boxes. A list widget matches
        // none of the three casts, so its row must expect an empty caption.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        QCOMPARE(text, caption);
        QCOMPARE(w->toolTip(), tip);
        // These two checks do not depend on the row, so they run once per data row.
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QVERIFY(form.findChild<QWidget*>(QStringLiteral("分割条")));
    }

    void menusListTheirItems() {
        TestForm form;
        QStringList bar;
        QMap<QString, QStringList> items;
        // Separators are recorded as "-", so the lists below also fix where each separator falls.
        // The edit menu's texts include the key after a tab, for example "重做(&R)\tCtrl+Y", so the
        // shown shortcut is compared too.
        for (QAction* a : form.menuBar()->actions()) {
            bar << a->text();
            if (a->menu()) {
                for (QAction* i : a->menu()->actions()) {
                    items[a->text()] << (i->isSeparator() ? QStringLiteral("-") : i->text());
                }
            }
        }
        QCOMPARE(bar, (QStringList{"文件(&F)", "编辑(&E)", "查看(&V)", "工具(&T)", "编译(&P)",
                                   "调试(&D)", "关于(&A)"}));
        QCOMPARE(items["文件(&F)"],
                 (QStringList{"新建(&N)", "打开(&O)...", "保存(&S)", "另存为(&A)...", "-",
                              "最近打开的文件(&R)", "-", "退出(&X)"}));
        QCOMPARE(items["编辑(&E)"], (QStringList{"撤销(&U)\tAlt+Backspace", "重做(&R)\tCtrl+Y", "-",
                                                 "复制(&C)\tCtrl+Insert", "粘贴(&P)\tShift+Insert",
                                                 "剪切(&T)\tShift+Delete", "删除(&D)\tDelete", "-",
                                                 "全选(&A)", "补全名称(&W)\tAlt+/"}));
        QCOMPARE(items["查看(&V)"],
                 (QStringList{"查找(&F)", "查找下一个(&N)",    "替换(&E)",
                              "-",        "跳行(&G)",          "信息(&I)",
                              "-",        "转到定义(&D)\tF12", "查找所有引用(&R)\tShift+F12",
                              "-",        "机器码与周期(&M)",  "-",
                              "寄存器",   "内部RAM",           "特殊功能寄存器",
                              "位",       "外部RAM",           "监视",
                              "调用堆栈", "虚拟硬件"}));
        QCOMPARE(items["工具(&T)"],
                 (QStringList{"删除行尾空白", "-", "转换成大写", "转换成小写", "-", "制表符转空格",
                              "空格转制表符", "首空格转制表符", "-", "选项(&O)"}));
        QStringList popup;
        for (QAction* a : form.PopupMenu()->actions()) {
            popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
            // The pop-up menu binds no key: the menu bar's items have them.
            QVERIFY(a->shortcut().isEmpty());
        }
        QCOMPARE(form.PopupMenu()->objectName(), QStringLiteral("弹出菜单"));
        QCOMPARE(popup,
                 (QStringList{"打开(&O)...", "编译(&P)", "保存(&S)", "退出(&X)", "-", "撤销(&U)",
                              "查找(&F)", "替换(&E)", "-", "复制(&C)", "粘贴(&P)", "剪切(&T)",
                              "删除(&D)", "-", "运行到光标(&C)", "切换断点(&T)"}));
    }

    void aboutWindowShowsItsTexts() {
        TestForm form;
        form.ShowAbout();
        AboutWindow* about = form.About();
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->objectName(), QStringLiteral("关于窗体"));
        QCOMPARE(about->windowTitle(), QStringLiteral("关于QEL编译器"));
        QStringList texts;
        // The texts are gathered from every label in the dialog, so the checks below pass whatever
        // the labels' order. kAboutDescription is read up to its terminating zero, and
        // kProductCredit is read by its own data and size.
        for (auto* label : about->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("QEL编译器6.0")));
        QVERIFY(texts.contains(QStringLiteral("版本 6.0")));
        QVERIFY(texts.contains(QString::fromUtf16(kAboutDescription)));
        QVERIFY(texts.contains(QString::fromUtf16(kProductCredit.data(), kProductCredit.size())));
        QVERIFY(about->OkButton()->isDefault());
        QCOMPARE(about->OkButton()->text(), QStringLiteral("确定"));
        // The OK button must be the default button and hide the dialog when clicked.
        QTest::mouseClick(about->OkButton(), Qt::LeftButton);
        QVERIFY(!about->isVisible());
    }

    void splitterStopsAtTwoThirds() {
        TestForm form;
        form.resize(900, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* splitter = Child<QWidget>(form, u"分割条");
        const int start = form.SplitterLeft();
        const int frame = Child<QGroupBox>(form, u"查找框架")->width();
        // The editor starts 5 pixels to the right of SplitterLeft, the width taken by the handle
        // as laid out.
        QCOMPARE(form.Editor()->x(), start + 5);
        // The press is 2 pixels into the handle and the release 40 pixels further right, which
        // moves the splitter by exactly 40. Both the frame and the editor follow it.
        QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(2, 20));
        QTest::mouseMove(splitter, QPoint(2 + 40, 20));
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(2 + 40, 20));
        QCOMPARE(form.SplitterLeft(), start + 40);
        // The panel and the editor follow the splitter.
        QTRY_COMPARE(Child<QGroupBox>(form, u"查找框架")->width(), frame + 40);
        QCOMPARE(form.Editor()->x(), start + 45);
        // 200 steps of 7 pixels, up to 1400 pixels, press against the limit. In a 900-wide window
        // the limit is 900 * 2 / 3 = 600, and the splitter must end at 600 to 606, no more than
        // one step past it.
        for (int i = 0; i < 200; ++i) form.DragSplitter(7);
        const int limit = form.width() * 2 / 3;
        QVERIFY(form.SplitterLeft() >= limit);
        QVERIFY(form.SplitterLeft() < limit + 7);
        // Leftwards it goes as far as the window's edge.
        form.DragSplitter(-10000);
        QCOMPARE(form.SplitterLeft(), 0);
    }

    // --- Start-up ------------------------------------------------------------------------

    void startWithoutArgumentIsUntitled() {
        TestForm form;
        form.Start({});
        // An untitled start shows kCaptionHead followed by the bare untitled name, with no
        // directory, and holds a single empty line.
        QCOMPARE(form.windowTitle(), kCaptionHead + QStringLiteral("临时文件.QEL"));
        QCOMPARE(Lines(form), QStringList{""});
        QVERIFY(!form.IsModified());
        QVERIFY(form.errors.isEmpty());
    }

    void startWithFileArgument_data() {
        QTest::addColumn<QString>("argument");  // %1 = the working directory
        QTest::addColumn<bool>("loads");
        QTest::newRow("absolute") << "%1/prog.QEL" << true;
        QTest::newRow("quoted") << "\"%1/prog.QEL\"" << true;
        QTest::newRow("relative") << "prog.QEL" << true;
    }
    void startWithFileArgument() {
        QFETCH(QString, argument);
        QFETCH(bool, loads);
        // The lines lose their CR LF ends and some trailing blanks, as the expected list shows.
        // "a=1  " becomes "a=1", while "\tb=2\t \t" comes back as "\tb=2\t ".
        WriteBytes(work_ + QStringLiteral("/prog.QEL"), "a=1  \r\n\tb=2\t \t\r\n;x\t\r\n");
        TestForm form;
        // Rows with %1 get work_ filled in, so all three rows name the same file. The quoted row's
        // quotes are stripped, since the title shows the path without them.
        form.Start({argument.contains(QStringLiteral("%1")) ? argument.arg(work_) : argument});
        QVERIFY(loads);
        QCOMPARE(form.windowTitle(), kCaptionHead + work_ + QStringLiteral("/prog.QEL"));
        QCOMPARE(Lines(form), (QStringList{"a=1", "\tb=2\t ", ";x"}));
        QVERIFY(!form.IsModified());
        QVERIFY(!form.IsNewFile());
    }

    void startRegistersTheFileTypeOnce() {
        const FileTypeFiles files = FileTypeLocations();
        // The registration files must lie under root_, so that removing and rewriting them here
        // touches nothing outside the test home. Removing both first makes Start write them
        // afresh.
        QVERIFY(files.MimePackage.startsWith(root_.path()));
        QFile::remove(files.MimePackage);
        QFile::remove(files.DesktopEntry);
        TestForm form;
        form.Start({});
        const QByteArray mime = ReadBytes(files.MimePackage);
        QVERIFY(mime.contains("type=\"text/x-qel\""));
        QVERIFY(mime.contains("pattern=\"*.QEL\""));
        QVERIFY(mime.contains("pattern=\"*.qel\""));
        const QString desktop = QString::fromUtf8(ReadBytes(files.DesktopEntry));
        QVERIFY(desktop.contains(QStringLiteral("MimeType=text/x-qel;")));
        QVERIFY(desktop.contains(QStringLiteral("Exec=\"") +
                                 QCoreApplication::applicationFilePath() +
                                 QStringLiteral("\" %f")));
        // Unchanged files are not written again; a changed one is.
        QCOMPARE(RegisterFileType(QCoreApplication::applicationFilePath(), false), 0);
        WriteBytes(files.DesktopEntry, "[Desktop Entry]\n");
        QCOMPARE(RegisterFileType(QCoreApplication::applicationFilePath(), false), 1);
        QCOMPARE(QString::fromUtf8(ReadBytes(files.DesktopEntry)), desktop);
        // A path with a space, a quote and a percent sign is written inside quotes. The quote gets
        // backslashes in front of it and the percent sign is doubled, giving Exec="/opt/my
        // apps/q\\"el%%" %f.
        QVERIFY(DesktopEntryText(QStringLiteral("/opt/my apps/q\"el%"))
                    .contains("Exec=\"/opt/my apps/q\\\\\"el%%\" %f"));
    }

    // --- File commands -------------------------------------------------------------------

    void saveOfUntitledProposesTheNameInTheWorkingDirectory() {
        TestForm form;
        form.Start({});
        Type(form, QStringLiteral("a=1  "));
        QVERIFY(form.IsModified());
        const QString proposed = work_ + QStringLiteral("/临时文件.QEL");
        // An empty answer acts as a cancelled dialog. The save-as dialog proposes the untitled
        // name in the work directory, and `proposals` records that suggestion.
        form.file_answers = {QString()};
        QVERIFY(!form.Save());  // cancelled: nothing written, still modified
        QCOMPARE(form.dialog_titles, QStringList{"另存为QEL文件"});
        QCOMPARE(form.proposals, QStringList{proposed});
        QVERIFY(!QFile::exists(proposed));
        QVERIFY(form.IsModified());
        form.file_answers = {proposed};
        QVERIFY(form.Save());
        // The saved file and the editor text both lose the trailing blanks, and the line ends in
        // CR LF.
        QCOMPARE(ReadBytes(proposed), QByteArray("a=1\r\n"));
        QCOMPARE(Lines(form), QStringList{"a=1"});
        QCOMPARE(form.CurrentFile(), proposed);
        QVERIFY(!form.IsModified());
        // Named now: the next save asks nothing.
        Type(form, QStringLiteral("b"));
        QVERIFY(form.Save());
        // The count stays at two, from the cancelled and the answered dialog, so the third save
        // asked nothing. "b" lands after "a=1" because the caret stays at the end of the line.
        QCOMPARE(form.dialog_titles.size(), 2);
        QCOMPARE(ReadBytes(proposed), QByteArray("a=1b\r\n"));
    }

    void newAsksToSaveChanges_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("保存 saves through save as") << true;
        QTest::newRow("不保存 discards") << false;
    }
    void newAsksToSaveChanges() {
        QFETCH(bool, ok);
        TestForm form;
        form.Start({});
        Type(form, QStringLiteral("x=1"));
        form.save_answers = {ok ? SaveChoice::Save : SaveChoice::Discard};
        // Each row gets its own target name, so the two rows cannot see each other's file.
        const QString target = work_ + QStringLiteral("/saved-%1.QEL").arg(ok);
        form.file_answers = {target};
        form.NewFile();
        QCOMPARE(form.prompts, 1);
        if (ok) {
            QCOMPARE(form.dialog_titles, QStringList{"另存为QEL文件"});
            QCOMPARE(ReadBytes(target), QByteArray("x=1\r\n"));
        } else {
            QVERIFY(form.dialog_titles.isEmpty());
            // In the discard case no dialog opens, and ReadBytes gives "<missing>" for the target
            // because nothing was written there.
            QCOMPARE(ReadBytes(target), QByteArray("<missing>"));
        }
        // In both rows nothing is written under the untitled name, and the window goes back to the
        // bare untitled name with an empty, unmodified text.
        QVERIFY(!QFile::exists(work_ + QStringLiteral("/临时文件.QEL")));
        QCOMPARE(Lines(form), QStringList{""});
        QCOMPARE(form.CurrentFile(), QStringLiteral("临时文件.QEL"));
        QCOMPARE(form.windowTitle(), kCaptionHead + QStringLiteral("临时文件.QEL"));
        QVERIFY(!form.IsModified());
        // Unmodified: no question.
        form.NewFile();
        QCOMPARE(form.prompts, 1);
    }

    void promptSavesANamedFileInPlace() {
        const QString path = work_ + QStringLiteral("/named.QEL");
        WriteBytes(path, "a\r\n");
        TestForm form;
        form.Start({path});
        Type(form, QStringLiteral("b"));
        form.save_answers = {SaveChoice::Save};
        // A file with a name is saved in place without a dialog, so the only dialog is the open
        // one, and it is cancelled. "b" goes in front of "a" because the caret starts at the
        // beginning of the text.
        form.file_answers = {QString()};  // the open dialog is cancelled afterwards
        form.OpenFile();
        QCOMPARE(form.dialog_titles, QStringList{"打开QEL文件"});
        QCOMPARE(ReadBytes(path), QByteArray("ba\r\n"));
        QCOMPARE(form.CurrentFile(), path);
        QCOMPARE(Lines(form), QStringList{"ba"});
    }

    void openAndSaveKeepTheEncoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("saved");
        // "; 中文" in GBK and in UTF-8.
        QTest::newRow("GBK") << QByteArray("a=1 \r\n; \xD6\xD0\xCE\xC4\r\n")
                             << QByteArray("xa=1\r\n; \xD6\xD0\xCE\xC4\r\n");
        QTest::newRow("UTF-8") << QByteArray("a=1 \r\n; \xE4\xB8\xAD\xE6\x96\x87\r\n")
                               << QByteArray("xa=1\r\n; \xE4\xB8\xAD\xE6\x96\x87\r\n");
    }
    void openAndSaveKeepTheEncoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, saved);
        // Naming the file after the data tag gives each encoding row its own file.
        const QString path = work_ + QStringLiteral("/%1.QEL").arg(QTest::currentDataTag());
        WriteBytes(path, bytes);
        TestForm form;
        form.Start({});
        form.file_answers = {path};
        form.OpenFile();
        QCOMPARE(form.dialog_titles, QStringList{"打开QEL文件"});
        QCOMPARE(form.CurrentFile(), path);
        QCOMPARE(form.windowTitle(), kCaptionHead + path);
        // Both encodings show the same text after opening. The saved bytes equal the input apart
        // from the first line: the trailing space of "a=1 " is dropped and the typed "x" comes
        // first. The second line keeps its original encoding.
        QCOMPARE(Lines(form), (QStringList{"a=1", "; 中文"}));
        Type(form, QStringLiteral("x"));
        QVERIFY(form.Save());
        QCOMPARE(ReadBytes(path), saved);
        QVERIFY(form.errors.isEmpty());
    }

    void openFailureLeavesTheText() {
        TestForm form;
        form.Start({});
        Type(form, QStringLiteral("keep"));
        form.save_answers = {SaveChoice::Discard};
        form.file_answers = {work_ + QStringLiteral("/missing.QEL")};
        form.OpenFile();
        // Each entry in `errors` starts with the dialog title and a "|". Opening a missing file
        // gives exactly one entry, and the text and the untitled name stay as they were.
        QCOMPARE(form.errors.size(), 1);
        QVERIFY(form.errors[0].startsWith(QStringLiteral("打开文件|")));
        QCOMPARE(Lines(form), QStringList{"keep"});
        QCOMPARE(form.CurrentFile(), QStringLiteral("临时文件.QEL"));
        // A cancelled dialog changes nothing either.
        form.file_answers = {QString()};
        form.OpenFile();
        QCOMPARE(Lines(form), QStringList{"keep"});
    }

    void failingSaveKeepsTextAndOldFile() {
        const QString path = work_ + QStringLiteral("/locked.QEL");
        WriteBytes(path, "old\r\n");
        TestForm form;
        form.Start({path});
        Type(form, QStringLiteral("new  "));
        // The file is made read-only so the save must fail. The permissions are restored straight
        // after the call, before any check that could end the test. The editor keeps "new  old"
        // with its blanks, because the blanks are not stripped and the file keeps its old bytes.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(!form.Save());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(form.errors.size(), 1);
        QVERIFY(form.errors[0].startsWith(QStringLiteral("保存文件|")));
        QCOMPARE(ReadBytes(path), QByteArray("old\r\n"));
        QCOMPARE(Lines(form), QStringList{"new  old"});
        QVERIFY(form.IsModified());
        // A prompt whose save fails does not throw the text away.
        QFile::setPermissions(path, QFile::ReadOwner);
        form.save_answers = {SaveChoice::Save};
        form.NewFile();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(Lines(form), QStringList{"new  old"});
        QCOMPARE(form.CurrentFile(), path);
    }

    void saveAsRenamesTheDocument() {
        TestForm form;
        form.Start({});
        Type(form, QStringLiteral("q"));
        const QString path = work_ + QStringLiteral("/other.txt");
        form.file_answers = {path};
        // The name is kept exactly as given, so a ".txt" name stays ".txt". A cancelled SaveAs
        // returns false and leaves the name unchanged.
        QVERIFY(form.SaveAs());
        QCOMPARE(form.CurrentFile(), path);  // no extension added
        QCOMPARE(form.windowTitle(), kCaptionHead + path);
        QCOMPARE(ReadBytes(path), QByteArray("q\r\n"));
        form.file_answers = {QString()};
        QVERIFY(!form.SaveAs());
        QCOMPARE(form.CurrentFile(), path);
    }

    // --- Find, replace, go to line -------------------------------------------------------

    void findWithCaseAndWholeWordWraps() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"mov a,b", "MOV c", "xmov mov", "nothing", "mov"});
        auto* box = Child<QLineEdit>(form, u"查找框");
        auto* find = Child<QPushButton>(form, u"查找按钮");
        QTest::keyClicks(box, QStringLiteral("mov"));
        // Typing into the box sets SearchChanged. The first search after that lists every matching
        // line and clears the flag, and the later searches step through the matches.
        QVERIFY(form.Search().SearchChanged);
        QTest::mouseClick(Child<QCheckBox>(form, u"区分大小写"), Qt::LeftButton);
        QTest::mouseClick(Child<QCheckBox>(form, u"全词匹配"), Qt::LeftButton);
        QTest::mouseClick(find, Qt::LeftButton);
        // With both case and whole-word matching on, "MOV c" is missing from the list. "xmov mov"
        // is listed because of its second word. Selections read "line:start-end", zero-based, so
        // "2:5-8" is the "mov" after "xmov ".
        QCOMPARE(ListLines(form), (QStringList{"1: mov a,b", "3: xmov mov", "5: mov"}));
        QCOMPARE(Selection(form), QStringLiteral("0:0-3"));
        QVERIFY(!form.Search().SearchChanged);
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(Selection(form), QStringLiteral("2:5-8"));  // "xmov" is no whole word
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(Selection(form), QStringLiteral("4:0-3"));
        // The wrap-around uses up the rounds counted since the list-all search: it only
        // comes back to the first listed line; the next search selects there.
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(form.Model().CaretLine, 0);
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(Selection(form), QStringLiteral("0:0-3"));
        // Without match case "MOV" counts too; a click on the option starts a new list.
        QTest::mouseClick(Child<QCheckBox>(form, u"区分大小写"), Qt::LeftButton);
        QTest::mouseClick(find, Qt::LeftButton);
        // Clicking an option sets SearchChanged again, so the next search rebuilds the list, which
        // now includes "MOV c".
        QCOMPARE(ListLines(form), (QStringList{"1: mov a,b", "2: MOV c", "3: xmov mov", "5: mov"}));
        // The caret was after the first occurrence on line 1: the search goes on to line 2.
        QCOMPARE(Selection(form), QStringLiteral("1:0-3"));
        // Enter in the box searches too, and a right click on 替换 is a search.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(Selection(form), QStringLiteral("2:5-8"));
        // A mouse press is enough: the right button on 替换按钮 searches without needing a release.
        QTest::mousePress(Child<QPushButton>(form, u"替换按钮"), Qt::RightButton);
        QCOMPARE(Selection(form), QStringLiteral("4:0-3"));
    }

    void findNothingAndClickOnAResult() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"a", "b", "c", "d", "e", "f", "x=1"});
        auto* box = Child<QLineEdit>(form, u"查找框");
        QTest::keyClicks(box, QStringLiteral("zz"));
        QTest::mouseClick(Child<QPushButton>(form, u"查找按钮"), Qt::LeftButton);
        // When nothing matches, the list holds one line and nothing is selected.
        QCOMPARE(ListLines(form), QStringList{"未找到内容"});
        QCOMPARE(Selection(form), QStringLiteral("none"));
        box->clear();
        QTest::keyClicks(box, QStringLiteral("x"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(ListLines(form), QStringList{"7: x=1"});
        form.Model().CaretLine = 0;
        form.Model().ClearSelection();
        // The caret is moved away first, so the click on "7: x=1" must bring it back to line index
        // 6 and select the "x" there.
        ClickListLine(form, 0);
        QCOMPARE(form.Model().CaretLine, 6);
        QCOMPARE(Selection(form), QStringLiteral("6:0-1"));
    }

    void replaceOverwritesTheSelectionAndSearchesOn() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"a=1", "b=a", "a"});
        QTest::keyClicks(Child<QLineEdit>(form, u"查找框"), QStringLiteral("a"));
        QTest::mouseClick(Child<QCheckBox>(form, u"全词匹配"), Qt::LeftButton);
        auto* replace = Child<QPushButton>(form, u"替换按钮");
        QTest::mouseClick(Child<QPushButton>(form, u"查找按钮"), Qt::LeftButton);
        QCOMPARE(Selection(form), QStringLiteral("0:0-1"));
        QTest::keyClicks(Child<QLineEdit>(form, u"替换框"), QStringLiteral("zz"));
        // Typing into the replace box also sets SearchChanged. The replace click then replaces the
        // selection and rebuilds the list from the remaining matches.
        QVERIFY(form.Search().SearchChanged);
        QTest::mouseClick(replace, Qt::LeftButton);
        QCOMPARE(Lines(form), (QStringList{"zz=1", "b=a", "a"}));
        // The list now holds only the matches still left, and the next one, the "a" of "b=a" at
        // columns 2-3, is selected.
        QCOMPARE(ListLines(form), (QStringList{"2: b=a", "3: a"}));
        QCOMPARE(Selection(form), QStringLiteral("1:2-3"));
        QTest::mouseClick(replace, Qt::LeftButton);
        QCOMPARE(Lines(form), (QStringList{"zz=1", "b=zz", "a"}));
        QCOMPARE(Selection(form), QStringLiteral("2:0-1"));
        // A selection that is no occurrence is replaced all the same; Enter in the box too.
        form.Model().SelectAll();
        QTest::keyClick(Child<QLineEdit>(form, u"替换框"), Qt::Key_Return);
        QCOMPARE(Lines(form), QStringList{"zz"});
        QVERIFY(form.IsModified());
    }

    void goToLineClamps_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("line");
        // Box text n sends the caret to line index n - 1, clamped to 0 to 4 for the five lines: "
        // 3 " gives 2, "99" gives 4, and "0" and "-7" give 0. "abc" and "" leave the caret where
        // it was.
        QTest::newRow("third") << " 3 " << 2;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("past the end") << "99" << 4;
        QTest::newRow("negative") << "-7" << 0;
        QTest::newRow("letters") << "abc" << 1;
        QTest::newRow("empty") << "" << 1;
    }
    void goToLineClamps() {
        QFETCH(QString, box);
        QFETCH(int, line);
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"l1", "line2", "l3", "l4", "l5"});
        form.Model().CaretLine = 1;
        form.Model().CaretColumn = 3;
        auto* goto_box = Child<QLineEdit>(form, u"跳行框");
        goto_box->setText(box);
        QTest::keyClick(goto_box, Qt::Key_Return);
        QCOMPARE(form.Model().CaretLine, line);
        // Only the rows that moved the caret reset its column to 0. The other rows keep the column
        // 3 set above.
        const bool moved = !box.trimmed().isEmpty() && box != QStringLiteral("abc");
        QCOMPARE(form.Model().CaretColumn, moved ? 0 : 3);
        goto_box->setText(QStringLiteral("4"));
        QTest::mouseClick(Child<QPushButton>(form, u"跳行按钮"), Qt::LeftButton);
        QCOMPARE(form.Model().CaretLine, 3);
    }

    // --- Compile and the message list ----------------------------------------------------

    void compileErrorsThenClickTheMessage() {
        TestForm form;
        form.show();
        form.Start({});
        QStringList lines{"abc==1"};
        while (lines.size() < 11) lines << QString();
        lines << QStringLiteral("abc==2 ;abc abc");
        SetLines(form, lines);
        form.file_answers = {work_ + QStringLiteral("/临时文件.QEL")};
        form.Compile();
        // Compiling the untitled text first saves it to the answered path. The completion message
        // comes even when there are errors, but no HEX file is written.
        QCOMPARE(form.messages, QStringList{"编译文件|编译已完成!"});
        QVERIFY(QFile::exists(work_ + QStringLiteral("/临时文件.QEL")));
        QVERIFY(!QFile::exists(work_ + QStringLiteral("/临时文件.HEX")));
        QCOMPARE(ListLines(form), (QStringList{"编译发现 1 处错误:", "", "12: abc 重复定义!"}));
        ClickListLine(form, 2);
        QCOMPARE(form.Model().CaretLine, 11);
        QCOMPARE(Selection(form), QStringLiteral("11:0-3"));
        ClickListLine(form, 2);
        QCOMPARE(Selection(form), QStringLiteral("11:8-11"));
        ClickListLine(form, 2);
        QCOMPARE(Selection(form), QStringLiteral("11:12-15"));
        ClickListLine(form, 2);
        QCOMPARE(Selection(form), QStringLiteral("none"));
        // The summary line only gives the editor the focus.
        ClickListLine(form, 0);
        QCOMPARE(form.Model().CaretLine, 11);
        QCOMPARE(form.focusWidget(), form.Editor());
    }

    void compileSuccessShowsTheSummary() {
        TestForm form;
        form.show();
        form.Start({});
        SetLines(form, {"x==5", "; nothing else"});
        form.Model().CaretLine = 1;
        form.file_answers = {work_ + QStringLiteral("/临时文件.QEL")};
        form.Compile();
        QCOMPARE(form.messages, QStringList{"编译文件|编译已完成!"});
        const QStringList list = ListLines(form);
        QVERIFY(list.size() >= 3);
        for (const QString& line : list) QVERIFY2(!line.front().isDigit(), qPrintable(line));
        QVERIFY(list.join(u'\n').contains(QStringLiteral("编译用时: ")));
        QVERIFY(QFile::exists(work_ + QStringLiteral("/临时文件.HEX")));
        QVERIFY(QFile::exists(work_ + QStringLiteral("/临时文件.LIS")));
        for (int row = 0; row < list.size(); ++row) ClickListLine(form, row);
        QCOMPARE(form.Model().CaretLine, 1);
        QCOMPARE(Selection(form), QStringLiteral("none"));
    }

    // --- Options ---------------------------------------------------------------------------

    void optionsDialogAppliesToTheEditor() {
        TestForm form;
        form.show();
        form.Start({});
        Type(form, QStringLiteral("edit"));
        QVERIFY(form.IsModified());
        form.ShowOptions();
        OptionsWindow* options = form.Options();
        QVERIFY(options && options->isVisible());
        QVERIFY(!options->isModal());
        // The options window is modeless and stays on top, so the editor can still be used while
        // it is open.
        QVERIFY(options->windowFlags() & Qt::WindowStaysOnTopHint);
        options->FontHeightBox()->setText(QStringLiteral("20"));
        options->TabWidthBox()->setText(QStringLiteral("8"));
        options->BoldOption()->setChecked(true);
        // The colour chooser hook returns QColor(1, 2, 3) for the caret-line swatch. The model
        // stores it as r + g*256 + b*65536 = 1 + 512 + 196608 = 197121.
        options->SetColourChooser([] { return QColor(1, 2, 3); });
        QTest::mouseClick(options->CaretLineSwatch(), Qt::LeftButton);
        QTest::mouseClick(options->findChild<QPushButton*>(QStringLiteral("确定")), Qt::LeftButton);
        QCOMPARE(form.Editor()->Settings().FontHeight, 20);
        QCOMPARE(form.Editor()->Settings().TabWidth, 8);
        QCOMPARE(form.Editor()->Settings().Bold, 1);
        QCOMPARE(form.Model().CaretLineColour, std::uint32_t(1 + 2 * 256 + 3 * 65536));
        QCOMPARE(form.Model().TabWidth, 8);
        // Applying the options keeps the undo history; the typed text is still unsaved.
        QVERIFY(form.Model().History.CanUndo());
        QVERIFY(form.IsModified());
        // QTRY_VERIFY keeps processing events until the window no longer reports an open options
        // dialog after OK.
        QTRY_VERIFY(!form.Options());
    }

    // Edits made before the options were applied are not thrown away without a question;
    // once saved (or given up) the document is unmodified again.
    void unsavedEditsOutliveAppliedOptions() {
        TestForm form;
        form.show();
        form.Start({});
        const QString target = work_ + QStringLiteral("/kept.QEL");
        Type(form, QStringLiteral("x=1"));
        form.ShowOptions();
        // Clicking OK with no changes still applies the options, and the edits typed before must
        // survive it.
        QTest::mouseClick(form.Options()->findChild<QPushButton*>(QStringLiteral("确定")),
                          Qt::LeftButton);
        QVERIFY(form.IsModified());
        QVERIFY(form.Model().History.CanUndo());  // the history outlives the options
        QCOMPARE(Lines(form), QStringList{"x=1"});
        form.save_answers = {SaveChoice::Save};
        form.file_answers = {target};
        form.NewFile();
        // The one prompt saves to the answered target, and the new document starts unmodified.
        QCOMPARE(form.prompts, 1);
        QCOMPARE(ReadBytes(target), QByteArray("x=1\r\n"));
        QVERIFY(!form.IsModified());
        // Options applied to an unmodified document leave it unmodified.
        form.ShowOptions();
        QTest::mouseClick(form.Options()->findChild<QPushButton*>(QStringLiteral("确定")),
                          Qt::LeftButton);
        QVERIFY(!form.IsModified());
        // The prompt count stays at 1, which shows that options applied to an unmodified document
        // did not mark it modified.
        form.NewFile();
        QCOMPARE(form.prompts, 1);
    }
};

// QTEST_MAIN runs each private slot as a test. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

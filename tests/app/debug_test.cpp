// Debugging in the main window: stepping the demo, breakpoints, running to the caret, stepping
// over, out and back, the virtual board's LEDs, buttons and serial terminal, and what editing
// and the options do to a session. Keys go through the window's shortcuts as a user's would.
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/debug/debug_ui.h"
#include "app/debug/virtual_board.h"
#include "app/debug_test_support.h"
#include "app/main_window_test_support.h"
#include "editor/qt/editor_widget.h"
#include "settings/debug_settings.h"
#include "settings/options_window.h"
#include "settings/settings_store.h"

using namespace qel;
using namespace qel::app;
using namespace qel::app::debug;
using namespace qel::app::test;

namespace {

// How long the scheduler has kept this thread waiting for a processor so far (Linux: the
// second figure of /proc/thread-self/schedstat); 0 where the system does not say.
std::int64_t RunQueueWaitNanoseconds() {
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return QString::fromLatin1(file.readAll()).section(u' ', 1, 1).toLongLong();
}

// 0-based lines of examples/demo.QEL.
constexpr int kStart = 13, kInit = 14, kOpenLoop = 15, kLed = 16, kP30 = 17, kToggle = 18,
              kWait = 19, kCall = 20, kRotate = 21, kDelay = 26, kInnerInit = 28, kInner = 29;

}  // namespace

class DebugTest : public DebugFixture {
    Q_OBJECT
  private:
    std::optional<int> Line() { return Controller().ExecutionLine(); }

    void OpenDemo() {
        const QString path = QDir::current().filePath(QStringLiteral("demo.QEL"));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(QEL_SOURCE_DIR "/examples/demo.QEL"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Open(path);
    }
    void OpenProgram(const QStringList& lines) {
        const QString path = QDir::current().filePath(QStringLiteral("prog.QEL"));
        WriteBytes(path, lines.join(QStringLiteral("\r\n")).toLatin1());
        Open(path);
    }

  private slots:
    void initTestCase() { EnterTestHome(); }
    void init() {
        ForgetSettings();
        form_ = std::make_unique<TestForm>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // Without a window manager nothing activates the window; shortcuts need it active.
        QApplication::setActiveWindow(form_.get());
        form_->Editor()->setFocus();
    }
    void cleanup() { form_.reset(); }
    // A new main window, as the next run of the program opens one.
    void Renew() {
        form_.reset();
        form_ = std::make_unique<TestForm>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QApplication::setActiveWindow(form_.get());
        form_->Editor()->setFocus();
    }
    void cleanupTestCase() { LeaveTestHome(); }

    void theMenuFollowsCompileAndCarriesTheKeys() {
        QStringList titles;
        for (QAction* a : form_->menuBar()->actions()) titles << a->text();
        const qsizetype compile = titles.indexOf(QStringLiteral("编译(&P)"));
        QVERIFY(compile >= 0);
        QCOMPARE(titles.value(compile + 1), QStringLiteral("调试(&D)"));
        QCOMPARE(Ui().Action(Command::StepInto)->shortcut(), QKeySequence(Qt::Key_F11));
        QCOMPARE(Ui().Action(Command::StepBack)->shortcut(),
                 QKeySequence(Qt::ALT | Qt::Key_BracketLeft));
        QVERIFY(Ui().Action(Command::Pause)
                    ->shortcuts()
                    .contains(QKeySequence(Qt::CTRL | Qt::Key_Pause)));
        // Some desktops take Ctrl+F10: the pop-up menu runs to the caret too.
        QAction* popup_entry = nullptr;
        for (QAction* a : form_->PopupMenu()->actions()) {
            if (a->text() == QStringLiteral("运行到光标(&C)")) popup_entry = a;
        }
        QVERIFY(popup_entry != nullptr);
    }

    void stepsThroughTheDemoLineByLine() {
        OpenDemo();
        Press(Qt::Key_F11);  // starts and stops at the first line with code
        QVERIFY2(Controller().Active(), qPrintable(ListLines(*form_).join(u'|')));
        QCOMPARE(Line(), std::optional<int>(kStart));
        QVERIFY(form_->messages.isEmpty());  // no message box on a successful compile
        for (const int expected :
             {kInit, kLed, kP30, kToggle, kWait, kCall, kDelay, kInnerInit, kInner, kInner}) {
            Press(Qt::Key_F11);
            QCOMPARE(Line(), std::optional<int>(expected));
            // The execution line has its own colour and wins over the caret line.
            QCOMPARE(Ui().Marks().LineBackground(expected),
                     std::optional<QColor>(QColor(200, 255, 200)));
        }
        QVERIFY(!Ui().Marks().LineBackground(kStart));
        QCOMPARE(Ui().Views().CallStack()->count(), 2);  // where we are, and delay's caller
        Press(Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!Controller().Active());
        QVERIFY(!Line());
    }

    void hitsABreakpointRunsToTheCaretStepsOverAndOut() {
        OpenDemo();
        PlaceCaret(kOpenLoop);
        Press(Qt::Key_F9);  // "{" has no code: the breakpoint goes to the next line
        QCOMPARE(Controller().Breakpoints(), std::set<int>{kOpenLoop});
        Press(Qt::Key_F5);
        QCOMPARE(Controller().Breakpoints(), std::set<int>{kLed});
        QCOMPARE(Line(), std::optional<int>(kLed));
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Breakpoint);

        PlaceCaret(kCall);
        Press(Qt::Key_F10, Qt::ControlModifier);
        QCOMPARE(Line(), std::optional<int>(kCall));
        Press(Qt::Key_F10);
        QCOMPARE(Line(), std::optional<int>(kRotate));

        Press(Qt::Key_F5);  // once round the loop to the breakpoint
        QCOMPARE(Line(), std::optional<int>(kLed));
        PlaceCaret(kCall);
        Press(Qt::Key_F10, Qt::ControlModifier);
        Press(Qt::Key_F11);
        QCOMPARE(Line(), std::optional<int>(kDelay));
        Press(Qt::Key_F11, Qt::ShiftModifier);
        QCOMPARE(Line(), std::optional<int>(kRotate));

        // 复位 keeps the breakpoints.
        Press(Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Line(), std::optional<int>(kStart));
        QCOMPARE(Controller().Breakpoints(), std::set<int>{kLed});
    }

    void stepsBackAndForwardAgain() {
        OpenDemo();
        Press(Qt::Key_F11);
        std::vector<std::optional<int>> lines{Line()};
        for (int i = 0; i < 7; ++i) {
            Press(Qt::Key_F11);
            lines.push_back(Line());
        }
        for (int i = 6; i >= 3; --i) {
            Press(Qt::Key_BracketLeft, Qt::AltModifier);
            QCOMPARE(Line(), lines[static_cast<std::size_t>(i)]);
        }
        for (int i = 4; i <= 7; ++i) {
            Press(Qt::Key_F11);
            QCOMPARE(Line(), lines[static_cast<std::size_t>(i)]);
        }
    }

    void anLedFollowsP1() {
        OpenDemo();
        VirtualBoard& board = Ui().Board();
        PlaceCaret(kP30);
        Press(Qt::Key_F10, Qt::ControlModifier);  // LED=pattern ran: P1 = FEH
        QVERIFY(board.Led(1, 0)->Lit());
        for (int bit = 1; bit < 8; ++bit) QVERIFY(!board.Led(1, bit)->Lit());
        PlaceCaret(kP30);  // once round the loop: the pattern moved on
        Press(Qt::Key_F10, Qt::ControlModifier);
        QVERIFY(!board.Led(1, 0)->Lit());
        QVERIFY(board.Led(1, 1)->Lit());  // the pattern moved on: P1 = FDH
        board.ReverseLeds()->setChecked(true);
        QVERIFY(board.Led(1, 0)->Lit());
        QVERIFY(!board.Led(1, 1)->Lit());
    }

    void aButtonOnP32ReleasesTheWaitingLoop() {
        OpenDemo();
        PlaceCaret(kWait);
        Press(Qt::Key_F10, Qt::ControlModifier);
        QPushButton* button = Ui().Board().Button(3, 2);
        emit button->pressed();
        PlaceCaret(kCall);
        QTest::keyClick(form_->Editor(), Qt::Key_F10, Qt::ControlModifier);
        QTest::qWait(150);
        QVERIFY(Controller().Running());  // held in { ?P3.2=0< }
        emit button->released();
        QTRY_VERIFY(!Controller().Running());
        QCOMPARE(Line(), std::optional<int>(kCall));
    }

    void pauseStopsARunningProgramQuickly() {
        OpenDemo();
        Press(Qt::Key_F11);
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTest::qWait(100);
        QVERIFY(Controller().Running());
        QElapsedTimer clock;
        const std::int64_t waited_before = RunQueueWaitNanoseconds();
        clock.start();
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
        QVERIFY(!Controller().Running());  // at once, not at the next tick
        // The pause's own time: what a busy machine kept this thread waiting for a core
        // does not count against it.
        const std::int64_t busy =
            clock.nsecsElapsed() - (RunQueueWaitNanoseconds() - waited_before);
        QVERIFY2(busy < 50'000'000,
                 qPrintable(QString::number(busy / 1e6) + QStringLiteral(" ms")));
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Paused);
    }

    void aByteTheProgramSendsAppearsInTheTerminal() {
        OpenProgram({"SCON=#50H, TMOD=#20H, TH1=#0FDH, TR1=1", "SBUF=#41H", "{ ?TI=0< }", "TI=0",
                     "SBUF=#0D6H", "{ ?TI=0< }", "TI=0", "SBUF=#0D0H", "{ ?TI=0< }", "{ <, }"});
        Press(Qt::Key_F5);
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Halted);
        QCOMPARE(Ui().Board().Terminal()->toPlainText(), QStringLiteral("A中"));
        QCOMPARE(Ui().Board().TerminalHex()->toPlainText(), QStringLiteral("41 D6 D0"));
    }

    void typedTextReachesRxd() {
        OpenProgram({"SCON=#50H, TMOD=#20H, TH1=#0FDH, TR1=1", "{ ?RI=0< }", "$30H:got,",
                     "got=SBUF", "{ <, }"});
        Press(Qt::Key_F11);
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        Ui().Board().Send(QStringLiteral("Z"));
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Running(), 20000);
        QCOMPARE(Controller().Machine()->Iram(0x30), 'Z');
    }

    void theTerminalKeepsTheFocusWhileStepsAndResizesHappen() {
        OpenDemo();
        Press(Qt::Key_F11);
        QLineEdit* send = Ui().Board().SendBox();
        send->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), send);
        QTest::keyClicks(send, QStringLiteral("ab"));
        QTest::keyClick(send, Qt::Key_F11);  // a step from the terminal
        QTRY_VERIFY(!Controller().Running());
        QCOMPARE(Line(), std::optional<int>(kInit));
        form_->resize(form_->width() - 40, form_->height() - 30);  // the editor is resized
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), send);
        QCOMPARE(send->text(), QStringLiteral("ab"));
    }

    void editingStopsDebuggingWithANote() {
        OpenDemo();
        Press(Qt::Key_F11);
        QVERIFY(Controller().Active());
        QTest::keyClicks(form_->Editor(), QStringLiteral("x"));
        QTRY_VERIFY(!Controller().Active());
        QCOMPARE(form_->statusBar()->currentMessage(), QStringLiteral("文本已修改, 调试已停止"));
    }

    void clickingTheGutterTogglesABreakpoint() {
        OpenDemo();
        EditorWidget* editor = form_->Editor();
        const QRect gutter = editor->GutterRect();
        const int y = (kLed - editor->Model().TopLine) * editor->Model().LineHeight + 2;
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(gutter.center().x(), y));
        QCOMPARE(Controller().Breakpoints(), std::set<int>{kLed});
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(gutter.center().x(), y));
        QVERIFY(Controller().Breakpoints().empty());
        // The target is at least a character wide, and the line number toggles too.
        QVERIFY(gutter.width() >= editor->Model().CharWidth);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(2, y));
        QCOMPARE(Controller().Breakpoints(), std::set<int>{kLed});
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          QPoint(gutter.right() - editor->Model().CharWidth / 2, y));
        QVERIFY(Controller().Breakpoints().empty());
    }

    // A breakpoint's dot is as high as its row (within a pixel at each edge).
    void theBreakpointDotFillsTheRow() {
        OpenDemo();
        PlaceCaret(kLed);
        Press(Qt::Key_F9);
        EditorWidget* editor = form_->Editor();
        const int height = editor->Model().LineHeight;
        const QImage picture = editor->viewport()->grab().toImage();
        const int top = (kLed - editor->Model().TopLine) * height;
        int first = -1;
        int last = -1;
        int widest = 0;
        for (int y = top; y < top + height; ++y) {
            int red = 0;
            for (int x = 0; x < editor->GutterRect().right() + 1; ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
            }
            if (red == 0) continue;
            if (first < 0) first = y;
            last = y;
            widest = std::max(widest, red);
        }
        QVERIFY2(first >= 0, "no dot");
        // Antialiasing pales the outermost pixels.
        QVERIFY2(last - first + 1 >= height - 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(last - first + 1).arg(height)));
        QVERIFY2(widest >= height - 4,
                 qPrintable(QStringLiteral("%1 of %2").arg(widest).arg(height)));
    }

    void viewsShowHighlightAndEditValues() {
        OpenDemo();
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);  // SP=#$temp ran
        for (const char16_t* title : {u"寄存器", u"内部RAM", u"特殊功能寄存器", u"位", u"外部RAM",
                                      u"监视", u"调用堆栈", u"虚拟硬件"}) {
            auto* dock = form_->findChild<QDockWidget*>(QString::fromUtf16(title));
            QVERIFY2(dock != nullptr && dock->isVisible(), qPrintable(QString::fromUtf16(title)));
        }
        QCOMPARE(QApplication::focusWidget(), form_->Editor());  // the views took no focus
        ValueTable* registers = Ui().Views().Registers();
        const int sp_row = 10;
        QCOMPARE(registers->item(sp_row, 0)->text(), QStringLiteral("SP"));
        QCOMPARE(registers->item(sp_row, 1)->text(), QStringLiteral("33H"));
        QVERIFY(registers->IsHighlighted(sp_row, 1));
        Press(Qt::Key_F11);
        QVERIFY(!registers->IsHighlighted(sp_row, 1));
        // 30H (pattern) is FEH now, and can be edited.
        ValueTable* iram = Ui().Views().InternalRam();
        QCOMPARE(iram->item(3, 1)->text(), QStringLiteral("FEH"));
        QVERIFY(iram->item(3, 17)->text().contains(QStringLiteral("pattern")));
        // A typed number means what it means in QEL source: 10 is ten, not 10H.
        QVERIFY(iram->EditCell(3, 1, QStringLiteral("10")));
        QCOMPARE(Controller().Machine()->Iram(0x30), 10);
        QVERIFY(!iram->EditCell(3, 1, QStringLiteral("5A")));
        QVERIFY(iram->EditCell(3, 1, QStringLiteral("5AH")));
        QCOMPARE(Controller().Machine()->Iram(0x30), 0x5A);
        Ui().Views().AddWatch(QStringLiteral("pattern"));
        QCOMPARE(Ui().Views().Watch()->item(0, 1)->text(), QStringLiteral("5AH  90"));
        QCOMPARE(Ui().Views().Watch()->item(0, 2)->text(), QStringLiteral("字节变量 30H"));
        // C is the carry, PSW.7, as CY is; DPTR and addresses are names as well.
        Ui().Views().AddWatch(QStringLiteral("C"));
        QCOMPARE(Ui().Views().Watch()->item(1, 2)->text(), QStringLiteral("位 D7H"));
        Ui().Views().AddWatch(QStringLiteral("DPTR"));
        QCOMPARE(Ui().Views().Watch()->item(2, 2)->text(), QStringLiteral("数据指针 DPTR"));
        Ui().Views().AddWatch(QStringLiteral("X:0100H"));
        QCOMPARE(Ui().Views().Watch()->item(3, 2)->text(), QStringLiteral("外部RAM 0100H"));
        QCOMPARE(Ui().Marks().ToolTip(kRotate, 21),
                 QStringLiteral("位 D7H = 0"));  // the C of C=A.7
        // The hover text of a name while debugging.
        QCOMPARE(Ui().Marks().ToolTip(kLed, 17), QStringLiteral("字节变量 30H = 5AH"));
        // LED==P1 names the port, not RAM at 90H.
        QCOMPARE(Ui().Marks().ToolTip(kLed, 10), QStringLiteral("特殊功能寄存器 90H = FFH"));
        QCOMPARE(iram->item(9, 17)->text(), QString());
        // The cycle count and the time at 12 MHz: one machine cycle is 1 µs. MOV SP,#data,
        // MOV direct,#data and CLR bit took 2 + 2 + 1.
        QCOMPARE(Controller().Machine()->Cycles(), 5u);
        QVERIFY2(Ui().TimeLabel()->text().contains(QStringLiteral("周期 5  时间 5.0 µs")),
                 qPrintable(Ui().TimeLabel()->text()));
        Ui().ResetStopwatch();
        QCOMPARE(Ui().StopwatchMicroseconds(), 0.0);
    }

    // Breakpoints belong to their file: another file starts with its own, and each file's
    // come back when it is opened again, in this run or the next.
    void breakpointsBelongToTheirFile() {
        OpenDemo();
        const QString demo = form_->CurrentFile();
        PlaceCaret(kLed);
        Press(Qt::Key_F9);
        PlaceCaret(kInner);
        Press(Qt::Key_F9);
        QCOMPARE(Controller().Breakpoints(), (std::set<int>{kLed, kInner}));
        // Another file: no breakpoints there, and F5 runs to the end without stopping.
        OpenProgram({"$30H:n", "n=#1", "+n", "+n", "{ <, }"});
        QVERIFY(Controller().Breakpoints().empty());
        Press(Qt::Key_F5);
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Halted);
        QCOMPARE(Controller().Machine()->Iram(0x30), 3);
        PlaceCaret(2);
        Press(Qt::Key_F9);
        // Back to the demo: its own.
        Open(demo);
        QVERIFY(!Controller().Active());
        QCOMPARE(Controller().Breakpoints(), (std::set<int>{kLed, kInner}));
        // A new document has none.
        form_->NewFile();
        QVERIFY(Controller().Breakpoints().empty());
        // The next run of the program: the demo's are stored with the settings.
        Renew();
        Open(demo);
        QCOMPARE(Controller().Breakpoints(), (std::set<int>{kLed, kInner}));
        Press(Qt::Key_F5);
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Breakpoint);
        QCOMPARE(Line(), std::optional<int>(kLed));
        Open(QDir::current().filePath(QStringLiteral("prog.QEL")));
        QCOMPARE(Controller().Breakpoints(), std::set<int>{2});
    }

    // Stopping and opening leave nothing of the session behind.
    void stopAndOpenClearTheViews() {
        OpenDemo();
        PlaceCaret(kInner);
        Press(Qt::Key_F10, Qt::ControlModifier);
        QCOMPARE(Line(), std::optional<int>(kInner));
        QVERIFY(form_->statusBar()->currentMessage().contains(QStringLiteral("第 30 行")));
        QCOMPARE(Ui().Views().CallStack()->count(), 2);
        Press(Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!form_->statusBar()->currentMessage().contains(QStringLiteral("第 30 行")));
        QCOMPARE(Ui().Views().CallStack()->count(), 0);
        QCOMPARE(Ui().Views().InternalRam()->item(3, 17)->text(), QString());
        QCOMPARE(Ui().Views().Registers()->item(0, 1)->text(), QString());
        QVERIFY(!Ui().Board().Led(1, 0)->Lit());

        PlaceCaret(kInner);
        Press(Qt::Key_F10, Qt::ControlModifier);
        QVERIFY(
            Ui().Views().InternalRam()->item(3, 17)->text().contains(QStringLiteral("pattern")));
        OpenProgram({"$40H:other", "other=#1", "{ <, }"});
        QVERIFY(!Controller().Active());
        QCOMPARE(form_->statusBar()->currentMessage(), QString());
        QCOMPARE(Ui().Views().CallStack()->count(), 0);
        for (int row = 0; row < Ui().Views().InternalRam()->rowCount(); ++row) {
            const QTableWidgetItem* names = Ui().Views().InternalRam()->item(row, 17);
            QVERIFY(names == nullptr || !names->text().contains(QStringLiteral("pattern")));
        }
        QVERIFY(!Ui().Marks().LineBackground(kInner));
        QVERIFY(!Ui().Board().Led(1, 0)->Lit());
    }

    // An edit in any view reaches every view and the board at once.
    void anEditShowsEverywhereAtOnce() {
        OpenDemo();
        PlaceCaret(kP30);
        Press(Qt::Key_F10, Qt::ControlModifier);  // P1 = FEH: the LED of P1.0 is lit
        VirtualBoard& board = Ui().Board();
        QVERIFY(board.Led(1, 0)->Lit());
        ValueTable* sfrs = Ui().Views().Sfrs();
        int p1_row = -1;
        for (int row = 0; row < sfrs->rowCount(); ++row) {
            if (sfrs->item(row, 0)->text() == QStringLiteral("P1")) p1_row = row;
        }
        QVERIFY(p1_row >= 0);
        QVERIFY(sfrs->EditCell(p1_row, 2, QStringLiteral("0F0H")));
        for (int bit = 0; bit < 8; ++bit) QCOMPARE(board.Led(1, bit)->Lit(), bit < 4);
        QCOMPARE(sfrs->item(p1_row, 3)->text(), QStringLiteral("1111 0000"));

        // 监视 writes pattern (30H): the internal RAM shows it.
        Ui().Views().AddWatch(QStringLiteral("pattern"));
        QVERIFY(Ui().Views().Watch()->EditCell(0, 1, QStringLiteral("5AH")));
        QCOMPARE(Controller().Machine()->Iram(0x30), 0x5A);
        QCOMPARE(Ui().Views().InternalRam()->item(3, 1)->text(), QStringLiteral("5AH"));
        // A button on the board: the pin reads low in the SFR view at once.
        emit board.Button(3, 2)->pressed();
        int p3_row = -1;
        for (int row = 0; row < sfrs->rowCount(); ++row) {
            if (sfrs->item(row, 0)->text() == QStringLiteral("P3")) p3_row = row;
        }
        QCOMPARE(sfrs->item(p3_row, 2)->text().left(3), QStringLiteral("FBH"));
        emit board.Button(3, 2)->released();
    }

    // The digit shows the chosen port: a segment is lit by a low pin on a common anode, by a
    // high one on a common cathode.
    void theDigitShowsItsPort() {
        OpenDemo();
        PlaceCaret(kP30);
        Press(Qt::Key_F10, Qt::ControlModifier);  // P1 = FEH; P0 is untouched (FFH)
        VirtualBoard& board = Ui().Board();
        struct Case {
            int Port;
            bool Cathode;
            std::uint8_t Segments;
        };
        for (const Case c : {Case{1, false, 0x01}, Case{1, true, 0xFE}, Case{0, false, 0x00},
                             Case{0, true, 0xFF}}) {
            board.DigitPort()->setCurrentIndex(c.Port);
            board.CommonCathode()->setChecked(c.Cathode);
            QCOMPARE(board.Digit()->Segments(), c.Segments);
        }
    }

    // A switch latched on the board is let go when the next program starts.
    void aLatchedSwitchDoesNotCarryIntoTheNextProgram() {
        OpenDemo();
        Press(Qt::Key_F11);
        VirtualBoard& board = Ui().Board();
        board.Switches()->setChecked(true);
        board.Button(3, 2)->click();
        QVERIFY(board.Button(3, 2)->isChecked());
        QCOMPARE(Controller().Machine()->PortPins(3) & 0x04, 0);
        Press(Qt::Key_F5, Qt::ShiftModifier);
        OpenProgram({"$30H:n", "n=P3", "{ <, }"});
        Press(Qt::Key_F5);
        QVERIFY(!board.Button(3, 2)->isChecked());
        QCOMPARE(Controller().Machine()->Iram(0x30), 0xFF);
        QVERIFY(board.Switches()->isChecked());  // the choice itself stays
    }

    // After an addition that carries, 监视 and the hover read C as the machine's carry, as CY.
    void theCarryAgreesInWatchAndHover() {
        OpenProgram({"A=#0FFH, A=+1", "B.0=C", "{ <, }"});
        Press(Qt::Key_F11);  // starts and stops at the first line
        Press(Qt::Key_F11);
        QCOMPARE(Controller().Machine()->Psw() & 0x80, 0x80);
        MachineViews& views = Ui().Views();
        views.AddWatch(QStringLiteral("C"));
        views.AddWatch(QStringLiteral("CY"));
        QCOMPARE(views.Watch()->item(0, 2)->text(), QStringLiteral("位 D7H"));
        QVERIFY2(views.Watch()->item(0, 1)->text().startsWith(u'1'),
                 qPrintable(views.Watch()->item(0, 1)->text()));
        QCOMPARE(views.Watch()->item(0, 1)->text(), views.Watch()->item(1, 1)->text());
        QCOMPARE(Ui().Marks().ToolTip(1, 4), QStringLiteral("位 D7H = 1"));  // the C of B.0=C
    }

    // The watch list: Delete and the context menu take a name off; the call stack's frames
    // show their lines on a double-click.
    void watchDeletesAndFramesShowTheirLines() {
        OpenDemo();
        PlaceCaret(kInner);
        Press(Qt::Key_F10, Qt::ControlModifier);
        MachineViews& views = Ui().Views();
        views.AddWatch(QStringLiteral("pattern"));
        views.AddWatch(QStringLiteral("outer"));
        views.AddWatch(QStringLiteral("inner"));
        ValueTable* watch = views.Watch();
        watch->setFocus();
        watch->setCurrentCell(1, 0);
        const QString before = Lines(*form_).join(u'\n');
        QTest::keyClick(watch, Qt::Key_Delete);
        QCOMPARE(views.WatchNames(), (QStringList{"pattern", "inner"}));
        QCOMPARE(Lines(*form_).join(u'\n'), before);  // the editor's 删除 did not run
        QCOMPARE(watch->item(1, 0)->text(), QStringLiteral("inner"));
        // The context menu's 删除.
        QTimer::singleShot(0, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                if (action->objectName() == QStringLiteral("删除监视")) action->trigger();
            }
            menu->close();
        });
        emit watch->customContextMenuRequested(watch->visualItemRect(watch->item(0, 0)).center());
        QTRY_COMPARE(views.WatchNames(), QStringList{"inner"});

        // 调用堆栈: the caller's frame shows the line of the call.
        QListWidget* stack = views.CallStack();
        QCOMPARE(stack->count(), 2);
        PlaceCaret(0);
        emit stack->itemDoubleClicked(stack->item(1));
        QCOMPARE(form_->Model().CaretLine, kCall);
        emit stack->itemDoubleClicked(stack->item(0));
        QCOMPARE(form_->Model().CaretLine, kInner);
    }

    // Enter in the terminal's send box adds the chosen line ending (CR LF unless chosen
    // otherwise); the choice and the board's others are remembered.
    void enterSendsTheChosenLineEnding() {
        OpenProgram({"SCON=#50H, TMOD=#20H, TH1=#0FDH, TR1=1", "$30H:got1,got2,got3,", "{ ?RI=0< }",
                     "got1=SBUF, RI=0", "{ ?RI=0< }", "got2=SBUF, RI=0", "{ ?RI=0< }", "got3=SBUF",
                     "{ <, }"});
        VirtualBoard& board = Ui().Board();
        QCOMPARE(board.LineEndingBox()->currentText(), QStringLiteral("CR LF"));
        Press(Qt::Key_F11);
        QTest::keyClicks(board.SendBox(), QStringLiteral("Z"));
        QTest::keyClick(board.SendBox(), Qt::Key_Return);
        Press(Qt::Key_F5);
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Halted);
        QCOMPARE(Controller().Machine()->Iram(0x30), 'Z');
        QCOMPARE(Controller().Machine()->Iram(0x31), '\r');
        QCOMPARE(Controller().Machine()->Iram(0x32), '\n');

        board.LineEndingBox()->setCurrentText(QStringLiteral("LF"));
        board.CommonCathode()->setChecked(true);
        board.DigitPort()->setCurrentIndex(2);
        board.ReverseLeds()->setChecked(true);
        QCOMPARE(ReadSetting(kKeyEnterSends, {}), QStringLiteral("LF"));
        form_.reset();
        form_ = std::make_unique<TestForm>();
        VirtualBoard& again = form_->Debugger()->Board();
        QCOMPARE(again.LineEndingBox()->currentText(), QStringLiteral("LF"));
        QVERIFY(again.CommonCathode()->isChecked());
        QCOMPARE(again.DigitPort()->currentIndex(), 2);
        QVERIFY(again.ReverseLeds()->isChecked());
        QVERIFY(!again.Switches()->isChecked());
    }

    // The debugger's messages and the note on a new file share the status bar's left part:
    // never both at once.
    void statusMessagesNeverOverlap() {
        form_->NewFile();
        auto* note = form_->findChild<QLabel*>(QStringLiteral("新文件提示"));
        QVERIFY(note != nullptr);
        QVERIFY(note->isVisible());
        form_->statusBar()->showMessage(QStringLiteral("运行中..."));
        form_->RefreshStatus();  // as after any key in the editor
        QVERIFY(!note->isVisible());
        form_->statusBar()->clearMessage();
        QVERIFY(note->isVisible());
    }

    // The code column stays shown or hidden from one run to the next.
    void theCodeColumnIsRemembered() {
        auto* action = form_->findChild<QAction*>(QStringLiteral("机器码与周期"));
        QVERIFY(action != nullptr);
        QVERIFY(!form_->Editor()->CodeColumnShown());
        action->trigger();
        QVERIFY(form_->Editor()->CodeColumnShown());
        form_.reset();
        form_ = std::make_unique<TestForm>();
        QVERIFY(form_->Editor()->CodeColumnShown());
        QVERIFY(form_->findChild<QAction*>(QStringLiteral("机器码与周期"))->isChecked());
    }

    // At 实时 the demo runs as fast as the chip would: two seconds of the clock are two
    // seconds of the crystal's cycles, within 5 %. The status bar shows the rate. The pace
    // holds on a busy machine too, as long as the program gets its turns: the check is
    // skipped only when the scheduler kept it waiting for more than half the time.
    void realTimeRunsAtTheCrystalsPace() {
        OpenDemo();
        QCOMPARE(Ui().Board().SpeedBox()->currentText(), QStringLiteral("实时"));
        QCOMPARE(Controller().Speed(), sim::RunSpeed::RealTime);
        Press(Qt::Key_F11);
        const std::uint64_t start = Controller().Machine()->Cycles();
        const std::int64_t waited_before = RunQueueWaitNanoseconds();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTest::qWait(1000);
        QVERIFY(Controller().Running());
        const bool label_shown = Ui().RateLabel()->isVisible();
        const QString shown = Ui().RateLabel()->text();
        QTest::qWait(1000);
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double waited = static_cast<double>(RunQueueWaitNanoseconds() - waited_before) / 1e9;
        QVERIFY(!Controller().Running());
        QVERIFY(!Ui().RateLabel()->isVisible());
        // 12 MHz: a machine cycle is a microsecond.
        const double simulated =
            static_cast<double>(Controller().Machine()->Cycles() - start) / 1e6;
        const QString figures = QStringLiteral("%1 s simulated in %2 s, %3 s of it kept waiting")
                                    .arg(simulated)
                                    .arg(wall)
                                    .arg(waited);
        qInfo("%s", qPrintable(figures));
        if (waited > 0.5 * wall) QSKIP(qPrintable(QStringLiteral("machine too busy: ") + figures));
        QVERIFY2(std::abs(simulated - wall) < 0.05 * wall, qPrintable(figures));
        QVERIFY(label_shown);
        QVERIFY2(
            shown.startsWith(QStringLiteral("实时的 ")) && shown.endsWith(QStringLiteral(" 倍")),
            qPrintable(shown));
        const double rate = shown.section(u' ', 1, 1).toDouble();
        QVERIFY2(rate > 0.9 && rate < 1.1, qPrintable(shown));
    }

    // The other speeds: a tenth of real time, an animation of one instruction a step with
    // the views following it, and full speed.
    void theSpeedControlChangesThePace() {
        OpenDemo();
        Press(Qt::Key_F11);
        VirtualBoard& board = Ui().Board();
        board.SpeedBox()->setCurrentText(QStringLiteral("1/10"));
        QCOMPARE(Controller().Speed(), sim::RunSpeed::Tenth);
        QCOMPARE(ReadSetting(kKeyRunSpeed, {}), QStringLiteral("1/10"));
        std::uint64_t start = Controller().Machine()->Cycles();
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTest::qWait(500);
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
        double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        double simulated = static_cast<double>(Controller().Machine()->Cycles() - start) / 1e6;
        const double tenth = simulated / wall;
        QVERIFY2(tenth < 0.2 && tenth > 0.05,
                 qPrintable(QStringLiteral("%1 s simulated in %2 s").arg(simulated).arg(wall)));

        board.SpeedBox()->setCurrentText(QStringLiteral("动画"));
        const std::uint64_t instructions = Controller().Machine()->Instructions();
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTest::qWait(DebugController::kAnimationMilliseconds * 3 + 100);
        QVERIFY(Controller().Running());
        const std::uint64_t ran = Controller().Machine()->Instructions() - instructions;
        QVERIFY2(ran >= 1 && ran <= 5, qPrintable(QString::number(ran)));
        // The views follow each instruction: the PC shown is the chip's, and its line is
        // marked.
        ValueTable* registers = Ui().Views().Registers();
        int pc_row = -1;
        for (int row = 0; row < registers->rowCount(); ++row) {
            if (registers->item(row, 0)->text() == QStringLiteral("PC")) pc_row = row;
        }
        QCOMPARE(
            registers->item(pc_row, 1)->text(),
            QString::number(Controller().Machine()->Pc(), 16).toUpper().rightJustified(4, u'0') +
                u'H');
        const auto line = Controller().ExecutionLine();
        QVERIFY(line.has_value());
        QVERIFY(Ui().Marks().LineBackground(*line).has_value());
        QTest::keyClick(form_->Editor(), Qt::Key_F6);

        board.SpeedBox()->setCurrentText(QStringLiteral("全速"));
        start = Controller().Machine()->Cycles();
        clock.restart();
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTest::qWait(500);
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
        wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        simulated = static_cast<double>(Controller().Machine()->Cycles() - start) / 1e6;
        // Not paced: faster than a tenth by far, however busy the machine.
        QVERIFY2(simulated / wall > 2 * tenth,
                 qPrintable(QStringLiteral("%1 s simulated in %2 s").arg(simulated).arg(wall)));
    }

    // Screenshots of a session for people to look at: only with QEL_SCREENSHOTS set to a
    // folder, on a real display (xvfb-run), taken with ImageMagick's import.
    void screenshotsOfASession() {
        const QString folder = qEnvironmentVariable("QEL_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("QEL_SCREENSHOTS names no folder");
        auto shoot = [&folder](const QString& name) {
            QTest::qWait(300);
            QCOMPARE(QProcess::execute(QStringLiteral("import"),
                                       {QStringLiteral("-window"), QStringLiteral("root"),
                                        QDir(folder).filePath(name)}),
                     0);
        };
        form_->setGeometry(0, 0, 1280, 800);
        OpenDemo();
        PlaceCaret(kLed);
        Press(Qt::Key_F9);
        Press(Qt::Key_F5);
        QCOMPARE(Line(), std::optional<int>(kLed));
        Ui().Views().AddWatch(QStringLiteral("pattern"));
        Ui().Views().AddWatch(QStringLiteral("blink"));
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);
        shoot(QStringLiteral("debug-stepping.png"));
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);
        QCOMPARE(Line(), std::optional<int>(kDelay));
        Press(Qt::Key_F11);
        shoot(QStringLiteral("debug-in-call.png"));
        Press(Qt::Key_F5, Qt::ShiftModifier);
        OpenProgram({"SCON=#50H, TMOD=#20H, TH1=#0FDH, TR1=1", "SBUF=#41H", "{ ?TI=0< }", "TI=0",
                     "SBUF=#0D6H", "{ ?TI=0< }", "TI=0", "SBUF=#0D0H", "{ ?TI=0< }", "P1=#0A5H",
                     "{ <, }"});
        Press(Qt::Key_F5);
        QCOMPARE(Ui().Board().Terminal()->toPlainText(), QStringLiteral("A中"));
        shoot(QStringLiteral("debug-board.png"));
    }

    void theOptionsHoldChipCrystalAndColours() {
        form_->ShowOptions();
        OptionsWindow* options = form_->Options();
        DebugOptionsBox* box = options->DebugOptions();
        QCOMPARE(box->ChipBox()->currentText(), QStringLiteral("8052"));
        QCOMPARE(box->CrystalBox()->currentText(), QStringLiteral("12"));
        box->ChipBox()->setCurrentText(QStringLiteral("8051"));
        box->CrystalBox()->setCurrentText(QStringLiteral("11.0592"));
        options->SetColourChooser([] { return std::optional<QColor>(QColor(1, 2, 3)); });
        emit box->ExecutionLineSwatch()->Clicked();
        options->Accept();
        QCOMPARE(ReadSetting(kKeyChip, {}), QStringLiteral("8051"));
        QCOMPARE(ReadSetting(kKeyCrystal, {}), QStringLiteral("11.0592"));
        QCOMPARE(ReadSetting(kKeyExecutionLineColour, {}),
                 QString::number(1 + 2 * 256 + 3 * 65536));
        QCOMPARE(ReadDebugSettings().CrystalMHz, 11.0592);
        form_->ShowOptions();
        form_->Options()->LoadDefaults();
        QCOMPARE(form_->Options()->DebugOptions()->ExecutionLineSwatch()->BackColour(),
                 QColor(200, 255, 200));
        QCOMPARE(form_->Options()->DebugOptions()->BreakpointSwatch()->TextColour(),
                 QColor(255, 0, 0));
        QCOMPARE(form_->Options()->DebugOptions()->ChipBox()->currentText(),
                 QStringLiteral("8052"));
    }
};

QTEST_MAIN(DebugTest)
#include "debug_test.moc"

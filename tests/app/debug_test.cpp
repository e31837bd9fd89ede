// Debugging in the main window: stepping the demo, breakpoints, running to the caret, stepping
// over, out and back, the virtual board's LEDs, buttons and serial terminal, and what editing
// and the options do to a session. Keys go through the window's shortcuts as a user's would.
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/debug/debug_ui.h"
#include "app/debug/virtual_board.h"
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

// 0-based lines of examples/demo.QEL.
constexpr int kStart = 13, kInit = 14, kOpenLoop = 15, kLed = 16, kP30 = 17, kToggle = 18,
              kWait = 19, kCall = 20, kRotate = 21, kDelay = 26, kInnerInit = 28, kInner = 29;

}  // namespace

class DebugTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir root_;
    std::unique_ptr<TestForm> form_;

    DebugUi& Ui() { return *form_->Debugger(); }
    DebugController& Controller() { return Ui().Controller(); }
    std::optional<int> Line() { return Controller().ExecutionLine(); }

    // A key as the user presses it in the editor; then the run it started is waited for.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(form_->Editor(), static_cast<Qt::Key>(key), modifiers);
        QTRY_VERIFY_WITH_TIMEOUT(!Controller().Running(), 20000);
    }
    void PlaceCaret(int line) {
        form_->Model().CaretLine = line;
        form_->Model().CaretColumn = 0;
        form_->Model().RefreshCaretLine();
    }
    void OpenDemo() {
        const QString path = QDir::current().filePath(QStringLiteral("demo.QEL"));
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(QEL_SOURCE_DIR "/examples/demo.QEL"), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Open(path);
    }
    void Open(const QString& path) {
        form_->file_answers << path;
        form_->OpenFile();
        QCOMPARE(form_->CurrentFile(), path);
    }
    void OpenProgram(const QStringList& lines) {
        const QString path = QDir::current().filePath(QStringLiteral("prog.QEL"));
        WriteBytes(path, lines.join(QStringLiteral("\r\n")).toLatin1());
        Open(path);
    }

  private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        UseTestHome(root_);
        QVERIFY(QDir::setCurrent(root_.path()));
    }
    void init() {
        QFile::remove(root_.filePath(QStringLiteral("settings.ini")));
        form_ = std::make_unique<TestForm>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // Without a window manager nothing activates the window; shortcuts need it active.
        QApplication::setActiveWindow(form_.get());
        form_->Editor()->setFocus();
    }
    void cleanup() { form_.reset(); }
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
        clock.start();
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
        QTRY_VERIFY(!Controller().Running());
        QVERIFY(clock.elapsed() < 50);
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
        // A click on the line number still places the caret.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(2, y));
        QVERIFY(Controller().Breakpoints().empty());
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

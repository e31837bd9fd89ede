// What the debugger says and keeps: reset in every state, a rate that follows the speed, input
// a view refuses and an edit that forgets the steps behind it explained, the window's editing
// layout and the side panel after a session, the tab the user keeps in front, and what each
// file keeps (watches, crystal, chip) from one run of the program to the next.
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/debug/debug_ui.h"
#include "app/debug/virtual_board.h"
#include "app/debug_test_support.h"
#include "app/main_window_test_support.h"
#include "editor/qt/editor_widget.h"
#include "settings/breakpoint_store.h"
#include "settings/debug_settings.h"
#include "settings/session_store.h"
#include "settings/settings_store.h"

using namespace qel;
using namespace qel::app;
using namespace qel::app::debug;
using namespace qel::app::test;

namespace {

// 0-based lines of examples/demo.QEL.
constexpr int kInner = 29;

// A program that sends "Hi" on TXD at 9,600 baud (12 MHz) and then loops on itself.
const QStringList kSendsHi = {"SCON=#50H, TMOD=#20H, TH1=#0FDH, TR1=1",
                              "SBUF=#48H",
                              "{ ?TI=0< }",
                              "TI=0, SBUF=#69H",
                              "{ ?TI=0< }",
                              "{ <, }"};

}  // namespace

class DebugStateTest : public DebugFixture {
    Q_OBJECT
  private:
    QString Demo() {
        const QString path = QDir::current().filePath(QStringLiteral("demo.QEL"));
        if (!QFile::exists(path)) {
            QFile::copy(QStringLiteral(QEL_SOURCE_DIR "/examples/demo.QEL"), path);
            QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        return path;
    }
    QString OpenProgram(const QString& name, const QStringList& lines) {
        const QString path = QDir::current().filePath(name);
        WriteBytes(path, lines.join(QStringLiteral("\r\n")).toLatin1());
        Open(path);
        return path;
    }
    void Renew() {
        form_.reset();
        form_ = std::make_unique<TestForm>();
        form_->resize(1000, 700);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QApplication::setActiveWindow(form_.get());
        form_->Editor()->setFocus();
    }
    QDockWidget* DockOf(const QString& title) { return form_->findChild<QDockWidget*>(title); }
    QList<QDockWidget*> DebugDocks() {
        QList<QDockWidget*> docks;
        for (const char16_t* title : {u"寄存器", u"特殊功能寄存器", u"位", u"内部RAM", u"外部RAM",
                                      u"监视", u"调用堆栈", u"虚拟硬件"}) {
            docks << DockOf(QString::fromUtf16(title));
        }
        return docks;
    }
    // The title in front in the tab bar that holds title.
    QString FrontTab(const QString& title) {
        for (const QTabBar* bar : form_->findChildren<QTabBar*>()) {
            if (!bar->isVisible()) continue;
            for (int k = 0; k < bar->count(); ++k) {
                if (bar->tabText(k) == title) return bar->tabText(bar->currentIndex());
            }
        }
        return {};
    }
    int RowOf(QTableWidget& table, const QString& label) {
        for (int r = 0; r < table.rowCount(); ++r) {
            if (table.item(r, 0) != nullptr && table.item(r, 0)->text() == label) return r;
        }
        return -1;
    }
    QAction* ViewItem(const QString& text) {
        for (QAction* action : form_->ViewMenu()->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }
    // Types a crystal into the board's box as the user does, ending with Enter.
    void TypeCrystal(const QString& mhz) {
        QComboBox* box = Ui().Board().CrystalBox();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), mhz);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }

  private slots:
    void initTestCase() { EnterTestHome(); }
    void init() {
        ForgetSettings();
        Renew();
    }
    void cleanup() { form_.reset(); }
    void cleanupTestCase() { LeaveTestHome(); }

    // 复位 used to be ignored while a program ran: it now stops the chip at its start.
    void resetActsWhileRunning() {
        Open(Demo());
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTRY_VERIFY(Controller().Machine()->Cycles() > 1000);
        QVERIFY(Controller().Running());
        QVERIFY(Ui().Action(Command::Reset)->isEnabled());
        QTest::keyClick(form_->Editor(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!Controller().Running());
        QVERIFY(Controller().Active());
        QCOMPARE(Controller().Machine()->Pc(), 0);
        QCOMPARE(Controller().Machine()->Cycles(), std::uint64_t{0});
        // And it stays there: no slice of the old run goes on.
        QTest::qWait(100);
        QCOMPARE(Controller().Machine()->Cycles(), std::uint64_t{0});
    }

    // The rate shown is the run's at the speed chosen now, not at the one before.
    void theRateFollowsTheSpeed() {
        Open(Demo());
        Press(Qt::Key_F11);
        QComboBox* speed = Ui().Board().SpeedBox();
        speed->setCurrentText(QStringLiteral("1/10"));
        QTest::keyClick(form_->Editor(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(Ui().RateLabel()->isVisible(), 5000);
        const QString tenth = Ui().RateLabel()->text();
        QVERIFY(!tenth.isEmpty());
        speed->setCurrentText(QStringLiteral("动画"));
        QVERIFY(Controller().Running());
        // An animation has no rate against real time: the old figure must not stay.
        QVERIFY2(!Ui().RateLabel()->isVisible() || Ui().RateLabel()->text() != tenth,
                 qPrintable(Ui().RateLabel()->text()));
        QTest::qWait(300);
        QVERIFY2(!Ui().RateLabel()->isVisible() || Ui().RateLabel()->text() != tenth,
                 qPrintable(Ui().RateLabel()->text()));
        QTest::keyClick(form_->Editor(), Qt::Key_F6);
    }

    // Input a view cannot take is refused with a reason in the status bar.
    void refusedInputIsExplained() {
        Open(Demo());
        Press(Qt::Key_F11);
        ValueTable* registers = Ui().Views().Registers();
        const int a = RowOf(*registers, QStringLiteral("A"));
        QVERIFY(a >= 0);
        const struct {
            const char* Typed;
            const char* Says;
        } cases[] = {{"300", "超出范围"}, {"abc", "不是数值"}, {"1FFH", "超出范围"}};
        for (const auto& c : cases) {
            form_->statusBar()->clearMessage();
            QVERIFY(!registers->EditCell(a, 1, QString::fromLatin1(c.Typed)));
            const QString message = form_->statusBar()->currentMessage();
            QVERIFY2(message.contains(QString::fromLatin1(c.Typed)) &&
                         message.contains(QString::fromUtf8(c.Says)),
                     qPrintable(message));
        }
        // A bit takes 0 or 1 only.
        ValueTable* bits = Ui().Views().Bits();
        QVERIFY(!bits->EditCell(0, 2, QStringLiteral("2")));
        QVERIFY(form_->statusBar()->currentMessage().contains(QStringLiteral("0 或 1")));
        // 外部RAM's address box as well.
        QLineEdit* address = DockOf(QStringLiteral("外部RAM"))->findChild<QLineEdit*>();
        QVERIFY(address != nullptr);
        address->setText(QStringLiteral("12345H"));
        emit address->editingFinished();
        QVERIFY2(form_->statusBar()->currentMessage().contains(QStringLiteral("超出范围")),
                 qPrintable(form_->statusBar()->currentMessage()));
        QCOMPARE(address->text(), QStringLiteral("0000H"));
        // What is taken says nothing of the kind.
        form_->statusBar()->clearMessage();
        QVERIFY(registers->EditCell(a, 1, QStringLiteral("0FFH")));
        QCOMPARE(form_->statusBar()->currentMessage(), QString());
    }

    // An edit forgets the steps before it: 后退一步 turns off and the status bar says why.
    void anEditTurnsStepBackOffAndSaysWhy() {
        Open(Demo());
        Press(Qt::Key_F11);
        QVERIFY(!Ui().Action(Command::StepBack)->isEnabled());  // nothing to go back to yet
        Press(Qt::Key_F11);
        Press(Qt::Key_F11);
        QVERIFY(Ui().Action(Command::StepBack)->isEnabled());
        QVERIFY(Ui().Views().InternalRam()->EditCell(3, 1, QStringLiteral("5AH")));
        QVERIFY(!Ui().Action(Command::StepBack)->isEnabled());
        QVERIFY2(form_->statusBar()->currentMessage().contains(QStringLiteral("不能再后退")),
                 qPrintable(form_->statusBar()->currentMessage()));
        QVERIFY(Ui().Action(Command::StepBack)->toolTip().contains(QStringLiteral("修改数值")));
        // The next step can be taken back again.
        Press(Qt::Key_F11);
        QVERIFY(Ui().Action(Command::StepBack)->isEnabled());
    }

    // However little room there is, the plan never shuts the panel.
    void thePlanNeverShutsThePanel() {
        DebugDockNeeds needs;
        needs.Handle = 5;
        needs.PanelWidth = 213;
        needs.PanelLeast = 160;
        needs.Separator = 4;
        needs.Chrome = 80;
        needs.EditorHeight = 300;
        needs.Registers = QSize(200, 500);
        needs.Board = QSize(320, 420);
        needs.BottomLeast = 100;
        needs.BottomMost = 300;
        needs.BottomBesideWidth = 900;
        const QSize rooms[] = {{1366, 768}, {1100, 700}, {900, 600}, {640, 480}};
        for (const QSize room : rooms) {
            const DebugDockPlan plan = PlanDebugDocks(needs, QSize(600, 400), room);
            QVERIFY2(plan.PanelWidth >= needs.PanelLeast - needs.Handle,
                     qPrintable(QStringLiteral("%1x%2: %3")
                                    .arg(room.width())
                                    .arg(room.height())
                                    .arg(plan.PanelWidth)));
        }
    }

    // A panel saved shut (closing the program during a session used to do that) opens again;
    // 查看 brings a panel the user shut back.
    void aShutPanelComesBack() {
        form_.reset();
        SaveWindowPlacement(WindowPlacement{QRect(40, 40, 900, 600), false, 0});
        Renew();
        form_->ShowWithSavedPlacement();
        QTRY_VERIFY(form_->SplitterLeft() > 0);
        auto* list = form_->findChild<QListWidget*>(QStringLiteral("信息框"));
        QVERIFY(list->isVisible() && list->width() > 0);
        // Wider than the window allows: ignored as well.
        form_.reset();
        SaveWindowPlacement(WindowPlacement{QRect(40, 40, 900, 600), false, 5000});
        Renew();
        form_->ShowWithSavedPlacement();
        QTRY_VERIFY(form_->SplitterLeft() > 0 && form_->SplitterLeft() < form_->width() / 2);

        form_->DragSplitter(-10000);  // against the window's edge
        QCOMPARE(form_->SplitterLeft(), 0);
        QAction* show = ViewItem(QStringLiteral("信息(&I)"));
        QVERIFY(show != nullptr);
        show->trigger();
        QVERIFY(form_->SplitterLeft() > 0);
        list = form_->findChild<QListWidget*>(QStringLiteral("信息框"));
        QVERIFY(list->isVisible() && list->width() > 0);
    }

    // A session in a small window keeps the panel, and stopping returns the window to the
    // layout it had for editing: no debug docks, the editor as tall and the window as large.
    void stoppingReturnsTheEditingLayout() {
        form_->resize(700, 500);
        QTRY_COMPARE(form_->size(), QSize(700, 500));
        Open(Demo());
        const int editor_height = form_->Editor()->height();
        const int panel = form_->SplitterLeft();
        Press(Qt::Key_F11);
        QTRY_VERIFY(DockOf(QStringLiteral("寄存器"))->isVisible());
        QVERIFY(form_->SplitterLeft() > 0);
        auto* list = form_->findChild<QListWidget*>(QStringLiteral("信息框"));
        QVERIFY(list->isVisible() && list->width() > 0);
        Press(Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!Controller().Active());
        for (QDockWidget* dock : DebugDocks())
            QVERIFY2(!dock->isVisible(), qPrintable(dock->windowTitle()));
        QTRY_COMPARE(form_->size(), QSize(700, 500));
        QTRY_COMPARE(form_->Editor()->height(), editor_height);
        QCOMPARE(form_->SplitterLeft(), panel);
    }

    // New and open clear the messages of the document before.
    void newAndOpenClearTheMessages() {
        Open(Demo());
        form_->Compile();
        QVERIFY(!ListLines(*form_).isEmpty());
        form_->NewFile();
        QVERIFY2(ListLines(*form_).isEmpty(), qPrintable(ListLines(*form_).join(u'|')));
        Open(Demo());
        form_->Compile();
        QVERIFY(!ListLines(*form_).isEmpty());
        OpenProgram(QStringLiteral("other.QEL"), {"{ <, }"});
        QVERIFY(ListLines(*form_).isEmpty());
    }

    // The tab the user brought to the front of the registers' place stays in front in the
    // next session.
    void theNextSessionKeepsTheUsersTab() {
        Open(Demo());
        Press(Qt::Key_F11);
        const QString sfrs = QStringLiteral("特殊功能寄存器");
        QTRY_COMPARE(FrontTab(sfrs), QStringLiteral("寄存器"));
        DockOf(sfrs)->raise();
        QTRY_COMPARE(FrontTab(sfrs), sfrs);
        Press(Qt::Key_F5, Qt::ShiftModifier);
        Press(Qt::Key_F11);
        QTRY_COMPARE(FrontTab(sfrs), sfrs);
    }

    // Each file keeps its crystal and chip; the options' are the default for files that keep
    // none, and a change made there is the current file's.
    void eachFileKeepsItsCrystalAndChip() {
        const QString demo = Demo();
        Open(demo);
        QCOMPARE(Ui().CrystalMHz(), 12.0);
        Press(Qt::Key_F11);  // debugged once at 12 MHz
        Press(Qt::Key_F5, Qt::ShiftModifier);
        const QString serial = OpenProgram(QStringLiteral("serial.QEL"), kSendsHi);
        // As the options dialog's 确定 does.
        WriteSetting(kKeyCrystal, QStringLiteral("11.0592"));
        Ui().ApplySettings();
        QCOMPARE(Ui().CrystalMHz(), 11.0592);
        Open(demo);
        QCOMPARE(Ui().CrystalMHz(), 12.0);
        QCOMPARE(Ui().Board().CrystalBox()->currentText(), QStringLiteral("12"));
        // On the board, beside the speed: typed for this file only.
        TypeCrystal(QStringLiteral("24"));
        QCOMPARE(Ui().CrystalMHz(), 24.0);
        Ui().Board().ChipBox()->setCurrentText(QStringLiteral("8051"));
        QCOMPARE(Ui().ChipNumber(), 8051);
        // A frequency the debugger cannot take is refused with the reason.
        TypeCrystal(QStringLiteral("0"));
        QCOMPARE(Ui().CrystalMHz(), 24.0);
        QVERIFY(form_->statusBar()->currentMessage().contains(QStringLiteral("MHz")));
        // The next run of the program: each file has its own again.
        Renew();
        Open(serial);
        QCOMPARE(Ui().CrystalMHz(), 11.0592);
        QCOMPARE(Ui().ChipNumber(), 8052);
        Open(demo);
        QCOMPARE(Ui().CrystalMHz(), 24.0);
        QCOMPARE(Ui().ChipNumber(), 8051);
        Press(Qt::Key_F11);
        QCOMPARE(Controller().Machine()->GetChip(), sim::Chip::I8051);
        // A new document takes the options' values.
        form_->NewFile();
        QCOMPARE(Ui().CrystalMHz(), 11.0592);
    }

    // Watches are kept with their file, and 监视 takes UART.
    void watchesAreKeptPerFileAndTakeUart() {
        const QString serial = OpenProgram(QStringLiteral("serial.QEL"), kSendsHi);
        Ui().Views().AddWatch(QStringLiteral("UART"));
        Ui().Views().AddWatch(QStringLiteral("SBUF"));
        Press(Qt::Key_F5);
        QCOMPARE(Controller().LastEnd(), sim::StepEnd::Halted);
        ValueTable* watch = Ui().Views().Watch();
        QCOMPARE(watch->item(0, 1)->text(), QStringLiteral("\"Hi\""));
        QVERIFY(watch->item(0, 2)->text() != QStringLiteral("未知名称"));
        OpenProgram(QStringLiteral("other.QEL"), {"{ <, }"});
        QVERIFY(Ui().Views().WatchNames().isEmpty());
        // Every kind of location the command line's --expect takes.
        const QStringList locations = {"A",       "R7",   "DP",    "PSW", "PC", "30H", "X:0100H",
                                       "C:0000H", "P1.0", "20H.3", "CY",  "TI", "UART"};
        Press(Qt::Key_F11);
        for (const QString& location : locations) Ui().Views().AddWatch(location);
        for (int r = 0; r < locations.size(); ++r) {
            QVERIFY2(watch->item(r, 2)->text() != QStringLiteral("未知名称"),
                     qPrintable(locations[r]));
        }
        Renew();
        Open(serial);
        QCOMPARE(Ui().Views().WatchNames(), (QStringList{"UART", "SBUF"}));
        Ui().Views().RemoveWatch(1);
        Renew();
        Open(serial);
        QCOMPARE(Ui().Views().WatchNames(), QStringList{"UART"});
    }

    // The call stack's top frame names its routine; 内部RAM's names show bit variables and
    // $temp, whole; the serial input's hint is whole on a 1366-pixel screen's window.
    void namesAreThereAndWhole() {
        form_->resize(1366, 700);
        Open(Demo());
        PlaceCaret(kInner);
        Press(Qt::Key_F10, Qt::ControlModifier);
        const QString top = Ui().Views().CallStack()->item(0)->text();
        QVERIFY2(top.startsWith(QStringLiteral("→ delay 第 30 行")), qPrintable(top));

        ValueTable* iram = Ui().Views().InternalRam();
        QVERIFY2(iram->item(2, 17)->text().contains(QStringLiteral("20H.0:blink")),
                 qPrintable(iram->item(2, 17)->text()));
        bool temp = false;
        const QFontMetrics metrics(iram->font());
        for (int r = 0; r < iram->rowCount(); ++r) {
            const QString text = iram->item(r, 17)->text();
            temp = temp || text.contains(QStringLiteral("$temp"));
            QVERIFY2(metrics.horizontalAdvance(text) < iram->columnWidth(17), qPrintable(text));
        }
        QVERIFY(temp);

        QLineEdit* send = Ui().Board().SendBox();
        QTRY_VERIFY(send->isVisible());
        const QMargins margins = send->textMargins();
        const int room = send->width() - margins.left() - margins.right() - 8;
        QVERIFY2(QFontMetrics(send->font()).horizontalAdvance(send->placeholderText()) <= room,
                 qPrintable(QStringLiteral("%1 in %2").arg(send->placeholderText()).arg(room)));
    }
};

QTEST_MAIN(DebugStateTest)
#include "debug_state_test.moc"

/*
 * Turns the debugger's command table into menu, toolbar and window actions, adds the virtual board
 * dock and the status-bar labels, and ties the controller's signals to refreshes of the views,
 * board, editor and time. A command goes through Execute: it either acts on the controller at once
 * or, when no session is active, first compiles and starts one in StartDebugging, which places the
 * docks. The controller then reports back through StateChanged and Refresh. CheckForEdits compares
 * the document's revision with compiled_revision_, and the time labels turn machine cycles into
 * time with crystal_mhz_, which UseMachine sets.
 */
#include "app/debug/debug_ui.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/debug/virtual_board.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "driver/driver.h"
#include "editor/qt/editor_widget.h"
#include "settings/debug_settings.h"
#include "settings/settings_store.h"

namespace qel::app::debug {

namespace {

// One row of the command table: the command, its menu caption with its & accelerator, its
// shortcuts, and the object name given to its action.
struct CommandInfo {
    Command Id;
    const char16_t* Caption;
    std::vector<QKeySequence> Keys;
    const char16_t* Name;  // the action's object name
};

// Menu and toolbar take the commands in this order; BuildActions adds a separator after Pause and
// after Reset. Pause is the one command with three keys.
std::vector<CommandInfo> Commands() {
    return {
        {Command::StartOrContinue, u"开始调试/继续(&S)", {QKeySequence(Qt::Key_F5)}, u"开始调试"},
        {Command::StepInto, u"单步(&I)", {QKeySequence(Qt::Key_F11)}, u"单步"},
        {Command::StepOver, u"逐过程(&O)", {QKeySequence(Qt::Key_F10)}, u"逐过程"},
        {Command::StepOut, u"跳出(&U)", {QKeySequence(Qt::SHIFT | Qt::Key_F11)}, u"跳出"},
        {Command::RunToCursor,
         u"运行到光标(&C)",
         {QKeySequence(Qt::CTRL | Qt::Key_F10)},
         u"运行到光标"},
        {Command::StepBack,
         u"后退一步(&B)",
         {QKeySequence(Qt::ALT | Qt::Key_BracketLeft)},
         u"后退一步"},
        {Command::Pause,
         u"暂停(&P)",
         {QKeySequence(Qt::Key_F6), QKeySequence(Qt::CTRL | Qt::Key_Pause),
          QKeySequence(Qt::CTRL | Qt::Key_Cancel)},
         u"暂停"},
        {Command::Stop, u"停止调试(&E)", {QKeySequence(Qt::SHIFT | Qt::Key_F5)}, u"停止调试"},
        {Command::Reset, u"复位(&R)", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)}, u"复位"},
        {Command::ToggleBreakpoint, u"切换断点(&T)", {QKeySequence(Qt::Key_F9)}, u"切换断点"},
    };
}

// Picks the unit by size: 850 µs gives "850.0 µs", 1500 gives "1.500 ms", 2500000 gives "2.500 s".
QString TimeText(double microseconds) {
    if (microseconds < 1000.0) return QString::number(microseconds, 'f', 1) + QStringLiteral(" µs");
    if (microseconds < 1e6)
        return QString::number(microseconds / 1000.0, 'f', 3) + QStringLiteral(" ms");
    return QString::number(microseconds / 1e6, 'f', 3) + QStringLiteral(" s");
}

QString EndText(sim::StepEnd end, std::optional<int> line) {
    const QString where = line ? QStringLiteral("第 %1 行").arg(*line + 1) : QStringLiteral("行间");
    switch (end) {
        case sim::StepEnd::Breakpoint:
            return QStringLiteral("断点: ") + where;
        case sim::StepEnd::Paused:
            return QStringLiteral("已暂停: ") + where;
        case sim::StepEnd::Halted:
            return QStringLiteral("程序已停机: ") + where;
        case sim::StepEnd::Done:
        case sim::StepEnd::None:
            break;
    }
    return QStringLiteral("停在") + where;
}

}  // namespace

// The order matters. views_ and board_ must exist before ConnectSession and ApplySettings, which
// use them. BuildActions must run before RefreshActions, whose Action look-ups would otherwise
// find nothing.
DebugUi::DebugUi(MainWindow& window) : QObject(&window), window_(window) {
    marks_ = std::make_unique<DebugMarks>(controller_, window_.SourceDocument());
    window_.Editor()->SetLineMarks(marks_.get());
    BuildActions();

    QMenu* view_menu = window_.ViewMenu();
    views_ = new MachineViews(controller_, window_, view_menu);
    // Built without a parent; the scroll area becomes its owner once setWidget takes it.
    board_ = new VirtualBoard(controller_, nullptr);
    board_dock_ = new QDockWidget(QStringLiteral("虚拟硬件"), &window_);
    board_dock_->setObjectName(QStringLiteral("虚拟硬件"));
    // The board scrolls rather than pushing the other docks over each other.
    auto* board_scroll = new QScrollArea(board_dock_);
    board_scroll->setWidget(board_);
    board_scroll->setWidgetResizable(true);
    board_scroll->setFocusPolicy(Qt::NoFocus);
    board_dock_->setWidget(board_scroll);
    board_dock_->setFocusPolicy(Qt::NoFocus);
    board_dock_->setProperty(kKeepsFocusProperty, true);
    window_.addDockWidget(Qt::RightDockWidgetArea, board_dock_);
    // Hidden until a session starts or the user picks the 虚拟硬件 entry of the view menu.
    board_dock_->hide();
    QAction* show_board = view_menu->addAction(QStringLiteral("虚拟硬件"));
    show_board->setObjectName(QStringLiteral("虚拟硬件菜单"));
    // Raising it brings it to the front when it shares a tabbed area with other docks.
    connect(show_board, &QAction::triggered, board_dock_, [this] {
        board_dock_->show();
        board_dock_->raise();
    });

    time_label_ = new QLabel(&window_);
    time_label_->setObjectName(QStringLiteral("调试时间"));
    auto* stopwatch = new QToolButton(&window_);
    stopwatch->setObjectName(QStringLiteral("秒表清零"));
    stopwatch->setText(QStringLiteral("秒表清零"));
    stopwatch->setFocusPolicy(Qt::NoFocus);
    connect(stopwatch, &QToolButton::clicked, this, &DebugUi::ResetStopwatch);
    rate_label_ = new QLabel(&window_);
    rate_label_->setObjectName(QStringLiteral("实际速度"));
    rate_label_->setToolTip(QStringLiteral("程序实际运行的速度与晶振实时速度之比"));
    // Permanent widgets stay on the right in this order (rate, time, stopwatch) and are not
    // covered by the messages of Note.
    window_.statusBar()->addPermanentWidget(rate_label_);
    window_.statusBar()->addPermanentWidget(time_label_);
    window_.statusBar()->addPermanentWidget(stopwatch);

    connect(&controller_, &DebugController::StateChanged, this, &DebugUi::OnStateChanged);
    connect(&controller_, &DebugController::Refresh, this, &DebugUi::OnRefresh);
    // The marks keep their own copy of the lines, so it is read again and the viewport repainted
    // for the dots to match.
    connect(&controller_, &DebugController::BreakpointsChanged, this, [this] {
        marks_->SetBreakpoints(controller_.Breakpoints());
        window_.Editor()->viewport()->update();
    });

    // Edits while debugging end it: checked after each input event of the editor and now
    // and then for the menu commands that change the text.
    auto* input = new InputWatcher(window_.Editor(), this);
    // A zero-delay timer lets the editor apply the input first, so the revision has already
    // changed when it is compared.
    connect(input, &InputWatcher::Input, this, [this] {
        // After the editor has handled it.
        if (controller_.Active()) QTimer::singleShot(0, this, &DebugUi::CheckForEdits);
    });
    // Runs the whole time; CheckForEdits returns at once when no session is active.
    auto* edit_check = new QTimer(this);
    edit_check->setInterval(300);
    connect(edit_check, &QTimer::timeout, this, &DebugUi::CheckForEdits);
    edit_check->start();
    ConnectSession();

    ApplySettings();
    RefreshActions();
    RefreshTime();
}

// marks_ dies with this object, so the editor must stop using it. The editor may already be gone,
// hence the null check.
DebugUi::~DebugUi() {
    if (window_.Editor() != nullptr) window_.Editor()->SetLineMarks(nullptr);
}

void DebugUi::BuildActions() {
    menu_ = new QMenu(QStringLiteral("调试(&D)"), &window_);
    menu_->setObjectName(QStringLiteral("调试菜单"));
    toolbar_ = new QToolBar(QStringLiteral("调试"), &window_);
    toolbar_->setObjectName(QStringLiteral("调试工具栏"));
    toolbar_->setFocusPolicy(Qt::NoFocus);
    // Each action is also added to the window, so its WindowShortcut keys work anywhere in the
    // window.
    for (const CommandInfo& info : Commands()) {
        auto* action = new QAction(QString::fromUtf16(info.Caption), &window_);
        action->setObjectName(QString::fromUtf16(info.Name));
        action->setShortcuts(QList<QKeySequence>(info.Keys.begin(), info.Keys.end()));
        action->setShortcutContext(Qt::WindowShortcut);
        const Command id = info.Id;
        connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
        window_.addAction(action);
        menu_->addAction(action);
        toolbar_->addAction(action);
        if (id == Command::Pause || id == Command::Reset) {
            menu_->addSeparator();
            toolbar_->addSeparator();
        }
        actions_.emplace_back(id, action);
    }
    // The menu goes after 编译, which is an entry of the menu bar itself.
    const QList<QAction*> bar = window_.menuBar()->actions();
    const qsizetype compile = bar.indexOf(window_.CompileAction());
    // When 编译 is the last entry, or is not found, value() returns null and insertMenu appends the
    // menu at the end.
    window_.menuBar()->insertMenu(compile >= 0 ? bar.value(compile + 1) : nullptr, menu_);
    window_.addToolBar(Qt::TopToolBarArea, toolbar_);
    // The pop-up menu binds no keys: its entries run the same commands.
    if (QMenu* popup = window_.PopupMenu()) {
        popup->addSeparator();
        // Every command in the table has an action, so Action(id) is not null here. The captions
        // are copied, and no shortcut is bound, so no key is claimed twice.
        for (Command id : {Command::RunToCursor, Command::ToggleBreakpoint}) {
            QAction* entry = popup->addAction(Action(id)->text());
            connect(entry, &QAction::triggered, this, [this, id] { Execute(id); });
        }
    }
}

// A linear search over the ten pairs; it returns null only for a command missing from the table.
QAction* DebugUi::Action(Command command) const {
    for (const auto& [id, action] : actions_) {
        if (id == command) return action;
    }
    return nullptr;
}

// On the first call global_machine_ is empty, so the options' crystal and chip are adopted without
// being stored for the file. Later they are stored only when they differ from the last read:
// options read as 12 MHz and 8052, then changed to 24 MHz, make UseMachine(24, 8052, true).
// Unchanged options leave the file's own machine alone.
void DebugUi::ApplySettings() {
    const DebugSettings settings = ReadDebugSettings();
    marks_->SetColours(ColourFromValue(settings.ExecutionLineColour),
                       ColourFromValue(settings.BreakpointColour));
    const std::pair<double, int> global{settings.CrystalMHz, settings.Chip};
    // The options hold the default for files that keep no crystal of their own; a change
    // made there is meant for the program at hand as well.
    if (!global_machine_) {
        UseMachine(global.first, global.second, false);
    } else if (*global_machine_ != global) {
        UseMachine(global.first, global.second, true);
    }
    global_machine_ = global;
    controller_.SetSpeed(settings.Speed);
    board_->ApplySettings();
    window_.Editor()->viewport()->update();
    RefreshTime();
}

int DebugUi::CaretLine() const {
    return window_.Editor()->Model().CaretLine;
}

// Settings are read before the file's machine is stored, so a change made in the options reaches
// this file first. The revision is taken before Start, so only edits made after compiling stop the
// session.
bool DebugUi::StartDebugging() {
    CompileResult result;
    // A failed compile call returns false with no note of its own here; a compile with errors gets
    // the note below.
    if (!window_.CompileToList(result)) return false;
    if (!result.Succeeded) {
        Note(QStringLiteral("编译有错误, 没有开始调试"));
        return false;
    }
    ApplySettings();
    // The file keeps what it was debugged with, as it keeps its breakpoints.
    UseMachine(crystal_mhz_, ChipNumber(), true);
    compiled_revision_ = window_.SourceDocument().Revision();
    controller_.Start(result.Code, chip_);
    stopwatch_start_ = 0;
    board_->StartProgram();
    views_->Rebuild();
    // Docks that come into view are placed to fit; docks the user left open stay where
    // they are.
    const DebugDocks docks = Docks();
    // This must be read before anything is shown: with the registers and the board already open,
    // the user's layout is kept and not refitted.
    const bool placed = docks.Registers->isVisible() && board_dock_->isVisible();
    window_.BeginDebugLayout();
    // While true, the visibility signals seen by FollowRightTabs do not count as the user's choice
    // of the front tab.
    placing_docks_ = true;
    views_->ShowAll();
    board_dock_->show();
    if (!placed) window_.FitDebugDocks(docks);
    // The tab the user had in front last time stays in front.
    if (right_front_ != nullptr) right_front_->raise();
    placing_docks_ = false;
    return true;
}

namespace {

// Walks up the parents to the enclosing dock; it returns null when there is none.
QDockWidget* DockOf(QWidget* widget) {
    while (widget != nullptr && qobject_cast<QDockWidget*>(widget) == nullptr) {
        widget = widget->parentWidget();
    }
    return static_cast<QDockWidget*>(widget);
}

}  // namespace

DebugDocks DebugUi::Docks() const {
    DebugDocks docks;
    docks.Registers = DockOf(views_->Registers());
    docks.RegisterTable = views_->Registers();
    docks.WithRegisters = {DockOf(views_->Sfrs()), DockOf(views_->Bits())};
    docks.Board = board_dock_;
    docks.BoardContent = board_;
    docks.Bottom = {DockOf(views_->InternalRam()), DockOf(views_->ExternalRam()),
                    DockOf(views_->Watch()), DockOf(views_->CallStack())};
    docks.RamTable = views_->InternalRam();
    return docks;
}

// Toggling a breakpoint, pausing, stopping and resetting are handled before the Running check, so
// they act during a run. Without an active session, StepOut and StepBack do nothing, and the other
// commands start one first.
void DebugUi::Execute(Command command) {
    if (command == Command::ToggleBreakpoint) {
        // Empty when neither the caret's line nor any later one holds code.
        const auto line = controller_.ToggleBreakpoint(CaretLine());
        if (!line) Note(QStringLiteral("这一行及以后没有代码, 不能设断点"));
        return;
    }
    if (command == Command::Pause) {
        controller_.Pause();
        return;
    }
    if (command == Command::Stop) {
        if (!controller_.Active()) return;
        controller_.Stop();
        Note(QStringLiteral("调试已停止"));
        return;
    }
    if (command == Command::Reset) {
        OnReset();
        return;
    }
    if (controller_.Running()) return;  // a run is under way: only 暂停, 停止 and 复位 act
    const bool fresh = !controller_.Active();
    if (fresh) {
        if (command == Command::StepOut || command == Command::StepBack ||
            command == Command::Reset) {
            return;
        }
        if (!StartDebugging()) return;
    }
    switch (command) {
        case Command::StartOrContinue:
            controller_.Run(sim::StepKind::Continue);
            break;
        case Command::StepInto:
        case Command::StepOver:
            // A fresh start stops at the first line with code.
            if (fresh && controller_.ExecutionLine()) break;
            controller_.Run(command == Command::StepInto ? sim::StepKind::Into
                                                         : sim::StepKind::Over);
            break;
        case Command::StepOut:
            controller_.Run(sim::StepKind::Out);
            break;
        case Command::RunToCursor:
            controller_.Run(sim::StepKind::ToLine, CaretLine());
            break;
        case Command::StepBack:
            if (!controller_.StepBack()) Note(QStringLiteral("没有可以后退的步骤"));
            break;
        default:
            break;
    }
}

// The stopwatch goes back to cycle zero together with the chip.
void DebugUi::OnReset() {
    // Whatever the chip is doing, a reset takes it back to its start and stops there.
    if (!controller_.Active()) return;
    controller_.Reset();
    board_->Restart();
    stopwatch_start_ = 0;
    RefreshTime();
}

// There are three cases. Without a session the old values are cleared and the debug layout ends.
// During a run only a note is shown and the editor repainted. When stopped, every view is
// refreshed with its changes highlighted, and the stop line is shown and named.
void DebugUi::OnStateChanged() {
    RefreshActions();
    RefreshRate();
    if (!controller_.Active()) {
        ClearSession();
        window_.EndDebugLayout();
        return;
    }
    if (controller_.Running()) {
        Note(QStringLiteral("运行中..."));
        window_.Editor()->viewport()->update();
        return;
    }
    views_->Refresh(true);
    board_->Refresh();
    ShowExecutionLine();
    RefreshTime();
    Note(EndText(controller_.LastEnd(), controller_.ExecutionLine()));
}

// At the other speeds the views update without highlighting and the editor does not scroll, so a
// fast run does not move the text.
void DebugUi::OnRefresh() {
    // An animation is a step at a time: its changes are highlighted and its line shown.
    const bool animating = controller_.Speed() == sim::RunSpeed::Animation;
    views_->Refresh(animating);
    board_->Refresh();
    if (animating) ShowExecutionLine();
    RefreshTime();
    RefreshRate();
}

// The caret and the focus are left alone. The repaint runs even without a line, so an old marker
// is cleared.
void DebugUi::ShowExecutionLine() {
    EditorWidget* editor = window_.Editor();
    const auto line = controller_.ExecutionLine();
    if (line) {
        // Scrolled into view without the caret and without the focus.
        qel::Editor& model = editor->Model();
        if (*line < model.TopLine || *line >= model.TopLine + std::max(1, model.PageLines())) {
            model.Scroll(ScrollAxis::Vertical, ScrollRequest::ThumbTrack,
                         std::max(0, *line - model.PageLines() / 2));
        }
    }
    editor->viewport()->update();
}

void DebugUi::RefreshActions() {
    const bool active = controller_.Active();
    const bool running = controller_.Running();
    Action(Command::StartOrContinue)
        ->setText(active ? QStringLiteral("继续(&S)") : QStringLiteral("开始调试(&S)"));
    Action(Command::Pause)->setEnabled(running);
    Action(Command::Stop)->setEnabled(active);
    Action(Command::Reset)->setEnabled(active);
    Action(Command::StepOut)->setEnabled(active && !running);
    // Without a step to go back to the command is off, and its tip says why.
    const bool can_step_back = controller_.CanStepBack();
    Action(Command::StepBack)->setEnabled(can_step_back);
    Action(Command::StepBack)
        ->setToolTip(
            can_step_back || !active || running
                ? QStringLiteral("后退一步")
                : QStringLiteral(
                      "后退一步: 没有可以后退的步骤 (开始、复位、修改数值或按下按钮之后)"));
    // Kept only at stops, so RefreshAll can tell that a change to the chip has just removed the
    // steps.
    if (!running) could_step_back_ = can_step_back;
    for (Command c :
         {Command::StartOrContinue, Command::StepInto, Command::StepOver, Command::RunToCursor}) {
        Action(c)->setEnabled(!running);
    }
}

double DebugUi::ElapsedMicroseconds() const {
    const sim::Machine* machine = controller_.Machine();
    if (machine == nullptr) return 0;
    // Uses twelve oscillator clocks per cycle: 1000 cycles at 12 MHz take 1000 µs, shown as "1.000
    // ms"; at 24 MHz they take 500 µs.
    return static_cast<double>(machine->Cycles()) * 12.0 / crystal_mhz_;
}

double DebugUi::StopwatchMicroseconds() const {
    const sim::Machine* machine = controller_.Machine();
    if (machine == nullptr) return 0;
    const std::uint64_t cycles = machine->Cycles();
    // Stepping back may take the chip before the stopwatch's start.
    const std::uint64_t start = std::min(stopwatch_start_, cycles);
    return static_cast<double>(cycles - start) * 12.0 / crystal_mhz_;
}

void DebugUi::ResetStopwatch() {
    const sim::Machine* machine = controller_.Machine();
    // With no machine the stopwatch counts from zero.
    stopwatch_start_ = machine != nullptr ? machine->Cycles() : 0;
    RefreshTime();
}

void DebugUi::RefreshTime() {
    const sim::Machine* machine = controller_.Machine();
    if (machine == nullptr) {
        // Before a session there are no cycles, so only the crystal is shown.
        time_label_->setText(QStringLiteral("晶振 %1 MHz").arg(crystal_mhz_));
        return;
    }
    time_label_->setText(QStringLiteral("周期 %1  时间 %2  秒表 %3")
                             .arg(machine->Cycles())
                             .arg(TimeText(ElapsedMicroseconds()))
                             .arg(TimeText(StopwatchMicroseconds())));
}

void DebugUi::Note(const QString& text) {
    // Without a timeout the message stays until the next one or until ClearSession clears it.
    window_.statusBar()->showMessage(text);
}

void DebugUi::CheckForEdits() {
    // Skipped when no session is active; otherwise any revision other than the compiled one stops
    // the run.
    if (!controller_.Active() || window_.SourceDocument().Revision() == compiled_revision_) return;
    controller_.Stop();
    Note(QStringLiteral("文本已修改, 调试已停止"));
}

}  // namespace qel::app::debug

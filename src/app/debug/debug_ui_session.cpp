// What the debugger's views follow besides the steps: the document (another one ends the
// session and brings its own breakpoints, watches, crystal and chip, kept per file across
// runs), changes a view or the board makes to the chip (every view and the board show them
// at once, and an edit that forgets the steps behind it says so), input a view refuses,
// the speed of the run, the tab the user keeps in front, and a frame of the call stack the
// user picks.
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <algorithm>

#include "app/debug/debug_ui.h"
#include "app/debug/virtual_board.h"
#include "app/main_window.h"
#include "editor/qt/editor_widget.h"
#include "settings/breakpoint_store.h"
#include "settings/debug_settings.h"

namespace qel::app::debug {

void DebugUi::ConnectSession() {
    connect(&window_, &MainWindow::DocumentReplaced, this, &DebugUi::OnDocumentReplaced);
    // The same text under a new name: its breakpoints go with it.
    connect(&window_, &MainWindow::DocumentRenamed, this, [this] {
        KeepBreakpoints();
        KeepWatches();
        UseMachine(crystal_mhz_, ChipNumber(), true);
    });
    connect(&controller_, &DebugController::BreakpointsChanged, this, &DebugUi::KeepBreakpoints);
    connect(&controller_, &DebugController::MachineChanged, this, &DebugUi::RefreshAll);
    connect(views_, &MachineViews::LineChosen, this, &DebugUi::ShowLine);
    connect(views_, &MachineViews::WatchesChanged, this, &DebugUi::KeepWatches);
    connect(views_, &MachineViews::InputRefused, this, &DebugUi::Note);
    connect(board_, &VirtualBoard::CrystalRefused, this, &DebugUi::Note);
    connect(board_, &VirtualBoard::MachineChosen, this, &DebugUi::OnBoardMachineChosen);
    FollowRightTabs();
}

void DebugUi::OnDocumentReplaced() {
    controller_.Stop();
    // A new document has no breakpoints and no watches; a file has those it had when it was
    // last open, and its crystal and chip (the options' when it keeps none).
    const bool untitled = window_.IsUntitled();
    controller_.SetBreakpoints(untitled ? std::set<int>{}
                                        : ReadFileBreakpoints(window_.CurrentFile()));
    views_->SetWatchNames(untitled ? QStringList{} : ReadFileWatches(window_.CurrentFile()));
    const DebugSettings settings = ReadDebugSettings();
    const FileMachine machine = ReadFileMachine(untitled ? QString() : window_.CurrentFile(),
                                                {settings.Chip, settings.CrystalMHz});
    UseMachine(machine.CrystalMHz, machine.Chip, false);
    ClearSession();
}

void DebugUi::KeepBreakpoints() const {
    if (window_.IsUntitled()) return;
    SaveFileBreakpoints(window_.CurrentFile(), controller_.Breakpoints());
}

void DebugUi::KeepWatches() const {
    if (window_.IsUntitled()) return;
    SaveFileWatches(window_.CurrentFile(), views_->WatchNames());
}

void DebugUi::UseMachine(double crystal_mhz, int chip, bool keep) {
    crystal_mhz_ = crystal_mhz;
    chip_ = chip == 8051 ? sim::Chip::I8051 : sim::Chip::I8052;
    controller_.SetCrystal(crystal_mhz_);
    board_->ShowMachine(crystal_mhz_, chip);
    if (keep && !window_.IsUntitled()) SaveFileMachine(window_.CurrentFile(), {chip, crystal_mhz});
    RefreshTime();
}

void DebugUi::OnBoardMachineChosen() {
    const auto crystal = board_->ChosenCrystal();
    if (!crystal) return;
    const int chip = board_->ChosenChip();
    const bool new_chip = chip != ChipNumber();
    UseMachine(*crystal, chip, true);
    // A running chip keeps its kind; the next session has the new one.
    if (new_chip && controller_.Active()) {
        Note(QStringLiteral("芯片改为 %1, 下次开始调试时生效").arg(chip));
    }
}

void DebugUi::FollowRightTabs() {
    const DebugDocks docks = Docks();
    std::vector<QDockWidget*> right = docks.WithRegisters;
    right.push_back(docks.Registers);
    right.push_back(docks.Board);
    for (QDockWidget* dock : right) {
        connect(dock, &QDockWidget::visibilityChanged, this, [this, dock](bool visible) {
            // Only the user's choice during a session counts, not the placing at its start
            // nor the hiding at its end.
            if (visible && !placing_docks_ && controller_.Active()) right_front_ = dock;
        });
    }
}

void DebugUi::ClearSession() {
    compiled_revision_ = 0;
    stopwatch_start_ = 0;
    // Without a program the views hold no names and no values, the call stack is empty
    // and the lamps are dark.
    views_->Rebuild();
    board_->Refresh();
    window_.Editor()->viewport()->update();
    window_.statusBar()->clearMessage();
    RefreshTime();
    RefreshRate();
}

void DebugUi::RefreshAll() {
    if (controller_.Running()) return;  // the run's own refresh follows at once
    const bool could_step_back = could_step_back_;
    RefreshActions();
    if (could_step_back && !controller_.CanStepBack()) {
        Note(QStringLiteral("芯片的数值或引脚已修改: 修改之前的步骤不能再后退"));
    }
    views_->Refresh(false);
    board_->Refresh();
    window_.Editor()->viewport()->update();
    RefreshTime();
}

void DebugUi::RefreshRate() {
    const auto rate = controller_.Running() ? controller_.MeasuredRate() : std::nullopt;
    if (!rate) {
        rate_label_->clear();
        rate_label_->hide();
        return;
    }
    const int decimals = *rate >= 10 ? 0 : *rate >= 0.1 ? 2 : 4;
    rate_label_->setText(QStringLiteral("实时的 %1 倍").arg(*rate, 0, 'f', decimals));
    rate_label_->show();
}

void DebugUi::ShowLine(int line) {
    EditorWidget* editor = window_.Editor();
    qel::Editor& model = editor->Model();
    if (line < 0 || line >= model.LineCount()) return;
    model.ClearSelection();
    model.CaretLine = line;
    model.CaretColumn = 0;
    model.RefreshCaretLine();
    if (line < model.TopLine || line >= model.TopLine + std::max(1, model.PageLines())) {
        model.Scroll(ScrollAxis::Vertical, ScrollRequest::ThumbTrack,
                     std::max(0, line - model.PageLines() / 2));
    }
    editor->viewport()->update();
    editor->setFocus(Qt::OtherFocusReason);
}

}  // namespace qel::app::debug

// What the debugger's views follow besides the steps: the document (another one ends the
// session and brings its own breakpoints, kept per file across runs), changes a view or
// the board makes to the chip (every view and the board show them at once), the speed of
// the run, and a frame of the call stack the user picks.
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <algorithm>

#include "app/debug/debug_ui.h"
#include "app/debug/virtual_board.h"
#include "app/main_window.h"
#include "editor/qt/editor_widget.h"
#include "settings/breakpoint_store.h"

namespace qel::app::debug {

void DebugUi::ConnectSession() {
    connect(&window_, &MainWindow::DocumentReplaced, this, &DebugUi::OnDocumentReplaced);
    // The same text under a new name: its breakpoints go with it.
    connect(&window_, &MainWindow::DocumentRenamed, this, &DebugUi::KeepBreakpoints);
    connect(&controller_, &DebugController::BreakpointsChanged, this, &DebugUi::KeepBreakpoints);
    connect(&controller_, &DebugController::MachineChanged, this, &DebugUi::RefreshAll);
    connect(views_, &MachineViews::LineChosen, this, &DebugUi::ShowLine);
}

void DebugUi::OnDocumentReplaced() {
    controller_.Stop();
    // A new document has no breakpoints; a file has those it had when it was last open.
    controller_.SetBreakpoints(window_.IsUntitled() ? std::set<int>{}
                                                    : ReadFileBreakpoints(window_.CurrentFile()));
    ClearSession();
}

void DebugUi::KeepBreakpoints() const {
    if (window_.IsUntitled()) return;
    SaveFileBreakpoints(window_.CurrentFile(), controller_.Breakpoints());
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

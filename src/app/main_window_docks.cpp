// The debugger's docks around the editor: when a session starts they are placed so that
// the editor keeps at least half the window's width and kDebugEditorRows lines, the register
// list shows every row with every value whole, and the board shows all of itself. A window
// too small for that grows within the screen's free area; where even the grown window has no
// room, docks share a place as tabs instead of being squeezed over each other.
#include <QDebug>
#include <QDockWidget>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>

#include "app/main_window.h"
#include "editor/editor.h"
#include "editor/qt/editor_widget.h"

namespace qel::app {

namespace {

// The height of a dock's title bar, and of the tab bar docks that share a place show.
int TitleHeight(const QDockWidget& dock) {
    return dock.fontMetrics().height() +
           2 * dock.style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin) + 6;
}

// The tab bar of docks that share a place, with these titles.
QSize TabBarSize(const QWidget& window, const QStringList& titles) {
    QTabBar bar;
    bar.setFont(window.font());
    for (const QString& title : titles) bar.addTab(title);
    return bar.sizeHint();
}

// The size a table needs to show every row and every column whole, without scrolling.
QSize WholeTableSize(const QTableWidget& table) {
    int width = 2 * table.frameWidth();
    for (int c = 0; c < table.columnCount(); ++c) width += table.columnWidth(c);
    if (table.verticalHeader()->isVisible()) width += table.verticalHeader()->width();
    int height = 2 * table.frameWidth() + table.horizontalHeader()->sizeHint().height();
    for (int r = 0; r < table.rowCount(); ++r) height += table.rowHeight(r);
    return {width, height};
}

}  // namespace

namespace {

// The window size a placement takes with the panel `panel` pixels wide (its bar included):
// the editor at least as wide as everything beside it, and tall enough for its lines with a
// strip of the bottom docks under them, or for the right column, whichever is more.
QSize SizeFor(const DebugDockNeeds& needs, QSize window, int panel, int right, int column) {
    const int editor = needs.Chrome + needs.EditorHeight + needs.Separator + needs.BottomLeast;
    return {std::max(window.width(), 2 * (panel + needs.Separator + right)),
            std::max({window.height(), editor, needs.Chrome + column})};
}

}  // namespace

DebugDockPlan PlanDebugDocks(const DebugDockNeeds& needs, QSize window, QSize room) {
    const QSize reg = needs.Registers;
    const QSize board = needs.Board;
    struct Candidate {
        BoardPlace Place;
        int Right;   // the right dock area's width
        int Column;  // its height
    };
    const Candidate candidates[] = {
        {BoardPlace::Below, std::max(reg.width(), board.width()),
         reg.height() + needs.Separator + board.height()},
        {BoardPlace::Beside, reg.width() + needs.Separator + board.width(),
         std::max(reg.height(), board.height())},
        {BoardPlace::Tabbed, std::max(reg.width(), board.width()),
         std::max(reg.height(), board.height())},
    };
    // The panel as it is, then as narrow as its controls allow; never shut, for it holds the
    // messages and nothing else would bring it back.
    const int least_panel = std::min(needs.PanelWidth, needs.PanelLeast);
    const int panels[] = {needs.PanelWidth, least_panel};
    DebugDockPlan plan;
    for (const int panel : panels) {
        for (const Candidate& c : candidates) {
            const QSize size = SizeFor(needs, window, panel, c.Right, c.Column);
            if (size.width() > room.width() || size.height() > room.height()) continue;
            plan = DebugDockPlan{size, c.Place, c.Right, panel - needs.Handle};
            return FinishPlan(needs, plan);
        }
    }
    // Not even that fits: as much as the screen allows, the board scrolling in what is left
    // beside an editor of half the width.
    const Candidate& tabbed = candidates[2];
    plan.Size = SizeFor(needs, window, least_panel, tabbed.Right, tabbed.Column).boundedTo(room);
    plan.Size = plan.Size.expandedTo(window);
    plan.Board = BoardPlace::Tabbed;
    plan.PanelWidth = least_panel - needs.Handle;
    plan.RightWidth = std::max(
        reg.width(), std::min(tabbed.Right, plan.Size.width() / 2 - least_panel - needs.Separator));
    return FinishPlan(needs, plan);
}

DebugDockPlan FinishPlan(const DebugDockNeeds& needs, DebugDockPlan plan) {
    // The bottom docks side by side when the room under the editor takes them, else as tabs.
    const int under_editor =
        plan.Size.width() - plan.PanelWidth - needs.Handle - plan.RightWidth - 2 * needs.Separator;
    plan.BottomBeside = under_editor >= needs.BottomBesideWidth;
    const int below = plan.Size.height() - needs.Chrome - needs.EditorHeight - needs.Separator;
    plan.BottomHeight =
        std::clamp(below, needs.BottomLeast, std::max(needs.BottomLeast, needs.BottomMost));
    return plan;
}

DebugDockNeeds MainWindow::DebugDockNeedsOf(const DebugDocks& docks) const {
    DebugDockNeeds needs;
    const int title = TitleHeight(*docks.Registers);
    // The register list shares its place with the SFRs and the bits: all three tabs whole.
    QStringList titles{docks.Registers->windowTitle()};
    for (const QDockWidget* dock : docks.WithRegisters) titles << dock->windowTitle();
    const QSize register_tabs = TabBarSize(*this, titles);
    const int tabs = register_tabs.height();
    needs.Separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    needs.Handle = splitter_->handleWidth();
    needs.PanelWidth = SplitterLeft() + needs.Handle;
    needs.PanelLeast = panel_->minimumSizeHint().width() + needs.Handle;
    // Everything above and below the central widget and the dock areas.
    needs.Chrome = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        if (bar->isVisibleTo(this) && toolBarArea(bar) == Qt::TopToolBarArea) {
            needs.Chrome += bar->sizeHint().height();
        }
    }
    const int editor_frame = editor_->height() - editor_->viewport()->height();
    needs.EditorHeight = kDebugEditorRows * std::max(1, Model().LineHeight) +
                         std::max(editor_frame, 2 * editor_->frameWidth());

    // The register list with every row, and room for a vertical scroll bar all the same.
    const QSize registers = WholeTableSize(*docks.RegisterTable);
    const int scroll = docks.RegisterTable->verticalScrollBar()->sizeHint().width();
    needs.Registers = QSize(std::max(registers.width() + scroll, register_tabs.width()) + 4,
                            registers.height() + title + tabs);
    const QSize board = docks.BoardContent->sizeHint();
    needs.Board = QSize(board.width() + scroll + 4, board.height() + title + 4);
    const QSize ram = WholeTableSize(*docks.RamTable);
    const int row = docks.RamTable->verticalHeader()->defaultSectionSize();
    needs.BottomLeast = title + tabs + docks.RamTable->horizontalHeader()->sizeHint().height() +
                        3 * row + 2 * docks.RamTable->frameWidth();
    needs.BottomMost = ram.height() + title + tabs + scroll;
    // Memory, watch and call stack side by side: the memory whole, the others a third of it.
    needs.BottomBesideWidth = ram.width() + scroll + 2 * (ram.width() / 3 + needs.Separator);
    return needs;
}

void MainWindow::FitDebugDocks(const DebugDocks& docks) {
    const DebugDockNeeds needs = DebugDockNeedsOf(docks);
    QSize room = size();
    if (!isMaximized() && !isFullScreen()) {
        if (const QScreen* screen = this->screen()) {
            const QSize frame = frameGeometry().size() - size();
            room = room.expandedTo(screen->availableGeometry().size() - frame);
        }
    }
    const DebugDockPlan plan = PlanDebugDocks(needs, size(), room);
    ArrangeDebugDocks(docks, plan);
    if (plan.PanelWidth != SplitterLeft()) {
        panel_left_before_debugging_ = SplitterLeft();
        SetSplitterLeft(plan.PanelWidth);
    }
    if (plan.Size != size()) {
        resize(plan.Size);
        KeepOnScreen();
    }
    pending_dock_plan_ = plan;
    pending_docks_ = docks;
    // Sized once the layout has taken the docks in (and again when the window has grown).
    QTimer::singleShot(0, this, &MainWindow::SizeDebugDocks);
}

void MainWindow::BeginDebugLayout() {
    editing_state_ = saveState();
    editing_size_ = size();
}

void MainWindow::EndDebugLayout() {
    pending_dock_plan_.reset();
    if (editing_state_) {
        restoreState(*editing_state_);
        editing_state_.reset();
        // A window grown for the docks goes back to the size it had.
        if (!isMaximized() && !isFullScreen() && editing_size_.isValid()) resize(editing_size_);
    }
    if (!panel_left_before_debugging_) return;
    SetSplitterLeft(*panel_left_before_debugging_);
    panel_left_before_debugging_.reset();
}

void MainWindow::KeepOnScreen() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    // A window grown past the screen's edge moves back.
    const QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    move(frame.topLeft());
}

void MainWindow::ArrangeDebugDocks(const DebugDocks& docks, const DebugDockPlan& plan) {
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    // A dock split off one that shares its place with others would become one more tab:
    // docks are added to their area's end instead, in the direction wanted.
    switch (plan.Board) {
        case BoardPlace::Below:
            addDockWidget(Qt::RightDockWidgetArea, docks.Board, Qt::Vertical);
            break;
        case BoardPlace::Beside:
            addDockWidget(Qt::RightDockWidgetArea, docks.Board, Qt::Horizontal);
            break;
        case BoardPlace::Tabbed:
            tabifyDockWidget(docks.Registers, docks.Board);
            break;
    }
    QDockWidget* first = docks.Bottom.front();
    for (std::size_t k = 1; k < docks.Bottom.size(); ++k) {
        QDockWidget* dock = docks.Bottom[k];
        // The two memories always share a place; watch and call stack only when short of room.
        if (k == 1 || !plan.BottomBeside) {
            tabifyDockWidget(first, dock);
        } else {
            addDockWidget(Qt::BottomDockWidgetArea, dock, Qt::Horizontal);
        }
        dock->show();
    }
    docks.Board->show();
    docks.Registers->raise();
    first->raise();
}

void MainWindow::SizeDebugDocks() {
    if (!pending_dock_plan_) return;
    const DebugDockPlan plan = *pending_dock_plan_;
    const DebugDocks docks = pending_docks_;
    if (layout() != nullptr) layout()->activate();
    const DebugDockNeeds needs = DebugDockNeedsOf(docks);
    if (plan.Board == BoardPlace::Beside) {
        resizeDocks({docks.Registers, docks.Board}, {needs.Registers.width(), needs.Board.width()},
                    Qt::Horizontal);
    } else {
        resizeDocks({docks.Registers}, {plan.RightWidth}, Qt::Horizontal);
    }
    resizeDocks({docks.Bottom.front()}, {plan.BottomHeight}, Qt::Vertical);
    if (plan.Board == BoardPlace::Below) {
        resizeDocks({docks.Registers}, {needs.Registers.height()}, Qt::Vertical);
    }
    if (plan.PanelWidth != SplitterLeft()) SetSplitterLeft(plan.PanelWidth);
    // Applied again once the window has the size it grew to (a window manager may take a
    // moment), then left to the user.
    if (size() == plan.Size || isMaximized()) pending_dock_plan_.reset();
}

}  // namespace qel::app

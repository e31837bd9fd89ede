// The debugger in the main window: the 调试 menu and toolbar with their keys, the execution
// line and breakpoints in the editor, the views, the cycle count, stopwatch and speed in the
// status bar, and the virtual board. Editing the text while debugging ends debugging; so
// does another document, which brings its own breakpoints. Whatever changes the chip, every
// view and the board show it at once.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "app/debug/debug_controller.h"
#include "app/debug/debug_marks.h"
#include "app/debug/machine_views.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;

namespace qel::app {
class MainWindow;
struct DebugDocks;
}  // namespace qel::app

namespace qel::app::debug {

class VirtualBoard;

enum class Command {
    StartOrContinue,
    StepInto,
    StepOver,
    StepOut,
    RunToCursor,
    StepBack,
    Pause,
    Stop,
    Reset,
    ToggleBreakpoint,
};

class DebugUi : public QObject {
    Q_OBJECT
  public:
    explicit DebugUi(MainWindow& window);
    ~DebugUi() override;

    DebugController& Controller() { return controller_; }
    MachineViews& Views() { return *views_; }
    DebugMarks& Marks() { return *marks_; }
    VirtualBoard& Board() { return *board_; }
    QAction* Action(Command command) const;
    QLabel* TimeLabel() const { return time_label_; }
    // The speed of the run under way against real time ("实时的 1.00 倍").
    QLabel* RateLabel() const { return rate_label_; }

    void Execute(Command command);
    // The stopwatch starts again from the current cycle.
    void ResetStopwatch();
    // Microseconds the program has run since reset, and on the stopwatch, at the crystal
    // frequency of the settings.
    double ElapsedMicroseconds() const;
    double StopwatchMicroseconds() const;
    // Reads the settings again (colours, chip, crystal).
    void ApplySettings();

  private:
    void BuildActions();
    // The docks of the views and the board, for the main window to place.
    DebugDocks Docks() const;
    // Compiles (saving first) and loads the result; false when it did not compile.
    bool StartDebugging();
    void OnStateChanged();
    void OnRefresh();
    void ShowExecutionLine();
    void RefreshTime();
    void RefreshActions();
    void CheckForEdits();
    void Note(const QString& text);
    int CaretLine() const;
    // In debug_ui_session.cpp: what follows the document, the chip's changes and the speed.
    void ConnectSession();
    void OnDocumentReplaced();
    void KeepBreakpoints() const;
    // After a stop: no values, names, call stack, lamps or status of the old session.
    void ClearSession();
    void RefreshAll();
    void RefreshRate();
    // Shows line in the editor with the caret on it (a frame of 调用堆栈).
    void ShowLine(int line);

    MainWindow& window_;
    DebugController controller_;
    std::unique_ptr<DebugMarks> marks_;
    MachineViews* views_ = nullptr;
    VirtualBoard* board_ = nullptr;
    QDockWidget* board_dock_ = nullptr;
    QMenu* menu_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QLabel* time_label_ = nullptr;
    QLabel* rate_label_ = nullptr;
    std::vector<std::pair<Command, QAction*>> actions_;
    // The document's revision that was compiled: an edit makes the running program stale.
    std::uint64_t compiled_revision_ = 0;
    std::uint64_t stopwatch_start_ = 0;
    double crystal_mhz_ = 12.0;
    sim::Chip chip_ = sim::Chip::I8052;
};

}  // namespace qel::app::debug

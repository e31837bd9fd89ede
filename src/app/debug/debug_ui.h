// The debugger in the main window: the 调试 menu and toolbar with their keys, the execution
// line and breakpoints in the editor, the views, the cycle count, stopwatch and speed in the
// status bar, and the virtual board. Editing the text while debugging ends debugging; so
// does another document, which brings its own breakpoints. Whatever changes the chip, every
// view and the board show it at once.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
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
    // Reads the settings again (colours, chip, crystal). A chip or crystal changed in the
    // options becomes the current file's too.
    void ApplySettings();
    // The crystal (MHz) and chip the current file is debugged with.
    double CrystalMHz() const { return crystal_mhz_; }
    int ChipNumber() const { return chip_ == sim::Chip::I8051 ? 8051 : 8052; }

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
    void KeepWatches() const;
    // The file's crystal and chip: shown on the board, kept with the file, used from now on.
    void UseMachine(double crystal_mhz, int chip, bool keep);
    void OnBoardMachineChosen();
    void OnReset();
    // Follows which dock of the registers' place the user brings to the front.
    void FollowRightTabs();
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
    // The options' crystal and chip as last read, to tell a change in the dialog.
    std::optional<std::pair<double, int>> global_machine_;
    // Whether the last stop could step back: an edit that forgets the steps is then told.
    bool could_step_back_ = false;
    bool placing_docks_ = false;
    QDockWidget* right_front_ = nullptr;
};

}  // namespace qel::app::debug

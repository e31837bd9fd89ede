// The debugger's engine room: the simulated chip, the debug session over it, and the runs
// of the step commands in time slices on the UI thread, so that the window stays live while
// a program runs for ever and 暂停 takes effect between two slices.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>

#include "compiler/program.h"
#include "sim/debug_session.h"
#include "sim/machine.h"

namespace qel::app::debug {

enum class DebugState { Idle, Stopped, Running };

class DebugController : public QObject {
    Q_OBJECT
  public:
    // How long one slice of a run may take, and how often the views refresh while it runs.
    static constexpr int kSliceMilliseconds = 8;
    static constexpr int kRefreshMilliseconds = 33;

    explicit DebugController(QObject* parent = nullptr);
    ~DebugController() override;

    DebugState State() const { return state_; }
    bool Active() const { return state_ != DebugState::Idle; }
    bool Running() const { return state_ == DebugState::Running; }

    // Loads a compiled program into a fresh chip and stops before its first instruction.
    void Start(const Program& program, sim::Chip chip);
    // Runs a step of the given kind (ToLine needs the line); returns at once, the step goes
    // on in slices. Stopped is emitted when it ends.
    void Run(sim::StepKind kind, int line = -1);
    void Pause();
    void Stop();
    void Reset();
    bool StepBack();

    // Breakpoints: lines while idle; moved to lines with code once a program is loaded.
    std::optional<int> ToggleBreakpoint(int line);
    std::set<int> Breakpoints() const;
    // The execution line (0-based), or nothing when idle, running, or between lines.
    std::optional<int> ExecutionLine() const;

    sim::Machine* Machine() const { return machine_.get(); }
    sim::DebugSession* Session() const { return session_.get(); }
    const Program* Code() const { return session_ ? &session_->Code() : nullptr; }
    // Why the last step ended.
    sim::StepEnd LastEnd() const { return last_end_; }

    // Time spent running the chip in slices, in total (for measurements).
    std::uint64_t BusyNanoseconds() const { return busy_nanoseconds_; }

  signals:
    // Started, stopped, stepped, reset or left: everything shown must be read again.
    void StateChanged();
    // While running, about 30 times a second.
    void Refresh();
    void BreakpointsChanged();

  private:
    void Slice();
    void Finished(sim::StepEnd end);

    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::DebugSession> session_;
    std::set<int> idle_breakpoints_;
    DebugState state_ = DebugState::Idle;
    sim::StepEnd last_end_ = sim::StepEnd::None;
    QTimer slice_timer_;
    QTimer refresh_timer_;
    std::uint64_t busy_nanoseconds_ = 0;
};

}  // namespace qel::app::debug

// The debugger's engine room: the simulated chip, the debug session over it, and the runs
// of the step commands in time slices on the UI thread, so that the window stays live while
// a program runs for ever and 暂停 takes effect between two slices. A run goes at the chosen
// speed: paced to the crystal (or a fraction of it), one instruction at a time with the
// views following, or as fast as the engine goes.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>

#include "compiler/program.h"
#include "sim/debug_session.h"
#include "sim/machine.h"
#include "sim/run_pacer.h"

namespace qel::app::debug {

enum class DebugState { Idle, Stopped, Running };

class DebugController : public QObject {
    Q_OBJECT
  public:
    // How long one slice of a run may take, and how often the views refresh while it runs.
    static constexpr int kSliceMilliseconds = 8;
    static constexpr int kRefreshMilliseconds = 33;
    // How often a paced run takes its next share of cycles, and the pace of an animation.
    static constexpr int kPacedTickMilliseconds = 10;
    static constexpr int kAnimationMilliseconds = 200;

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
    // Whether there is a step to go back to: none after a start, a reset or an edit of a
    // value (an edit forgets the steps before it).
    bool CanStepBack() const;

    // Breakpoints: lines while idle; moved to lines with code once a program is loaded.
    std::optional<int> ToggleBreakpoint(int line);
    std::set<int> Breakpoints() const;
    // Replaces every breakpoint (those of another file).
    void SetBreakpoints(const std::set<int>& lines);
    // The execution line (0-based), or nothing when idle, running, or between lines.
    std::optional<int> ExecutionLine() const;

    sim::Machine* Machine() const { return machine_.get(); }
    sim::DebugSession* Session() const { return session_.get(); }
    const Program* Code() const { return session_ ? &session_->Code() : nullptr; }
    // Why the last step ended.
    sim::StepEnd LastEnd() const { return last_end_; }

    // Time spent running the chip in slices, in total (for measurements).
    std::uint64_t BusyNanoseconds() const { return busy_nanoseconds_; }

    // The speed of runs, and the crystal that real time means; a run under way goes on at
    // the new speed.
    void SetSpeed(sim::RunSpeed speed);
    sim::RunSpeed Speed() const { return speed_; }
    void SetCrystal(double mhz);
    // How fast the run under way goes against real time (1 = real time), once measured.
    std::optional<double> MeasuredRate() const { return measured_rate_; }

    // Something other than a run changed the chip (an edit in a view, a pin driven from
    // the board): everything shown must be read again.
    void NoteMachineChanged();

  signals:
    // Started, stopped, stepped, reset or left: everything shown must be read again.
    void StateChanged();
    // While running, about 30 times a second.
    void Refresh();
    void BreakpointsChanged();
    // The chip was changed while not running (see NoteMachineChanged).
    void MachineChanged();

  private:
    void Slice();
    // Runs the step until the count of machine cycles reaches goal or the slice's time is
    // up; the step's end, or None.
    sim::StepEnd RunUntilCycles(std::uint64_t goal);
    void ScheduleSlice();
    void StartPacing();
    void Finished(sim::StepEnd end);
    void StopTimers();

    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<sim::DebugSession> session_;
    std::set<int> idle_breakpoints_;
    DebugState state_ = DebugState::Idle;
    sim::StepEnd last_end_ = sim::StepEnd::None;
    QTimer slice_timer_;
    QTimer refresh_timer_;
    std::uint64_t busy_nanoseconds_ = 0;
    sim::RunSpeed speed_ = sim::RunSpeed::RealTime;
    double crystal_mhz_ = 12.0;
    sim::RunPacer pacer_;
    sim::RateMeter rate_meter_;
    std::optional<double> measured_rate_;
};

}  // namespace qel::app::debug

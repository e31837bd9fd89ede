#include "app/debug/debug_controller.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

namespace qel::app::debug {

namespace {

// Instructions between two looks at the clock inside a slice.
constexpr std::uint64_t kChunk = 16384;

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DebugController::DebugController(QObject* parent)
    : QObject(parent), pacer_(SteadyNanoseconds), rate_meter_(SteadyNanoseconds) {
    slice_timer_.setSingleShot(true);
    slice_timer_.setTimerType(Qt::PreciseTimer);
    connect(&slice_timer_, &QTimer::timeout, this, &DebugController::Slice);
    refresh_timer_.setInterval(kRefreshMilliseconds);
    connect(&refresh_timer_, &QTimer::timeout, this, [this] {
        if (machine_) {
            const auto cycles_per_second = rate_meter_.Note(machine_->Cycles());
            if (cycles_per_second)
                measured_rate_ = *cycles_per_second / sim::CyclesPerSecond(crystal_mhz_);
        }
        emit Refresh();
    });
}

DebugController::~DebugController() = default;

void DebugController::Start(const Program& program, sim::Chip chip) {
    const std::set<int> breakpoints = Breakpoints();
    Stop();
    machine_ = std::make_unique<sim::Machine>(chip);
    session_ = std::make_unique<sim::DebugSession>(*machine_);
    session_->Load(program);
    for (const int line : breakpoints) session_->SetBreakpoint(line, true);
    state_ = DebugState::Stopped;
    last_end_ = sim::StepEnd::None;
    emit BreakpointsChanged();
    emit StateChanged();
}

void DebugController::Run(sim::StepKind kind, int line) {
    if (!session_) return;
    session_->Begin(kind, line);
    state_ = DebugState::Running;
    measured_rate_.reset();
    rate_meter_.Start(machine_->Cycles());
    StartPacing();
    // Most steps end within their first slice: it runs at once, the rest from the timer.
    Slice();
    if (state_ != DebugState::Running) return;
    // An animation refreshes after each of its instructions.
    if (speed_ != sim::RunSpeed::Animation) refresh_timer_.start();
    emit StateChanged();
}

void DebugController::StartPacing() {
    if (!machine_) return;
    if (const auto fraction = sim::SpeedFraction(speed_)) {
        pacer_.Start(machine_->Cycles(), sim::CyclesPerSecond(crystal_mhz_) * *fraction, 0.01, 0.5);
    }
}

void DebugController::SetSpeed(sim::RunSpeed speed) {
    if (speed == speed_) return;
    speed_ = speed;
    // The rate measured at the old speed says nothing about the new one.
    measured_rate_.reset();
    if (!Running()) return;
    rate_meter_.Start(machine_->Cycles());
    // The run goes on at the new pace from where it is now.
    StartPacing();
    if (speed_ == sim::RunSpeed::Animation) {
        refresh_timer_.stop();
    } else if (!refresh_timer_.isActive()) {
        refresh_timer_.start();
    }
    ScheduleSlice();
    emit Refresh();
}

void DebugController::SetCrystal(double mhz) {
    if (mhz <= 0 || mhz == crystal_mhz_) return;
    crystal_mhz_ = mhz;
    measured_rate_.reset();
    if (!Running()) return;
    rate_meter_.Start(machine_->Cycles());
    StartPacing();
}

sim::StepEnd DebugController::RunUntilCycles(std::uint64_t goal) {
    QElapsedTimer clock;
    clock.start();
    sim::StepEnd end = sim::StepEnd::None;
    while (end == sim::StepEnd::None && machine_->Cycles() < goal &&
           clock.elapsed() < kSliceMilliseconds) {
        // An instruction takes at most four machine cycles: a quarter of what is left never
        // runs past the goal by more than one instruction.
        const std::uint64_t left = goal - machine_->Cycles();
        end = session_->Advance(std::clamp<std::uint64_t>(left / 4, 1, kChunk));
    }
    busy_nanoseconds_ += static_cast<std::uint64_t>(clock.nsecsElapsed());
    return end;
}

void DebugController::Slice() {
    if (!session_ || !session_->Running()) {
        Finished(sim::StepEnd::Paused);
        return;
    }
    sim::StepEnd end = sim::StepEnd::None;
    if (speed_ == sim::RunSpeed::Full) {
        QElapsedTimer clock;
        clock.start();
        do {
            end = session_->Advance(kChunk);
        } while (end == sim::StepEnd::None && clock.elapsed() < kSliceMilliseconds);
        busy_nanoseconds_ += static_cast<std::uint64_t>(clock.nsecsElapsed());
    } else if (speed_ == sim::RunSpeed::Animation) {
        end = session_->Advance(1);
    } else {
        const std::uint64_t cycles = machine_->Cycles();
        end = RunUntilCycles(cycles + pacer_.Allowance(cycles));
    }
    if (end != sim::StepEnd::None) {
        Finished(end);
        return;
    }
    if (speed_ == sim::RunSpeed::Animation && state_ == DebugState::Running) emit Refresh();
    ScheduleSlice();
}

void DebugController::ScheduleSlice() {
    switch (speed_) {
        case sim::RunSpeed::Full:
            slice_timer_.start(0);
            return;
        case sim::RunSpeed::Animation:
            slice_timer_.start(kAnimationMilliseconds);
            return;
        default:
            break;
    }
    // The pacer keeps to the clock over the whole run: a late tick takes a larger share, so
    // the ticks need not be exact, only frequent enough for the lamps to look smooth.
    const std::int64_t wait = pacer_.WaitNanoseconds(machine_->Cycles()) / 1'000'000;
    slice_timer_.start(static_cast<int>(std::clamp<std::int64_t>(
        wait, kPacedTickMilliseconds, static_cast<std::int64_t>(kRefreshMilliseconds))));
}

void DebugController::StopTimers() {
    slice_timer_.stop();
    refresh_timer_.stop();
}

void DebugController::Finished(sim::StepEnd end) {
    StopTimers();
    last_end_ = end;
    if (state_ != DebugState::Idle) state_ = DebugState::Stopped;
    emit StateChanged();
}

void DebugController::NoteMachineChanged() {
    if (machine_) emit MachineChanged();
}

void DebugController::Pause() {
    if (state_ != DebugState::Running) return;
    // A paced run first catches up with the clock: it stops where the chip is by now, not
    // where the last tick left it.
    if (sim::SpeedFraction(speed_)) {
        const std::uint64_t cycles = machine_->Cycles();
        const sim::StepEnd end = RunUntilCycles(cycles + pacer_.Allowance(cycles));
        if (end != sim::StepEnd::None) {
            Finished(end);
            return;
        }
    }
    session_->Pause();
    Finished(sim::StepEnd::Paused);
}

void DebugController::Stop() {
    StopTimers();
    measured_rate_.reset();
    if (session_) idle_breakpoints_ = session_->Breakpoints();
    session_.reset();
    machine_.reset();
    const bool was_active = state_ != DebugState::Idle;
    state_ = DebugState::Idle;
    if (was_active) emit StateChanged();
}

void DebugController::Reset() {
    if (!session_) return;
    StopTimers();
    session_->Reset();
    state_ = DebugState::Stopped;
    last_end_ = sim::StepEnd::None;
    emit StateChanged();
}

bool DebugController::StepBack() {
    if (!session_ || Running()) return false;
    const bool undone = session_->StepBack();
    emit StateChanged();
    return undone;
}

bool DebugController::CanStepBack() const {
    return machine_ && !Running() && machine_->HistorySize() > 0;
}

std::optional<int> DebugController::ToggleBreakpoint(int line) {
    std::optional<int> result;
    if (session_) {
        result = session_->ToggleBreakpoint(line);
    } else if (line >= 0) {
        if (!idle_breakpoints_.erase(line)) idle_breakpoints_.insert(line);
        result = line;
    }
    emit BreakpointsChanged();
    return result;
}

void DebugController::SetBreakpoints(const std::set<int>& lines) {
    if (session_) {
        session_->ClearBreakpoints();
        for (const int line : lines) session_->SetBreakpoint(line, true);
    } else {
        idle_breakpoints_ = lines;
    }
    emit BreakpointsChanged();
}

std::set<int> DebugController::Breakpoints() const {
    if (!session_) return idle_breakpoints_;
    const auto& lines = session_->Breakpoints();
    return std::set<int>(lines.begin(), lines.end());
}

std::optional<int> DebugController::ExecutionLine() const {
    if (!session_) return std::nullopt;
    if (!Running()) return session_->CurrentLine();
    // An animation shows the line each instruction belongs to.
    if (speed_ != sim::RunSpeed::Animation) return std::nullopt;
    return session_->Code().LineCovering(machine_->Pc());
}

}  // namespace qel::app::debug

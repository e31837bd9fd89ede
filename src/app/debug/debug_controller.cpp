#include "app/debug/debug_controller.h"

#include <QElapsedTimer>

namespace qel::app::debug {

namespace {

// Instructions between two looks at the clock inside a slice.
constexpr std::uint64_t kChunk = 16384;

}  // namespace

DebugController::DebugController(QObject* parent) : QObject(parent) {
    slice_timer_.setInterval(0);
    connect(&slice_timer_, &QTimer::timeout, this, &DebugController::Slice);
    refresh_timer_.setInterval(kRefreshMilliseconds);
    connect(&refresh_timer_, &QTimer::timeout, this, &DebugController::Refresh);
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
    // Most steps end within their first slice: it runs at once, the rest from the timer.
    Slice();
    if (state_ != DebugState::Running) return;
    slice_timer_.start();
    refresh_timer_.start();
    emit StateChanged();
}

void DebugController::Slice() {
    if (!session_ || !session_->Running()) {
        Finished(sim::StepEnd::Paused);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    sim::StepEnd end = sim::StepEnd::None;
    do {
        end = session_->Advance(kChunk);
    } while (end == sim::StepEnd::None && clock.elapsed() < kSliceMilliseconds);
    busy_nanoseconds_ += static_cast<std::uint64_t>(clock.nsecsElapsed());
    if (end != sim::StepEnd::None) Finished(end);
}

void DebugController::Finished(sim::StepEnd end) {
    slice_timer_.stop();
    refresh_timer_.stop();
    last_end_ = end;
    if (state_ != DebugState::Idle) state_ = DebugState::Stopped;
    emit StateChanged();
}

void DebugController::Pause() {
    if (state_ != DebugState::Running) return;
    session_->Pause();
    Finished(sim::StepEnd::Paused);
}

void DebugController::Stop() {
    slice_timer_.stop();
    refresh_timer_.stop();
    if (session_) idle_breakpoints_ = session_->Breakpoints();
    session_.reset();
    machine_.reset();
    const bool was_active = state_ != DebugState::Idle;
    state_ = DebugState::Idle;
    if (was_active) emit StateChanged();
}

void DebugController::Reset() {
    if (!session_) return;
    slice_timer_.stop();
    refresh_timer_.stop();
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

std::set<int> DebugController::Breakpoints() const {
    if (!session_) return idle_breakpoints_;
    const auto& lines = session_->Breakpoints();
    return std::set<int>(lines.begin(), lines.end());
}

std::optional<int> DebugController::ExecutionLine() const {
    if (!session_ || Running()) return std::nullopt;
    return session_->CurrentLine();
}

}  // namespace qel::app::debug

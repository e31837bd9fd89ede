#include "sim/debug_session.h"

#include <algorithm>

namespace qel::sim {

namespace {

constexpr std::size_t kCodeSize = 0x10000;
// More changes than the engine's log keeps steps to undo (each step makes at most a few).
constexpr std::size_t kFrameLogLimit = 1 << 19;

}  // namespace

DebugSession::DebugSession(Machine& machine)
    : machine_(machine), line_at_(kCodeSize, 0), break_at_(kCodeSize, 0) {
    machine_.SetHistory(true);
    machine_.SetFlowRecording(true);
}

void DebugSession::Load(const Program& program) {
    program_ = program;
    RebuildAddresses();
    // Lines may have lost their code: each breakpoint moves to the next line with code.
    const std::set<std::int32_t> old = std::move(breakpoints_);
    breakpoints_.clear();
    for (const std::int32_t line : old) SetBreakpoint(line, true);
    machine_.LoadProgram(program_);
    machine_.ClearMemory();
    Reset();
}

void DebugSession::RebuildAddresses() {
    std::fill(line_at_.begin(), line_at_.end(), 0);
    for (std::size_t k = program_.Lines.size(); k-- > 0;) {
        const ProgramLine& line = program_.Lines[k];
        if (line.Bytes.empty()) continue;
        // Walking backwards, the first line with code at an address is written last.
        line_at_[static_cast<std::size_t>(line.Address) & 0xFFFF] =
            static_cast<std::int32_t>(k) + 1;
    }
}

void DebugSession::Reset() {
    machine_.Reset();
    frames_.clear();
    frame_log_.clear();
    instructions_ = 0;
    running_ = false;
}

std::optional<std::int32_t> DebugSession::LineAt(std::uint16_t address) const {
    const std::int32_t v = line_at_[address];
    if (v == 0) return std::nullopt;
    return v - 1;
}

std::optional<std::int32_t> DebugSession::CurrentLine() const {
    return LineAt(machine_.Pc());
}

std::optional<std::int32_t> DebugSession::CodeLineFrom(std::int32_t line) const {
    for (std::int32_t k = std::max(line, 0); k < static_cast<std::int32_t>(program_.Lines.size());
         ++k) {
        const ProgramLine& l = program_.Lines[static_cast<std::size_t>(k)];
        if (l.Bytes.empty()) continue;
        // A line whose code starts where an earlier line's does is not where execution
        // stops; the breakpoint belongs to the earlier line.
        const auto owner = LineAt(static_cast<std::uint16_t>(l.Address));
        if (owner && *owner <= k) return *owner == k ? k : *owner;
    }
    return std::nullopt;
}

bool DebugSession::SetBreakpoint(std::int32_t line, bool on) {
    const auto code_line = CodeLineFrom(line);
    if (!code_line) return false;
    const auto address =
        static_cast<std::size_t>(program_.Lines[static_cast<std::size_t>(*code_line)].Address) &
        0xFFFF;
    if (on) {
        breakpoints_.insert(*code_line);
    } else {
        breakpoints_.erase(*code_line);
    }
    break_at_[address] = on ? 1 : 0;
    machine_.SetBreakpoint(static_cast<std::uint16_t>(address), on);
    return true;
}

std::optional<std::int32_t> DebugSession::ToggleBreakpoint(std::int32_t line) {
    const auto code_line = CodeLineFrom(line);
    if (!code_line) return std::nullopt;
    SetBreakpoint(*code_line, !HasBreakpoint(*code_line));
    return code_line;
}

void DebugSession::ClearBreakpoints() {
    breakpoints_.clear();
    std::fill(break_at_.begin(), break_at_.end(), 0);
    machine_.ClearBreakpoints();
}

void DebugSession::Begin(StepKind kind, std::int32_t line) {
    // A view may have moved SP since the last stop.
    DropFramesAbove(machine_.Sp(), machine_.Cycles());
    // With no caller to return to, step out steps a line.
    kind_ = kind == StepKind::Out && frames_.empty() ? StepKind::Over : kind;
    running_ = true;
    start_depth_ = frames_.size();
    may_stop_at_once_ = false;
    if (kind == StepKind::ToLine) {
        const auto code_line = CodeLineFrom(line);
        if (!code_line) {
            // No code from there on: the run goes on until a breakpoint or a pause.
            kind_ = StepKind::Continue;
        } else {
            goal_address_ = static_cast<std::uint16_t>(
                program_.Lines[static_cast<std::size_t>(*code_line)].Address);
        }
    }
    // Fresh from reset, a breakpoint on the first line stops before anything runs.
    may_stop_at_once_ = instructions_ == 0 && kind_ == StepKind::Continue;
}

void DebugSession::Pause() {
    Stop(StepEnd::Paused);
}

bool DebugSession::StepOne() {
    const RunResult result = machine_.Step();
    ++instructions_;
    ApplyFlow();
    return result.Reason == StopReason::None;
}

void DebugSession::PushFrame(const CallFrame& frame, std::uint64_t cycle) {
    frames_.push_back(frame);
    frame_log_.push_back({cycle, true, frame});
}

void DebugSession::DropFramesAbove(std::uint8_t level, std::uint64_t cycle) {
    while (!frames_.empty() && frames_.back().StackLevel > level) {
        frame_log_.push_back({cycle, false, frames_.back()});
        frames_.pop_back();
    }
}

void DebugSession::ApplyFlow() {
    for (const FlowEvent& e : machine_.FlowEvents()) {
        if (e.Kind == FlowKind::Return) {
            DropFramesAbove(e.Sp, e.Cycle);
            continue;
        }
        // The call wrote its return address over whatever frames lay at or above it.
        DropFramesAbove(static_cast<std::uint8_t>(e.Sp - 2), e.Cycle);
        PushFrame({e.To, e.ReturnAddress, e.From, e.Sp, e.Kind == FlowKind::Interrupt}, e.Cycle);
    }
    machine_.ClearFlowEvents();
    // The log only serves stepping back, which the engine's own log bounds anyway.
    while (frame_log_.size() > kFrameLogLimit) frame_log_.pop_front();
}

void DebugSession::UndoFrames() {
    while (!frame_log_.empty() && frame_log_.back().Cycle > machine_.Cycles()) {
        const FrameChange& change = frame_log_.back();
        if (change.Pushed) {
            if (!frames_.empty()) frames_.pop_back();
        } else {
            frames_.push_back(change.Frame);
        }
        frame_log_.pop_back();
    }
}

bool DebugSession::GoalReached() const {
    const std::uint16_t pc = machine_.Pc();
    if (line_at_[pc] == 0) return false;
    switch (kind_) {
        case StepKind::Into:
            return true;
        case StepKind::Over:
            return frames_.size() <= start_depth_;
        case StepKind::Out:
            return frames_.size() < start_depth_;
        case StepKind::ToLine:
            return pc == goal_address_;
        case StepKind::Continue:
            return false;
    }
    return false;
}

const CallFrame* DebugSession::FrameToRunThrough() const {
    if (kind_ == StepKind::Over && frames_.size() > start_depth_) return &frames_[start_depth_];
    if (kind_ == StepKind::Out && start_depth_ > 0 && frames_.size() >= start_depth_) {
        return &frames_[start_depth_ - 1];
    }
    return nullptr;
}

StopReason DebugSession::RunFast(std::optional<std::uint16_t> stop_at, int return_below,
                                 std::uint64_t& budget) {
    // The machine's breakpoints are the session's, plus the one address this run is after.
    const bool temporary = stop_at && break_at_[*stop_at] == 0;
    if (temporary) machine_.SetBreakpoint(*stop_at, true);
    const std::uint64_t before = machine_.Instructions();
    RunLimits limits;
    // Every instruction takes at least one machine cycle: the slice's instructions bound
    // its cycles from below.
    limits.MaxCycles = machine_.Cycles() + std::max<std::uint64_t>(budget, 1);
    limits.ReturnBelow = return_below;
    const RunResult result = machine_.Run(limits);
    if (temporary) machine_.SetBreakpoint(*stop_at, false);
    const std::uint64_t ran = machine_.Instructions() - before;
    instructions_ += ran;
    budget -= std::min(budget, std::max<std::uint64_t>(ran, 1));
    ApplyFlow();
    return result.Reason;
}

StepEnd DebugSession::Stop(StepEnd end) {
    running_ = false;
    DropFramesAbove(machine_.Sp(), machine_.Cycles());
    return end;
}

StepEnd DebugSession::RunThrough(const CallFrame& frame, std::uint64_t& budget) {
    // Its return pops the two bytes of its return address: SP falls below the first.
    const int level = frame.StackLevel - 1;
    switch (RunFast(std::nullopt, level, budget)) {
        case StopReason::Breakpoint:
            return Stop(StepEnd::Breakpoint);
        case StopReason::Halt:
        case StopReason::Error:
            return Stop(StepEnd::Halted);
        case StopReason::Returned:
            // At a line start the step may be over; otherwise the rest of the line runs
            // step by step.
            if (GoalReached()) return Stop(StepEnd::Done);
            return StepEnd::None;
        default:
            return StepEnd::None;
    }
}

StepEnd DebugSession::RunToAddress(std::uint64_t& budget) {
    const bool to_line = kind_ == StepKind::ToLine;
    const StopReason reason =
        RunFast(to_line ? std::optional<std::uint16_t>(goal_address_) : std::nullopt, -1, budget);
    switch (reason) {
        case StopReason::Breakpoint:
            return Stop(to_line && machine_.Pc() == goal_address_ ? StepEnd::Done
                                                                  : StepEnd::Breakpoint);
        case StopReason::Halt:
        case StopReason::Error:
            return Stop(StepEnd::Halted);
        default:
            return StepEnd::None;
    }
}

StepEnd DebugSession::Advance(std::uint64_t max_instructions) {
    if (!running_) return StepEnd::Paused;
    if (may_stop_at_once_) {
        may_stop_at_once_ = false;
        if (break_at_[machine_.Pc()] != 0 && line_at_[machine_.Pc()] != 0) {
            return Stop(StepEnd::Breakpoint);
        }
    }
    std::uint64_t budget = max_instructions;
    while (budget > 0 && running_) {
        // A call or handler that the step runs through goes at full speed to its return.
        if (const CallFrame* through = FrameToRunThrough()) {
            const StepEnd end = RunThrough(*through, budget);
            if (end != StepEnd::None) return end;
            continue;
        }
        // Runs that only look for an address go at full speed.
        if (kind_ == StepKind::Continue || kind_ == StepKind::ToLine) {
            const StepEnd end = RunToAddress(budget);
            if (end != StepEnd::None) return end;
            continue;
        }
        --budget;
        const bool went_on = StepOne();
        const std::uint16_t pc = machine_.Pc();
        if (GoalReached()) return Stop(StepEnd::Done);
        if (!went_on && machine_.Halted()) return Stop(StepEnd::Halted);
        if (break_at_[pc] != 0 && line_at_[pc] != 0) return Stop(StepEnd::Breakpoint);
    }
    // Between slices the frames are as true as at a stop: a pause may come now.
    DropFramesAbove(machine_.Sp(), machine_.Cycles());
    return StepEnd::None;
}

StepEnd DebugSession::Finish(std::uint64_t max_instructions) {
    constexpr std::uint64_t kSlice = 1 << 16;
    std::uint64_t done = 0;
    while (done < max_instructions && running_) {
        const StepEnd reason = Advance(std::min(kSlice, max_instructions - done));
        if (reason != StepEnd::None) return reason;
        done += kSlice;
    }
    running_ = false;
    return StepEnd::Paused;
}

bool DebugSession::StepBack() {
    running_ = false;
    bool undone = false;
    while (machine_.StepBack()) {
        undone = true;
        UndoFrames();
        if (instructions_ > 0) --instructions_;
        if (line_at_[machine_.Pc()] != 0) break;
    }
    return undone;
}

}  // namespace qel::sim

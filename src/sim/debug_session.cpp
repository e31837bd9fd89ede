#include "sim/debug_session.h"

#include <algorithm>
#include <array>

namespace qel::sim {

namespace {

constexpr std::size_t kCodeSize = 0x10000;
constexpr std::size_t kFrameLogLimit = 1 << 20;

constexpr std::array<std::uint8_t, 256> MakeLengths() {
    std::array<std::uint8_t, 256> n{};
    for (auto& v : n) v = 1;
    for (int op = 0; op < 256; op += 0x20) {
        n[op | 0x01] = 2;  // AJMP
        n[op | 0x11] = 2;  // ACALL
    }
    for (int op : {0x05, 0x15, 0x25, 0x35, 0x45, 0x55, 0x65, 0x95, 0xC5, 0xE5, 0xF5})
        n[op] = 2;                                                        // one direct operand
    for (int op : {0x24, 0x34, 0x44, 0x54, 0x64, 0x74, 0x94}) n[op] = 2;  // A, #data
    for (int op : {0x40, 0x50, 0x60, 0x70, 0x80}) n[op] = 2;              // relative jumps
    for (int op : {0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xA0, 0xA2, 0xB0, 0xB2,
                   0xC0, 0xC2, 0xD0, 0xD2, 0x86, 0x87, 0xA6, 0xA7, 0x76, 0x77}) {
        n[op] = 2;
    }
    for (int r = 0; r < 8; ++r) {
        n[0x78 + r] = 2;  // MOV Rn,#data
        n[0x88 + r] = 2;  // MOV direct,Rn
        n[0xA8 + r] = 2;  // MOV Rn,direct
        n[0xD8 + r] = 2;  // DJNZ Rn,rel
        n[0xB8 + r] = 3;  // CJNE Rn,#data,rel
    }
    for (int op : {0x02, 0x12, 0x10, 0x20, 0x30, 0x43, 0x53, 0x63, 0x75, 0x85, 0x90, 0xB4, 0xB5,
                   0xB6, 0xB7, 0xD5}) {
        n[op] = 3;
    }
    return n;
}

constexpr std::array<std::uint8_t, 256> kLengths = MakeLengths();

// The interrupt vectors of the 8052 (external 0, timer 0, external 1, timer 1, serial,
// timer 2).
bool IsVector(std::uint16_t address) {
    return address <= 0x2B && (address & 7) == 3;
}

// How an instruction itself moves SP, when that is known from its opcode: PUSH, POP, the
// calls and returns; nothing for one that may write SP as a direct operand (MOV SP,#n).
std::optional<int> StackEffect(const Machine& machine, std::uint16_t pc, std::uint8_t opcode) {
    for (int i = 1; i < kLengths[opcode]; ++i) {
        if (machine.Code(static_cast<std::uint16_t>(pc + i)) == 0x81) return std::nullopt;
    }
    if (opcode == 0xC0) return 1;
    if (opcode == 0xD0) return -1;
    if (opcode == 0x22 || opcode == 0x32) return -2;
    if (opcode == 0x12 || (opcode & 0x1F) == 0x11) return 2;
    return 0;
}

// Whether the step that ran the instruction at pc also entered an interrupt handler: the
// engine enters one after the instruction, pushing two bytes more than the instruction did.
bool InterruptEntered(const Machine& machine, std::uint16_t pc, std::uint8_t opcode,
                      std::uint8_t sp, std::uint8_t new_sp) {
    const std::optional<int> effect = StackEffect(machine, pc, opcode);
    return effect && static_cast<std::uint8_t>(sp + *effect + 2) == new_sp;
}

}  // namespace

int InstructionLength(std::uint8_t opcode) {
    return kLengths[opcode];
}

bool IsCall(std::uint8_t opcode) {
    return opcode == 0x12 || (opcode & 0x1F) == 0x11;
}

DebugSession::DebugSession(Machine& machine)
    : machine_(machine), line_at_(kCodeSize, 0), break_at_(kCodeSize, 0) {
    machine_.SetHistory(true);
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
    kind_ = kind;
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
    running_ = false;
}

bool DebugSession::StepOne() {
    const std::uint16_t pc = machine_.Pc();
    const std::uint8_t opcode = machine_.Code(pc);
    const std::uint8_t sp = machine_.Sp();

    const RunResult result = machine_.Step();
    ++instructions_;

    const std::uint8_t new_sp = machine_.Sp();
    const std::uint16_t to = machine_.Pc();
    std::optional<CallFrame> entered;
    if (IsCall(opcode) && static_cast<std::uint8_t>(new_sp - sp) == 2) {
        entered = CallFrame{to, static_cast<std::uint16_t>(pc + kLengths[opcode]), new_sp, false};
    } else if (IsVector(to) && InterruptEntered(machine_, pc, opcode, sp, new_sp)) {
        const auto ret = static_cast<std::uint16_t>(
            machine_.Iram(static_cast<std::uint8_t>(new_sp - 1)) | (machine_.Iram(new_sp) << 8));
        entered = CallFrame{to, ret, new_sp, true};
    }
    if (new_sp != sp || entered) {
        std::size_t kept = frames_.size();
        while (kept > 0 && new_sp < frames_[kept - 1].StackLevel) --kept;
        if (entered || kept != frames_.size()) {
            // The log only serves stepping back, which the engine's own log bounds anyway.
            if (frame_log_.size() >= kFrameLogLimit) {
                frame_log_.erase(
                    frame_log_.begin(),
                    frame_log_.begin() + static_cast<std::ptrdiff_t>(kFrameLogLimit / 2));
            }
            frame_log_.push_back({instructions_, frames_});
            frames_.resize(kept);
            if (entered) frames_.push_back(*entered);
        }
    }
    return result.Reason == StopReason::None;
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

StepEnd DebugSession::RunFast(std::optional<std::uint16_t> stop_at, std::uint64_t& budget) {
    // The machine's breakpoints are the session's, plus the one address this run is after.
    const bool temporary = stop_at && break_at_[*stop_at] == 0;
    if (temporary) machine_.SetBreakpoint(*stop_at, true);
    const std::uint64_t before = machine_.Instructions();
    RunLimits limits;
    // Every instruction takes at least one machine cycle: the slice's instructions bound
    // its cycles from below.
    limits.MaxCycles = machine_.Cycles() + std::max<std::uint64_t>(budget, 1);
    const RunResult result = machine_.Run(limits);
    if (temporary) machine_.SetBreakpoint(*stop_at, false);
    const std::uint64_t ran = machine_.Instructions() - before;
    instructions_ += ran;
    budget -= std::min(budget, std::max<std::uint64_t>(ran, 1));
    switch (result.Reason) {
        case StopReason::Breakpoint:
            return StepEnd::Breakpoint;
        case StopReason::Halt:
        case StopReason::Error:
            return StepEnd::Halted;
        default:
            return StepEnd::None;
    }
}

StepEnd DebugSession::Stop(StepEnd end) {
    running_ = false;
    return end;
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
    while (budget > 0) {
        // A call or handler that the step runs through goes at full speed to its return.
        if (const CallFrame* through = FrameToRunThrough()) {
            const std::uint16_t back = through->ReturnAddress;
            const auto level = static_cast<std::uint8_t>(through->StackLevel - 2);
            const std::size_t index = static_cast<std::size_t>(through - frames_.data());
            const StepEnd end = RunFast(back, budget);
            if (end == StepEnd::Halted) return Stop(StepEnd::Halted);
            if (end != StepEnd::Breakpoint) continue;
            if (machine_.Pc() == back && machine_.Sp() == level) {
                // Returned: at a line start the step may be over; otherwise the rest of
                // the line runs step by step.
                frames_.resize(index);
                if (GoalReached()) return Stop(StepEnd::Done);
                continue;
            }
            if (machine_.Pc() == back && break_at_[back] == 0) continue;  // a deeper pass
            ReconcileFrames();
            return Stop(StepEnd::Breakpoint);
        }
        // Runs that only look for an address go at full speed.
        if (kind_ == StepKind::Continue || kind_ == StepKind::ToLine) {
            const StepEnd end =
                RunFast(kind_ == StepKind::ToLine ? std::optional<std::uint16_t>(goal_address_)
                                                  : std::nullopt,
                        budget);
            if (end == StepEnd::None) continue;
            ReconcileFrames();
            if (end == StepEnd::Breakpoint && kind_ == StepKind::ToLine &&
                machine_.Pc() == goal_address_) {
                return Stop(StepEnd::Done);
            }
            return Stop(end);
        }
        --budget;
        const bool went_on = StepOne();
        const std::uint16_t pc = machine_.Pc();
        if (GoalReached()) return Stop(StepEnd::Done);
        if (!went_on && machine_.Halted()) return Stop(StepEnd::Halted);
        if (break_at_[pc] != 0 && line_at_[pc] != 0) return Stop(StepEnd::Breakpoint);
    }
    return StepEnd::None;
}

void DebugSession::ReconcileFrames() {
    const std::uint8_t sp = machine_.Sp();
    auto pushed_at = [this](std::uint8_t level) {
        return static_cast<std::uint16_t>(machine_.Iram(static_cast<std::uint8_t>(level - 1)) |
                                          (machine_.Iram(level) << 8));
    };
    // The frames still on the stack stay as they are.
    std::size_t kept = 0;
    while (kept < frames_.size() && frames_[kept].StackLevel <= sp &&
           pushed_at(frames_[kept].StackLevel) == frames_[kept].ReturnAddress) {
        ++kept;
    }
    frames_.resize(kept);
    // Above them, a return address that follows a call instruction is a call that has not
    // returned.
    int level = kept > 0 ? frames_.back().StackLevel + 2 : 9;
    while (level <= sp) {
        const auto at = static_cast<std::uint8_t>(level);
        const std::uint16_t ret = pushed_at(at);
        const auto lcall = static_cast<std::uint16_t>(ret - 3);
        const auto acall = static_cast<std::uint16_t>(ret - 2);
        if (machine_.Code(lcall) == 0x12) {
            const auto to = static_cast<std::uint16_t>(
                machine_.Code(static_cast<std::uint16_t>(lcall + 1)) << 8 |
                machine_.Code(static_cast<std::uint16_t>(lcall + 2)));
            frames_.push_back({to, ret, at, false});
            level += 2;
        } else if ((machine_.Code(acall) & 0x1F) == 0x11) {
            const auto to =
                static_cast<std::uint16_t>((ret & 0xF800) | ((machine_.Code(acall) & 0xE0) << 3) |
                                           machine_.Code(static_cast<std::uint16_t>(acall + 1)));
            frames_.push_back({to, ret, at, false});
            level += 2;
        } else {
            ++level;
        }
    }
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
        if (!frame_log_.empty() && frame_log_.back().Instruction == instructions_) {
            frames_ = std::move(frame_log_.back().Before);
            frame_log_.pop_back();
        }
        if (instructions_ > 0) --instructions_;
        if (line_at_[machine_.Pc()] != 0) break;
    }
    // Runs at full speed kept no record of the calls they made: the stack tells.
    ReconcileFrames();
    return undone;
}

}  // namespace qel::sim

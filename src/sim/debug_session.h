// A debug session: a compiled program loaded into the chip, stepped by source line.
//
// Execution is "on a line" when the program counter is at the first byte of a line's code;
// where several lines share an address, the line is the first of them with code. Every
// step kind runs instructions until such a moment (the same line again included, so a loop
// written on one line steps once per pass) and a condition of its own holds. A step is
// begun with Begin and driven with Advance in slices of instructions, so that a caller can
// stay responsive while a program runs for ever; Finish drives it to the end at once.
//
// Calls (ACALL, LCALL) and interrupt entries push frames; a frame ends when a return, or
// any change of the stack pointer seen at a call, a return or a pause, leaves SP below the
// return address it pushed. The engine records every call, return and interrupt entry, runs
// at full speed included, so the frames are true whenever the session stops. Step over and
// step out count frames. What needs no look at every instruction (a call stepped over or
// stepped out of, a run to a breakpoint or a line) goes at the engine's full speed with its
// own breakpoints, a subroutine's end being its return below its frame.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "compiler/program.h"
#include "sim/machine.h"

namespace qel::sim {

enum class StepKind : std::uint8_t {
    Into,      // to the next line start, entering calls and interrupt handlers
    Over,      // to the next line start at this call depth or above
    Out,       // until the current subroutine or handler returns, then to a line start;
               // at the top level (no frame), as Over
    ToLine,    // to the start of a given line
    Continue,  // to the next line start with a breakpoint
};

enum class StepEnd : std::uint8_t {
    None,        // still running (Advance's slice ended)
    Done,        // the step's goal was reached
    Breakpoint,  // a breakpoint stopped a step before its goal
    Paused,      // the caller paused it, or the step ran out of instructions
    Halted,      // the machine can go no further (a halt or an undefined instruction)
};

// A call or interrupt entry that has not returned.
struct CallFrame {
    std::uint16_t Target = 0;         // where the call went (the subroutine or vector)
    std::uint16_t ReturnAddress = 0;  // what the call pushed
    // Where the call was made: the call instruction's own address; for an interrupt entry
    // the instruction it came before.
    std::uint16_t CallAddress = 0;
    std::uint8_t StackLevel = 0;  // SP just after the push
    bool Interrupt = false;
};

class DebugSession {
  public:
    // The session drives machine, which must outlive it. Stepping back is turned on.
    explicit DebugSession(Machine& machine);

    // Loads a compiled program and resets the chip. Breakpoints are kept where their lines
    // still have code (moved to the next line with code otherwise).
    void Load(const Program& program);
    // Reset: chip, frames and history; the breakpoints stay.
    void Reset();

    // --- Lines -----------------------------------------------------------------------------
    // The 0-based line whose code starts at address, if any.
    std::optional<std::int32_t> LineAt(std::uint16_t address) const;
    // The execution line: the line whose code starts at PC, or nothing between lines.
    std::optional<std::int32_t> CurrentLine() const;
    // The first line at or after line that has code, if any.
    std::optional<std::int32_t> CodeLineFrom(std::int32_t line) const;

    // --- Breakpoints (0-based lines that have code) -------------------------------------
    // Toggles the breakpoint of line (moved to the next line with code). Returns the line
    // that now holds or lost it, or nothing when no line from there on has code.
    std::optional<std::int32_t> ToggleBreakpoint(std::int32_t line);
    bool SetBreakpoint(std::int32_t line, bool on);
    void ClearBreakpoints();
    const std::set<std::int32_t>& Breakpoints() const { return breakpoints_; }
    bool HasBreakpoint(std::int32_t line) const { return breakpoints_.count(line) != 0; }

    // --- Steps -----------------------------------------------------------------------------
    // Starts a step; ToLine needs its line (a line without code means the next one with
    // code). A step already under way is replaced.
    void Begin(StepKind kind, std::int32_t line = -1);
    // Runs at most max_instructions of the step; None while it goes on.
    StepEnd Advance(std::uint64_t max_instructions);
    // Advance until the step ends or max_instructions ran (then Paused).
    StepEnd Finish(std::uint64_t max_instructions = 50'000'000);
    // Ends the step under way (the chip stays where it is).
    void Pause();
    bool Running() const { return running_; }
    // Back to the start of the previous line that ran; false when the backwards log holds
    // nothing to undo (the chip then stays where it was).
    bool StepBack();

    // --- State -----------------------------------------------------------------------------
    const std::vector<CallFrame>& Frames() const { return frames_; }
    std::uint64_t Instructions() const { return instructions_; }
    const Program& Code() const { return program_; }
    Machine& Chip() { return machine_; }
    const Machine& Chip() const { return machine_; }

  private:
    void RebuildAddresses();
    // One instruction forward, with the frames kept up to date; false when the machine
    // stopped (halt or error).
    bool StepOne();
    bool GoalReached() const;
    // The frame the step runs through to its return (a call stepped over, the subroutine
    // stepped out of), if any.
    const CallFrame* FrameToRunThrough() const;
    // The engine's own run, stopping at the breakpoints, at stop_at and after a return that
    // leaves SP below return_below (-1: none), for at most about budget instructions (what
    // ran is taken off budget).
    StopReason RunFast(std::optional<std::uint16_t> stop_at, int return_below,
                       std::uint64_t& budget);
    // Runs the frame's subroutine or handler to its return; None when it returned (or the
    // budget ran out) and the step goes on.
    StepEnd RunThrough(const CallFrame& frame, std::uint64_t& budget);
    // Runs to a breakpoint or to the goal line at full speed.
    StepEnd RunToAddress(std::uint64_t& budget);
    // The engine's record of calls, returns and interrupt entries, applied to the frames.
    void ApplyFlow();
    void PushFrame(const CallFrame& frame, std::uint64_t cycle);
    // Drops the frames whose return address lies above level (SP).
    void DropFramesAbove(std::uint8_t level, std::uint64_t cycle);
    // Back to the frames as they were at the machine's cycle count.
    void UndoFrames();
    StepEnd Stop(StepEnd end);

    Machine& machine_;
    Program program_;
    // Per code address: the line starting there + 1 (0 = no line starts there).
    std::vector<std::int32_t> line_at_;
    // Per code address: 1 where a breakpoint's line starts.
    std::vector<std::uint8_t> break_at_;
    std::set<std::int32_t> breakpoints_;
    std::vector<CallFrame> frames_;
    // Each frame pushed or dropped, with the machine's cycle count when it happened, so that
    // stepping back restores the frames.
    struct FrameChange {
        std::uint64_t Cycle = 0;
        bool Pushed = false;
        CallFrame Frame;
    };
    std::deque<FrameChange> frame_log_;
    std::uint64_t instructions_ = 0;

    bool running_ = false;
    StepKind kind_ = StepKind::Into;
    std::uint16_t goal_address_ = 0;
    std::size_t start_depth_ = 0;
    // Whether the step may end before its first instruction (a fresh start that is
    // already on a breakpoint, or on its target line).
    bool may_stop_at_once_ = false;
};

}  // namespace qel::sim

// The 8051/8052 machine: processor, internal and external memory, ports, timers, serial port
// and interrupt system, stepped one instruction at a time, with snapshots and a log that lets
// the last instructions be undone.
//
//     qel::sim::Machine m(qel::sim::Chip::I8052);
//     m.LoadImage(program.Image());
//     qel::sim::RunLimits limits;
//     limits.MaxCycles = 1'000'000;
//     qel::sim::RunResult r = m.Run(limits);   // r.Reason: Halt, Breakpoint, ...
//
// Everything a machine holds lives in the object: several machines may run at once, each on
// its own thread. A machine itself is not shared between threads, except for the stop
// request flag of RunLimits, which another thread may set while Run works.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program.h"

namespace qel::sim {

enum class Chip : std::uint8_t {
    I8051,  // 128 bytes of internal RAM, Timers 0 and 1, five interrupt sources
    I8052,  // 256 bytes (80H..FFH indirect only), Timer 2 as well, six sources
};

// Where the named special function registers live (direct addresses).
namespace sfr {
inline constexpr std::uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87,
                              TCON = 0x88, TMOD = 0x89, TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C,
                              TH1 = 0x8D, P1 = 0x90, SCON = 0x98, SBUF = 0x99, P2 = 0xA0, IE = 0xA8,
                              P3 = 0xB0, IP = 0xB8, T2CON = 0xC8, RCAP2L = 0xCA, RCAP2H = 0xCB,
                              TL2 = 0xCC, TH2 = 0xCD, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
}  // namespace sfr

// Why Run or Step stopped.
enum class StopReason : std::uint8_t {
    None,           // Step: the instruction ran and nothing stops the machine
    Breakpoint,     // about to execute an instruction at a breakpoint address
    CycleLimit,     // RunLimits::MaxCycles machine cycles have passed
    Halt,           // a jump to itself with no interrupt possible, power-down, or idle for good
    StopRequested,  // RunLimits::Stop was set
    Error,          // an undefined instruction (A5H); the machine does not go on
    Returned,       // a RET or RETI left SP below RunLimits::ReturnBelow
};

struct RunLimits {
    // Run stops once Cycles() reaches this (counted from reset, not from the call).
    std::uint64_t MaxCycles = UINT64_MAX;
    // Checked between instructions; another thread may set it to end the run soon.
    const std::atomic<bool>* Stop = nullptr;
    // Run stops just after a RET or RETI that leaves SP below this level: the subroutine or
    // handler whose return address sat there has returned, wherever it returned to. -1: never.
    int ReturnBelow = -1;
};

struct RunResult {
    StopReason Reason = StopReason::None;
    std::string
        Error;  // for StopReason::Error: what and where ("undefined instruction A5H at 0123H")
};

// An input pin driven from outside from a given machine cycle on.
struct PinEvent {
    std::uint64_t Cycle = 0;  // from this machine cycle on (0: from the start)
    std::uint8_t Port = 0;    // 0..3
    std::uint8_t Bit = 0;     // 0..7
    bool Level = true;
};

// A change of a serial line's level, in the machine cycle it happened in.
struct LineEdge {
    std::uint64_t Cycle = 0;
    bool Level = true;
};

// A frame the serial receiver took whose stop bit was 0: which frame (from 0) and when.
struct FramingError {
    std::uint32_t Frame = 0;
    std::uint64_t Cycle = 0;
};

// A call, a return or an interrupt entry as the program made it.
enum class FlowKind : std::uint8_t { Call, Interrupt, Return };
struct FlowEvent {
    FlowKind Kind = FlowKind::Call;
    std::uint8_t Sp = 0;              // SP just after it
    std::uint16_t To = 0;             // where it went: the subroutine, the vector, the return
    std::uint16_t ReturnAddress = 0;  // a call's or an entry's pushed address
    // Where it was made: a call instruction's own address; for an entry the instruction it
    // came before (its return address).
    std::uint16_t From = 0;
    // Cycles() while it happened: more than the count before its step, no more than after it.
    std::uint64_t Cycle = 0;
};

// Everything that changes as the machine runs except the code memory: what a snapshot holds.
struct MachineState;

// The complete machine at one moment (code memory excluded: it does not change as it runs).
class Snapshot {
  public:
    Snapshot();
    Snapshot(const Snapshot& other);
    Snapshot& operator=(const Snapshot& other);
    Snapshot(Snapshot&&) noexcept;
    Snapshot& operator=(Snapshot&&) noexcept;
    ~Snapshot();
    // Same memories, registers, counters, peripheral state and transmit log.
    bool operator==(const Snapshot& other) const;

  private:
    friend class Machine;
    std::unique_ptr<MachineState> state_;
    std::vector<std::uint8_t> transmitted_;
};

class Machine {
  public:
    // A machine of the chip, reset, with code memory all FFH and internal and external RAM
    // cleared.
    explicit Machine(Chip chip = Chip::I8052);
    Machine(const Machine& other);
    Machine& operator=(const Machine& other);
    Machine(Machine&&) noexcept;
    Machine& operator=(Machine&&) noexcept;
    ~Machine();

    Chip GetChip() const;
    // Internal RAM size: 128 (8051) or 256 (8052).
    int IramSize() const;

    // --- Loading -------------------------------------------------------------------------
    // Replaces the code memory with image (up to 64 KB; the rest FFH) and resets.
    void LoadImage(std::span<const std::uint8_t> image);
    // The compiler's result: its code image (each line's bytes at its address) and resets.
    void LoadProgram(const qel::Program& program);
    // Intel HEX text; on success the code memory is replaced and the machine reset, and ""
    // is returned; otherwise the message naming the line, and nothing changes.
    std::string LoadHex(std::string_view text);

    // --- Reset and counts ----------------------------------------------------------------
    // The reset of the chip: PC 0, every SFR to its reset value (ports FFH, SP 07H), counts,
    // peripheral state, transmit log and backwards log cleared, outside pin levels back to FFH
    // and the pin schedule played again from cycle 0, the receive script from its start. Internal
    // and external RAM keep their contents (as on the chip); ClearMemory clears them.
    void Reset();
    // Internal and external RAM to zero (not logged for stepping back).
    void ClearMemory();
    // Machine cycles since reset (12 oscillator periods each).
    std::uint64_t Cycles() const;
    // Instructions executed since reset (interrupt vectoring is not an instruction).
    std::uint64_t Instructions() const;

    // --- Registers -------------------------------------------------------------------------
    std::uint16_t Pc() const;
    void SetPc(std::uint16_t pc);
    std::uint8_t A() const;
    std::uint8_t B() const;
    // PSW as the program reads it: bit 0 is always the parity of A.
    std::uint8_t Psw() const;
    std::uint8_t Sp() const;
    std::uint16_t Dptr() const;
    // R0..R7 of the bank PSW selects.
    std::uint8_t R(int n) const;
    void SetR(int n, std::uint8_t value);
    // R0..R7 of the selected bank in one word, R0 in the low byte (for a trace).
    std::uint64_t BankRegisters() const;

    // --- Memories --------------------------------------------------------------------------
    // Setting anything here (and SetPc, SetR, the outside pin levels) is not an instruction:
    // it drops the backwards log, since the steps before it can no longer be undone exactly.
    std::uint8_t Code(std::uint16_t address) const;
    // Internal RAM at address (00H..FFH; 80H..FFH exist on the 8052 only and read 0 on 8051).
    std::uint8_t Iram(std::uint8_t address) const;
    void SetIram(std::uint8_t address, std::uint8_t value);
    // An SFR by its direct address 80H..FFH as the program reads it (ports: their pins,
    // PSW: with parity, SBUF: the receive buffer).
    std::uint8_t Sfr(std::uint8_t address) const;
    // Writes an SFR's register directly (ports: the latch; SBUF: the receive buffer), with
    // none of the side effects a program's write has.
    void SetSfr(std::uint8_t address, std::uint8_t value);
    // What MOV A,direct reads: internal RAM below 80H, SFR from 80H on.
    std::uint8_t Direct(std::uint8_t address) const;
    void SetDirect(std::uint8_t address, std::uint8_t value);
    // A bit address 00H..FFH: bits of 20H..2FH below 80H, bits of the SFRs at multiples of
    // 8 from 80H on.
    bool Bit(std::uint8_t address) const;
    void SetBit(std::uint8_t address, bool value);
    std::uint8_t Xram(std::uint16_t address) const;
    void SetXram(std::uint16_t address, std::uint8_t value);

    // --- Ports -----------------------------------------------------------------------------
    // The latch of port 0..3 (what the program last wrote).
    std::uint8_t PortLatch(int port) const;
    // The levels driven onto port 0..3 from outside (FFH: nothing pulls any pin low).
    std::uint8_t PortExternal(int port) const;
    void SetPortExternal(int port, std::uint8_t levels);
    void SetPinExternal(int port, int bit, bool level);
    // What the pins read: latch AND outside level.
    std::uint8_t PortPins(int port) const;
    // Pin changes that happen as the run reaches their cycles (added to those already set;
    // kept in cycle order). Reset keeps them and plays them again from the start.
    void SchedulePins(std::span<const PinEvent> events);

    // --- Serial port -----------------------------------------------------------------------
    // Every byte the program has sent on TXD since reset, in order.
    const std::vector<std::uint8_t>& TransmitLog() const;
    // Bytes that arrive on RXD one after another from the moment the receiver is enabled
    // (REN = 1), each taking one frame at the baud rate in force. Replaces the script; Reset
    // starts it again from its first byte.
    void SetReceiveScript(std::vector<std::uint8_t> bytes);
    // How many of the script's bytes have arrived (from a far side at its own rate: how many
    // frames the receiver has taken, which need not be the bytes sent).
    std::size_t Received() const;
    // A far side with its own fixed rate: the script's frames go out back to back, each bit
    // lasting `cycles_per_bit` machine cycles, from the moment REN is first set, whether the
    // receiver keeps up or not; the receiver samples RXD at its own rate (16 times a bit, the
    // majority of the 7th, 8th and 9th sample). 0 (the default): every frame arrives at the
    // program's own rate. Mode 0 is clocked by the chip and always follows the program. Takes
    // effect with the next SetReceiveScript or Reset.
    void SetReceiveBitTime(double cycles_per_bit);
    // Frames the receiver took in mode 1 with a stop bit of 0 (since reset, in order).
    const std::vector<FramingError>& ReceiveFramingErrors() const;
    // Turns on (or off and drops) the record of TXD's level changes in modes 1-3, for a far
    // side that decodes the line at its own rate: off after construction; Reset clears it.
    void SetTxdRecording(bool on);
    const std::vector<LineEdge>& TxdEdges() const;
    // The levels the serial port puts on its lines as it shifts frames (bit 0 RXD, bit 1
    // TXD; 1 between frames and for stop bits), as a waveform shows them. Mode 0 shifts the
    // data on RXD. The port latch, which can hold P3.0/P3.1 low as well, is not included.
    std::uint8_t SerialLines() const;

    // --- Running ---------------------------------------------------------------------------
    // Executes one instruction (or, while idle, one machine cycle), then the peripherals for
    // its cycles, then enters an interrupt if one is due. Returns None, Halt or Error.
    RunResult Step();
    // Steps until a stop: a breakpoint or the stop request (both checked before each
    // instruction except the first, so a run always makes progress), the cycle limit, a halt
    // or an error.
    RunResult Run(const RunLimits& limits = {});
    // Run, calling after_step(context) after every step (an instruction with the interrupt
    // entry that followed it, or an idle cycle): for a trace or a waveform, which look at
    // every instruction, at the cost of one call a step rather than one Run a step.
    RunResult RunWatched(const RunLimits& limits, void (*after_step)(void*), void* context);
    // What a waveform shows, in one word: the pins of P0..P3 (bits 0-31), TCON (32-39),
    // T2CON on the 8052 (40-47) and SerialLines (48-49).
    std::uint64_t PinsAndFlags() const;
    // Breakpoints: addresses before whose instruction Run stops.
    void SetBreakpoint(std::uint16_t address, bool on = true);
    void ClearBreakpoints();
    // True once an instruction has stopped the machine with an error (until Reset).
    bool Failed() const;
    // True when the machine can go no further on its own: halted or failed.
    bool Halted() const;

    // --- Calls and returns ----------------------------------------------------------------
    // Turns on (or off and drops) the record of every call, return and interrupt entry: off
    // after construction. A debugger keeps its call stack from it, runs at full speed included;
    // it costs nothing but at those instructions.
    void SetFlowRecording(bool on);
    // What happened since the record was last cleared (Reset clears it too), oldest first.
    const std::vector<FlowEvent>& FlowEvents() const;
    void ClearFlowEvents();

    // --- Snapshots -------------------------------------------------------------------------
    Snapshot Save() const;
    // Puts the machine back to the snapshot's moment (the backwards log is cleared).
    void Restore(const Snapshot& snapshot);

    // --- Stepping backwards ----------------------------------------------------------------
    // Turns the log of what each instruction changes on (keeping the last `depth`
    // instructions, at least 100,000 by default) or off (the log is dropped). Off after
    // construction: a run without it is faster.
    void SetHistory(bool on, std::size_t depth = 100'000);
    // How many steps can be undone now.
    std::size_t HistorySize() const;
    // Undoes the last Step (an instruction with whatever interrupt entry followed it);
    // false when the log holds nothing.
    bool StepBack();

    // The insides: opaque outside the engine's own files.
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The words for a stop in qelsim's output and JSON: "until" (breakpoint), "halt", "cycles",
// "stopped", "error", "" (None).
std::string_view StopName(StopReason reason);

}  // namespace qel::sim

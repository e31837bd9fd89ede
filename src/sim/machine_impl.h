// The machine's insides, shared by the files that each do one part of its work (execution,
// timers, serial port, interrupts, ports, the backwards log). Not part of the interface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

// The hot path of a step (memory access, the instruction switch) is inlined whatever the
// compiler's size heuristics say: a call per memory access halves the simulator's speed.
#if defined(__GNUC__)
#define QEL_SIM_HOT [[gnu::always_inline]] inline
#else
#define QEL_SIM_HOT inline
#endif

namespace qel::sim {

// Everything besides the memories that an instruction may change: small enough to be copied
// whole into the backwards log at every step.
struct CoreState {
    std::uint64_t Cycles = 0;
    std::uint64_t Instructions = 0;
    std::uint16_t Pc = 0;
    std::array<std::uint8_t, 4> External{0xFF, 0xFF, 0xFF, 0xFF};  // outside pin levels
    // Interrupt levels in service: bit 0 low priority, bit 1 high priority.
    std::uint8_t InService = 0;
    // The instruction just executed was RETI or wrote IE/IP: no interrupt is entered after it.
    bool HoldInterrupts = false;
    // The request flags (RequestFlags) as sampled at S5P2 of the last machine cycle run: the
    // next cycle polls these, not the flags as they are by then.
    std::uint32_t Sampled = 0;
    // Last sampled levels of the pins that count or trigger on edges, as a P3-like byte
    // (INT0 2, INT1 3, T0 4, T1 5) and for P1 (T2 0, T2EX 1).
    std::uint8_t LastP3 = 0xFF;
    std::uint8_t LastP1 = 0xFF;
    // Serial transmitter: bits still to go (0: idle), the byte, the bit clock's count.
    std::uint8_t TxBits = 0;
    std::uint8_t TxByte = 0;
    std::uint16_t TxClock = 0;
    // Serial receiver: bits still to go (0: idle), the bit clock's count.
    std::uint8_t RxBits = 0;
    std::uint16_t RxClock = 0;
    // A byte written to SBUF while the stop bit was on the line: it goes when the stop ends.
    bool TxQueued = false;
    // A receive script sent at its own rate (receive_bit_time): whether it has started and
    // from which cycle, the sample ticks since the start bit's edge (0: looking for one), the
    // last sample's level, the votes of this bit and the bits shifted in.
    bool RxFarStarted = false;
    std::uint64_t RxOrigin = 0;
    std::uint16_t RxTicks = 0;
    bool RxLastLevel = true;
    std::uint8_t RxVotes = 0;
    std::uint16_t RxShift = 0;
    std::uint32_t RxFramingErrors = 0;  // entries of receive_errors
    std::uint32_t TxCount = 0;          // bytes in the transmit log
    std::uint32_t RxPos = 0;            // script bytes received
    std::uint32_t PinPos = 0;           // pin events applied
    bool Halted = false;
    bool Failed = false;
    bool operator==(const CoreState&) const = default;
};

struct MachineState {
    CoreState Core;
    std::array<std::uint8_t, 256> Iram{};
    std::array<std::uint8_t, 128> Sfr{};  // 80H..FFH; the ports hold their latches
    std::vector<std::uint8_t> Xram = std::vector<std::uint8_t>(0x10000, 0);
    bool operator==(const MachineState&) const = default;
};

// One memory byte as it was before an instruction wrote it.
struct MemoryChange {
    enum Space : std::uint8_t { Iram, Sfr, Xram };
    Space Where;
    std::uint16_t Address;
    std::uint8_t Old;
};

// One undoable step: the core before it and where its memory changes start.
struct HistoryEntry {
    CoreState Core;
    std::size_t FirstChange;
};

struct Machine::Impl {
    Chip chip = Chip::I8052;
    MachineState s;
    std::vector<std::uint8_t> code = std::vector<std::uint8_t>(0x10000, 0xFF);
    std::vector<std::uint8_t> transmitted;
    std::vector<std::uint8_t> receive_script;
    double receive_bit_time = 0;  // machine cycles a bit of the far side; 0: the program's rate
    std::vector<FramingError> receive_errors;
    bool recording_txd = false;
    std::vector<LineEdge> txd_edges;
    // The machine cycle the peripherals are working on (for the times of serial events).
    std::uint64_t tick_cycle = 0;
    std::vector<PinEvent> pin_schedule;
    std::vector<std::uint8_t> breakpoints = std::vector<std::uint8_t>(0x10000, 0);
    // The backwards log.
    bool logging = false;
    std::size_t history_depth = 100'000;
    std::vector<HistoryEntry> history;
    std::vector<MemoryChange> changes;
    std::string error;
    // The record of calls and returns, and Run's stop after a return (RunLimits::ReturnBelow).
    bool recording_flow = false;
    std::vector<FlowEvent> flow;
    int return_below = -1;
    bool returned = false;
    // Run's cycle limit; a return below return_below sets it to 0 so that the check the loop
    // makes anyway ends the run, at no cost to the other instructions.
    std::uint64_t cycle_limit = UINT64_MAX;
    void RecordFlow(FlowKind kind, std::uint16_t return_address, std::uint16_t from) {
        flow.push_back({kind, SfrRaw(sfr::SP), s.Core.Pc, return_address, from, s.Core.Cycles});
    }

    // --- Memory access (execute.cpp and the peripherals) ----------------------------------
    std::uint8_t& SfrRef(std::uint8_t address) { return s.Sfr[address - 0x80]; }
    std::uint8_t SfrRaw(std::uint8_t address) const { return s.Sfr[address - 0x80]; }
    QEL_SIM_HOT void Log(MemoryChange::Space where, std::uint16_t address, std::uint8_t old) {
        changes.push_back({where, address, old});
    }
    QEL_SIM_HOT void PutIram(std::uint8_t address, std::uint8_t value) {
        if (logging) Log(MemoryChange::Iram, address, s.Iram[address]);
        s.Iram[address] = value;
    }
    QEL_SIM_HOT void PutSfr(std::uint8_t address, std::uint8_t value) {
        if (logging) Log(MemoryChange::Sfr, address, SfrRaw(address));
        SfrRef(address) = value;
        if (WatchedByQuiet(address)) ForgetQuiet();
    }
    static bool WatchedByQuiet(std::uint8_t address) {
        return address == sfr::TCON || address == sfr::TMOD || address == sfr::T2CON ||
               address == sfr::P1 || address == sfr::P3 || address == sfr::SCON;
    }
    QEL_SIM_HOT void PutXram(std::uint16_t address, std::uint8_t value) {
        if (logging) Log(MemoryChange::Xram, address, s.Xram[address]);
        s.Xram[address] = value;
    }
    // Indirect internal RAM (@Ri, the stack): 80H..FFH only on the 8052.
    QEL_SIM_HOT std::uint8_t ReadIndirect(std::uint8_t address) const {
        return address < 0x80 || chip == Chip::I8052 ? s.Iram[address] : 0xFF;
    }
    QEL_SIM_HOT void WriteIndirect(std::uint8_t address, std::uint8_t value) {
        if (address < 0x80 || chip == Chip::I8052) PutIram(address, value);
    }
    std::uint8_t Bank() const { return SfrRaw(sfr::PSW) & 0x18; }
    std::uint8_t Reg(int n) const { return s.Iram[Bank() + n]; }
    QEL_SIM_HOT void SetReg(int n, std::uint8_t v) {
        PutIram(static_cast<std::uint8_t>(Bank() + n), v);
    }
    std::uint8_t Acc() const { return SfrRaw(sfr::ACC); }
    QEL_SIM_HOT void SetAcc(std::uint8_t v) { PutSfr(sfr::ACC, v); }
    bool Carry() const { return (SfrRaw(sfr::PSW) & 0x80) != 0; }
    QEL_SIM_HOT void SetCarry(bool c) {
        PutSfr(sfr::PSW, static_cast<std::uint8_t>((SfrRaw(sfr::PSW) & 0x7F) | (c ? 0x80 : 0)));
    }
    std::uint16_t DptrValue() const {
        return static_cast<std::uint16_t>(SfrRaw(sfr::DPH) << 8 | SfrRaw(sfr::DPL));
    }

    // SFR reads and writes as the program does them (ports.cpp).
    std::uint8_t ReadSfr(std::uint8_t address) const;
    void WriteSfr(std::uint8_t address, std::uint8_t value);
    QEL_SIM_HOT std::uint8_t ReadDirect(std::uint8_t address) const {
        return address < 0x80 ? s.Iram[address] : ReadSfr(address);
    }
    // Read-modify-write instructions read a port's latch, not its pins.
    QEL_SIM_HOT std::uint8_t ReadDirectLatch(std::uint8_t address) const {
        return address < 0x80 || (address & 0x0F) != 0 || address > sfr::P3 ? ReadDirect(address)
                                                                            : SfrRaw(address);
    }
    QEL_SIM_HOT void WriteDirect(std::uint8_t address, std::uint8_t value) {
        if (address < 0x80) {
            PutIram(address, value);
        } else {
            WriteSfr(address, value);
        }
    }
    static std::uint8_t BitByte(std::uint8_t bit) {
        return bit < 0x80 ? static_cast<std::uint8_t>(0x20 + (bit >> 3)) : bit & 0xF8;
    }
    QEL_SIM_HOT bool ReadBit(std::uint8_t bit) const {
        return (ReadDirect(BitByte(bit)) >> (bit & 7)) & 1;
    }
    QEL_SIM_HOT bool ReadBitLatch(std::uint8_t bit) const {
        return (ReadDirectLatch(BitByte(bit)) >> (bit & 7)) & 1;
    }
    QEL_SIM_HOT void WriteBit(std::uint8_t bit, bool value) {
        const std::uint8_t address = BitByte(bit);
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (bit & 7));
        const std::uint8_t old = ReadDirectLatch(address);
        WriteDirect(address, static_cast<std::uint8_t>(value ? old | mask : old & ~mask));
    }
    std::uint8_t PinLevels(int port) const {
        return SfrRaw(static_cast<std::uint8_t>(sfr::P0 + 16 * port)) & s.Core.External[port];
    }

    // --- Work of the parts -----------------------------------------------------------------
    void Reset();
    // execute.cpp: one instruction at PC (its effect only: the caller counts its cycles).
    void Execute();
    // The whole step: instruction (or an idle cycle), peripherals, interrupt entry.
    void Step();
    void StepHot();  // the same, inlined into the run loop
    // Run's loop; with a watcher, after_step(context) is called after every step.
    template <bool kWatched>
    RunResult Run(const RunLimits& limits, void (*after_step)(void*), void* context);
    template <bool kWatched>
    RunResult RunLoop(const RunLimits& limits, void (*after_step)(void*), void* context);
    // Nothing for the peripherals to do: no timer running, no serial frame under way, no pin
    // that changed or holds an external interrupt low, no pin event due. Most programs spend
    // most instructions like this, and the check costs less than the work it skips.
    QEL_SIM_HOT bool PeripheralsQuiet() {
        if (!quiet_known) {
            quiet = ComputeQuiet();
            quiet_known = true;
        }
        return quiet;
    }
    bool ComputeQuiet() const {
        if (s.Core.PinPos < pin_schedule.size()) return false;
        const std::uint8_t p3 = PinLevels(3);
        if (p3 != s.Core.LastP3 || (p3 & 0x0C) != 0x0C) return false;
        if ((SfrRaw(sfr::TCON) & 0x50) != 0 || (SfrRaw(sfr::TMOD) & 0x03) == 0x03) return false;
        if (chip == Chip::I8052 &&
            ((SfrRaw(sfr::T2CON) & 0x04) != 0 || ((PinLevels(1) ^ s.Core.LastP1) & 0x03) != 0)) {
            return false;
        }
        return !SerialActive();
    }
    // Whatever may change the answer forgets it: a write to an SFR that ComputeQuiet reads,
    // a serial frame starting or ending, pin levels or events, a state put back whole.
    void ForgetQuiet() { quiet_known = false; }
    bool quiet = false;
    bool quiet_known = false;
    // timers.cpp / serial.cpp / ports.cpp: the peripherals for the cycles just spent.
    void Peripherals(int cycles);
    // Applies the scheduled pin changes of the machine cycles up to `through`.
    void ApplyPinEvents(std::uint64_t through);
    void SampleExternalInterrupts();
    void TickTimers01(int cycles);
    void CountTimers01(std::uint8_t falling_p3);
    void IncrementTimer01(int timer);
    void IncrementTimer0High();
    void Timer2Edges(std::uint8_t p1);
    void TickTimer2(int cycles);
    void Timer1Overflow();
    void Timer2Overflow();
    void StartTransmit(std::uint8_t byte);
    void BeginFrame();
    void RecordTxd(std::uint64_t cycle);
    bool FarSide() const;
    bool FarLine(std::uint64_t cycle) const;
    bool FarSideDone(std::uint64_t cycle) const;
    void FarSampleTick();
    void FarFrameDone(bool last_bit);
    void StartReceiveIfReady();
    // Modes 1 and 3 are clocked by a timer's overflows instead.
    void TickSerial(int cycles) {
        const int mode = SfrRaw(sfr::SCON) >> 6;
        if (mode == 0 || mode == 2) TickSerialFromOscillator(cycles);
    }
    void TickSerialFromOscillator(int cycles);
    void SerialBaudTick(bool tx_source);
    void SerialBit(bool transmitter);
    bool SerialActive() const { return s.Core.TxBits != 0 || s.Core.RxBits != 0; }
    // A frame is still going out on TXD and its bit clock runs: the program cannot halt yet.
    bool TransmitterBusy() const;
    // interrupts.cpp
    bool InterruptPossible() const;
    // The interrupt request flags where they live: TCON's IE0/TF0/IE1/TF1, SCON's RI/TI
    // (shifted by 8) and T2CON's TF2/EXF2 (by 16). Cheap enough for every step.
    QEL_SIM_HOT std::uint32_t RequestFlags() const {
        return (SfrRaw(sfr::TCON) & 0xAAu) | (SfrRaw(sfr::SCON) & 0x03u) << 8 |
               (SfrRaw(sfr::T2CON) & 0xC0u) << 16;
    }
    // Enters the most urgent interrupt among the requests that are set now and were polled
    // (sampled in the cycle before the instruction's last one).
    void EnterInterruptIfDue(std::uint32_t polled);
    void ReturnFromInterrupt();
    bool IdleOrPowerDown() const { return (SfrRaw(sfr::PCON) & 0x03) != 0; }
    // history.cpp
    void BeginStep();
    bool Undo();
    void TrimHistory();
};

}  // namespace qel::sim

// What qelsim writes while it runs: a trace of one line per instruction (--trace) and a Value
// Change Dump of the pins and flags a firmware tester looks at (--vcd).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/program.h"
#include "sim/machine.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

// Buffered output to a file opened by the caller; Ok() is false once a write failed. Plain
// bytes and hand-made numbers: a trace writes millions of lines.
class OutputBuffer {
  public:
    explicit OutputBuffer(std::FILE* file) : file_(file), bytes_(kSize) {}
    void Append(const char* text, std::size_t size) {
        if (size > kSize / 2) {
            Flush();
            Write(text, size);
            return;
        }
        if (used_ + size > kSize) Flush();
        std::memcpy(bytes_.data() + used_, text, size);
        used_ += size;
    }
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    void Char(char c) {
        if (used_ == kSize) Flush();
        bytes_[used_++] = c;
    }
    void Decimal(std::uint64_t value);
    // Room for at least `size` bytes written straight through the pointer, then Commit with
    // the end of what was written: one bounds check for a whole trace line.
    char* Reserve(std::size_t size) {
        if (used_ + size > kSize) Flush();
        return bytes_.data() + used_;
    }
    void Commit(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
    bool Flush();
    bool Ok() const { return ok_; }

  private:
    static constexpr std::size_t kSize = 1 << 20;
    void Write(const char* text, std::size_t size);
    std::FILE* file_;
    std::vector<char> bytes_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// One line per instruction: the cycle it starts at (from 0), its address, the QEL line (or
// "-"), the instruction with SFRs and bits by name and the registers it changed ("A=05H
// R7=09H"). An interrupt entry has a line of its own: the cycle the hardware's call starts
// at, the vector, "-", "中断 T0" (INT0, T0, INT1, T1, 串口, T2) and the new SP.
class TraceWriter {
  public:
    // Turns on machine's record of calls and interrupt entries, which it reads and clears.
    TraceWriter(std::FILE* file, sim::Machine& machine, const qel::Program* program);
    // After each step: the line of the instruction it ran (an idle cycle has none), then
    // the entry's line if an interrupt was entered.
    void After(sim::Machine& machine);
    bool Finish() { return out_.Flush(); }

  private:
    struct Registers {
        std::uint64_t R = 0;  // R0..R7, R0 in the low byte
        std::uint8_t A = 0, B = 0, Psw = 0, Sp = 0;
        std::uint16_t Dptr = 0;
    };
    static Registers Read(const sim::Machine& machine);
    // The cycle in decimal, carried forward by the few cycles of each step.
    std::string_view CycleText(std::uint64_t cycle);
    const std::string& Text(const sim::Machine& machine, std::uint16_t address);
    // A line: the cycle, text (address, line and instruction, each followed by a tab) and
    // the registers now holds that differ from before_, which becomes now.
    void WriteInstruction(std::uint64_t cycle, const std::string& text, const Registers& now);
    void WriteEntry(const sim::FlowEvent& entry, const Registers& now);

    OutputBuffer out_;
    const qel::Program* program_;
    sim::OperandNames names_;
    std::vector<std::string> text_;  // per address: "0100H\t12\tMOV A,#05H\t", built once
    // Where the next instruction starts: the state after the last step.
    Registers before_;
    std::uint64_t cycle_ = 0;
    std::array<char, 24> cycle_text_{};  // right-aligned digits of cycle_shown_
    std::size_t cycle_digits_ = 0;
    std::uint64_t cycle_shown_ = 0;
    std::uint64_t instructions_ = 0;
    std::uint16_t pc_ = 0;
};

// $timescale 1 ns; a machine cycle is 12 oscillator periods at the crystal. P0..P3 as the
// pins read, TXD and RXD as the serial port shifts them, TF0, TF1 (and TF2 on the 8052).
class VcdWriter {
  public:
    VcdWriter(std::FILE* file, const sim::Machine& machine, double xtal);
    // After each step: a time stamp and the values that changed, if any did.
    void After(const sim::Machine& machine);
    // At the stop: its time stamp, so that the waveform lasts until the stop however long the
    // lines were quiet before it.
    bool Finish(const sim::Machine& machine);

  private:
    struct Signals {
        std::array<std::uint8_t, 4> Ports{};
        std::uint8_t Flags = 0;  // bit 0 RXD, 1 TXD, 2 TF0, 3 TF1, 4 TF2
    };
    // From Machine::PinsAndFlags.
    Signals Decode(std::uint64_t word) const;
    void Dump(const Signals& now, bool all);
    // The machine's time as a stamp, when it is later than the last one written.
    void Stamp(const sim::Machine& machine);

    OutputBuffer out_;
    double ns_per_cycle_;
    bool timer2_;
    std::uint64_t time_ = 0;  // the last stamp written
    std::uint64_t last_word_ = 0;
    Signals last_;
};

}  // namespace qel::qelsim

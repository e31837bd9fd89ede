/*
 * Writes the per-step outputs of a run: an instruction trace and a Value Change Dump, each through
 * its own OutputBuffer. Each writer's constructor writes its header and takes a snapshot of the
 * machine. The caller then calls After after every machine step, and each writer emits only what
 * differs from its last snapshot before replacing it. Finish flushes the buffer and reports
 * whether every write succeeded. TraceWriter owns the machine's flow-event record: it turns it on,
 * and it reads and clears it in each After. VcdWriter only reads the machine.
 */
#include "cli/qelsim_trace.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "sim/names.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

void OutputBuffer::Decimal(std::uint64_t value) {
    char digits[24];
    // to_chars never fails here, because 24 bytes exceed the 20 digits of the largest uint64_t.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Append(digits, static_cast<std::size_t>(end - digits));
}

void OutputBuffer::Write(const char* text, std::size_t size) {
    // A short fwrite clears ok_ for good; later writes still go ahead, but Flush keeps returning
    // false.
    if (size != 0 && std::fwrite(text, 1, size, file_) != size) ok_ = false;
}

bool OutputBuffer::Flush() {
    // Flushing an empty buffer writes nothing, because Write skips a size of 0.
    Write(bytes_.data(), used_);
    used_ = 0;
    return ok_;
}

// --- Trace ------------------------------------------------------------------------------------

TraceWriter::TraceWriter(std::FILE* file, sim::Machine& machine, const qel::Program* program)
    : out_(file),
      program_(program),
      names_(sim::ChipOperandNames(machine.GetChip())),
      text_(0x10000) {
    // Interrupt entries get lines of their own, from the machine's record of them.
    machine.SetFlowRecording(true);
    // Events recorded before the writer existed are dropped, so the first After sees only its own
    // step.
    machine.ClearFlowEvents();
    static constexpr char kHeader[] = "# 周期\t地址\t行\t指令\t改变的寄存器\n";
    out_.Append(kHeader, sizeof kHeader - 1);
    // These snapshots make the first After compare against the state when tracing began; the first
    // line lists only registers changed since then.
    before_ = Read(machine);
    cycle_ = machine.Cycles();
    instructions_ = machine.Instructions();
    pc_ = machine.Pc();
}

TraceWriter::Registers TraceWriter::Read(const sim::Machine& m) {
    Registers r;
    r.R = m.BankRegisters();
    r.A = m.A();
    r.B = m.B();
    r.Psw = m.Psw();
    r.Sp = m.Sp();
    r.Dptr = m.Dptr();
    return r;
}

const std::string& TraceWriter::Text(const sim::Machine& m, std::uint16_t address) {
    // text_ has one slot per 16-bit address. An empty slot means the text is not built yet, and
    // each built text ends in a tab, so it is never empty.
    std::string& text = text_[address];
    if (!text.empty()) return text;
    text = sim::QelHex(address, 4) + '\t';
    const auto line = program_ != nullptr ? program_->LineStartingAt(address) : std::nullopt;
    const auto covering = program_ != nullptr ? program_->LineCovering(address) : std::nullopt;
    // A line that starts at the address is preferred, then a line covering it, else "-"; both are
    // printed from 1.
    text += line ? std::to_string(*line + 1) : covering ? std::to_string(*covering + 1) : "-";
    text += '\t' + sim::Disassemble(sim::DecodeAt(m, address), names_) + '\t';
    return text;
}

namespace {

// "NAME=0A5H" after a space unless it is the first; written straight into the trace buffer.
inline char* PutChange(char* p, bool& first, std::string_view name, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!first) *p++ = ' ';
    first = false;
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '=';
    // Values whose top digit is A–F get a leading 0, as in assembler notation: A=0A5H, but
    // DPTR=1234H.
    if (((value >> (4 * (digits - 1))) & 0xF) >= 10) *p++ = '0';
    for (int i = digits - 1; i >= 0; --i) *p++ = kDigits[(value >> (4 * i)) & 0xF];
    *p++ = 'H';
    return p;
}

}  // namespace

std::string_view TraceWriter::CycleText(std::uint64_t cycle) {
    constexpr std::size_t kEnd = std::tuple_size_v<decltype(cycle_text_)>;
    const std::uint64_t step = cycle - cycle_shown_;
    // The text is rebuilt in full on the first call, when time goes backwards, or when the step is
    // 10 or more. Only steps of 0–9 take the incremental path.
    if (cycle_digits_ == 0 || cycle < cycle_shown_ || step >= 10) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, cycle).ptr;
        cycle_digits_ = static_cast<std::size_t>(end - digits);
        std::memcpy(cycle_text_.data() + kEnd - cycle_digits_, digits, cycle_digits_);
    } else {
        // Add a single digit, carrying to the left; a carry out of the top digit adds a 1.
        std::size_t at = kEnd - 1;
        unsigned carry = static_cast<unsigned>(step);
        while (carry != 0) {
            // When the carry reaches past the leftmost digit, a '0' is placed there first and the
            // width grows. Example: shown 98, cycle 101 (step 3) gives 8+3=11, then 9+1=10, then a
            // new 0+1, so the result is "101".
            if (at + cycle_digits_ < kEnd) {
                cycle_text_[at] = '0';
                ++cycle_digits_;
            }
            const unsigned sum = static_cast<unsigned>(cycle_text_[at] - '0') + carry;
            cycle_text_[at] = static_cast<char>('0' + sum % 10);
            carry = sum / 10;
            --at;
        }
    }
    cycle_shown_ = cycle;
    return {cycle_text_.data() + kEnd - cycle_digits_, cycle_digits_};
}

void TraceWriter::After(sim::Machine& m) {
    // The previous cycle and pc are kept because an instruction's line shows where it started, not
    // where the machine is now.
    const std::uint64_t cycle = cycle_;
    const std::uint16_t pc = pc_;
    cycle_ = m.Cycles();
    pc_ = m.Pc();
    // A step is an instruction (or an idle cycle) and the interrupt entry that may follow it.
    const sim::FlowEvent* entry = nullptr;
    // Only the last interrupt entry of the step is used; other flow events, such as calls, are
    // just cleared.
    for (const sim::FlowEvent& e : m.FlowEvents()) {
        if (e.Kind == sim::FlowKind::Interrupt) entry = &e;
    }
    const Registers now = Read(m);
    // An unchanged instruction count means the step was an idle cycle, so only an entry line, if
    // any, is written.
    if (m.Instructions() != instructions_) {
        instructions_ = m.Instructions();
        Registers ran = now;
        // The entry pushed two bytes after the instruction had run.
        if (entry != nullptr) ran.Sp = static_cast<std::uint8_t>(entry->Sp - 2);
        WriteInstruction(cycle, Text(m, pc), ran);
    }
    if (entry != nullptr) WriteEntry(*entry, now);
    // Clearing is skipped when there is nothing to clear.
    if (!m.FlowEvents().empty()) m.ClearFlowEvents();
}

void TraceWriter::WriteInstruction(std::uint64_t cycle, const std::string& text,
                                   const Registers& now) {
    // The cycle, the text and at most 13 changes of at most 10 bytes each, and the newline.
    char* p = out_.Reserve(24 + text.size() + 13 * 10 + 1);
    const std::string_view digits = CycleText(cycle);
    std::memcpy(p, digits.data(), digits.size());
    p += digits.size();
    *p++ = '\t';
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    bool first = true;
    if (now.A != before_.A) p = PutChange(p, first, "A", now.A, 2);
    if (now.B != before_.B) p = PutChange(p, first, "B", now.B, 2);
    static constexpr std::string_view kR[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7"};
    // A bank switch shows the new bank's registers only where they differ.
    for (std::uint64_t diff = now.R ^ before_.R; diff != 0;) {
        // now.R and before_.R pack R0–R7 into one byte each, so XOR marks changed bytes.
        // countr_zero/8 picks the lowest changed register, which is printed and then cleared from
        // the mask. Example: R1 and R3 changed gives "R1=… R3=…".
        const int i = std::countr_zero(diff) / 8;
        p = PutChange(p, first, kR[i], static_cast<std::uint8_t>(now.R >> (8 * i)), 2);
        diff &= ~(std::uint64_t{0xFF} << (8 * i));
    }
    if (now.Psw != before_.Psw) p = PutChange(p, first, "PSW", now.Psw, 2);
    if (now.Sp != before_.Sp) p = PutChange(p, first, "SP", now.Sp, 2);
    if (now.Dptr != before_.Dptr) p = PutChange(p, first, "DPTR", now.Dptr, 4);
    *p++ = '\n';
    // Commit sets the used length to the end of what was written, so nothing may have been
    // appended to out_ since Reserve.
    out_.Commit(p);
    before_ = now;
}

// The hardware's call to a vector: its own line, "中断 T0", at the cycle it starts.
void TraceWriter::WriteEntry(const sim::FlowEvent& entry, const Registers& now) {
    // Built on every entry rather than cached in text_, since the vector address would collide
    // with the instruction text stored there.
    std::string text = sim::QelHex(entry.To, 4) + "\t-\t中断 ";
    text += sim::InterruptName(entry.To);
    text += '\t';
    // Passing now makes the entry line show the SP after the hardware push, because before_
    // already holds the instruction's SP.
    WriteInstruction(entry.Cycle, text, now);
}

// --- VCD --------------------------------------------------------------------------------------

namespace {

// Identifier characters of the signals, in the order they are declared.
constexpr char kPortId[4] = {'!', '"', '#', '$'};
// The identifiers continue the port identifiers' printable sequence; TF2's ')' is declared and
// dumped only on an 8052.
constexpr char kFlagId[5] = {'%', '&', '\'', '(', ')'};
constexpr const char* kFlagName[5] = {"RXD", "TXD", "TF0", "TF1", "TF2"};

}  // namespace

VcdWriter::VcdWriter(std::FILE* file, const sim::Machine& machine, double xtal)
    : out_(file), ns_per_cycle_(12e9 / xtal), timer2_(machine.GetChip() == sim::Chip::I8052) {
    out_.Append(std::string("$version qelsim ") + QEL_VERSION + " $end\n");
    out_.Append("$timescale 1 ns $end\n$scope module chip $end\n");
    for (int p = 0; p < 4; ++p) {
        out_.Append(std::string("$var wire 8 ") + kPortId[p] + " P" + std::to_string(p) +
                    " [7:0] $end\n");
    }
    for (int f = 0; f < (timer2_ ? 5 : 4); ++f) {
        out_.Append(std::string("$var wire 1 ") + kFlagId[f] + " " + kFlagName[f] + " $end\n");
    }
    // The header ends with "#", and the initial time stamp follows it, so $dumpvars starts at the
    // machine's current time.
    out_.Append("$upscope $end\n$enddefinitions $end\n#");
    time_ = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(machine.Cycles()) * ns_per_cycle_));
    out_.Decimal(time_);
    out_.Append("\n$dumpvars\n");
    last_word_ = machine.PinsAndFlags();
    last_ = Decode(last_word_);
    // Passing all = true writes every signal once, as VCD requires for the initial values inside
    // $dumpvars.
    Dump(last_, true);
    out_.Append("$end\n");
}

VcdWriter::Signals VcdWriter::Decode(std::uint64_t word) const {
    Signals s;
    // Bytes 0–3 of the word are P0–P3, byte 4 is TCON, byte 5 is T2CON, and bits 48–49 are RXD and
    // TXD.
    for (std::size_t p = 0; p < 4; ++p) s.Ports[p] = static_cast<std::uint8_t>(word >> (8 * p));
    const auto tcon = static_cast<std::uint8_t>(word >> 32);
    const auto t2con = static_cast<std::uint8_t>(word >> 40);
    s.Flags = static_cast<std::uint8_t>((word >> 48) & 3);
    // TF0 is TCON bit 5 and TF1 is TCON bit 7; TF2 is T2CON bit 7 and is read only when timer 2
    // exists.
    if (tcon & 0x20) s.Flags |= 0x04;
    if (tcon & 0x80) s.Flags |= 0x08;
    if (timer2_ && (t2con & 0x80) != 0) s.Flags |= 0x10;
    // The pins TXD and RXD are port 3's as well: a latch written low holds them low.
    s.Flags &= static_cast<std::uint8_t>(0xFC | (s.Ports[3] & 3));
    return s;
}

void VcdWriter::Dump(const Signals& now, bool all) {
    for (std::size_t p = 0; p < 4; ++p) {
        if (!all && now.Ports[p] == last_.Ports[p]) continue;
        out_.Char('b');
        // Ports are VCD vector values, "b" plus 8 bits from bit 7 down, then a space and the
        // identifier.
        for (int bit = 7; bit >= 0; --bit) out_.Char((now.Ports[p] >> bit) & 1 ? '1' : '0');
        out_.Char(' ');
        out_.Char(kPortId[p]);
        out_.Char('\n');
    }
    for (int f = 0; f < (timer2_ ? 5 : 4); ++f) {
        const bool bit = (now.Flags >> f) & 1;
        if (!all && bit == ((last_.Flags >> f) & 1)) continue;
        // Flags are scalar values with no space, such as "1%".
        out_.Char(bit ? '1' : '0');
        out_.Char(kFlagId[f]);
        out_.Char('\n');
    }
}

// Stamps only grow; two cycles that round to one nanosecond share one.
void VcdWriter::Stamp(const sim::Machine& m) {
    const auto time =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(m.Cycles()) * ns_per_cycle_));
    // The check is strictly greater, so the first change after the opening stamp at the same
    // nanosecond writes no new stamp and its values share the earlier time.
    if (time > time_) {
        time_ = time;
        out_.Char('#');
        out_.Decimal(time);
        out_.Char('\n');
    }
}

bool VcdWriter::Finish(const sim::Machine& m) {
    Stamp(m);
    // Returns false if any write, here or earlier, failed.
    return out_.Flush();
}

void VcdWriter::After(const sim::Machine& m) {
    const std::uint64_t word = m.PinsAndFlags();
    // Comparing the raw word first keeps most steps cheap; most steps change nothing.
    if (word == last_word_) return;
    last_word_ = word;
    const Signals now = Decode(word);
    // The word also changes with TCON and T2CON bits that map to no signal, so the decoded values
    // are compared before any stamp is written.
    if (now.Ports == last_.Ports && now.Flags == last_.Flags) return;  // other TCON bits
    // The stamp is written before the values, so they belong to the time of the step that changed
    // them.
    Stamp(m);
    Dump(now, false);
    last_ = now;
}

}  // namespace qel::qelsim

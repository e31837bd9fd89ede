// The serial port in modes 0-3: a byte written to SBUF goes out bit by bit at the baud rate in
// force and lands in the transmit log; the receive script's bytes arrive the same way, or, from
// a far side with a rate of its own, as a waveform on RXD that the receiver samples.
//
// Bit times: mode 0 one machine cycle; mode 2 64 oscillator periods (32 with SMOD); modes 1
// and 3 32 Timer 1 overflows (16 with SMOD), or 16 Timer 2 overflows when TCLK/RCLK choose it.
// TI is set when the last data bit has gone (the start of the stop bit); the stop bit then
// stays on the line for a whole bit, and a byte written to SBUF meanwhile starts when it ends.
// RI is set when a whole frame has come in (from a far side: at the stop bit's sample).
#include <cmath>

#include "sim/machine_impl.h"

namespace qel::sim {

namespace {

constexpr std::uint8_t kTi = 0x02, kRi = 0x01, kRen = 0x10, kRb8 = 0x04, kSm2 = 0x20;
constexpr std::uint8_t kSmod = 0x80;

int Mode(std::uint8_t scon) {
    return scon >> 6;
}

// Bits in a frame: start, data (and the ninth bit in modes 2 and 3), stop; mode 0 has 8.
std::uint8_t FrameBits(int mode) {
    return mode == 0 ? 8 : mode == 1 ? 10 : 11;
}

// The level on the line while `left` bits of the frame remain: start, data LSB first, the
// ninth bit, stop; 1 when idle.
bool FrameLevel(int mode, std::uint8_t left, std::uint8_t byte, bool ninth) {
    if (left == 0) return true;
    const int frame = FrameBits(mode);
    const int index = frame - left;
    if (mode == 0) return ((byte >> index) & 1) != 0;
    if (index == 0) return false;
    if (index <= 8) return ((byte >> (index - 1)) & 1) != 0;
    return index == 9 && frame == 11 ? ninth : true;
}

// Sample ticks a bit: the receiver looks at RXD 16 times a bit and takes the majority of the
// 7th, 8th and 9th look.
constexpr int kTicksPerBit = 16;

}  // namespace

void Machine::Impl::StartTransmit(std::uint8_t byte) {
    s.Core.TxByte = byte;
    // The next frame's start bit waits for the end of the stop bit.
    if (Mode(SfrRaw(sfr::SCON)) != 0 && s.Core.TxBits == 1) {
        s.Core.TxQueued = true;
        return;
    }
    BeginFrame();
    RecordTxd(s.Core.Cycles);
}

void Machine::Impl::BeginFrame() {
    s.Core.TxBits = FrameBits(Mode(SfrRaw(sfr::SCON)));
    s.Core.TxClock = 0;
    s.Core.TxQueued = false;
    ForgetQuiet();
}

void Machine::Impl::RecordTxd(std::uint64_t cycle) {
    if (!recording_txd) return;
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    if (Mode(scon) == 0) return;
    const bool level = FrameLevel(Mode(scon), s.Core.TxBits, s.Core.TxByte, (scon & 0x08) != 0);
    const bool before = txd_edges.empty() || txd_edges.back().Level;
    if (level != before) txd_edges.push_back({cycle, level});
}

bool Machine::Impl::FarSide() const {
    return receive_bit_time > 0 && Mode(SfrRaw(sfr::SCON)) != 0;
}

// RXD in the middle of a machine cycle as the far side drives it.
bool Machine::Impl::FarLine(std::uint64_t cycle) const {
    if (!s.Core.RxFarStarted || cycle < s.Core.RxOrigin) return true;
    const double t = static_cast<double>(cycle - s.Core.RxOrigin) + 0.5;
    const auto bit = static_cast<std::uint64_t>(std::floor(t / receive_bit_time));
    const int frame = FrameBits(Mode(SfrRaw(sfr::SCON)));
    const std::uint64_t index = bit / static_cast<std::uint64_t>(frame);
    if (index >= receive_script.size()) return true;
    const auto left = static_cast<std::uint8_t>(frame - static_cast<int>(bit % frame));
    return FrameLevel(Mode(SfrRaw(sfr::SCON)), left, receive_script[index], true);
}

bool Machine::Impl::FarSideDone(std::uint64_t cycle) const {
    const double end = static_cast<double>(receive_script.size()) *
                       FrameBits(Mode(SfrRaw(sfr::SCON))) * receive_bit_time;
    return s.Core.RxFarStarted && static_cast<double>(cycle - s.Core.RxOrigin) >= end;
}

void Machine::Impl::StartReceiveIfReady() {
    if (s.Core.RxBits != 0 || s.Core.RxPos >= receive_script.size()) return;
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    if ((scon & kRen) == 0) return;
    if (FarSide()) {
        if (!s.Core.RxFarStarted) {
            s.Core.RxFarStarted = true;
            s.Core.RxOrigin = s.Core.Cycles;
        }
        if (FarSideDone(s.Core.Cycles)) return;
        s.Core.RxBits = 1;  // looking for start bits
        s.Core.RxClock = 0;
        s.Core.RxTicks = 0;
        s.Core.RxLastLevel = FarLine(s.Core.Cycles - 1);  // idle before the far side starts
        ForgetQuiet();
        return;
    }
    if (Mode(scon) == 0 && (scon & kRi) != 0) return;  // mode 0 starts only with RI clear
    s.Core.RxBits = FrameBits(Mode(scon));
    s.Core.RxClock = 0;
    ForgetQuiet();
}

// One look at RXD for a far side's frames: a falling edge starts a frame, and the receiver
// counts 16 ticks a bit from it.
void Machine::Impl::FarSampleTick() {
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    const bool level = FarLine(tick_cycle);
    if ((scon & kRen) == 0 || s.Core.RxTicks == 0) {
        const bool edge = s.Core.RxLastLevel && !level;
        s.Core.RxLastLevel = level;
        if ((scon & kRen) == 0) {
            s.Core.RxTicks = 0;
        } else if (edge) {
            s.Core.RxTicks = 1;
            s.Core.RxVotes = 0;
            s.Core.RxShift = 0;
        }
        if (s.Core.RxTicks == 0 && ((scon & kRen) == 0 || FarSideDone(tick_cycle))) {
            s.Core.RxBits = 0;
            ForgetQuiet();
        }
        return;
    }
    const int state = s.Core.RxTicks++;
    const int phase = state % kTicksPerBit, bit = state / kTicksPerBit;
    if (phase >= 7 && phase <= 9 && level) ++s.Core.RxVotes;
    if (phase != 9) return;
    const bool value = s.Core.RxVotes >= 2;
    s.Core.RxVotes = 0;
    s.Core.RxLastLevel = level;
    if (bit == 0) {
        if (value) s.Core.RxTicks = 0;  // a glitch, not a start bit
        return;
    }
    if (bit < 9) {
        s.Core.RxShift =
            static_cast<std::uint16_t>(s.Core.RxShift | (value ? 1u : 0u) << (bit - 1));
        return;
    }
    FarFrameDone(value);
}

// The final shift: in mode 1 the stop bit, in modes 2 and 3 the ninth data bit (the stop bit
// is not looked at). SBUF and RB8 take the frame and RI is set only when RI is clear and
// either SM2 is clear or that bit is 1.
void Machine::Impl::FarFrameDone(bool last_bit) {
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    s.Core.RxTicks = 0;
    if (Mode(scon) == 1 && !last_bit) {
        receive_errors.push_back({s.Core.RxPos, tick_cycle});
        ++s.Core.RxFramingErrors;
    }
    ++s.Core.RxPos;
    ForgetQuiet();
    if ((scon & kRi) != 0 || ((scon & kSm2) != 0 && !last_bit)) return;
    PutSfr(sfr::SBUF, static_cast<std::uint8_t>(s.Core.RxShift));
    PutSfr(sfr::SCON, static_cast<std::uint8_t>((last_bit ? scon | kRb8 : scon & ~kRb8) | kRi));
}

// One bit time has passed for the transmitter or the receiver.
void Machine::Impl::SerialBit(bool transmitter) {
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    const int mode = Mode(scon);
    if (transmitter) {
        if (s.Core.TxBits == 0) return;
        --s.Core.TxBits;
        // Mode 0 ends with the eighth bit; the others go on with the stop bit.
        if (s.Core.TxBits == (mode == 0 ? 0 : 1)) {
            transmitted.push_back(s.Core.TxByte);
            ++s.Core.TxCount;
            PutSfr(sfr::SCON, SfrRaw(sfr::SCON) | kTi);
            ForgetQuiet();
        } else if (s.Core.TxBits == 0) {
            ForgetQuiet();
            if (s.Core.TxQueued) BeginFrame();
        }
        RecordTxd(tick_cycle);
        return;
    }
    if (s.Core.RxBits == 0) return;
    if (--s.Core.RxBits != 0) return;
    const std::uint8_t byte = receive_script[s.Core.RxPos++];
    ForgetQuiet();
    // A frame that finds RI still set is lost. The script's frames carry a ninth bit and a stop
    // bit of 1, so SM2 (which wants them 1) never rejects them.
    if ((scon & kRi) == 0) {
        PutSfr(sfr::SBUF, byte);
        std::uint8_t next = scon | kRi;
        if (mode != 0) next |= kRb8;
        PutSfr(sfr::SCON, next);
    }
    StartReceiveIfReady();
}

// A halt waits for the frame on TXD to end, stop bit included, as a chip's would; a frame whose
// bit clock has stopped (a timer stopped, or counting a pin) never ends, so it does not hold.
bool Machine::Impl::TransmitterBusy() const {
    if (s.Core.TxBits == 0) return false;
    const int mode = Mode(SfrRaw(sfr::SCON));
    if (mode == 0 || mode == 2) return true;
    const std::uint8_t t2con = chip == Chip::I8052 ? SfrRaw(sfr::T2CON) : 0;
    if ((t2con & 0x10) != 0) return (t2con & 0x06) == 0x04;  // TCLK: TR2 set, C/T2 clear
    const std::uint8_t tmod = SfrRaw(sfr::TMOD), tcon = SfrRaw(sfr::TCON);
    const bool timer0_split = (tmod & 0x03) == 0x03;
    const bool counts_cycles = (tmod & 0x40) == 0 && (tmod & 0x30) != 0x30;
    if (timer0_split) return counts_cycles;  // Timer 1 runs on, TR1 belongs to TH0
    const bool gate_open = (tmod & 0x80) == 0 || (PinLevels(3) & 0x08) != 0;
    return counts_cycles && (tcon & 0x40) != 0 && gate_open;
}

// A clock from the timer chosen for modes 1 and 3.
void Machine::Impl::SerialBaudTick(bool tx_source) {
    if (!SerialActive()) return;
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    const int mode = Mode(scon);
    if (mode != 1 && mode != 3) return;
    const std::uint8_t t2con = chip == Chip::I8052 ? SfrRaw(sfr::T2CON) : 0;
    const std::uint8_t from_t2 = tx_source ? (t2con & 0x10) : (t2con & 0x20);
    const std::uint16_t period = from_t2 != 0 ? 16 : ((SfrRaw(sfr::PCON) & kSmod) != 0 ? 16 : 32);
    std::uint16_t& clock = tx_source ? s.Core.TxClock : s.Core.RxClock;
    if ((tx_source ? s.Core.TxBits : s.Core.RxBits) == 0) return;
    if (!tx_source && receive_bit_time > 0) {
        if (++clock < period / kTicksPerBit) return;
        clock = 0;
        FarSampleTick();
        return;
    }
    if (++clock < period) return;
    clock = 0;
    SerialBit(tx_source);
}

// Modes 0 and 2 take their bit times from the oscillator.
void Machine::Impl::TickSerialFromOscillator(int cycles) {
    const int mode = Mode(SfrRaw(sfr::SCON));
    const std::uint16_t period =
        mode == 0 ? 12 : ((SfrRaw(sfr::PCON) & kSmod) != 0 ? 32 : 64);  // oscillator periods
    const std::uint64_t first = s.Core.Cycles - static_cast<std::uint64_t>(cycles);
    for (int unit = 0; unit < 2; ++unit) {
        const bool tx = unit == 0;
        // A far side's frames are sampled 16 times a bit.
        const bool far = !tx && mode == 2 && receive_bit_time > 0;
        const std::uint16_t step = far ? period / kTicksPerBit : period;
        std::uint16_t& clock = tx ? s.Core.TxClock : s.Core.RxClock;
        for (int i = 0; i < cycles; ++i) {
            if ((tx ? s.Core.TxBits : s.Core.RxBits) == 0) break;
            tick_cycle = first + static_cast<std::uint64_t>(i);
            clock = static_cast<std::uint16_t>(clock + 12);
            while (clock >= step && (tx ? s.Core.TxBits : s.Core.RxBits) != 0) {
                clock = static_cast<std::uint16_t>(clock - step);
                if (far) {
                    FarSampleTick();
                } else {
                    SerialBit(tx);
                }
            }
        }
    }
}

std::uint8_t Machine::SerialLines() const {
    const Impl& m = *impl_;
    const std::uint8_t scon = m.SfrRaw(sfr::SCON);
    const int mode = Mode(scon);
    const std::uint8_t rx_byte =
        m.s.Core.RxPos < m.receive_script.size() ? m.receive_script[m.s.Core.RxPos] : 0xFF;
    const bool rx = m.FarSide() ? m.FarLine(m.s.Core.Cycles - (m.s.Core.Cycles != 0 ? 1 : 0))
                                : FrameLevel(mode, m.s.Core.RxBits, rx_byte, true);
    const bool tx = FrameLevel(mode, m.s.Core.TxBits, m.s.Core.TxByte, (scon & 0x08) != 0);
    if (mode == 0) return static_cast<std::uint8_t>((rx && tx ? 1 : 0) | 2);
    return static_cast<std::uint8_t>((rx ? 1 : 0) | (tx ? 2 : 0));
}

void Machine::SetReceiveBitTime(double cycles_per_bit) {
    impl_->receive_bit_time = cycles_per_bit > 0 ? cycles_per_bit : 0;
}
const std::vector<FramingError>& Machine::ReceiveFramingErrors() const {
    return impl_->receive_errors;
}
void Machine::SetTxdRecording(bool on) {
    impl_->recording_txd = on;
    impl_->txd_edges.clear();
}
const std::vector<LineEdge>& Machine::TxdEdges() const {
    return impl_->txd_edges;
}

}  // namespace qel::sim

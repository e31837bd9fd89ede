// The serial port in modes 0-3: a byte written to SBUF goes out bit by bit at the baud rate in
// force and lands in the transmit log; the receive script's bytes arrive the same way.
//
// Bit times: mode 0 one machine cycle; mode 2 64 oscillator periods (32 with SMOD); modes 1
// and 3 32 Timer 1 overflows (16 with SMOD), or 16 Timer 2 overflows when TCLK/RCLK choose it.
// TI is set when the last data bit has gone (the start of the stop bit); RI when a whole frame
// has come in.
#include "sim/machine_impl.h"

namespace qel::sim {

namespace {

constexpr std::uint8_t kTi = 0x02, kRi = 0x01, kRen = 0x10, kRb8 = 0x04;
constexpr std::uint8_t kSmod = 0x80;

int Mode(std::uint8_t scon) {
    return scon >> 6;
}

// Bits in a frame: start, data (and the ninth bit in modes 2 and 3), stop; mode 0 has 8.
std::uint8_t FrameBits(int mode) {
    return mode == 0 ? 8 : mode == 1 ? 10 : 11;
}

}  // namespace

void Machine::Impl::StartTransmit(std::uint8_t byte) {
    s.Core.TxByte = byte;
    s.Core.TxBits = FrameBits(Mode(SfrRaw(sfr::SCON)));
    s.Core.TxClock = 0;
    ForgetQuiet();
}

void Machine::Impl::StartReceiveIfReady() {
    if (s.Core.RxBits != 0 || s.Core.RxPos >= receive_script.size()) return;
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    if ((scon & kRen) == 0) return;
    if (Mode(scon) == 0 && (scon & kRi) != 0) return;  // mode 0 starts only with RI clear
    s.Core.RxBits = FrameBits(Mode(scon));
    s.Core.RxClock = 0;
    ForgetQuiet();
}

// One bit time has passed for the transmitter or the receiver.
void Machine::Impl::SerialBit(bool transmitter) {
    const std::uint8_t scon = SfrRaw(sfr::SCON);
    const int mode = Mode(scon);
    if (transmitter) {
        if (s.Core.TxBits == 0) return;
        --s.Core.TxBits;
        // Mode 0 ends with the eighth bit; the others with the stop bit still to go.
        if (s.Core.TxBits != (mode == 0 ? 0 : 1)) return;
        s.Core.TxBits = 0;
        ForgetQuiet();
        transmitted.push_back(s.Core.TxByte);
        ++s.Core.TxCount;
        PutSfr(sfr::SCON, SfrRaw(sfr::SCON) | kTi);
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
    if (++clock < period) return;
    clock = 0;
    SerialBit(tx_source);
}

// Modes 0 and 2 take their bit times from the oscillator.
void Machine::Impl::TickSerial(int cycles) {
    const int mode = Mode(SfrRaw(sfr::SCON));
    if (mode == 1 || mode == 3) return;
    const std::uint16_t period =
        mode == 0 ? 12 : ((SfrRaw(sfr::PCON) & kSmod) != 0 ? 32 : 64);  // oscillator periods
    for (int unit = 0; unit < 2; ++unit) {
        const bool tx = unit == 0;
        std::uint16_t& clock = tx ? s.Core.TxClock : s.Core.RxClock;
        for (int i = 0; i < cycles; ++i) {
            if ((tx ? s.Core.TxBits : s.Core.RxBits) == 0) break;
            clock = static_cast<std::uint16_t>(clock + 12);
            while (clock >= period && (tx ? s.Core.TxBits : s.Core.RxBits) != 0) {
                clock = static_cast<std::uint16_t>(clock - period);
                SerialBit(tx);
            }
        }
    }
}

std::uint8_t Machine::SerialLines() const {
    const Impl& m = *impl_;
    const std::uint8_t scon = m.SfrRaw(sfr::SCON);
    const int mode = Mode(scon);
    const int frame = FrameBits(mode);
    // The bit on the line while `left` bits of the frame remain: start, data LSB first, the
    // ninth bit, stop.
    const auto level = [&](std::uint8_t left, std::uint8_t byte, bool ninth) {
        if (left == 0) return true;
        const int index = frame - left;
        if (mode == 0) return ((byte >> index) & 1) != 0;
        if (index == 0) return false;
        if (index <= 8) return ((byte >> (index - 1)) & 1) != 0;
        return index == 9 && frame == 11 ? ninth : true;
    };
    const std::uint8_t rx_byte =
        m.s.Core.RxPos < m.receive_script.size() ? m.receive_script[m.s.Core.RxPos] : 0xFF;
    const bool rx = level(m.s.Core.RxBits, rx_byte, true);
    const bool tx = level(m.s.Core.TxBits, m.s.Core.TxByte, (scon & 0x08) != 0);
    if (mode == 0) return static_cast<std::uint8_t>((rx && tx ? 1 : 0) | 2);
    return static_cast<std::uint8_t>((rx ? 1 : 0) | (tx ? 2 : 0));
}

}  // namespace qel::sim

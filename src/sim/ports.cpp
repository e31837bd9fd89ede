// Ports and the SFR bus: what a program reads from and writes to the SFRs, the pins driven
// from outside, and the pin-triggered events (external interrupts, counter inputs).
#include <algorithm>
#include <bit>

#include "sim/machine_impl.h"

namespace qel::sim {

namespace {

bool Parity(std::uint8_t v) {
    return (std::popcount(v) & 1) != 0;
}

bool IsPort(std::uint8_t address) {
    return (address & 0xCF) == 0x80;
}

}  // namespace

std::uint8_t Machine::Impl::ReadSfr(std::uint8_t address) const {
    if (IsPort(address)) return PinLevels((address >> 4) & 3);
    if (address == sfr::PSW) {
        return static_cast<std::uint8_t>((SfrRaw(sfr::PSW) & 0xFE) | (Parity(Acc()) ? 1 : 0));
    }
    return SfrRaw(address);
}

void Machine::Impl::WriteSfr(std::uint8_t address, std::uint8_t value) {
    switch (address) {
        case sfr::SBUF:
            StartTransmit(value);
            return;  // the receive buffer stays as it is
        case sfr::IE:
        case sfr::IP:
            PutSfr(address, value);
            s.Core.HoldInterrupts = true;
            return;
        case sfr::SCON:
            PutSfr(address, value);
            StartReceiveIfReady();
            return;
        default:
            PutSfr(address, value);
            return;
    }
}

void Machine::Impl::ApplyPinEvents(std::uint64_t through) {
    while (s.Core.PinPos < pin_schedule.size() && pin_schedule[s.Core.PinPos].Cycle <= through) {
        const PinEvent& e = pin_schedule[s.Core.PinPos];
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << e.Bit);
        std::uint8_t& levels = s.Core.External[e.Port & 3];
        levels = static_cast<std::uint8_t>(e.Level ? levels | mask : levels & ~mask);
        ++s.Core.PinPos;
        ForgetQuiet();
    }
}

// INT0 (P3.2) and INT1 (P3.3): in edge mode a falling edge sets the request flag (cleared
// when the interrupt is entered); in level mode the flag follows the pin while it is low.
// T0 (P3.4) and T1 (P3.5) count falling edges for a timer in counter mode.
void Machine::Impl::SampleExternalInterrupts() {
    const std::uint8_t p3 = PinLevels(3);
    const std::uint8_t falling = static_cast<std::uint8_t>(s.Core.LastP3 & ~p3);
    const std::uint8_t rising = static_cast<std::uint8_t>(~s.Core.LastP3 & p3);
    std::uint8_t tcon = SfrRaw(sfr::TCON);
    const std::uint8_t old = tcon;
    struct Line {
        std::uint8_t Pin, Mode, Flag;
    };
    for (const Line& line : {Line{0x04, 0x01, 0x02}, Line{0x08, 0x04, 0x08}}) {
        if ((tcon & line.Mode) != 0) {
            if ((falling & line.Pin) != 0) tcon |= line.Flag;
        } else if ((p3 & line.Pin) == 0) {
            tcon |= line.Flag;
        } else if ((rising & line.Pin) != 0) {
            tcon = static_cast<std::uint8_t>(tcon & ~line.Flag);
        }
    }
    if (tcon != old) PutSfr(sfr::TCON, tcon);
    s.Core.LastP3 = p3;
    ForgetQuiet();
    if ((falling & 0x30) != 0) {
        tick_cycle = s.Core.Cycles - 1;  // a count may overflow and clock the serial port
        CountTimers01(falling);
    }
}

// The cycles just counted end at Cycles() - 1: a pin change scheduled for cycle C holds
// during cycle C, so it is sampled there.
void Machine::Impl::Peripherals(int cycles) {
    const std::uint64_t last = s.Core.Cycles - 1;
    if (s.Core.PinPos < pin_schedule.size() && pin_schedule[s.Core.PinPos].Cycle <= last) {
        ApplyPinEvents(last);
    }
    const std::uint8_t p3 = PinLevels(3);
    if (p3 != s.Core.LastP3 || (p3 & 0x0C) != 0x0C) SampleExternalInterrupts();
    // Timer 1 also runs without TR1 while Timer 0 is in mode 3 (TR1 is then TH0's).
    if ((SfrRaw(sfr::TCON) & 0x50) != 0 || (SfrRaw(sfr::TMOD) & 0x03) == 0x03) {
        TickTimers01(cycles);
    }
    if (chip == Chip::I8052) {
        const std::uint8_t p1 = PinLevels(1);
        if ((SfrRaw(sfr::T2CON) & 0x04) != 0 || ((p1 ^ s.Core.LastP1) & 0x03) != 0) {
            TickTimer2(cycles);
        }
    }
    if (SerialActive()) TickSerial(cycles);
}

}  // namespace qel::sim

// Timers/counters 0 and 1 (modes 0-3, GATE, counter inputs) and the 8052's Timer 2
// (auto-reload, capture, baud-rate generator).
#include "sim/machine_impl.h"

namespace qel::sim {

namespace {

constexpr std::uint8_t kTf0 = 0x20, kTr0 = 0x10, kTf1 = 0x80, kTr1 = 0x40;
constexpr std::uint8_t kTf2 = 0x80, kExf2 = 0x40, kRclk = 0x20, kTclk = 0x10, kExen2 = 0x08,
                       kTr2 = 0x04, kCt2 = 0x02, kCpRl2 = 0x01;

}  // namespace

// One count of Timer 0 or 1 in its mode; an overflow sets its flag (Timer 1's also clocks the
// serial port). Timer 1 holds in mode 3.
void Machine::Impl::IncrementTimer01(int timer) {
    const std::uint8_t tmod = static_cast<std::uint8_t>(SfrRaw(sfr::TMOD) >> (4 * timer));
    const std::uint8_t tl_address = timer == 0 ? sfr::TL0 : sfr::TL1;
    const std::uint8_t th_address = timer == 0 ? sfr::TH0 : sfr::TH1;
    const std::uint8_t tl = SfrRaw(tl_address), th = SfrRaw(th_address);
    bool overflow = false;
    switch (tmod & 3) {
        case 0: {  // 13 bits: TH and the low five bits of TL
            // The upper three bits of TL are undefined in this mode; they read 0 once counting.
            const std::uint8_t low = static_cast<std::uint8_t>((tl + 1) & 0x1F);
            PutSfr(tl_address, low);
            if (low == 0) {
                PutSfr(th_address, static_cast<std::uint8_t>(th + 1));
                overflow = th == 0xFF;
            }
            break;
        }
        case 1:
            PutSfr(tl_address, static_cast<std::uint8_t>(tl + 1));
            if (tl == 0xFF) {
                PutSfr(th_address, static_cast<std::uint8_t>(th + 1));
                overflow = th == 0xFF;
            }
            break;
        case 2:
            overflow = tl == 0xFF;
            PutSfr(tl_address, overflow ? th : static_cast<std::uint8_t>(tl + 1));
            break;
        default:
            if (timer == 1) return;
            overflow = tl == 0xFF;  // TL0 alone; TH0 runs on its own (IncrementTimer0High)
            PutSfr(tl_address, static_cast<std::uint8_t>(tl + 1));
            break;
    }
    if (!overflow) return;
    if (timer == 0) {
        PutSfr(sfr::TCON, SfrRaw(sfr::TCON) | kTf0);
        return;
    }
    Timer1Overflow();
}

// Timer 0 in mode 3: TH0 counts machine cycles under TR1 and sets TF1.
void Machine::Impl::IncrementTimer0High() {
    const std::uint8_t th = SfrRaw(sfr::TH0);
    PutSfr(sfr::TH0, static_cast<std::uint8_t>(th + 1));
    if (th == 0xFF) PutSfr(sfr::TCON, SfrRaw(sfr::TCON) | kTf1);
}

void Machine::Impl::Timer1Overflow() {
    // With Timer 0 in mode 3, TF1 belongs to TH0; Timer 1 still clocks the serial port.
    if ((SfrRaw(sfr::TMOD) & 0x03) != 0x03) PutSfr(sfr::TCON, SfrRaw(sfr::TCON) | kTf1);
    const std::uint8_t t2con = chip == Chip::I8052 ? SfrRaw(sfr::T2CON) : 0;
    if ((t2con & kTclk) == 0) SerialBaudTick(true);
    if ((t2con & kRclk) == 0) SerialBaudTick(false);
}

void Machine::Impl::TickTimers01(int cycles) {
    const std::uint8_t tcon = SfrRaw(sfr::TCON), tmod = SfrRaw(sfr::TMOD);
    const std::uint8_t p3 = PinLevels(3);
    // A timer runs with TRx set and, under GATE, INTx high; in counter mode the pin counts.
    auto runs = [&](int timer) {
        const std::uint8_t mode = static_cast<std::uint8_t>(tmod >> (4 * timer));
        const bool tr = (tcon & (timer == 0 ? kTr0 : kTr1)) != 0;
        const bool gate = (mode & 0x08) == 0 || (p3 & (timer == 0 ? 0x04 : 0x08)) != 0;
        return tr && gate && (mode & 0x04) == 0;
    };
    const bool mode3 = (tmod & 0x03) == 0x03;
    const bool t0 = runs(0);
    const bool t1 = !mode3 ? runs(1) : (tmod & 0x30) != 0x30 && (tmod & 0x40) == 0;
    const bool th0 = mode3 && (tcon & kTr1) != 0;
    const std::uint64_t first = s.Core.Cycles - static_cast<std::uint64_t>(cycles);
    for (int i = 0; i < cycles; ++i) {
        if (t0) IncrementTimer01(0);
        if (th0) IncrementTimer0High();
        if (t1) {
            tick_cycle = first + static_cast<std::uint64_t>(i);  // Timer 1 clocks the serial port
            IncrementTimer01(1);
        }
    }
}

void Machine::Impl::CountTimers01(std::uint8_t falling_p3) {
    const std::uint8_t tcon = SfrRaw(sfr::TCON), tmod = SfrRaw(sfr::TMOD);
    const std::uint8_t p3 = PinLevels(3);
    for (int timer = 0; timer < 2; ++timer) {
        const std::uint8_t mode = static_cast<std::uint8_t>(tmod >> (4 * timer));
        if ((mode & 0x04) == 0 || (falling_p3 & (timer == 0 ? 0x10 : 0x20)) == 0) continue;
        if ((tcon & (timer == 0 ? kTr0 : kTr1)) == 0) continue;
        if ((mode & 0x08) != 0 && (p3 & (timer == 0 ? 0x04 : 0x08)) == 0) continue;
        IncrementTimer01(timer);
    }
}

// Timer 2's overflow: in baud-rate mode a reload and a clock for the serial port, else TF2
// (and a reload from RCAP2 in auto-reload mode).
void Machine::Impl::Timer2Overflow() {
    const std::uint8_t t2con = SfrRaw(sfr::T2CON);
    const bool baud = (t2con & (kRclk | kTclk)) != 0;
    if (baud || (t2con & kCpRl2) == 0) {
        PutSfr(sfr::TL2, SfrRaw(sfr::RCAP2L));
        PutSfr(sfr::TH2, SfrRaw(sfr::RCAP2H));
    }
    if (!baud) {
        PutSfr(sfr::T2CON, t2con | kTf2);
        return;
    }
    if ((t2con & kTclk) != 0) SerialBaudTick(true);
    if ((t2con & kRclk) != 0) SerialBaudTick(false);
}

// A falling edge on T2EX (P1.1) with EXEN2: capture or reload, and EXF2. A falling edge on T2
// (P1.0) counts in counter mode.
void Machine::Impl::Timer2Edges(std::uint8_t p1) {
    const std::uint8_t falling = static_cast<std::uint8_t>(s.Core.LastP1 & ~p1);
    s.Core.LastP1 = p1;
    ForgetQuiet();
    const std::uint8_t t2con = SfrRaw(sfr::T2CON);
    if ((falling & 0x02) != 0 && (t2con & kExen2) != 0) {
        if ((t2con & (kRclk | kTclk)) == 0) {
            if ((t2con & kCpRl2) != 0) {
                PutSfr(sfr::RCAP2L, SfrRaw(sfr::TL2));
                PutSfr(sfr::RCAP2H, SfrRaw(sfr::TH2));
            } else {
                PutSfr(sfr::TL2, SfrRaw(sfr::RCAP2L));
                PutSfr(sfr::TH2, SfrRaw(sfr::RCAP2H));
            }
        }
        PutSfr(sfr::T2CON, SfrRaw(sfr::T2CON) | kExf2);
    }
    if ((falling & 0x01) != 0 && (t2con & (kTr2 | kCt2)) == (kTr2 | kCt2)) {
        const std::uint8_t tl = SfrRaw(sfr::TL2);
        PutSfr(sfr::TL2, static_cast<std::uint8_t>(tl + 1));
        if (tl != 0xFF) return;
        const std::uint8_t th = SfrRaw(sfr::TH2);
        PutSfr(sfr::TH2, static_cast<std::uint8_t>(th + 1));
        if (th != 0xFF) return;
        tick_cycle = s.Core.Cycles - 1;
        Timer2Overflow();
    }
}

void Machine::Impl::TickTimer2(int cycles) {
    Timer2Edges(PinLevels(1));
    const std::uint8_t t2con = SfrRaw(sfr::T2CON);
    if ((t2con & (kTr2 | kCt2)) != kTr2) return;
    // In baud-rate mode the timer counts every state (six a machine cycle), else every cycle.
    const unsigned per_cycle = (t2con & (kRclk | kTclk)) != 0 ? 6u : 1u;
    const unsigned counts = per_cycle * unsigned(cycles);
    const std::uint64_t first = s.Core.Cycles - static_cast<std::uint64_t>(cycles);
    for (unsigned i = 0; i < counts; ++i) {
        const std::uint8_t tl = SfrRaw(sfr::TL2);
        PutSfr(sfr::TL2, static_cast<std::uint8_t>(tl + 1));
        if (tl != 0xFF) continue;
        const std::uint8_t th = SfrRaw(sfr::TH2);
        PutSfr(sfr::TH2, static_cast<std::uint8_t>(th + 1));
        if (th != 0xFF) continue;
        tick_cycle = first + i / per_cycle;
        Timer2Overflow();
    }
}

}  // namespace qel::sim

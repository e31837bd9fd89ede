// The interrupt system: sources in their natural order, IE and IP, two priority levels, the
// vectors, RETI, and the rule that after RETI or a write to IE/IP one more instruction runs
// before any interrupt is entered.
#include "sim/machine_impl.h"

namespace qel::sim {

namespace {

constexpr std::uint8_t kEa = 0x80;

std::uint8_t SourceMask(Chip chip) {
    return chip == Chip::I8052 ? 0x3F : 0x1F;
}

}  // namespace

bool Machine::Impl::InterruptPossible() const {
    const std::uint8_t ie = SfrRaw(sfr::IE);
    return (ie & kEa) != 0 && (ie & SourceMask(chip)) != 0;
}

// A request flag is sampled at S5P2 of a machine cycle and polled in the next; the call to
// the vector follows an instruction only if that poll fell in its last cycle. So a request
// raised in cycle C is answered after the first instruction that ends at C + 1 or later, and
// with the two cycles of the call the handler starts three whole cycles after C at the
// earliest. Requests by IE bit: IE0, TF0, IE1, TF1, RI or TI, TF2 or EXF2.
void Machine::Impl::EnterInterruptIfDue(std::uint32_t polled) {
    if (s.Core.HoldInterrupts) {
        s.Core.HoldInterrupts = false;
        return;
    }
    const std::uint8_t ie = SfrRaw(sfr::IE);
    if ((ie & kEa) == 0 || (s.Core.InService & 2) != 0) return;
    const std::uint32_t flags = RequestFlags() & polled;
    if (flags == 0) return;
    std::uint8_t requests = 0;
    if (flags & 0x02) requests |= 0x01;
    if (flags & 0x20) requests |= 0x02;
    if (flags & 0x08) requests |= 0x04;
    if (flags & 0x80) requests |= 0x08;
    if (flags & 0x0300) requests |= 0x10;
    if (chip == Chip::I8052 && (flags & 0xC00000) != 0) requests |= 0x20;
    const std::uint8_t pending = requests & ie & SourceMask(chip);
    if (pending == 0) return;
    const std::uint8_t high = pending & SfrRaw(sfr::IP);
    std::uint8_t chosen = high;
    std::uint8_t level = 2;
    if (chosen == 0) {
        if ((s.Core.InService & 1) != 0) return;  // the same level waits
        chosen = pending;
        level = 1;
    }
    int source = 0;
    while ((chosen & (1u << source)) == 0) ++source;

    // The hardware's LCALL to the vector: two machine cycles.
    const std::uint16_t pc = s.Core.Pc;
    for (const std::uint8_t byte :
         {static_cast<std::uint8_t>(pc), static_cast<std::uint8_t>(pc >> 8)}) {
        const std::uint8_t sp = static_cast<std::uint8_t>(SfrRaw(sfr::SP) + 1);
        PutSfr(sfr::SP, sp);
        WriteIndirect(sp, byte);
    }
    s.Core.Pc = static_cast<std::uint16_t>(3 + 8 * source);
    s.Core.InService |= level;
    if (recording_flow) RecordFlow(FlowKind::Interrupt, pc, pc);
    // Timer overflows and external requests are cleared on entry; a pin held low in level mode
    // sets its request again at the next sample (ports.cpp), one raised high clears it.
    static constexpr std::uint8_t kClearedOnEntry[] = {0x02, 0x20, 0x08, 0x80, 0, 0};
    const std::uint8_t clear = kClearedOnEntry[source];
    if (clear != 0) PutSfr(sfr::TCON, static_cast<std::uint8_t>(SfrRaw(sfr::TCON) & ~clear));
    // An interrupt ends idle mode.
    if ((SfrRaw(sfr::PCON) & 0x01) != 0) {
        PutSfr(sfr::PCON, static_cast<std::uint8_t>(SfrRaw(sfr::PCON) & ~0x01));
    }
    s.Core.Cycles += 2;
    Peripherals(2);
    s.Core.Sampled = RequestFlags();
}

void Machine::Impl::ReturnFromInterrupt() {
    if ((s.Core.InService & 2) != 0) {
        s.Core.InService &= static_cast<std::uint8_t>(~2);
    } else {
        s.Core.InService &= static_cast<std::uint8_t>(~1);
    }
    s.Core.HoldInterrupts = true;
}

}  // namespace qel::sim

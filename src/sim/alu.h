// The arithmetic of the accumulator: additions and subtractions with their flags, decimal
// adjust, multiply, divide and compare.
#pragma once

#include "sim/machine_impl.h"

namespace qel::sim {

// PSW bit masks: carry is bit 7, auxiliary carry bit 6, overflow bit 2.
inline constexpr std::uint8_t kCy = 0x80, kAc = 0x40, kOv = 0x04;

// Works on the machine's accumulator and PSW through m, which must outlive the Alu.
struct Alu {
    Machine::Impl& m;

    // Only the PSW bits in mask change, taken from set; e.g. set kOv with mask kCy|kOv sets OV,
    // clears CY and keeps the rest.
    void Flags(std::uint8_t set, std::uint8_t mask) {
        const std::uint8_t psw = m.SfrRaw(sfr::PSW);
        m.PutSfr(sfr::PSW, static_cast<std::uint8_t>((psw & ~mask) | (set & mask)));
    }
    // Carry comes from bit 7 and auxiliary carry from bit 3; overflow is set when both operands
    // share a sign the result lacks: 0x7F + 0x01 gives 0x80 with OV and AC set, CY clear.
    void Add(std::uint8_t v, bool carry_in) {
        const unsigned a = m.Acc(), c = carry_in ? 1 : 0;
        const unsigned r = a + v + c;
        std::uint8_t f = 0;
        if (r > 0xFF) f |= kCy;
        if ((a & 0x0F) + (v & 0x0F) + c > 0x0F) f |= kAc;
        if (((a ^ r) & (v ^ r) & 0x80) != 0) f |= kOv;
        m.SetAcc(static_cast<std::uint8_t>(r));
        Flags(f, kCy | kAc | kOv);
    }
    // CY is the borrow; OV is set when the operands differ in sign and the result's sign differs
    // from A's: 0x80 - 0x01 gives 0x7F with OV and AC set.
    void Subb(std::uint8_t v) {
        const unsigned a = m.Acc(), c = m.Carry() ? 1 : 0;
        const unsigned r = (a - v - c) & 0xFF;
        std::uint8_t f = 0;
        if (a < v + c) f |= kCy;
        if ((a & 0x0F) < (v & 0x0F) + c) f |= kAc;
        if (((a ^ v) & (a ^ r) & 0x80) != 0) f |= kOv;
        m.SetAcc(static_cast<std::uint8_t>(r));
        Flags(f, kCy | kAc | kOv);
    }
    // A = 0x9A, AC clear: the low digit above 9 adds 6, giving 0xA0; the high digit above 9 adds
    // 0x60, giving 0x00 with carry set.
    void DecimalAdjust() {
        unsigned a = m.Acc();
        bool cy = m.Carry();
        if ((a & 0x0F) > 9 || (m.SfrRaw(sfr::PSW) & kAc) != 0) {
            a += 6;
            if (a > 0xFF) cy = true;
            a &= 0xFF;
        }
        if (cy || (a >> 4) > 9) {
            a += 0x60;
            if (a > 0xFF) cy = true;
            a &= 0xFF;
        }
        m.SetAcc(static_cast<std::uint8_t>(a));
        m.SetCarry(cy);
    }
    // CY is always cleared; OV is set when the product needs B's high byte.
    void Multiply() {
        const unsigned r = unsigned{m.Acc()} * m.SfrRaw(sfr::B);
        m.SetAcc(static_cast<std::uint8_t>(r));
        m.PutSfr(sfr::B, static_cast<std::uint8_t>(r >> 8));
        Flags(r > 0xFF ? kOv : 0, kCy | kOv);
    }
    // A = 7, B = 2 gives A = 3 and B = 1, with CY and OV cleared.
    void Divide() {
        const std::uint8_t a = m.Acc(), b = m.SfrRaw(sfr::B);
        if (b == 0) {  // the quotient is undefined: A and B are left alone
            Flags(kOv, kCy | kOv);
            return;
        }
        m.SetAcc(static_cast<std::uint8_t>(a / b));
        m.PutSfr(sfr::B, static_cast<std::uint8_t>(a % b));
        Flags(0, kCy | kOv);
    }
    // CJNE: the carry says whether the first is below the second.
    void Compare(std::uint8_t x, std::uint8_t y) { m.SetCarry(x < y); }
};

}  // namespace qel::sim

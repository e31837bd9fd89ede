/*
 * Builds random 8051 or 8052 machine code for comparing the simulator with s51. A Generator
 * appends bytes to one growing buffer: first a prologue that jumps to a random start, sets SP,
 * clears internal RAM and loads random timer and register values, then the requested number of
 * random blocks, then an SJMP $ whose address becomes the stop. Control always reaches the next
 * block: jumps and calls only go forward or return, and each conditional jump skips one
 * instruction at most. Operand choosers keep @Ri writes below the stack at the top of internal
 * RAM, and direct writes in low RAM or a fixed list of SFRs.
 */
#include "sim/random_program.h"

#include <array>

namespace qeltest {

namespace {

using Bytes = std::vector<std::uint8_t>;

class Generator {
  public:
    // big_ is true only for I8052; any other chip gets the 8051 layout of RAM and stack.
    Generator(std::mt19937& rng, qel::sim::Chip chip)
        : rng_(rng), big_(chip == qel::sim::Chip::I8052) {}

    // Prologue must run first because it pads code_ up to the random start address, and blocks are
    // appended after that. code_ is never cleared, so each Generator makes one program.
    OracleProgram Make(int blocks) {
        Prologue();
        for (int i = 0; i < blocks; ++i) Block();
        OracleProgram p;
        p.stop = static_cast<std::uint16_t>(code_.size());
        // The relative offset FEH branches back to the SJMP itself, so the run ends looping at
        // p.stop.
        Emit({0x80, 0xFE});  // SJMP $
        p.code = code_;
        return p;
    }

  private:
    // A reference, so every draw here advances the caller's generator too.
    std::mt19937& rng_;
    bool big_;
    // The image from address 0; its size is always the address of the next emitted byte.
    Bytes code_;

    // Returns 0..n-1; n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Pick(256)); }
    void Emit(const Bytes& bytes) { code_.insert(code_.end(), bytes.begin(), bytes.end()); }
    std::uint16_t Here() const { return static_cast<std::uint16_t>(code_.size()); }

    // The stack lives at the top of internal RAM: 70H..7FH (8051), E8H..FFH (8052). Nothing
    // else writes there.
    std::uint8_t StackBase() const { return big_ ? 0xE7 : 0x6F; }
    // An exclusive bound on @Ri addresses: the first byte the stack uses, one above the initial
    // SP.
    std::uint8_t IndirectLimit() const { return big_ ? 0xE8 : 0x70; }

    std::uint8_t WritableDirect() {
        // E0H appears twice, so ACC is drawn twice as often as each other entry.
        static constexpr std::array<std::uint8_t, 11> kSfrs = {0xE0, 0xF0, 0x82, 0x83, 0x90, 0xA0,
                                                               0x8A, 0x8B, 0x8C, 0x8D, 0xE0};
        // One time in three an SFR from the list; otherwise low RAM below 80H (8052) or 70H
        // (8051), which stays under both stack areas.
        if (Pick(3) == 0) return kSfrs[static_cast<std::size_t>(Pick(kSfrs.size()))];
        return static_cast<std::uint8_t>(Pick(big_ ? 0x80 : 0x70));
    }
    std::uint8_t ReadableDirect() {
        static constexpr std::array<std::uint8_t, 5> kExtra = {0x88, 0x89, 0x81, 0x98, 0xA8};
        // One time in eight a register that may be read but is never chosen for writing.
        if (Pick(8) == 0) return kExtra[static_cast<std::size_t>(Pick(kExtra.size()))];
        return WritableDirect();
    }
    std::uint8_t WritableBit() {
        // Five groups, equally likely, whatever their sizes.
        switch (Pick(5)) {
            case 0:
                return static_cast<std::uint8_t>(0xE0 + Pick(8));  // ACC
            case 1:
                return static_cast<std::uint8_t>(0xF0 + Pick(8));  // B
            case 2: {  // CY AC F0 OV and PSW.1 (not P; the bank bits: see the bank switch)
                static constexpr std::array<std::uint8_t, 5> kPsw = {0xD7, 0xD6, 0xD5, 0xD2, 0xD1};
                return kPsw[static_cast<std::size_t>(Pick(kPsw.size()))];
            }
            case 3:
                return static_cast<std::uint8_t>(0x90 + Pick(8));  // P1
            default:
                // Bit addresses 00H..7FH lie in bytes 20H..2FH, below both stack bases.
                return static_cast<std::uint8_t>(Pick(0x80));  // 20H..2FH
        }
    }
    std::uint8_t ReadableBit() {
        if (Pick(6) == 0) return Pick(2) == 0 ? 0x8D : 0x8F;  // TF0, TF1
        return WritableBit();
    }
    std::uint8_t IndirectAddress() { return static_cast<std::uint8_t>(Pick(IndirectLimit())); }

    void Prologue() {
        // LJMP to a start somewhere in the first 2 KB, so that AJMP and ACALL get every page.
        const std::uint16_t start = static_cast<std::uint16_t>(3 + Pick(0x700));
        Emit({0x02, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)});
        // The bytes the LJMP skips are FFH, the value s51's code memory is filled with before
        // loading.
        code_.resize(start, 0xFF);
        // SP sits one below the stack area, so the first PUSH writes the first stack byte.
        Emit({0x75, 0x81, StackBase()});  // MOV SP,#
        // Clear internal RAM (s51 starts with arbitrary bytes): MOV R0,#top; CLR A;
        // loop: MOV @R0,A; DJNZ R0,loop; MOV @R0,A.
        Emit({0x78, static_cast<std::uint8_t>(big_ ? 0xFF : 0x7F), 0xE4, 0xF6, 0xD8, 0xFD, 0xF6});
        // Timers: random modes 0-2 (timer, not counter; no GATE), counts and run bits. Mode 3
        // has its own test: s51 gates Timer 1 with TR1 there, the data sheet does not.
        const std::uint8_t t0 = static_cast<std::uint8_t>(Pick(3));
        const std::uint8_t t1 = static_cast<std::uint8_t>(Pick(3));
        // High nibble is Timer 1's mode, low nibble Timer 0's, with GATE and C/T clear; for
        // example t1 = 2, t0 = 1 gives 21H.
        Emit({0x75, 0x89, static_cast<std::uint8_t>(t1 << 4 | t0)});
        // Random counts for TL0, TL1, TH0 and TH1.
        for (std::uint8_t reg : {0x8A, 0x8B, 0x8C, 0x8D}) Emit({0x75, reg, Byte()});
        Emit({0x75, 0x88, static_cast<std::uint8_t>(Pick(4) << 4)});  // TR0/TR1
        if (big_) {
            for (std::uint8_t reg : {0xCA, 0xCB, 0xCC, 0xCD}) Emit({0x75, reg, Byte()});
            // T2CON gets 04H or 05H: bit 2 always set, bit 0 on half the programs.
            Emit({0x75, 0xC8, static_cast<std::uint8_t>(Pick(2) == 0 ? 0x04 : 0x05)});
        }
        // Random A, B and DPTR: MOV A,#; MOV B,#; MOV DPTR,#.
        Emit({0x74, Byte(), 0x75, 0xF0, Byte(), 0x90, Byte(), Byte()});
    }

    // One instruction that neither jumps nor touches the stack, with its operands chosen so
    // that it writes only where the program may write (an @Ri one after a MOV Ri,#).
    Bytes Simple() {
        // Draws opcodes until one is accepted; any opcode that jumps, calls, uses the stack or has
        // no case below is drawn again.
        for (;;) {
            const std::uint8_t op = Byte();
            const std::uint8_t low = op & 0x0F, high = op >> 4;
            const bool indirect = low == 6 || low == 7;
            Bytes prefix;
            // Bit 0 of an @Ri opcode selects R1, so 78H or 79H makes the matching MOV Ri,#; the
            // prefix is used only on the indirect path below.
            if (indirect && (high <= 0x0F))
                prefix = {static_cast<std::uint8_t>(0x78 + (op & 1)), IndirectAddress()};
            switch (op) {
                case 0x00:
                case 0x03:
                case 0x04:
                case 0x13:
                case 0x14:
                case 0x23:
                case 0x33:
                case 0x84:
                case 0xA3:
                case 0xA4:
                case 0xB3:
                case 0xC3:
                case 0xC4:
                case 0xD3:
                case 0xD4:
                case 0xE4:
                case 0xF4:
                    // One-byte operations on A, B, C or DPTR.
                    return {op};
                case 0x05:
                case 0x15:
                case 0x42:
                case 0x52:
                case 0x62:
                case 0xF5:
                case 0xC5:
                    // One direct operand, which the instruction writes.
                    return {op, WritableDirect()};
                case 0x43:
                case 0x53:
                case 0x63:
                case 0x75:
                    // A direct destination followed by immediate data.
                    return {op, WritableDirect(), Byte()};
                case 0x24:
                case 0x34:
                case 0x44:
                case 0x54:
                case 0x64:
                case 0x74:
                case 0x94:
                    // Immediate data combined into or moved to A.
                    return {op, Byte()};
                case 0x25:
                case 0x35:
                case 0x45:
                case 0x55:
                case 0x65:
                case 0x95:
                case 0xE5:
                    // A direct operand that is only read.
                    return {op, ReadableDirect()};
                case 0x72:
                case 0x82:
                case 0xA0:
                case 0xB0:
                case 0xA2:
                    // A bit that is only read into C.
                    return {op, ReadableBit()};
                case 0x92:
                case 0xB2:
                case 0xC2:
                case 0xD2:
                    // A bit the instruction writes.
                    return {op, WritableBit()};
                case 0x85:
                    // MOV direct,direct encodes the source byte first, then the destination.
                    return {op, ReadableDirect(), WritableDirect()};
                default:
                    break;
            }
            // Low nibble 6 or 7: the high nibble picks the operation. For example 87H (MOV
            // dir,@R1) becomes 79H addr 87H dir. High nibble B is CJNE, a jump, so it is drawn
            // again.
            if (indirect) {
                Bytes tail;
                switch (high) {
                    case 0x0:
                    case 0x1:
                    case 0x2:
                    case 0x3:
                    case 0x4:
                    case 0x5:
                    case 0x6:
                    case 0x9:
                    case 0xC:
                    case 0xD:
                    case 0xE:
                    case 0xF:
                        tail = {op};
                        break;
                    case 0x7:
                        // MOV @Ri,#data.
                        tail = {op, Byte()};
                        break;
                    case 0x8:
                        // MOV dir,@Ri writes the direct byte.
                        tail = {op, WritableDirect()};
                        break;
                    case 0xA:
                        // MOV @Ri,dir reads the direct byte.
                        tail = {op, ReadableDirect()};
                        break;
                    default:
                        continue;
                }
                prefix.insert(prefix.end(), tail.begin(), tail.end());
                return prefix;
            }
            // Register forms Rn; DJNZ (D) and CJNE (B) jump, so they are drawn again. Low nibbles
            // with no case here are drawn again too.
            if (low >= 8) {
                switch (high) {
                    case 0x0:
                    case 0x1:
                    case 0x2:
                    case 0x3:
                    case 0x4:
                    case 0x5:
                    case 0x6:
                    case 0x9:
                    case 0xC:
                    case 0xE:
                    case 0xF:
                        return {op};
                    case 0x7:
                        return {op, Byte()};
                    case 0x8:
                        return {op, WritableDirect()};
                    case 0xA:
                        return {op, ReadableDirect()};
                    default:
                        continue;
                }
            }
        }
    }

    // A conditional jump over the next instruction (taken or not).
    void JumpOver() {
        // The skipped instruction is made first, so its length is known for the offset.
        Bytes skipped = Simple();
        // The offset counts from the byte after the jump, so it equals the skipped length; Simple
        // gives at most 4 bytes, a small positive offset.
        const auto rel = [&](std::size_t length) { return static_cast<std::uint8_t>(length); };
        Bytes jump;
        // Twelve choices; the default is only choice 11, split between the two DJNZ forms.
        switch (Pick(12)) {
            case 0:
                jump = {0x40};
                break;  // JC
            case 1:
                jump = {0x50};
                break;  // JNC
            case 2:
                jump = {0x60};
                break;  // JZ
            case 3:
                jump = {0x70};
                break;  // JNZ
            case 4:
                jump = {0x20, ReadableBit()};
                break;
            case 5:
                jump = {0x30, ReadableBit()};
                break;
            case 6:
                // JBC clears the bit when it jumps, so it needs a writable bit.
                jump = {0x10, WritableBit()};
                break;
            case 7:
                jump = {0xB4, Byte()};
                break;
            case 8:
                jump = {0xB5, ReadableDirect()};
                break;
            case 9: {
                const std::uint8_t r = static_cast<std::uint8_t>(Pick(2));
                // The MOV Ri,# goes before the jump, outside the skipped span, so CJNE @Ri
                // compares a byte below the stack.
                Emit({static_cast<std::uint8_t>(0x78 + r), IndirectAddress()});
                jump = {static_cast<std::uint8_t>(0xB6 + r), Byte()};
                break;
            }
            case 10:
                jump = {static_cast<std::uint8_t>(0xB8 + Pick(8)), Byte()};
                break;
            default:
                // DJNZ direct writes its byte, hence a writable address.
                jump = Pick(2) == 0 ? Bytes{static_cast<std::uint8_t>(0xD8 + Pick(8))}
                                    : Bytes{0xD5, WritableDirect()};
                break;
        }
        jump.push_back(rel(skipped.size()));
        Emit(jump);
        // Taken or not, execution continues after the skipped bytes.
        Emit(skipped);
    }

    // SJMP, AJMP, LJMP or JMP @A+DPTR to the next block.
    void Jump() {
        switch (Pick(4)) {
            case 0:
                // SJMP with offset 1 passes over one random byte that is never executed.
                Emit({0x80, 0x01, Byte()});
                break;  // over one filler byte
            case 1: {
                // The target is the next instruction.
                const std::uint16_t target = static_cast<std::uint16_t>(Here() + 2);
                if ((target & 0xF800) != ((Here() + 2) & 0xF800)) return;
                // AJMP puts target bits 10..8 into opcode bits 7..5; for example target 0523H
                // gives A1H 23H.
                Emit({static_cast<std::uint8_t>(0x01 | ((target >> 3) & 0xE0)),
                      static_cast<std::uint8_t>(target)});
                break;
            }
            case 2: {
                // LJMP to the instruction right after it.
                const std::uint16_t target = static_cast<std::uint16_t>(Here() + 3);
                Emit({0x02, static_cast<std::uint8_t>(target >> 8),
                      static_cast<std::uint8_t>(target)});
                break;
            }
            default: {
                const std::uint8_t a = static_cast<std::uint8_t>(Pick(16));
                const std::uint16_t target = static_cast<std::uint16_t>(Here() + 6);
                // MOV A,#a; MOV DPTR,#base; JMP @A+DPTR takes 6 bytes. With Here() = 0100H and a =
                // 5, target is 0106H and base 0101H, so A+DPTR = 0106H.
                const std::uint16_t base = static_cast<std::uint16_t>(target - a);
                Emit({0x74, a, 0x90, static_cast<std::uint8_t>(base >> 8),
                      static_cast<std::uint8_t>(base), 0x73});
                break;
            }
        }
    }

    // LCALL/ACALL to a subroutine placed right after an SJMP over it; RET or RETI back.
    void Call() {
        Bytes body = Simple();
        // One body in four ends with RETI, the rest with RET.
        body.push_back(Pick(4) == 0 ? 0x32 : 0x22);
        const bool acall = Pick(2) == 0;
        // The body starts after the call (2 or 3 bytes) and the 2-byte SJMP over the body.
        const std::uint16_t sub = static_cast<std::uint16_t>(Here() + (acall ? 2 : 3) + 2);
        // ACALL reaches only the 2 KB page of the address after it. At 07FDH the body would be at
        // 0801H, another page, so LCALL is used.
        if (acall && (sub & 0xF800) == ((Here() + 2) & 0xF800)) {
            Emit({static_cast<std::uint8_t>(0x11 | ((sub >> 3) & 0xE0)),
                  static_cast<std::uint8_t>(sub)});
        } else {
            // Recomputed for the 3-byte LCALL, which may replace a planned ACALL.
            const std::uint16_t target = static_cast<std::uint16_t>(Here() + 3 + 2);
            Emit({0x12, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target)});
        }
        // The return address is this SJMP, which then jumps over the body; the body is at most 5
        // bytes.
        Emit({0x80, static_cast<std::uint8_t>(body.size())});
        Emit(body);
    }

    void Block() {
        // Sixteen choices: choices 0 and 1 are JumpOver, and 9..15 are a plain Simple, 7 in 16.
        switch (Pick(16)) {
            case 0:
            case 1:
                JumpOver();
                break;
            case 2:
                Jump();
                break;
            case 3:
                Call();
                break;
            case 4: {  // PUSH/POP pair around an instruction
                // Simple never touches the stack, so the POP restores SP; the popped byte may go
                // to a different address than the pushed one.
                Emit({0xC0, ReadableDirect()});
                Emit(Simple());
                Emit({0xD0, WritableDirect()});
                break;
            }
            case 5: {  // MOVC from the program itself
                // The base is 0..Here() and A 0..63, so MOVC A,@A+DPTR can read up to 63 bytes
                // past the bytes emitted so far.
                const std::uint16_t base = static_cast<std::uint16_t>(Pick(Here() + 1));
                Emit({0x90, static_cast<std::uint8_t>(base >> 8), static_cast<std::uint8_t>(base),
                      0x74, static_cast<std::uint8_t>(Pick(64)), 0x93});
                // MOVC A,@A+PC reads 0..7 bytes after the MOVC itself.
                Emit({0x74, static_cast<std::uint8_t>(Pick(8)), 0x83});
                break;
            }
            case 6: {  // MOVX through DPTR and through Ri with P2
                // MOVX through a random DPTR, reading or writing at random.
                Emit({0x90, Byte(), Byte(), static_cast<std::uint8_t>(Pick(2) == 0 ? 0xE0 : 0xF0)});
                const std::uint8_t r = static_cast<std::uint8_t>(Pick(2));
                // MOV P2,#; MOV Ri,#; then MOVX with @Ri, which takes the high address byte from
                // P2.
                Emit({0x75, 0xA0, Byte(), static_cast<std::uint8_t>(0x78 + r), Byte(),
                      static_cast<std::uint8_t>((Pick(2) == 0 ? 0xE2 : 0xF2) + r)});
                break;
            }
            case 7: {  // a bank switch: ANL PSW,#0E7H; ORL PSW,#bank (s51 misses SETB RS0)
                // E7H clears PSW bits 4 and 3; ORL then sets the bank, for example bank 2 gives
                // 10H and registers at 10H..17H.
                Emit({0x53, 0xD0, 0xE7, 0x43, 0xD0, static_cast<std::uint8_t>(Pick(4) << 3)});
                break;
            }
            case 8: {  // a short wait: MOV Rn,#n; DJNZ Rn,$
                const std::uint8_t r = static_cast<std::uint8_t>(Pick(8));
                // The count is 1..40, never 0, which DJNZ would take as 256 passes.
                Emit({static_cast<std::uint8_t>(0x78 + r), static_cast<std::uint8_t>(1 + Pick(40)),
                      static_cast<std::uint8_t>(0xD8 + r), 0xFE});
                break;
            }
            default:
                Emit(Simple());
                break;
        }
    }
};

}  // namespace

OracleProgram RandomProgram(std::mt19937& rng, qel::sim::Chip chip, int blocks) {
    // The Generator lives only for this call; rng keeps the advanced state.
    return Generator(rng, chip).Make(blocks);
}

}  // namespace qeltest

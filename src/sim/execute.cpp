// The instruction set: one instruction at PC, with its effect on registers, memory and flags.
// Cycle counts come from the opcode table; the switch is on the opcode so that the common
// case costs one indirect jump.
#include "sim/alu.h"
#include "sim/machine_impl.h"
#include "sim/opcodes.h"

#if defined(__GNUC__)
// QEL_SIM_LAMBDA asks GCC-compatible compilers to inline the helper lambdas in Execute into each
// case; on other compilers it expands to nothing and changes no behaviour.
#define QEL_SIM_LAMBDA __attribute__((always_inline))
#else
#define QEL_SIM_LAMBDA
#endif

namespace qel::sim {

namespace {

// Reads a relative-offset byte as two's complement, so 0xFE becomes -2 and 0x7F stays 127, giving
// branches a reach of -128 to +127 from the PC after the instruction.
std::int8_t Signed(std::uint8_t b) {
    return static_cast<std::int8_t>(b);
}

}  // namespace

// Shortcuts that keep the switch below to one line a case.
#define PC s.Core.Pc
// Each FETCH both reads and advances PC, so operands are taken in encoding order; in declarations
// such as `hi = FETCH(), lo = FETCH()` every initializer is a full-expression, so hi is always
// fetched first.
#define FETCH() code[PC++]
#define A_ Acc()

// Execute runs the instruction whose opcode is at PC. PC is moved past the opcode before the
// switch, so each case fetches only its operands and relative targets count from the next
// instruction. Execute adds no cycles; StepHot counts them from the opcode table.
QEL_SIM_HOT void Machine::Impl::Execute() {
    const std::uint16_t start = PC;
    const std::uint8_t op = code[start];
    PC = static_cast<std::uint16_t>(start + 1);
    Alu alu{*this};
    // SP is incremented before the write, so SP always addresses the last byte pushed; it wraps in
    // 8 bits, so a push at SP = FFH writes to address 00H.
    auto push = [this](std::uint8_t v) QEL_SIM_LAMBDA {
        const std::uint8_t sp = static_cast<std::uint8_t>(SfrRaw(sfr::SP) + 1);
        PutSfr(sfr::SP, sp);
        WriteIndirect(sp, v);
    };
    // The mirror of push: it reads at SP, then decrements, so pop undoes one push exactly.
    auto pop = [this]() QEL_SIM_LAMBDA {
        const std::uint8_t sp = SfrRaw(sfr::SP);
        const std::uint8_t v = ReadIndirect(sp);
        PutSfr(sfr::SP, static_cast<std::uint8_t>(sp - 1));
        return v;
    };
    // PC already points past the whole instruction. Example: SJMP at 0100H with rel FEH leaves PC
    // at 0102H, and 0102H - 2 = 0100H, the SJMP itself. The sum wraps at 16 bits.
    auto relative = [this](std::uint8_t rel)
                        QEL_SIM_LAMBDA { PC = static_cast<std::uint16_t>(PC + Signed(rel)); };
    auto jump_if = [&](bool condition, std::uint8_t rel) QEL_SIM_LAMBDA {
        if (condition) relative(rel);
    };
    // A jump that lands on its own first byte halts the machine only when nothing can leave the
    // loop: no enabled interrupt source and no frame still being transmitted. Only AJMP, LJMP and
    // SJMP call this.
    auto self_jump = [&]() QEL_SIM_LAMBDA {
        s.Core.Halted = PC == start && !InterruptPossible() && !TransmitterBusy();
    };
    // Bit 0 of an @Ri opcode picks R0 or R1, and the register's value is the address used.
    auto ri = [&]() QEL_SIM_LAMBDA { return Reg(op & 1); };
    // The low three bits of an Rn opcode pick R0 to R7.
    auto rn = [&]() QEL_SIM_LAMBDA { return op & 7; };
    // An 11-bit AJMP/ACALL target keeps the top five bits of the PC after the instruction, takes
    // bits 10-8 from opcode bits 7-5 and bits 7-0 from the operand. Example: op 61H, low 34H, PC
    // 0802H gives 0800H | 0300H | 34H = 0B34H.
    auto absolute = [&](std::uint8_t low) QEL_SIM_LAMBDA {
        return static_cast<std::uint16_t>((PC & 0xF800) | ((op & 0xE0) << 3) | low);
    };

    switch (op) {
        case 0x00:
            break;  // NOP
        case 0x01:
        case 0x21:
        case 0x41:
        case 0x61:
        case 0x81:
        case 0xA1:
        case 0xC1:
        case 0xE1: {
            const std::uint8_t low = FETCH();
            PC = absolute(low);
            self_jump();
            break;
        }
        // ACALL pushes the return address low byte first, so RET pops the high byte first. The
        // flow record gets the return address and the call's own start, two bytes back.
        case 0x11:
        case 0x31:
        case 0x51:
        case 0x71:
        case 0x91:
        case 0xB1:
        case 0xD1:
        case 0xF1: {
            const std::uint8_t low = FETCH();
            const std::uint16_t back = PC;
            push(static_cast<std::uint8_t>(PC));
            push(static_cast<std::uint8_t>(PC >> 8));
            PC = absolute(low);
            if (recording_flow)
                RecordFlow(FlowKind::Call, back, static_cast<std::uint16_t>(back - 2));
            break;
        }
        case 0x02: {
            const std::uint8_t hi = FETCH(), lo = FETCH();
            PC = static_cast<std::uint16_t>(hi << 8 | lo);
            self_jump();
            break;
        }
        // LCALL is three bytes, so back - 3 is the address of its opcode.
        case 0x12: {
            const std::uint8_t hi = FETCH(), lo = FETCH();
            const std::uint16_t back = PC;
            push(static_cast<std::uint8_t>(PC));
            push(static_cast<std::uint8_t>(PC >> 8));
            PC = static_cast<std::uint16_t>(hi << 8 | lo);
            if (recording_flow)
                RecordFlow(FlowKind::Call, back, static_cast<std::uint16_t>(back - 3));
            break;
        }
        // RET and RETI pop high then low, the reverse of the calls' pushes; only RETI (32H) also
        // updates the in-service levels. When SP drops below the level Run was given, the run is
        // flagged as returned and its cycle limit is zeroed.
        case 0x22:
        case 0x32: {
            const std::uint8_t hi = pop(), lo = pop();
            PC = static_cast<std::uint16_t>(hi << 8 | lo);
            if (op == 0x32) ReturnFromInterrupt();
            if (recording_flow) RecordFlow(FlowKind::Return, 0, 0);
            if (SfrRaw(sfr::SP) < return_below) {
                returned = true;
                cycle_limit = 0;  // the run loop's own limit check ends the run
            }
            break;
        }
        case 0x03:
            SetAcc(static_cast<std::uint8_t>(A_ >> 1 | A_ << 7));
            break;    // RR A
        // The old bit 0 is saved before SetAcc so the carry gets the bit shifted out. Example: A =
        // 01H, C = 0 gives A = 00H, C = 1.
        case 0x13: {  // RRC A
            const bool c = A_ & 1;
            SetAcc(static_cast<std::uint8_t>(A_ >> 1 | (Carry() ? 0x80 : 0)));
            SetCarry(c);
            break;
        }
        case 0x23:
            SetAcc(static_cast<std::uint8_t>(A_ << 1 | A_ >> 7));
            break;    // RL A
        // As RRC, leftwards: the saved bit 7 goes to the carry and the old carry enters bit 0.
        case 0x33: {  // RLC A
            const bool c = A_ & 0x80;
            SetAcc(static_cast<std::uint8_t>(A_ << 1 | (Carry() ? 1 : 0)));
            SetCarry(c);
            break;
        }
        // INC A and DEC A wrap in 8 bits (FFH + 1 = 00H) and leave the carry alone.
        case 0x04:
            SetAcc(static_cast<std::uint8_t>(A_ + 1));
            break;
        case 0x14:
            SetAcc(static_cast<std::uint8_t>(A_ - 1));
            break;
        // Like every read-modify-write case here, this reads with ReadDirectLatch, while plain
        // reads use ReadDirect. DEC of 00H writes FFH.
        case 0x05:
        case 0x15: {
            const std::uint8_t d = FETCH();
            WriteDirect(d, static_cast<std::uint8_t>(ReadDirectLatch(d) + (op == 0x05 ? 1 : -1)));
            break;
        }
        // Opcodes below 10H are INC @Ri, the others DEC @Ri.
        case 0x06:
        case 0x07:
        case 0x16:
        case 0x17: {
            const std::uint8_t r = ri();
            WriteIndirect(r, static_cast<std::uint8_t>(ReadIndirect(r) + (op < 0x10 ? 1 : -1)));
            break;
        }
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F:
            SetReg(rn(), static_cast<std::uint8_t>(Reg(rn()) + 1));
            break;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F:
            SetReg(rn(), static_cast<std::uint8_t>(Reg(rn()) - 1));
            break;
        // The bit is tested and cleared through the latch read, and only when set; a clear bit
        // neither changes nor jumps.
        case 0x10: {  // JBC bit,rel
            const std::uint8_t bit = FETCH(), rel = FETCH();
            if (ReadBitLatch(bit)) {
                WriteBit(bit, false);
                relative(rel);
            }
            break;
        }
        case 0x20: {
            const std::uint8_t bit = FETCH(), rel = FETCH();
            jump_if(ReadBit(bit), rel);
            break;
        }
        case 0x30: {
            const std::uint8_t bit = FETCH(), rel = FETCH();
            jump_if(!ReadBit(bit), rel);
            break;
        }
        case 0x40: {
            const std::uint8_t rel = FETCH();
            jump_if(Carry(), rel);
            break;
        }
        case 0x50: {
            const std::uint8_t rel = FETCH();
            jump_if(!Carry(), rel);
            break;
        }
        case 0x60: {
            const std::uint8_t rel = FETCH();
            jump_if(A_ == 0, rel);
            break;
        }
        case 0x70: {
            const std::uint8_t rel = FETCH();
            jump_if(A_ != 0, rel);
            break;
        }
        // SJMP is the only relative branch checked for a self-loop halt; the conditional branches
        // are not.
        case 0x80: {
            const std::uint8_t rel = FETCH();
            relative(rel);
            self_jump();
            break;
        }
        // JMP @A+DPTR: the 16-bit sum wraps, so A = 10H with DPTR = FFF8H jumps to 0008H.
        case 0x73:
            PC = static_cast<std::uint16_t>(A_ + DptrValue());
            break;
        // Arithmetic: ADD 24-2F, ADDC 34-3F, SUBB 94-9F on #data, direct, @Ri, Rn.
        case 0x24:
        case 0x34:
        case 0x94:
        case 0x44:
        case 0x54:
        case 0x64:
        case 0x25:
        case 0x35:
        case 0x95:
        case 0x45:
        case 0x55:
        case 0x65:
        case 0x26:
        case 0x27:
        case 0x36:
        case 0x37:
        case 0x96:
        case 0x97:
        case 0x46:
        case 0x47:
        case 0x56:
        case 0x57:
        case 0x66:
        case 0x67:
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F:
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F:
        case 0x98:
        case 0x99:
        case 0x9A:
        case 0x9B:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        case 0x9F:
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F:
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
        case 0x68:
        case 0x69:
        case 0x6A:
        case 0x6B:
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F: {
            // The low nibble picks the source: 4 is #data, 5 a direct byte, 6 and 7 @Ri, 8 to F
            // Rn. The direct address is fetched inside ReadDirect's argument, so the operand byte
            // is consumed exactly once.
            const std::uint8_t low = op & 0x0F;
            std::uint8_t v;
            if (low == 4) {
                v = FETCH();
            } else if (low == 5) {
                v = ReadDirect(FETCH());
            } else if (low < 8) {
                v = ReadIndirect(ri());
            } else {
                v = Reg(rn());
            }
            // The high nibble picks the operation: ADD passes no carry in, ADDC the current carry,
            // SUBB goes to the ALU, and ORL, ANL and XRL only set A. The default branch is reached
            // only by the 6xH opcodes in the case list.
            switch (op >> 4) {
                case 0x2:
                    alu.Add(v, false);
                    break;
                case 0x3:
                    alu.Add(v, Carry());
                    break;
                case 0x9:
                    alu.Subb(v);
                    break;
                case 0x4:
                    SetAcc(A_ | v);
                    break;
                case 0x5:
                    SetAcc(A_ & v);
                    break;
                default:
                    SetAcc(A_ ^ v);
                    break;
            }
            break;
        }
        // Logic on a direct byte: ORL/ANL/XRL direct,A and direct,#data (read-modify-write).
        case 0x42:
        case 0x52:
        case 0x62:
        case 0x43:
        case 0x53:
        case 0x63: {
            // Odd opcodes take a #data byte, which follows the direct address in the encoding;
            // even ones use A. Below 50H is ORL, below 60H ANL, the rest XRL.
            const std::uint8_t d = FETCH();
            const std::uint8_t v = (op & 1) ? FETCH() : A_;
            const std::uint8_t old = ReadDirectLatch(d);
            const std::uint8_t r = op < 0x50 ? old | v : op < 0x60 ? old & v : old ^ v;
            WriteDirect(d, r);
            break;
        }
        // Carry logic.
        case 0x72: {
            // ORL C,bit. With ||, the bit is not read at all when the carry is already 1.
            const std::uint8_t b = FETCH();
            SetCarry(Carry() || ReadBit(b));
            break;
        }
        // ORL C,/bit: the complement of the bit is ORed into the carry.
        case 0xA0: {
            const std::uint8_t b = FETCH();
            SetCarry(Carry() || !ReadBit(b));
            break;
        }
        // ANL C,bit; with &&, the bit is not read when the carry is already 0.
        case 0x82: {
            const std::uint8_t b = FETCH();
            SetCarry(Carry() && ReadBit(b));
            break;
        }
        // ANL C,/bit: the complement of the bit is ANDed into the carry.
        case 0xB0: {
            const std::uint8_t b = FETCH();
            SetCarry(Carry() && !ReadBit(b));
            break;
        }
        case 0xA2: {
            const std::uint8_t b = FETCH();
            SetCarry(ReadBit(b));
            break;
        }
        case 0x92: {
            const std::uint8_t b = FETCH();
            WriteBit(b, Carry());
            break;
        }
        // CPL bit inverts the latched value, as a read-modify-write, rather than what ReadBit
        // returns.
        case 0xB2: {
            const std::uint8_t b = FETCH();
            WriteBit(b, !ReadBitLatch(b));
            break;
        }
        case 0xC2: {
            const std::uint8_t b = FETCH();
            WriteBit(b, false);
            break;
        }
        case 0xD2: {
            const std::uint8_t b = FETCH();
            WriteBit(b, true);
            break;
        }
        case 0xB3:
            SetCarry(!Carry());
            break;
        case 0xC3:
            SetCarry(false);
            break;
        case 0xD3:
            SetCarry(true);
            break;
        // Moves.
        case 0x74:
            SetAcc(FETCH());
            break;
        // The direct address comes before the immediate byte in the encoding.
        case 0x75: {
            const std::uint8_t d = FETCH(), v = FETCH();
            WriteDirect(d, v);
            break;
        }
        case 0x76:
        case 0x77: {
            const std::uint8_t v = FETCH();
            WriteIndirect(ri(), v);
            break;
        }
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B:
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F:
            SetReg(rn(), FETCH());
            break;
        // MOV direct,direct is the one form here whose source address comes before its destination
        // in the encoding.
        case 0x85: {
            const std::uint8_t src = FETCH(), dst = FETCH();
            WriteDirect(dst, ReadDirect(src));
            break;
        }
        case 0x86:
        case 0x87: {
            const std::uint8_t d = FETCH();
            WriteDirect(d, ReadIndirect(ri()));
            break;
        }
        case 0x88:
        case 0x89:
        case 0x8A:
        case 0x8B:
        case 0x8C:
        case 0x8D:
        case 0x8E:
        case 0x8F: {
            const std::uint8_t d = FETCH();
            WriteDirect(d, Reg(rn()));
            break;
        }
        // MOV DPTR,#data16 has the high byte first in the encoding.
        case 0x90: {
            const std::uint8_t hi = FETCH(), lo = FETCH();
            PutSfr(sfr::DPH, hi);
            PutSfr(sfr::DPL, lo);
            break;
        }
        // INC DPTR carries across both halves: DPTR = 00FFH becomes 0100H, and FFFFH wraps to
        // 0000H.
        case 0xA3: {
            const std::uint16_t d = static_cast<std::uint16_t>(DptrValue() + 1);
            PutSfr(sfr::DPL, static_cast<std::uint8_t>(d));
            PutSfr(sfr::DPH, static_cast<std::uint8_t>(d >> 8));
            break;
        }
        case 0xA6:
        case 0xA7: {
            const std::uint8_t d = FETCH();
            WriteIndirect(ri(), ReadDirect(d));
            break;
        }
        case 0xA8:
        case 0xA9:
        case 0xAA:
        case 0xAB:
        case 0xAC:
        case 0xAD:
        case 0xAE:
        case 0xAF: {
            const std::uint8_t d = FETCH();
            SetReg(rn(), ReadDirect(d));
            break;
        }
        // PC already points past this one-byte instruction, so index 0 reads the byte right after
        // MOVC. The address wraps at 16 bits.
        case 0x83:
            SetAcc(code[static_cast<std::uint16_t>(PC + A_)]);
            break;
        case 0x93:
            SetAcc(code[static_cast<std::uint16_t>(DptrValue() + A_)]);
            break;
        // MOVX reads index s.Xram directly, while the MOVX writes below go through PutXram.
        case 0xE0:
            SetAcc(s.Xram[DptrValue()]);
            break;
        // MOVX A,@Ri forms its 16-bit address from the P2 latch as the high byte and Ri's value as
        // the low byte.
        case 0xE2:
        case 0xE3:
            SetAcc(s.Xram[SfrRaw(sfr::P2) << 8 | ri()]);
            break;
        case 0xF0:
            PutXram(DptrValue(), A_);
            break;
        case 0xF2:
        case 0xF3:
            PutXram(static_cast<std::uint16_t>(SfrRaw(sfr::P2) << 8 | ri()), A_);
            break;
        case 0xE4:
            SetAcc(0);
            break;
        case 0xE5: {
            const std::uint8_t d = FETCH();
            SetAcc(ReadDirect(d));
            break;
        }
        case 0xE6:
        case 0xE7:
            SetAcc(ReadIndirect(ri()));
            break;
        case 0xE8:
        case 0xE9:
        case 0xEA:
        case 0xEB:
        case 0xEC:
        case 0xED:
        case 0xEE:
        case 0xEF:
            SetAcc(Reg(rn()));
            break;
        case 0xF4:
            SetAcc(static_cast<std::uint8_t>(~A_));
            break;
        case 0xF5: {
            const std::uint8_t d = FETCH();
            WriteDirect(d, A_);
            break;
        }
        case 0xF6:
        case 0xF7:
            WriteIndirect(ri(), A_);
            break;
        case 0xF8:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xFE:
        case 0xFF:
            SetReg(rn(), A_);
            break;
        // Multiply, divide, BCD, swaps.
        case 0x84:
            alu.Divide();
            break;
        case 0xA4:
            alu.Multiply();
            break;
        case 0xD4:
            alu.DecimalAdjust();
            break;
        // SWAP A exchanges the nibbles: 3CH becomes C3H.
        case 0xC4:
            SetAcc(static_cast<std::uint8_t>(A_ << 4 | A_ >> 4));
            break;
        // The old byte is read before A is written there, so the exchange needs no second read.
        case 0xC5: {
            const std::uint8_t d = FETCH();
            const std::uint8_t v = ReadDirect(d);
            WriteDirect(d, A_);
            SetAcc(v);
            break;
        }
        case 0xC6:
        case 0xC7: {
            const std::uint8_t r = ri(), v = ReadIndirect(r);
            WriteIndirect(r, A_);
            SetAcc(v);
            break;
        }
        // Rn is read into v before SetReg overwrites it; swapping these lines would load A with
        // its own old value.
        case 0xC8:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCC:
        case 0xCD:
        case 0xCE:
        case 0xCF: {
            const std::uint8_t v = Reg(rn());
            SetReg(rn(), A_);
            SetAcc(v);
            break;
        }
        // XCHD swaps only the low nibbles. Example: A = 12H, @Ri = 34H gives @Ri = 32H, A = 14H.
        case 0xD6:
        case 0xD7: {
            const std::uint8_t r = ri(), v = ReadIndirect(r);
            WriteIndirect(r, static_cast<std::uint8_t>((v & 0xF0) | (A_ & 0x0F)));
            SetAcc(static_cast<std::uint8_t>((A_ & 0xF0) | (v & 0x0F)));
            break;
        }
        // Stack.
        // PUSH reads its operand after SP has moved (PUSH SP pushes the new SP); POP moves SP
        // after writing its operand (POP SP leaves the popped value less one).
        case 0xC0: {
            const std::uint8_t d = FETCH();
            const std::uint8_t sp = static_cast<std::uint8_t>(SfrRaw(sfr::SP) + 1);
            PutSfr(sfr::SP, sp);
            WriteIndirect(sp, ReadDirect(d));
            break;
        }
        case 0xD0: {
            const std::uint8_t d = FETCH();
            WriteDirect(d, ReadIndirect(SfrRaw(sfr::SP)));
            PutSfr(sfr::SP, static_cast<std::uint8_t>(SfrRaw(sfr::SP) - 1));
            break;
        }
        // Compare and jump, decrement and jump.
        case 0xB4: {
            // CJNE fetches the immediate before rel, and Compare runs whether or not the branch is
            // taken, so its effect applies to both outcomes.
            const std::uint8_t v = FETCH(), rel = FETCH();
            alu.Compare(A_, v);
            jump_if(A_ != v, rel);
            break;
        }
        // The direct byte is read once, and that one value serves both the compare and the branch
        // test.
        case 0xB5: {
            const std::uint8_t d = FETCH(), rel = FETCH();
            const std::uint8_t v = ReadDirect(d);
            alu.Compare(A_, v);
            jump_if(A_ != v, rel);
            break;
        }
        // For @Ri and Rn the register-side value is Compare's first argument, where A is in the A
        // forms.
        case 0xB6:
        case 0xB7: {
            const std::uint8_t v = FETCH(), rel = FETCH();
            const std::uint8_t x = ReadIndirect(ri());
            alu.Compare(x, v);
            jump_if(x != v, rel);
            break;
        }
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF: {
            const std::uint8_t v = FETCH(), rel = FETCH();
            const std::uint8_t x = Reg(rn());
            alu.Compare(x, v);
            jump_if(x != v, rel);
            break;
        }
        // The decrement wraps, so a count of 00H becomes FFH and the loop runs 256 times; the byte
        // is written back before the test.
        case 0xD5: {
            const std::uint8_t d = FETCH(), rel = FETCH();
            const std::uint8_t v = static_cast<std::uint8_t>(ReadDirectLatch(d) - 1);
            WriteDirect(d, v);
            jump_if(v != 0, rel);
            break;
        }
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF: {
            const std::uint8_t rel = FETCH();
            const std::uint8_t v = static_cast<std::uint8_t>(Reg(rn()) - 1);
            SetReg(rn(), v);
            jump_if(v != 0, rel);
            break;
        }
        // Restoring PC leaves it on the bad opcode, so the failure reports its address and another
        // step meets it again. Execute returns with Failed set, and RunLoop stops with
        // StopReason::Error.
        default: {  // A5H: no instruction
            PC = start;
            error = "undefined instruction " + QelHex(op, 2) + " at " + QelHex(start, 4);
            s.Core.Failed = true;
            return;
        }
    }
}

// StepHot advances the machine by one instruction or one idle cycle. It runs the peripherals
// around Execute cycle by cycle, tracks which request flags each cycle sampled, and then may enter
// an interrupt. In power-down it only reports a halt.
QEL_SIM_HOT void Machine::Impl::StepHot() {
    if (logging) BeginStep();
    // The halt flag is cleared each step, so only a halt found in this step stops the run.
    s.Core.Halted = false;
    const std::uint8_t pcon = SfrRaw(sfr::PCON);
    if ((pcon & 0x02) != 0) {  // power-down: only a reset ends it
        s.Core.Halted = true;
        return;
    }
    // The requests this step's last cycle polls: those sampled in the cycle before it.
    std::uint32_t polled = s.Core.Sampled;
    // In idle no instruction runs: one cycle passes, the requests sampled in the previous step are
    // polled, and the step is a halt only if idle survived any interrupt entry and nothing can
    // wake the core.
    if ((pcon & 0x01) != 0) {  // idle: the clock runs on for the peripherals
        s.Core.Cycles += 1;
        Peripherals(1);
        s.Core.Sampled = RequestFlags();
        EnterInterruptIfDue(polled);
        s.Core.Halted =
            (SfrRaw(sfr::PCON) & 0x01) != 0 && !InterruptPossible() && !TransmitterBusy();
        return;
    }
    // The peripherals see the instruction's first machine cycle before its effect and the
    // others after it: a timer started by a one-cycle SETB TR0 counts from the next
    // instruction, one stopped by CLR TR0 still counts that instruction's cycle. What the
    // instruction writes lands at the end of its last cycle, after that cycle's sample.
    const int cycles = kOpcodes[code[s.Core.Pc]].Cycles;
    // The undefined opcode goes to Execute with no cycle, no peripheral time and no instruction
    // counted, so the failed state shows the counters as they were before it.
    if (code[s.Core.Pc] == 0xA5) {
        Execute();
        return;
    }
    s.Core.Cycles += 1;
    if (!PeripheralsQuiet()) Peripherals(1);
    // Flags are sampled after the first cycle's peripherals but before the instruction acts, so a
    // request the instruction itself raises is never in this sample.
    std::uint32_t sampled = RequestFlags();
    Execute();
    ++s.Core.Instructions;
    // Example for a four-cycle instruction: polled becomes the first-cycle sample plus flags newly
    // raised in cycles 2 and 3, and sampled adds those raised in cycle 4. A one-cycle instruction
    // polls the previous step's sample instead. Every `before` is taken after Execute, so flags
    // the instruction sets are left out.
    if (cycles > 1) {
        polled = sampled;
        if (cycles > 2) {
            const std::uint32_t before = RequestFlags();
            s.Core.Cycles += static_cast<std::uint64_t>(cycles - 2);
            if (!PeripheralsQuiet()) Peripherals(cycles - 2);
            polled |= RequestFlags() & ~before;
            sampled = polled;
        }
        const std::uint32_t before = RequestFlags();
        s.Core.Cycles += 1;
        if (!PeripheralsQuiet()) Peripherals(1);
        sampled |= RequestFlags() & ~before;
    }
    s.Core.Sampled = sampled;
    // A self-loop halt from Execute ends the step before any interrupt is entered.
    if (s.Core.Halted) return;
    // Entering idle or power-down with nothing to wake it is a halt as well; power-down stops
    // the oscillator, and with it a frame still going out.
    const std::uint8_t after = SfrRaw(sfr::PCON);
    if ((after & 0x02) != 0 ||
        ((after & 0x01) != 0 && !InterruptPossible() && !TransmitterBusy())) {
        s.Core.Halted = true;
        return;
    }
    // Even with EA clear, a pending hold must reach EnterInterruptIfDue, which clears it and
    // returns, so exactly one more instruction runs first.
    if (s.Core.HoldInterrupts || (SfrRaw(sfr::IE) & 0x80) != 0) EnterInterruptIfDue(polled);
}

void Machine::Impl::Step() {
    StepHot();
}

// MaxCycles is compared with the machine's total cycle count, so it is an absolute limit, not a
// count from this call. The return level and flag are reset afterwards, so a later Step or Run
// never stops on a stale return.
template <bool kWatched>
RunResult Machine::Impl::Run(const RunLimits& limits, void (*after_step)(void*), void* context) {
    return_below = limits.ReturnBelow;
    returned = false;
    cycle_limit = limits.MaxCycles;
    RunResult result = RunLoop<kWatched>(limits, after_step, context);
    return_below = -1;
    returned = false;
    return result;
}

// The checks run in a fixed order: error, breakpoint, cycle limit, stop request. Breakpoints and
// stop requests are skipped on the first pass, so a run started on a breakpoint steps off it.
// Breakpoints are also skipped while idle or powered down.
template <bool kWatched>
RunResult Machine::Impl::RunLoop(const RunLimits& limits, void (*after_step)(void*),
                                 void* context) {
    bool first = true;
    for (;;) {
        if (s.Core.Failed) return {StopReason::Error, error};
        if (!first && breakpoints[s.Core.Pc] != 0 && !IdleOrPowerDown()) {
            return {returned ? StopReason::Returned : StopReason::Breakpoint, ""};
        }
        // This also runs before the first step, so a run whose limit is already reached returns
        // without stepping; once RET has zeroed the limit, the reason becomes Returned.
        if (s.Core.Cycles >= cycle_limit) {
            return {returned ? StopReason::Returned : StopReason::CycleLimit, ""};
        }
        if (!first && limits.Stop != nullptr && limits.Stop->load(std::memory_order_relaxed)) {
            return {StopReason::StopRequested, ""};
        }
        first = false;
        StepHot();
        // The callback is called only in the watched instantiation, so the unwatched loop never
        // needs a valid after_step.
        if constexpr (kWatched) after_step(context);
        if (s.Core.Halted) return {StopReason::Halt, ""};
    }
}

// Run is defined only in this file, so both instantiations are emitted here for callers elsewhere.
template RunResult Machine::Impl::Run<false>(const RunLimits&, void (*)(void*), void*);
template RunResult Machine::Impl::Run<true>(const RunLimits&, void (*)(void*), void*);

#undef PC
#undef FETCH
#undef A_

}  // namespace qel::sim

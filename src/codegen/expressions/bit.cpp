// Bit statements are computed in the carry flag, the 8051's one-bit accumulator: the
// first term is copied into C, further terms are ORed or ANDed into it, and C is copied
// into each target. 'F0=TR0|TR1&EA' is (TR0 or TR1) and EA: A2 8C 72 8E 82 AF 92 D5.
//
// The carry is never addressed through its table entry (C stands at DFH there, not at
// the CY bit D7H): every operation tests for C first and uses the carry's own
// instruction, or emits nothing when C meets C.
#include "codegen/expressions/bit.h"

#include "codegen/statements/prefix.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {
namespace {

bool IsCarry(std::u16string_view x) {
    return Matches<u"[Cc]">(x);
}

// Opcode followed by the operand's bit address (BitOperand reports an unknown name and
// yields 0, which is still emitted).
void EmitBitInstruction(Compilation& c, std::uint8_t opcode, std::u16string_view bit) {
    c.Emit({opcode, BitOperand(c, bit)});
}

}  // namespace

void CompileBitAssignment(Compilation& c, std::u16string_view x, std::u16string_view y) {
    // 'F0=<A': the bit is shifted into A and receives the bit that leaves it.
    if (Matches<u"[<>]?*">(y)) {
        LoadCarry(c, x);
        CompilePrefixStatement(c, y);
        StoreCarry(c, x);
    } else if (IsCarry(x)) {
        LoadCarry(c, y);
    } else if (y == u"0") {
        EmitBitInstruction(c, 0xC2, x);  // CLR bit
    } else if (y == u"1") {
        EmitBitInstruction(c, 0xD2, x);  // SETB bit
    } else {
        LoadCarry(c, y);
        StoreCarry(c, x);
    }
}

void LoadCarry(Compilation& c, std::u16string_view y) {
    if (IsCarry(y)) return;
    if (Matches<u"#*">(y)) {
        // Any digit-first text is a number here: 'TR0=01' sets the carry, then stores it.
        std::int64_t value = LongValue(c, y);
        if (value == 0) {
            c.Emit(0xC3);  // CLR C
        } else if (value == 1) {
            c.Emit(0xD3);  // SETB C
        } else {
            c.ReportStatement(u" 只能 =0 或 =1 !");
        }
        return;
    }
    EmitBitInstruction(c, 0xA2, y);  // MOV C,bit
}

void StoreCarry(Compilation& c, std::u16string_view x) {
    if (IsCarry(x)) return;
    if (c.BitSymbols.Contains(x)) {
        EmitBitInstruction(c, 0x92, x);  // MOV bit,C
        return;
    }
    c.ReportStatement(u" 语句错误!");
}

// '|b' and '&b' combine C with a bit; '|/b' and '&/b' combine it with the complement of
// the bit (ORL C,/bit and ANL C,/bit), so 'F0=TR0&/TR1' is TR0 and not TR1:
// A2 8C B0 8E 92 D5. C against its own complement needs no bit at all: C or not C is 1,
// C and not C is 0.
void ApplyBitOperator(Compilation& c, std::u16string_view term) {
    struct Operator {
        char16_t sign;
        std::uint8_t with_bit;             // ORL/ANL C,bit
        std::uint8_t with_complement;      // ORL/ANL C,/bit
        std::uint8_t with_own_complement;  // C op not C
    };
    static constexpr Operator kOperators[] = {
        {u'|', 0x72, 0xA0, 0xD3},  // C = C or not C = 1: SETB C
        {u'&', 0x82, 0xB0, 0xC3},  // C = C and not C = 0: CLR C
    };
    for (const Operator& op : kOperators) {
        if (term.size() < 2 || term[0] != op.sign) continue;
        std::u16string_view bit = term.substr(1);
        if (IsCarry(bit)) return;  // C or C, C and C: C as it is
        if (bit.size() >= 2 && bit[0] == u'/') {
            std::u16string_view complemented = bit.substr(1);
            if (IsCarry(complemented)) {
                c.Emit(op.with_own_complement);
            } else {
                EmitBitInstruction(c, op.with_complement, complemented);
            }
            return;
        }
        EmitBitInstruction(c, op.with_bit, bit);
        return;
    }
    c.ReportStatement(u" 语句错误!");
}

}  // namespace qel

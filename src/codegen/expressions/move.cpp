// One byte target x and one term: a plain move 'x=y' in the shortest 8051 form, or a
// compound assignment 'x=op y' meaning x := x op y. Each operator below is a list of
// rules; the first rule that applies is taken.
//
// Compound assignments route values through A and let ApplyOperator do the arithmetic.
// Three routes recur:
//   through A, y first:  load y, apply (op x), store x     -- only for symmetric ops
//   through A, x first:  load x, apply (op y), store x
//   through $temp:       park A in $temp, load x, apply (op $temp), store x
// A, B and the scratch byte $temp are overwritten as these instructions overwrite them.
#include "codegen/expressions/move.h"

#include <initializer_list>
#include <iterator>
#include <string>

#include "codegen/operator.h"
#include "codegen/operand_kinds.h"
#include "codegen/operand.h"
#include "codegen/statements/prefix.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {
namespace {

constexpr std::u16string_view kTemp = u"$temp";

// Two operands are the same when their texts are equal apart from letter case
// ('r0' and 'R0'). The texts are compared as they are; neither is a pattern.
bool Same(std::u16string_view x, std::u16string_view y) {
    return EqualsIgnoreCaseAscii(x, y);
}

// The accumulator under its byte name: ACC, or any alias of address E0.
bool NamesAccumulatorByte(const Compilation& c, std::u16string_view x) {
    const std::int32_t* address = c.ByteSymbols.Find(x);
    return address != nullptr && *address == 0xE0;
}

// Register B by any of its names (B, b, or an alias of address F0).
bool NamesRegisterB(const Compilation& c, std::u16string_view x) {
    const std::int32_t* address = c.ByteSymbols.Find(x);
    return address != nullptr && *address == 0xF0;
}

bool IsRegisterOrIndirect(std::u16string_view x) {
    return WorkingRegister(x) >= 0 || IndirectRegister(x) >= 0;
}

// A constant operand whose byte value is 00 ('0', '#0', '00H', a constant 0). Looks the
// value up only for constants, so that ByteOperand reports a bad constant exactly once.
bool IsZeroConstant(Compilation& c, std::u16string_view y) {
    return IsConstant(c, y) && ByteOperand(c, y) == 0;
}

// The byte address of a byte variable (0 for any other name).
std::uint8_t ByteAddress(const Compilation& c, std::u16string_view x) {
    const std::int32_t* address = c.ByteSymbols.Find(x);
    return static_cast<std::uint8_t>(address != nullptr ? *address : 0);
}

std::uint8_t Byte(std::int32_t value) {
    return static_cast<std::uint8_t>(value);
}

// An operator and its operand as one term ("+" and "R0" -> "+R0"), on the stack unless
// the operand is unusually long: every compound assignment builds one or two.
class Term {
  public:
    Term(std::u16string_view op, std::u16string_view operand) {
        if (op.size() + operand.size() <= std::size(small_)) {
            op.copy(small_, op.size());
            operand.copy(small_ + op.size(), operand.size());
            text_ = std::u16string_view(small_, op.size() + operand.size());
        } else {
            large_.assign(op);
            large_ += operand;
            text_ = large_;
        }
    }
    Term(const Term&) = delete;
    Term& operator=(const Term&) = delete;
    operator std::u16string_view() const { return text_; }

  private:
    char16_t small_[24];
    std::u16string large_;
    std::u16string_view text_;
};

// The opcode whose low bits are the register digit: 0xA8 + 3 is MOV A,R3's 0xAB.
std::uint8_t Opcode(int base, int n) {
    return static_cast<std::uint8_t>(base + n);
}

// --- The three routes --------------------------------------------------------------

void ThroughAyFirst(Compilation& c, std::u16string_view op, std::u16string_view x,
                    std::u16string_view y) {
    LoadAccumulator(c, y);
    ApplyOperator(c, Term(op, x));
    StoreAccumulator(c, x);
}

void ThroughAxFirst(Compilation& c, std::u16string_view op, std::u16string_view x,
                    std::u16string_view y) {
    LoadAccumulator(c, x);
    ApplyOperator(c, Term(op, y));
    StoreAccumulator(c, x);
}

void ThroughTemp(Compilation& c, std::u16string_view op, std::u16string_view x) {
    StoreAccumulator(c, kTemp);
    LoadAccumulator(c, x);
    ApplyOperator(c, Term(op, kTemp));
    StoreAccumulator(c, x);
}

// --- Plain move x=y (x is not A) ------------------------------------------------------

// x=y for a byte variable x (or what the store reports x to be). The addresses are
// looked up once each.
void CompileMoveToByte(Compilation& c, std::u16string_view x, std::u16string_view y) {
    const std::int32_t* x_address = c.ByteSymbols.Find(x);
    if (x_address == nullptr) {
        LoadAccumulator(c, y);
        StoreAccumulator(c, x);  // the store reports what x is
    } else if (IsAccumulator(y)) {
        c.Emit({0xF5, Byte(*x_address)});  // MOV direct,A
    } else if (int n = WorkingRegister(y); n >= 0) {
        c.Emit({Opcode(0x88, n), Byte(*x_address)});  // MOV direct,Rn
    } else if (int i = IndirectRegister(y); i >= 0) {
        c.Emit({Opcode(0x86, i), Byte(*x_address)});  // MOV direct,@Ri
    } else if (const std::int32_t* y_address = c.ByteSymbols.Find(y)) {
        // MOV direct,direct takes the source address first: 'P1=P2' is 85 A0 90.
        if (*x_address != *y_address) c.Emit({0x85, Byte(*y_address), Byte(*x_address)});
    } else if (IsConstant(c, y)) {
        const std::uint8_t address = ByteOperand(c, x);
        const std::uint8_t value = ByteOperand(c, y);
        c.Emit({0x75, address, value});  // MOV direct,#data
    } else {
        LoadAccumulator(c, y);
        StoreAccumulator(c, x);
    }
}

void CompileMove(Compilation& c, std::u16string_view x, std::u16string_view y) {
    auto through_a = [&] {
        LoadAccumulator(c, y);
        StoreAccumulator(c, x);
    };

    if (int n = WorkingRegister(x); n >= 0) {
        if (IsAccumulator(y)) {
            StoreAccumulator(c, x);  // MOV Rn,A
        } else if (int m = WorkingRegister(y); m >= 0) {
            if (m != n) through_a();  // MOV A,Rm; MOV Rn,A
        } else if (const std::int32_t* y_address = c.ByteSymbols.Find(y)) {
            c.Emit({Opcode(0xA8, n), Byte(*y_address)});  // MOV Rn,direct
        } else if (IsConstant(c, y)) {
            c.Emit({Opcode(0x78, n), ByteOperand(c, y)});  // MOV Rn,#data
        } else {
            through_a();
        }
    } else if (int i = IndirectRegister(x); i >= 0) {
        if (IsAccumulator(y)) {
            StoreAccumulator(c, x);  // MOV @Ri,A
        } else if (int j = IndirectRegister(y); j >= 0) {
            if (j != i) through_a();
        } else if (const std::int32_t* y_address = c.ByteSymbols.Find(y)) {
            c.Emit({Opcode(0xA6, i), Byte(*y_address)});  // MOV @Ri,direct
        } else if (IsConstant(c, y)) {
            c.Emit({Opcode(0x76, i), ByteOperand(c, y)});  // MOV @Ri,#data
        } else {
            through_a();
        }
    } else if (ExternalIndirectRegister(x) >= 0) {
        if (!Same(x, y)) through_a();  // MOVX @Ri,A
    } else if (IsExternalPointer(x)) {
        if (!IsExternalPointer(y)) through_a();  // MOVX @DPTR,A
    } else if (IsDataPointer(x)) {
        // MOV DPTR,#data16: a number, an external variable, a constant or a label.
        const AddressValue address = AddressOperand(c, y);
        c.Emit(0x90);
        c.EmitAddress(address);
    } else {
        CompileMoveToByte(c, x, y);
    }
}

// --- Compound assignments x=op y ------------------------------------------------------

void CompileOr(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (Same(x, y)) return;
    if (IsZeroConstant(c, y)) return;
    if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"|", y));
    } else if (const std::int32_t* x_address = c.ByteSymbols.Find(x)) {
        if (IsConstant(c, y)) {
            c.Emit({0x43, Byte(*x_address), ByteOperand(c, y)});  // ORL direct,#data
        } else {
            LoadAccumulator(c, y);
            c.Emit({0x42, Byte(*x_address)});  // ORL direct,A
        }
    } else if (IsRegisterOrIndirect(x)) {
        ThroughAyFirst(c, u"|", x, y);
    } else if (IsAccumulator(y)) {
        ThroughTemp(c, u"|", x);
    } else {
        ThroughAxFirst(c, u"|", x, y);
    }
}

// An AND with the constant 0 gets no shortcut: it clears x like any other constant would.
void CompileAnd(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (Same(x, y)) return;
    if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"&", y));
    } else if (const std::int32_t* x_address = c.ByteSymbols.Find(x)) {
        if (IsConstant(c, y)) {
            c.Emit({0x53, Byte(*x_address), ByteOperand(c, y)});  // ANL direct,#data
        } else {
            LoadAccumulator(c, y);
            c.Emit({0x52, Byte(*x_address)});  // ANL direct,A
        }
    } else if (IsRegisterOrIndirect(x)) {
        ThroughAyFirst(c, u"&", x, y);
    } else if (IsAccumulator(y)) {
        ThroughTemp(c, u"&", x);
    } else {
        ThroughAxFirst(c, u"&", x, y);
    }
}

void CompileXor(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (Same(x, y)) {
        CompileSingleAssignment(c, x, u"0");  // x xor x is 0
    } else if (IsZeroConstant(c, y)) {
        return;
    } else if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"^", y));
    } else if (const std::int32_t* x_address =
                   Matches<u"[!Aa]">(x) ? c.ByteSymbols.Find(x) : nullptr) {
        // XRL direct is used for one-letter byte names only (B, or a one-letter variable);
        // longer names go through A below.
        if (IsConstant(c, y)) {
            c.Emit({0x63, Byte(*x_address), ByteOperand(c, y)});  // XRL direct,#data
        } else {
            LoadAccumulator(c, y);
            c.Emit({0x62, Byte(*x_address)});  // XRL direct,A
        }
    } else if (IsRegisterOrIndirect(x)) {
        ThroughAyFirst(c, u"^", x, y);
    } else if (IsAccumulator(y)) {
        ThroughTemp(c, u"^", x);
    } else {
        ThroughAxFirst(c, u"^", x, y);
    }
}

void CompileAddWithCarry(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (Same(x, y)) {
        // x+x+C is a rotate left through the carry: 'R0=++R0' is E8 33 F8.
        LoadAccumulator(c, x);
        CompilePrefixStatement(c, u"<A");
        StoreAccumulator(c, x);
    } else if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"++", y));
    } else if (IsExternal(x)) {
        if (IsAccumulator(y)) {
            StoreAccumulator(c, kTemp);  // reading x through A would lose y
            y = kTemp;
        }
        ThroughAxFirst(c, u"++", x, y);
    } else {
        ThroughAyFirst(c, u"++", x, y);  // the sum is symmetric
    }
}

void CompileAdd(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (IsZeroConstant(c, y)) {
        c.Emit(0xC3);  // CLR C: the carry that adding 0 leaves
    } else if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"+", y));
    } else if (IsExternal(x)) {
        if (Same(x, y)) {
            LoadAccumulator(c, x);
            ApplyOperator(c, u"+A");
            StoreAccumulator(c, x);
            return;
        }
        if (IsAccumulator(y)) {
            StoreAccumulator(c, kTemp);
            y = kTemp;
        }
        ThroughAxFirst(c, u"+", x, y);
    } else {
        ThroughAyFirst(c, u"+", x, y);
    }
}

// The rules a subtraction shares with and without borrow, once x is known not to be A.
// op is "--" or "-". 'R0=--A' exchanges first (C8 98 F8): A then holds the old x and x
// the old A, so the subtraction reads the subtrahend from x.
void CompileSubtractFrom(Compilation& c, std::u16string_view op, std::u16string_view x,
                         std::u16string_view y) {
    if (IsRegisterOrIndirect(x) || IsByteVariable(c, x)) {
        if (IsAccumulator(y)) {
            EmitExchange(c, x, u"A");
            ApplyOperator(c, Term(op, x));
            StoreAccumulator(c, x);
        } else if (IsExternal(y)) {
            LoadAccumulator(c, y);
            EmitExchange(c, u"A", x);
            ApplyOperator(c, Term(op, x));
            StoreAccumulator(c, x);
        } else {
            ThroughAxFirst(c, op, x, y);
        }
    } else if (!IsExternal(x)) {
        ThroughAxFirst(c, op, x, y);
    } else if (IsAccumulator(y)) {
        ThroughTemp(c, op, x);
    } else if (IsExternal(y)) {
        LoadAccumulator(c, y);
        ThroughTemp(c, op, x);
    } else {
        ThroughAxFirst(c, op, x, y);
    }
}

void CompileSubtractWithBorrow(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"--", y));
    } else {
        CompileSubtractFrom(c, u"--", x, y);
    }
}

void CompileSubtract(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (Same(x, y)) {
        CompileSingleAssignment(c, x, u"0");
        c.Emit(0xC3);  // x-x is 0 with no borrow
    } else if (IsZeroConstant(c, y)) {
        c.Emit(0xC3);
    } else if (IsAccumulator(x)) {
        ApplyOperator(c, Term(u"-", y));
    } else {
        CompileSubtractFrom(c, u"-", x, y);
    }
}

// x := low byte of x*y, B := high byte. Multiplying by B needs no load of B, so 'R0=*B'
// loads x first (E8 A4 F8); otherwise y is loaded and x becomes the multiplier
// ('R0=*R1' is E9 88 F0 A4 F8).
void CompileMultiply(Compilation& c, std::u16string_view x, std::u16string_view y) {
    // The term "*y" read as "[*][Aa]" and "[*][Bb]": y is A or B by its spelling.
    bool y_is_a = IsAccumulator(y);
    bool y_is_b = IsRegisterB(y);
    if (y_is_a || (!y_is_b && !IsAccumulator(x) && !IsExternal(x))) {
        ThroughAyFirst(c, u"*", x, y);
    } else {
        ThroughAxFirst(c, u"*", x, y);
    }
}

// x := x div y, B := the remainder.
void CompileDivide(Compilation& c, std::u16string_view x, std::u16string_view y) {
    if (IsAccumulator(y)) {  // the term "/y" read as "/[Aa]"
        if (NamesRegisterB(c, x)) {
            // 'B=/A': the dividend lives in B, where the divisor has to go. Exchanging puts
            // both in place at once (XCH A,B; DIV AB; MOV B,A); moving A into B first
            // would divide A by itself.
            EmitExchange(c, u"A", x);
            ApplyOperator(c, u"/B");
            StoreAccumulator(c, x);
            return;
        }
        StoreAccumulator(c, u"B");  // MOV B,A
        LoadAccumulator(c, x);
        ApplyOperator(c, u"/B");
        StoreAccumulator(c, x);
    } else {
        ThroughAxFirst(c, u"/", x, y);
    }
}

}  // namespace

void CompileSingleAssignment(Compilation& c, std::u16string_view x, std::u16string_view term) {
    struct Compound {
        Wildcard pattern;
        std::size_t length;  // of the operator
        void (*compile)(Compilation&, std::u16string_view, std::u16string_view);
    };
    // Two-character operators before their one-character prefixes.
    static constexpr Compound kCompounds[] = {
        {u"|*", 1, CompileOr},       {u"&*", 1, CompileAnd},
        {u"^*", 1, CompileXor},      {u"++*", 2, CompileAddWithCarry},
        {u"+*", 1, CompileAdd},      {u"--*", 2, CompileSubtractWithBorrow},
        {u"-*", 1, CompileSubtract}, {u"[*]*", 1, CompileMultiply},
        {u"/*", 1, CompileDivide},
    };

    if (Matches<u"[|&^*/+-]*">(term)) {
        for (const Compound& compound : kCompounds) {
            if (!compound.pattern.Matches(term)) continue;
            std::u16string_view y = term.substr(compound.length);
            // The accumulator under its byte name (ACC, or an alias of E0) is A: routes
            // that load the other operand first would otherwise read it after it has been
            // overwritten ('ACC=+R3' would add R3 to itself).
            std::u16string_view target = NamesAccumulatorByte(c, x) ? u"A" : x;
            std::u16string_view operand = NamesAccumulatorByte(c, y) ? u"A" : y;
            compound.compile(c, target, operand);
            return;
        }
    }
    if (IsAccumulator(x)) {
        LoadAccumulator(c, term);
        return;
    }
    CompileMove(c, x, term);
}

void EmitExchange(Compilation& c, std::u16string_view first, std::u16string_view second) {
    auto exchange_with = [&](std::u16string_view x) {
        if (IsAccumulator(x)) return;
        if (int n = WorkingRegister(x); n >= 0) {
            c.Emit(Opcode(0xC8, n));  // XCH A,Rn
        } else if (int i = IndirectRegister(x); i >= 0) {
            c.Emit(Opcode(0xC6, i));  // XCH A,@Ri
        } else if (IsByteVariable(c, x)) {
            c.Emit({0xC5, ByteAddress(c, x)});  // XCH A,direct
        } else {
            c.ReportStatement(u" 语句错!");
        }
    };
    if (IsAccumulator(first)) {
        exchange_with(second);
    } else if (IsAccumulator(second)) {
        exchange_with(first);
    } else {
        c.ReportStatement(u" 语句错!");
    }
}

}  // namespace qel

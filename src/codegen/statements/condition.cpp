// "?" statements: a condition and, by the last character, where to jump when it holds.
//
//   ?X=5>    jump past the end of the innermost structure when X = 5
//   ?X=5<    jump back to its start when X = 5
//   ?X=5     jump past the end when X <> 5 (the rest of the structure runs when X = 5)
//   ??R2<    decrement R2 and jump back to the start while it is not zero
//
// A condition is a byte comparison (<>, =, <=, >=, <, >; the left side a byte variable),
// a carry test (C=0, C=1, C<>0, C<>1) or a bit test (b=0, b=1, b<>0, b<>1). Every jump
// is relative, its last byte the offset to the structure's begin or end.
#include "codegen/statements/condition.h"

#include <initializer_list>
#include <string>

#include "codegen/operator.h"
#include "codegen/operand_kinds.h"
#include "codegen/operand.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {
namespace {

enum class Target { End, Start, None };  // "?...>", "?...<", no target

struct Form {
    Wildcard pattern;
    std::u16string_view op;  // "??" for the counted loops
    Target target;
};

// Tested in this order; the first that matches selects the form. The longer operators
// come before their one-character parts.
constexpr Form kForms[] = {
    {u"[?][?]?*<", u"??", Target::Start},  {u"[?][?]?*>", u"??", Target::End},
    {u"[?]?*<>?*>", u"<>", Target::End},   {u"[?]?*<>?*<", u"<>", Target::Start},
    {u"[?]?*<>?*", u"<>", Target::None},   {u"[?]?*<=?*>", u"<=", Target::End},
    {u"[?]?*<=?*<", u"<=", Target::Start}, {u"[?]?*<=?*", u"<=", Target::None},
    {u"[?]?*>=?*>", u">=", Target::End},   {u"[?]?*>=?*<", u">=", Target::Start},
    {u"[?]?*>=?*", u">=", Target::None},   {u"[?]?*=?*>", u"=", Target::End},
    {u"[?]?*=?*<", u"=", Target::Start},   {u"[?]?*=?*", u"=", Target::None},
    {u"[?]?*<?*>", u"<", Target::End},     {u"[?]?*<?*<", u"<", Target::Start},
    {u"[?]?*<?*", u"<", Target::None},     {u"[?]?*>?*>", u">", Target::End},
    {u"[?]?*>?*<", u">", Target::Start},   {u"[?]?*>?*", u">", Target::None},
};

// Byte comparisons: the code before the jump, and the jump for each target.
//   <> and =   A = L xor R: zero when equal
//   >= and <   C = borrow of L - R: set when L < R
//   <=         C = borrow of L - R - 1 (carry set first): set when L <= R
//   >          made as R < L: R is loaded and L subtracted
struct ByteComparison {
    std::u16string_view op;
    std::u16string_view operator_term;  // applied to A with the other operand
    bool set_carry_first;
    bool right_loaded;                         // R in A, L as the operand (only ">")
    std::uint8_t to_end, to_start, no_target;  // the jump's opcode
};

constexpr ByteComparison kByteComparisons[] = {
    {u"<>", u"^", false, false, 0x70, 0x70, 0x60},  // JNZ JNZ JZ
    {u"=", u"^", false, false, 0x60, 0x60, 0x70},   // JZ JZ JNZ
    {u"<=", u"--", true, false, 0x40, 0x40, 0x50},  // JC JC JNC
    {u">=", u"-", false, false, 0x50, 0x50, 0x40},  // JNC JNC JC
    {u"<", u"-", false, false, 0x40, 0x40, 0x50},   // JC JC JNC
    {u">", u"-", false, true, 0x40, 0x40, 0x50},    // JC JC JNC
};

// Carry and bit tests, for <> and = when the left side is no byte variable. All carry
// rows are tested before the bit rows; a bit row takes any left side and lets BitOperand
// report one that is not a bit.
struct BitTest {
    Wildcard to_end, to_start, no_target;  // patterns on the whole statement
    std::uint8_t jump;                     // the opcode for the two targets
    std::uint8_t jump_without_target;
    bool carry;
};

constexpr BitTest kBitTests[] = {
    {u"[?][Cc]<>0>", u"[?][Cc]<>0<", u"[?][Cc]<>0", 0x40, 0x50, true},  // JC / JNC
    {u"[?][Cc]<>1>", u"[?][Cc]<>1<", u"[?][Cc]<>1", 0x50, 0x40, true},  // JNC / JC
    {u"[?][Cc]=0>", u"[?][Cc]=0<", u"[?][Cc]=0", 0x50, 0x40, true},     // JNC / JC
    {u"[?][Cc]=1>", u"[?][Cc]=1<", u"[?][Cc]=1", 0x40, 0x50, true},     // JC / JNC
    {u"[?]?*<>0>", u"[?]?*<>0<", u"[?]?*<>0", 0x20, 0x30, false},       // JB / JNB
    {u"[?]?*<>1>", u"[?]?*<>1<", u"[?]?*<>1", 0x30, 0x20, false},       // JNB / JB
    {u"[?]?*=0>", u"[?]?*=0<", u"[?]?*=0", 0x30, 0x20, false},          // JNB / JB
    {u"[?]?*=1>", u"[?]?*=1<", u"[?]?*=1", 0x20, 0x30, false},          // JB / JNB
};

// Emits a jump: its code, then the offset to the end or the start of the innermost
// structure, which pass 3 fills in.
void EmitJump(Compilation& c, std::initializer_list<std::uint8_t> code, Target target) {
    c.Emit(code);
    const FixupTargetKind kind =
        target == Target::Start ? FixupTargetKind::StructureBegin : FixupTargetKind::StructureEnd;
    c.EmitFixup(FixupKind::Relative, FixupTarget{kind, c.CurrentStructure});
}

// The accumulator by any name: A, or a byte name of address E0 such as ACC.
bool NamesAccumulator(const Compilation& c, std::u16string_view x) {
    if (IsAccumulator(x)) return true;
    const std::int32_t* address = c.ByteSymbols.Find(x);
    return address != nullptr && *address == 0xE0;
}

// ??v< and ??v>: DJNZ on a register or a byte variable.
void CompileDecrementAndJump(Compilation& c, std::u16string_view s, Target target) {
    std::u16string_view v = s.substr(2, s.size() - 3);
    if (int n = WorkingRegister(v); n >= 0) {
        EmitJump(c, {static_cast<std::uint8_t>(0xD8 + n)}, target);  // DJNZ Rn
    } else if (const std::int32_t* address = c.ByteSymbols.Find(v)) {
        EmitJump(c, {0xD5, static_cast<std::uint8_t>(*address)}, target);  // DJNZ direct
    } else if (c.BitSymbols.Contains(v)) {
        c.ReportStatement(u" 类型错!");
    } else if (c.AddressSymbols.Contains(v)) {
        c.ReportStatement(u" 不支持!");
    } else if (c.ConstantSymbols.Contains(v) || Matches<u"[#0-9]">(v)) {
        c.ReportStatement(u" 必须为变量!");
    } else {
        c.ReportStatement(u" 语句错!");
    }
}

void CompileByteComparison(Compilation& c, const ByteComparison& comparison,
                           std::u16string_view left, std::u16string_view right, Target target) {
    std::u16string_view loaded = comparison.right_loaded ? right : left;
    std::u16string_view other = comparison.right_loaded ? left : right;
    // Loading one side overwrites A; when the other side is A itself, its value is parked
    // in $temp first so that the comparison reads the value A had ('?X=A>' compares X with
    // A, not with X).
    if (NamesAccumulator(c, other) && !NamesAccumulator(c, loaded)) {
        StoreAccumulator(c, u"$temp");
        other = u"$temp";
    }
    LoadAccumulator(c, loaded);
    if (comparison.set_carry_first) c.Emit(0xD3);  // SETB C
    std::u16string term(comparison.operator_term);
    term += other;
    ApplyOperator(c, term);

    const std::uint8_t jump = target == Target::End     ? comparison.to_end
                              : target == Target::Start ? comparison.to_start
                                                        : comparison.no_target;
    EmitJump(c, {jump}, target);
}

void CompileBitTest(Compilation& c, std::u16string_view s, std::u16string_view left,
                    Target target) {
    for (const BitTest& test : kBitTests) {
        const Wildcard& pattern = target == Target::End     ? test.to_end
                                  : target == Target::Start ? test.to_start
                                                            : test.no_target;
        if (!pattern.Matches(s)) continue;
        const std::uint8_t code = target == Target::None ? test.jump_without_target : test.jump;
        if (test.carry) {
            EmitJump(c, {code}, target);  // JC / JNC
        } else {
            EmitJump(c, {code, BitOperand(c, left)}, target);  // JB / JNB bit
        }
        return;
    }
    c.ReportStatement(u" 语句错!");
}

}  // namespace

void CompileCondition(Compilation& c, std::u16string_view s) {
    if (c.CurrentStructure == kNoStructure) {
        c.ReportStatement(u"必须结构内使用!");
        return;
    }
    const Form* form = nullptr;
    for (const Form& candidate : kForms) {
        if (candidate.pattern.Matches(s)) {
            form = &candidate;
            break;
        }
    }
    if (form == nullptr) {
        c.ReportStatement(u" 语句错!");
        return;
    }
    if (form->op == u"??") {
        CompileDecrementAndJump(c, s, form->target);
        return;
    }

    // L lies between the "?" and the first occurrence of the operator; R follows the
    // operator, without the target character.
    std::size_t pos = s.find(form->op);
    std::u16string_view left = s.substr(1, pos - 1);
    std::u16string_view right = s.substr(pos + form->op.size());
    if (form->target != Target::None) right.remove_suffix(1);

    if (c.ByteSymbols.Contains(left)) {
        for (const ByteComparison& comparison : kByteComparisons) {
            if (comparison.op == form->op) {
                CompileByteComparison(c, comparison, left, right, form->target);
                return;
            }
        }
    }
    if (form->op == u"<>" || form->op == u"=") {
        CompileBitTest(c, s, left, form->target);
        return;
    }
    c.ReportStatement(u" 语句错!");
}

}  // namespace qel

/*
 * Classifies one operand against table-row tests and turns the matching row into code or an error
 * report. OperandSearch works out the spelling tests once, at construction, as a bitmask. It
 * answers symbol-table tests from look-ups made on first use and cached for the rest of the
 * search. Take either reports a row's reason or hands its template to EmitTemplate. EmitTemplate
 * emits literal bytes and then each step's field, and the load, store and index fields recurse
 * through LoadAccumulator or StoreAccumulator into a new search. EmitFirstCase, MatchesOperand and
 * EmitCodeTemplate each build their own search, so the cached look-ups last only for that call.
 */
#include "codegen/operand_kinds.h"

#include <span>
#include <string>

#include "codegen/operand.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {

namespace {

// The operand must not be empty; the last character is read as a decimal digit, so "R5" gives 5
// and "@@R1" gives 1.
int LastDigit(std::u16string_view x) {
    return x.back() - u'0';
}

}  // namespace

// A separate flag marks the look-up as done, because nullptr is itself a valid cached answer (not
// a byte variable) and must not trigger a second look-up.
const std::int32_t* OperandSearch::ByteAddress() {
    if (!byte_address_known_) {
        byte_address_ = c_.ByteSymbols.Find(x_);
        byte_address_known_ = true;
    }
    return byte_address_;
}

// ByteOperand may report a bad value. Caching the result means a table that asks twice, such as
// ConstantZero followed by Constant in kLoadCases, reports the problem only once.
std::uint8_t OperandSearch::ConstantValue() {
    if (!value_known_) {
        value_ = ByteOperand(c_, x_);
        value_known_ = true;
    }
    return value_;
}

namespace {

constexpr std::uint32_t Bit(OperandTest test) {
    return std::uint32_t{1} << static_cast<int>(test);
}

// The tests that Passes answers from spelling_ alone. Every other test goes through the switch and
// its cached look-ups.
constexpr std::uint32_t kSpellingTests =
    Bit(OperandTest::Accumulator) | Bit(OperandTest::UpperA) | Bit(OperandTest::Register) |
    Bit(OperandTest::Indirect) | Bit(OperandTest::ExternalIndirect) |
    Bit(OperandTest::ExternalPointer) | Bit(OperandTest::External) | Bit(OperandTest::CodeTable) |
    Bit(OperandTest::DataPointer) | Bit(OperandTest::RegisterB) | Bit(OperandTest::CarryFlag) |
    Bit(OperandTest::Empty) | Bit(OperandTest::Slash) | Bit(OperandTest::Anything);

}  // namespace

// The spellings are told apart by their length first: every operand of every statement
// meets a few of these tests, and the length alone rules most of them out.
std::uint32_t OperandSearch::SpellingTests(std::u16string_view x) {
    // Anything is set for every operand. For example, "R3" has size 2, WorkingRegister gives 3,
    // and the mask is Register | Anything. The lower-case "a" sets Accumulator but not UpperA.
    std::uint32_t tests = Bit(OperandTest::Anything);
    switch (x.size()) {
        case 0:
            return tests | Bit(OperandTest::Empty);
        case 1:
            if (x[0] == u'A') tests |= Bit(OperandTest::UpperA);
            if (IsAccumulator(x)) tests |= Bit(OperandTest::Accumulator);
            if (IsRegisterB(x)) tests |= Bit(OperandTest::RegisterB);
            if (IsCarryFlag(x)) tests |= Bit(OperandTest::CarryFlag);
            if (x[0] == u'/') tests |= Bit(OperandTest::Slash);
            return tests;
        case 2:
            if (WorkingRegister(x) >= 0) tests |= Bit(OperandTest::Register);
            if (IsDataPointer(x)) tests |= Bit(OperandTest::DataPointer);
            return tests;
        case 3:
            if (IndirectRegister(x) >= 0) tests |= Bit(OperandTest::Indirect);
            return tests;
        // Both four-character external forms also set External: "@@R0" sets ExternalIndirect, and
        // "@@DP" sets ExternalPointer.
        case 4:
            if (ExternalIndirectRegister(x) >= 0) {
                tests |= Bit(OperandTest::ExternalIndirect) | Bit(OperandTest::External);
            }
            if (IsExternalPointer(x)) {
                tests |= Bit(OperandTest::ExternalPointer) | Bit(OperandTest::External);
            }
            return tests;
        // Only operands of five or more characters can be a code table, as in "@@DP[R2]".
        default:
            if (IsCodeTable(x)) tests |= Bit(OperandTest::CodeTable);
            return tests;
    }
}

bool OperandSearch::IsBit() {
    // A cached value of -1 means the look-up has not been made; assigning the bool result stores 0
    // or 1.
    if (bit_ < 0) bit_ = IsBitVariable(c_, x_);
    return bit_;
}

bool OperandSearch::IsAddress() {
    if (address_ < 0) address_ = IsAddressSymbol(c_, x_);
    return address_;
}

bool OperandSearch::IsConstantOperand() {
    if (constant_ < 0) constant_ = IsConstant(c_, x_);
    return constant_;
}

bool OperandSearch::Passes(OperandTest test) {
    // The mask holds the answer for every spelling test, so none of them reaches the switch.
    if (kSpellingTests & Bit(test)) return spelling_ & Bit(test);
    switch (test) {
        case OperandTest::ByteVariable:
            return ByteAddress() != nullptr;
        case OperandTest::BitVariable:
            return IsBit();
        case OperandTest::AddressSymbol:
            return IsAddress();
        case OperandTest::BitOrAddress:
            return IsBit() || IsAddress();
        case OperandTest::WrongType:
            // IsWrongType, with the look-ups kept.
            return (spelling_ & Bit(OperandTest::DataPointer)) || IsBit() || IsAddress();
        case OperandTest::Constant:
            return IsConstantOperand();
        case OperandTest::ConstantZero:
            return IsConstantOperand() && ConstantValue() == 0;
        default:
            return false;  // the spelling tests are answered above
    }
}

// The template's literal bytes, each that takes the register digit adding the operand's
// last character, then the step's field.
void OperandSearch::EmitTemplate(const CodeTemplate& code) {
    const std::span<const std::uint8_t> bytes = code.Bytes();
    for (const CodeTemplate::Step& step : code.Steps()) {
        for (std::size_t k = step.begin; k < step.begin + step.length; ++k) {
            // The digit is added only to bytes that the template marks. For example, "E8+n" with
            // operand "R3" emits E8 + 3 = EB.
            const int digit = code.TakesRegister(k) && !x_.empty() ? LastDigit(x_) : 0;
            c_.Emit(static_cast<std::uint8_t>(bytes[k] + digit));
        }
        EmitField(step.field);
    }
}

void OperandSearch::EmitField(CodeTemplate::Field field) {
    switch (field) {
        case CodeTemplate::Field::None:
            break;
        case CodeTemplate::Field::ByteAddress: {
            const std::int32_t* address = ByteAddress();
            // A missing byte address is emitted as 0.
            c_.Emit(static_cast<std::uint8_t>(address ? *address : 0));
            break;
        }
        case CodeTemplate::Field::BitAddress: {
            const std::int32_t* address = c_.BitSymbols.Find(x_);
            c_.Emit(static_cast<std::uint8_t>(address ? *address : 0));
            break;
        }
        case CodeTemplate::Field::Constant:
            c_.Emit(ConstantValue());
            break;
        case CodeTemplate::Field::Temp:
            // Emits the address of the scratch byte $temp; the operand is not involved.
            c_.Emit(ByteOperand(c_, u"$temp"));
            break;
        case CodeTemplate::Field::Load:
            LoadAccumulator(c_, x_);
            break;
        case CodeTemplate::Field::Store:
            StoreAccumulator(c_, x_);
            break;
        case CodeTemplate::Field::Index:
            // For "@@DP[R2]", this loads R2 into A through a new search, before the template's
            // MOVC byte that follows this field.
            LoadAccumulator(c_, CodeTableIndex(x_));
            break;
    }
}

void OperandSearch::ReportReason(const OperandCase& row) {
    // Statement form passes only the reason. Operand form adds the operand, so DP with " 类型错!" is
    // reported as " 语句 DP 类型错!".
    if (row.form == ReasonForm::Statement) return c_.ReportStatement(row.reason);
    std::u16string text = u" 语句 ";
    text += x_;
    text += row.reason;
    c_.ReportStatement(text);
}

bool OperandSearch::Take(const OperandCase& row) {
    // A row with a reason never emits code, even when its template is not empty.
    if (!Passes(row.test)) return false;
    if (!row.reason.empty()) {
        ReportReason(row);
    } else {
        EmitTemplate(row.code);
    }
    return true;
}

// The spelling tests are the patterns named in operand_kinds.h ("[Aa]", "[Rr][0-7]", ...)
// written out character by character: every operand of every statement meets several.
bool IsAccumulator(std::u16string_view x) {
    return x.size() == 1 && (x[0] == u'A' || x[0] == u'a');
}

int WorkingRegister(std::u16string_view x) {
    return x.size() == 2 && (x[0] == u'R' || x[0] == u'r') && x[1] >= u'0' && x[1] <= u'7'
               ? LastDigit(x)
               : -1;
}

int IndirectRegister(std::u16string_view x) {
    return x.size() == 3 && x[0] == u'@' && (x[1] == u'R' || x[1] == u'r') &&
                   (x[2] == u'0' || x[2] == u'1')
               ? LastDigit(x)
               : -1;
}

int ExternalIndirectRegister(std::u16string_view x) {
    // Checks the tail with IndirectRegister, so "@@R1" is checked as "@R1", giving 1.
    return x.size() == 4 && x[0] == u'@' && IndirectRegister(x.substr(1)) >= 0 ? LastDigit(x) : -1;
}

bool IsExternalPointer(std::u16string_view x) {
    return x.size() == 4 && x[0] == u'@' && x[1] == u'@' && IsDataPointer(x.substr(2));
}

bool IsExternal(std::u16string_view x) {
    return IsExternalPointer(x) || ExternalIndirectRegister(x) >= 0;
}

bool IsCodeTable(std::u16string_view x) {
    return Matches<u"@@[Dd][Pp][[]*]">(x);
}

std::u16string_view CodeTableIndex(std::u16string_view x) {
    // "@@DP[" is five characters; the index runs up to the closing bracket.
    if (x.size() < 6) return {};
    // For "@@DP[R2]" (size 8) this takes substr(5, 2), which is "R2". An operand shorter than six
    // characters gives an empty index.
    return x.substr(5, x.size() - 6);
}

bool IsDataPointer(std::u16string_view x) {
    return x.size() == 2 && (x[0] == u'D' || x[0] == u'd') && (x[1] == u'P' || x[1] == u'p');
}

bool IsRegisterB(std::u16string_view x) {
    return x.size() == 1 && (x[0] == u'B' || x[0] == u'b');
}

bool IsCarryFlag(std::u16string_view x) {
    return x.size() == 1 && (x[0] == u'C' || x[0] == u'c');
}

bool IsConstantLiteral(std::u16string_view x) {
    // Only the first character is checked: "0FFH" and "#TL0" count as literals, but "FFH" does
    // not.
    return !x.empty() && (x[0] == u'#' || (x[0] >= u'0' && x[0] <= u'9'));
}

bool IsByteVariable(const Compilation& c, std::u16string_view x) {
    return c.ByteSymbols.Contains(x);
}

bool IsBitVariable(const Compilation& c, std::u16string_view x) {
    return c.BitSymbols.Contains(x);
}

bool IsAddressSymbol(const Compilation& c, std::u16string_view x) {
    return c.AddressSymbols.Contains(x);
}

// The spelling tests come before the look-ups: they are cheaper and decide the same.
bool IsConstant(const Compilation& c, std::u16string_view x) {
    return IsConstantLiteral(x) || c.ConstantSymbols.Contains(x);
}

bool IsWrongType(const Compilation& c, std::u16string_view x) {
    return IsDataPointer(x) || IsBitVariable(c, x) || IsAddressSymbol(c, x);
}

bool MatchesOperand(Compilation& c, OperandTest test, std::u16string_view x) {
    // A search built for a single test; its cached look-ups are dropped afterwards.
    return OperandSearch(c, x).Passes(test);
}

// Rows are tried in table order, and the first whose test passes decides. A table that ends with
// an Anything row never returns false, because every operand passes Anything.
bool EmitFirstCase(Compilation& c, std::span<const OperandCase> cases, std::u16string_view x) {
    OperandSearch search(c, x);
    for (const OperandCase& row : cases) {
        if (search.Take(row)) return true;
    }
    return false;
}

void EmitCodeTemplate(Compilation& c, const CodeTemplate& code, std::u16string_view x) {
    // Emits the template with no test made, so the operand is used only by the template's fields
    // and register digits.
    OperandSearch(c, x).EmitTemplate(code);
}

}  // namespace qel

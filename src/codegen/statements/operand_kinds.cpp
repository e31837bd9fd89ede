/*
 * Answers which kinds an operand's spelling and symbols belong to, and emits the code chosen by a
 * statement's table of operand cases. An OperandSearch wraps one operand: its spelling tests are
 * held as a bit mask, while symbol-table look-ups run on first use and are cached, so a table of
 * rows asks each question at most once. EmitFirstCase walks the rows in order, and Take stops at
 * the first row whose test passes, either reporting its reason or expanding its code template
 * through EmitTemplate. EmitTemplate batches hex digits and hands load, store and index fields to
 * the accumulator routines.
 */
#include "codegen/operand_kinds.h"

#include <iterator>
#include <string>

#include "codegen/statements/operand.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {

namespace {

// The caller must pass a non-empty view. For "R5" this gives 5, the register number that templates
// add to their base byte.
int LastDigit(std::u16string_view x) {
    return x.back() - u'0';
}

// Emitted in place of a byte or bit address whose symbol is not found, so the instruction keeps
// its full length.
constexpr std::u16string_view kNoAddress = u"00";

// A hex digit of a code template (upper case).
constexpr int TemplateDigit(char16_t c) {
    // Only 0-9 and A-F are handled, so templates must spell their hex in upper case. For example,
    // 'C' gives 12.
    return c <= u'9' ? c - u'0' : c - u'A' + 10;
}

}  // namespace

// The look-up may return null, so a separate flag, not the pointer, records that it has already
// run.
const std::u16string* OperandSearch::ByteAddress() {
    if (!byte_address_known_) {
        byte_address_ = c_.ByteSymbols.Find(x_);
        byte_address_known_ = true;
    }
    return byte_address_;
}

// Computed once per search; both the ConstantZero test and Constant fields read this cached text.
std::u16string_view OperandSearch::ConstantValue() {
    if (!value_known_) {
        value_ = ByteOperand(c_, x_);
        value_known_ = true;
    }
    return value_;
}

namespace {

// One bit per enumerator, so every OperandTest value must stay below 32 to fit the mask.
constexpr std::uint32_t Bit(OperandTest test) {
    return std::uint32_t{1} << static_cast<int>(test);
}

// These are the tests decided by the operand's characters alone. Passes answers them from the
// precomputed mask and sends every other test to symbol-table look-ups.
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
    // Anything is set for every operand, so a table's closing Anything row catches whatever the
    // earlier rows missed.
    std::uint32_t tests = Bit(OperandTest::Anything);
    switch (x.size()) {
        case 0:
            return tests | Bit(OperandTest::Empty);
        case 1:
            // Only an upper-case "A" sets UpperA; the Accumulator test below also accepts "a".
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
        case 4:
            // Both four-character external forms, "@@R0"/"@@R1" and "@@DP", also set the shared
            // External bit that table rows test.
            if (ExternalIndirectRegister(x) >= 0) {
                tests |= Bit(OperandTest::ExternalIndirect) | Bit(OperandTest::External);
            }
            if (IsExternalPointer(x)) {
                tests |= Bit(OperandTest::ExternalPointer) | Bit(OperandTest::External);
            }
            return tests;
        default:
            // Among the spelling tests, only the code-table form such as "@@DP[x]" is five or more
            // characters long.
            if (IsCodeTable(x)) tests |= Bit(OperandTest::CodeTable);
            return tests;
    }
}

bool OperandSearch::IsBit() {
    // bit_ holds -1 until the look-up runs, then 0 or 1 from its bool result. IsAddress and
    // IsConstantOperand cache the same way.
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
    // Spelling tests are answered from the mask alone and never reach the switch.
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
            // Short-circuiting keeps ConstantValue from running on a non-constant; the test then
            // compares the operand's byte text with "00".
            return IsConstantOperand() && ConstantValue() == u"00";
        default:
            return false;  // the spelling tests are answered above
    }
}

// The literal hex of the template and the values of its fields are gathered into one
// run on the stack and emitted together; load, store and index emit their own code.
void OperandSearch::EmitTemplate(const CodeTemplate& code) {
    // Room for 48 hex digits, which is 24 bytes, before the run must be flushed.
    char16_t run[48];
    std::size_t length = 0;
    auto flush = [&] {
        if (length > 0) c_.EmitHex(std::u16string_view(run, length));
        length = 0;
    };
    // A field's value joins the run when it is whole bytes and fits.
    auto add = [&](std::u16string_view hex) {
        // An odd-length value, or one that would overflow the buffer, first flushes the pending
        // run so that bytes still reach EmitHex in template order. The value then goes out on its
        // own.
        if (hex.size() % 2 != 0 || length + hex.size() > std::size(run)) {
            flush();
            return c_.EmitHex(hex);
        }
        hex.copy(run + length, hex.size());
        length += hex.size();
    };
    const std::u16string_view hex = code.Hex();
    for (const CodeTemplate::Step& step : code.Steps()) {
        if (step.hex_length > 0) {
            // The literal bytes fit: a template holds at most kMaxHex digits, and fields
            // flush a run that would not leave room for them.
            if (length + step.hex_length > std::size(run)) flush();
            // The literal digits are copied in place so that the register adjustment below can
            // rewrite them before they are emitted.
            hex.copy(run + length, step.hex_length, step.hex_begin);
            // "E8+n", "46+i": the byte takes the register digit (the operand's last
            // character).
            for (std::size_t k = 0; k < step.hex_length; k += 2) {
                // TakesRegister indexes template bytes, hence the digit offset is halved. An empty
                // operand leaves the byte unchanged.
                if (!code.TakesRegister((step.hex_begin + k) / 2) || x_.empty()) continue;
                char16_t* byte_text = run + length + k;
                // Example: template "08+n" with operand "R5" gives 0x08 + 5 = 13, which is
                // rewritten as the digits "0D". Likewise "C8+n" with "R7" gives "CF".
                const int byte =
                    TemplateDigit(byte_text[0]) * 16 + TemplateDigit(byte_text[1]) + LastDigit(x_);
                byte_text[0] = static_cast<char16_t>(HexDigit(static_cast<unsigned>(byte) >> 4));
                byte_text[1] = static_cast<char16_t>(HexDigit(static_cast<unsigned>(byte)));
            }
            length += step.hex_length;
        }
        switch (step.field) {
            case CodeTemplate::Field::None:
                break;
            case CodeTemplate::Field::ByteAddress: {
                // Uses the cached look-up that the ByteVariable test shares.
                const std::u16string* address = ByteAddress();
                add(address ? std::u16string_view(*address) : kNoAddress);
                break;
            }
            case CodeTemplate::Field::BitAddress: {
                // Bit addresses are looked up here directly, without caching.
                const std::u16string* address = c_.BitSymbols.Find(x_);
                add(address ? std::u16string_view(*address) : kNoAddress);
                break;
            }
            case CodeTemplate::Field::Constant:
                add(ConstantValue());
                break;
            case CodeTemplate::Field::Temp:
                // The fixed symbol "$temp" is resolved like any other byte operand.
                add(ByteOperand(c_, u"$temp"));
                break;
            case CodeTemplate::Field::Load:
                // Load, store and index emit through their own routines, so the pending run is
                // flushed first to keep the template's byte order.
                flush();
                LoadAccumulator(c_, x_);
                break;
            case CodeTemplate::Field::Store:
                flush();
                StoreAccumulator(c_, x_);
                break;
            case CodeTemplate::Field::Index:
                flush();
                // Loads the text between the brackets of "@@DP[...]" into the accumulator.
                LoadAccumulator(c_, CodeTableIndex(x_));
                break;
        }
    }
    // Emits whatever literal bytes remain after the last step.
    flush();
}

void OperandSearch::ReportReason(const OperandCase& row) {
    // A Statement-form reason follows the whole statement. Any other form puts the operand text
    // between a fixed prefix and the reason.
    if (row.form == ReasonForm::Statement) return c_.ReportStatement(row.reason);
    std::u16string text = u" 语句 ";
    text += x_;
    text += row.reason;
    c_.ReportStatement(text);
}

bool OperandSearch::Take(const OperandCase& row) {
    // A row whose test fails lets the caller try the next row.
    if (!Passes(row.test)) return false;
    // A matching row that carries a reason reports it and emits nothing. Either way true is
    // returned, so the search ends at this row.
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

// Returns the register number: "r3" gives 3, while "R8" or "R" gives -1.
int WorkingRegister(std::u16string_view x) {
    return x.size() == 2 && (x[0] == u'R' || x[0] == u'r') && x[1] >= u'0' && x[1] <= u'7'
               ? LastDigit(x)
               : -1;
}

// Only @R0 and @R1 qualify; "@R2" gives -1.
int IndirectRegister(std::u16string_view x) {
    return x.size() == 3 && x[0] == u'@' && (x[1] == u'R' || x[1] == u'r') &&
                   (x[2] == u'0' || x[2] == u'1')
               ? LastDigit(x)
               : -1;
}

int ExternalIndirectRegister(std::u16string_view x) {
    // Checks the tail after the first "@": "@@R1" passes as "@R1" and gives 1.
    return x.size() == 4 && x[0] == u'@' && IndirectRegister(x.substr(1)) >= 0 ? LastDigit(x) : -1;
}

bool IsExternalPointer(std::u16string_view x) {
    return x.size() == 4 && x[0] == u'@' && x[1] == u'@' && IsDataPointer(x.substr(2));
}

bool IsExternal(std::u16string_view x) {
    return IsExternalPointer(x) || ExternalIndirectRegister(x) >= 0;
}

bool IsCodeTable(std::u16string_view x) {
    // The pattern is "@@DP" with D and P in either case, then an opening bracket, any text, and a
    // closing bracket.
    return Matches<u"@@[Dd][Pp][[]*]">(x);
}

std::u16string_view CodeTableIndex(std::u16string_view x) {
    // "@@DP[" is five characters; the index runs up to the closing bracket.
    if (x.size() < 6) return {};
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
    // A leading digit counts as a literal, so "0FFH" is a constant without "#".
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
    // These are operands that name something other than a byte: DP, a bit variable or an address
    // symbol.
    return IsDataPointer(x) || IsBitVariable(c, x) || IsAddressSymbol(c, x);
}

bool MatchesOperand(Compilation& c, OperandTest test, std::u16string_view x) {
    // A one-off search for a single test; nothing is cached beyond this call.
    return OperandSearch(c, x).Passes(test);
}

bool EmitFirstCase(Compilation& c, std::span<const OperandCase> cases, std::u16string_view x) {
    // One search serves every row, so each symbol look-up runs at most once per operand. Returns
    // false when no row's test passes.
    OperandSearch search(c, x);
    for (const OperandCase& row : cases) {
        if (search.Take(row)) return true;
    }
    return false;
}

void EmitCodeTemplate(Compilation& c, const CodeTemplate& code, std::u16string_view x) {
    // Expands one template for the operand without testing any row.
    OperandSearch(c, x).EmitTemplate(code);
}

}  // namespace qel

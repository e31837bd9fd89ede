#include "codegen/operand_kinds.h"

#include <optional>
#include <string>

#include "codegen/statements/operand.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/literals.h"

namespace qel {

namespace {

int LastDigit(std::u16string_view x) {
    return x.back() - u'0';
}

// The operand of one row search. The constant's byte value is looked up at most once,
// so a bad constant is reported once even when two rows ask for it.
class OperandContext {
  public:
    OperandContext(Compilation& c, std::u16string_view text) : c_(c), text_(text) {}

    std::u16string_view Text() const { return text_; }
    const std::u16string& ConstantValue() {
        if (!value_) value_ = ByteOperand(c_, text_);
        return *value_;
    }

  private:
    Compilation& c_;
    std::u16string_view text_;
    std::optional<std::u16string> value_;
};

bool Matches(Compilation& c, OperandTest test, OperandContext& operand) {
    const std::u16string_view x = operand.Text();
    switch (test) {
        case OperandTest::Accumulator:
            return IsAccumulator(x);
        case OperandTest::UpperA:
            return x == u"A";
        case OperandTest::Register:
            return WorkingRegister(x) >= 0;
        case OperandTest::Indirect:
            return IndirectRegister(x) >= 0;
        case OperandTest::ExternalIndirect:
            return ExternalIndirectRegister(x) >= 0;
        case OperandTest::ExternalPointer:
            return IsExternalPointer(x);
        case OperandTest::External:
            return IsExternal(x);
        case OperandTest::CodeTable:
            return IsCodeTable(x);
        case OperandTest::DataPointer:
            return IsDataPointer(x);
        case OperandTest::RegisterB:
            return IsRegisterB(x);
        case OperandTest::CarryFlag:
            return IsCarryFlag(x);
        case OperandTest::ByteVariable:
            return IsByteVariable(c, x);
        case OperandTest::BitVariable:
            return IsBitVariable(c, x);
        case OperandTest::AddressSymbol:
            return IsAddressSymbol(c, x);
        case OperandTest::BitOrAddress:
            return IsBitVariable(c, x) || IsAddressSymbol(c, x);
        case OperandTest::WrongType:
            return IsWrongType(c, x);
        case OperandTest::Constant:
            return IsConstant(c, x);
        case OperandTest::ConstantZero:
            return IsConstant(c, x) && operand.ConstantValue() == u"00";
        case OperandTest::Empty:
            return x.empty();
        case OperandTest::Slash:
            return x == u"/";
        case OperandTest::Anything:
            return true;
    }
    return false;
}

std::u16string TableValue(const SymbolTable<std::u16string>& table, std::u16string_view x) {
    const std::u16string* value = table.Find(x);
    return value ? *value : std::u16string(u"00");
}

// One token of a code template (see OperandCase).
void EmitToken(Compilation& c, std::u16string_view token, OperandContext& operand) {
    const std::u16string_view x = operand.Text();
    if (token == u"dd") return c.EmitHex(TableValue(c.ByteSymbols, x));
    if (token == u"bb") return c.EmitHex(TableValue(c.BitSymbols, x));
    if (token == u"kk") return c.EmitHex(operand.ConstantValue());
    if (token == u"tt") return c.EmitHex(ByteOperand(c, u"$temp"));
    if (token == u"load") return LoadAccumulator(c, x);
    if (token == u"store") return StoreAccumulator(c, x);
    if (token == u"index") return LoadAccumulator(c, CodeTableIndex(x));

    // Hex bytes, the last one possibly folded with the register digit: "E8+n", "46+i".
    std::size_t plus = token.find(u'+');
    std::u16string hex(token.substr(0, plus));
    if (plus != std::u16string_view::npos && !hex.empty() && !x.empty()) {
        std::size_t last = hex.size() - 2;
        int byte = HexDigitValue(hex[last]) * 16 + HexDigitValue(hex[last + 1]) + LastDigit(x);
        hex.replace(last, 2, Hex(static_cast<std::uint32_t>(byte), 2));
    }
    c.EmitHex(hex);
}

void EmitTemplate(Compilation& c, std::u16string_view code, OperandContext& operand) {
    std::size_t start = 0;
    while (start < code.size()) {
        std::size_t end = code.find(u' ', start);
        if (end == std::u16string_view::npos) end = code.size();
        if (end > start) EmitToken(c, code.substr(start, end - start), operand);
        start = end + 1;
    }
}

void ReportReason(Compilation& c, const OperandCase& row, std::u16string_view x) {
    if (row.form == ReasonForm::Statement) return c.ReportStatement(row.reason);
    std::u16string text = u" 语句 ";
    text += x;
    text += row.reason;
    c.ReportStatement(text);
}

}  // namespace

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

bool IsConstant(const Compilation& c, std::u16string_view x) {
    return c.ConstantSymbols.Contains(x) || IsConstantLiteral(x);
}

bool IsWrongType(const Compilation& c, std::u16string_view x) {
    return IsBitVariable(c, x) || IsAddressSymbol(c, x) || IsDataPointer(x);
}

bool MatchesOperand(Compilation& c, OperandTest test, std::u16string_view x) {
    OperandContext operand(c, x);
    return Matches(c, test, operand);
}

bool EmitFirstCase(Compilation& c, std::span<const OperandCase> cases, std::u16string_view x) {
    OperandContext operand(c, x);
    for (const OperandCase& row : cases) {
        if (!Matches(c, row.test, operand)) continue;
        if (!row.reason.empty()) {
            ReportReason(c, row, x);
        } else {
            EmitTemplate(c, row.code, operand);
        }
        return true;
    }
    return false;
}

void EmitCodeTemplate(Compilation& c, std::u16string_view code, std::u16string_view x) {
    OperandContext operand(c, x);
    EmitTemplate(c, code, operand);
}

}  // namespace qel

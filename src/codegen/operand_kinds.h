// Operand kinds of the language and a small table engine that turns "first case that
// applies" tables into code. Every statement family classifies its operand with the same
// tests; only the order of the tests differs from family to family, so each family is
// written as an ordered table of OperandCase rows:
//
//     constexpr OperandCase kIncrement[] = {
//         {OperandTest::UpperA, u"04"},                 // +A   INC A
//         {OperandTest::Register, u"08+n"},             // +R5  INC R5   (0D)
//         {OperandTest::ByteVariable, u"05 dd"},        // +P1  INC 90H  (05 90)
//         {OperandTest::External, u"load 04 store"},    // +@@DP
//         {OperandTest::Constant, {}, u" 常数不能自加!"},
//         ...
//     };
//     EmitFirstCase(c, kIncrement, operand);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "compiler/compilation.h"

namespace qel {

// --- Spelling tests (the register names are never looked up in a table) ---

bool IsAccumulator(std::u16string_view x);                  // "[Aa]"
int WorkingRegister(std::u16string_view x);                 // "[Rr][0-7]" -> 0..7, otherwise -1
int IndirectRegister(std::u16string_view x);                // "@[Rr][01]" -> 0/1, otherwise -1
int ExternalIndirectRegister(std::u16string_view x);        // "@@[Rr][01]" -> 0/1, otherwise -1
bool IsExternalPointer(std::u16string_view x);              // "@@[Dd][Pp]"
bool IsExternal(std::u16string_view x);                     // "@@[Rr][01]" or "@@[Dd][Pp]"
bool IsCodeTable(std::u16string_view x);                    // "@@[Dd][Pp][[]*]", e.g. @@DP[R2]
std::u16string_view CodeTableIndex(std::u16string_view x);  // "@@DP[R2]" -> "R2"
bool IsDataPointer(std::u16string_view x);                  // "[Dd][Pp]"
bool IsRegisterB(std::u16string_view x);                    // "[Bb]"
bool IsCarryFlag(std::u16string_view x);                    // "[Cc]"
bool IsConstantLiteral(std::u16string_view x);              // "[#0-9]*": #12, 0FFH, #TL0

// --- Table look-ups (names ignore letter case) ---

bool IsByteVariable(const Compilation& c, std::u16string_view x);
bool IsBitVariable(const Compilation& c, std::u16string_view x);
bool IsAddressSymbol(const Compilation& c, std::u16string_view x);  // external or label
// A key of ConstantSymbols or a literal spelling ("[#0-9]*").
bool IsConstant(const Compilation& c, std::u16string_view x);
// Known, but nothing the accumulator can hold: a bit, an external variable, a label, DP.
bool IsWrongType(const Compilation& c, std::u16string_view x);

// --- The tests a table row can name ---

enum class OperandTest {
    Accumulator,       // "[Aa]"
    UpperA,            // "A" only: a lower-case a falls through to the byte variable A
    Register,          // Rn
    Indirect,          // @Ri
    ExternalIndirect,  // @@Ri
    ExternalPointer,   // @@DP
    External,          // @@Ri or @@DP
    CodeTable,         // @@DP[x]
    DataPointer,       // DP
    RegisterB,         // B by its spelling
    CarryFlag,         // C by its spelling
    ByteVariable,      // key of ByteSymbols
    BitVariable,       // key of BitSymbols
    AddressSymbol,     // key of AddressSymbols
    BitOrAddress,      // key of BitSymbols or of AddressSymbols
    WrongType,         // IsWrongType
    Constant,          // IsConstant
    ConstantZero,      // IsConstant and its byte value is "00" (looks the value up)
    Empty,             // ""
    Slash,             // "/"
    Anything,          // always
};

// How a row's reason is reported:
//   Statement: line ": " statement reason          "12: +5 常数不能自加!"
//   Operand:   line ": " statement " 语句 " operand reason   "12: A=R0+DP 语句 DP 类型错!"
enum class ReasonForm { Statement, Operand };

// A code template, turned into bytes when the program is built (a template that breaks
// these rules does not compile). Templates are tokens separated by blanks:
//   "E5", "6382FF"  literal bytes (upper-case hex, two digits a byte)
//   "E8+n", "46+i"  the byte plus the operand's register digit (its last character)
//   dd              the operand's address from ByteSymbols
//   bb              the operand's bit address from BitSymbols
//   kk              the operand's constant value (ByteOperand, looked up once per row search)
//   tt              the address of the scratch byte $temp
//   load / store    LoadAccumulator / StoreAccumulator of the operand
//   index           LoadAccumulator of the index of a code-table operand (@@DP[x] -> x)
// Kept as the literal bytes in one piece and the fields that interrupt them ("C5 dd 33 C5
// dd" is C5, dd, 33 C5, dd), so emitting a template splits and compares nothing.
class CodeTemplate {
  public:
    enum class Field : std::uint8_t {
        None,
        ByteAddress,
        BitAddress,
        Constant,
        Temp,
        Load,
        Store,
        Index
    };
    // Literal bytes (possibly none), then a field (possibly none).
    struct Step {
        std::uint8_t begin = 0;
        std::uint8_t length = 0;
        Field field = Field::None;
    };
    static constexpr std::size_t kMaxBytes = 12;
    static constexpr std::size_t kMaxSteps = 8;

    constexpr CodeTemplate() = default;
    template <std::size_t N>
    consteval CodeTemplate(const char16_t (&code)[N])  // NOLINT: a literal is a template
        : CodeTemplate(std::u16string_view(code, N - 1)) {}
    // Also usable at run time (the tests read random templates this way).
    constexpr explicit CodeTemplate(std::u16string_view code) {
        Step step;
        for (std::size_t i = 0; i < code.size();) {
            if (code[i] == u' ') {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < code.size() && code[end] != u' ') ++end;
            const std::u16string_view token = code.substr(i, end - i);
            i = end;
            const Field field = FieldNamed(token);
            if (field == Field::None) {
                AddBytes(token);
                step.length = static_cast<std::uint8_t>(length_ - step.begin);
                continue;
            }
            step.field = field;
            AddStep(step);
            step = Step{};
            step.begin = length_;
        }
        if (step.length > 0) AddStep(step);
    }

    std::span<const Step> Steps() const { return {steps_, step_count_}; }
    std::span<const std::uint8_t> Bytes() const { return {bytes_, length_}; }
    // Whether the byte at Bytes()[byte] takes the register digit.
    bool TakesRegister(std::size_t byte) const { return (registers_ >> byte) & 1; }

  private:
    static constexpr Field FieldNamed(std::u16string_view token) {
        if (token.empty() || token[0] < u'a' || token[0] > u'z') return Field::None;
        if (token == u"dd") return Field::ByteAddress;
        if (token == u"bb") return Field::BitAddress;
        if (token == u"kk") return Field::Constant;
        if (token == u"tt") return Field::Temp;
        if (token == u"load") return Field::Load;
        if (token == u"store") return Field::Store;
        if (token == u"index") return Field::Index;
        throw std::invalid_argument("CodeTemplate: unknown field");
    }
    static constexpr int Digit(char16_t d) {
        if (d >= u'0' && d <= u'9') return d - u'0';
        if (d >= u'A' && d <= u'F') return d - u'A' + 10;
        throw std::invalid_argument("CodeTemplate: bad hex digit");
    }
    // Hex bytes, the last one perhaps "+n" / "+i".
    constexpr void AddBytes(std::u16string_view token) {
        const std::size_t plus = token.find(u'+');
        const std::size_t digits = plus == std::u16string_view::npos ? token.size() : plus;
        if (digits == 0 || digits % 2 != 0 || length_ + digits / 2 > kMaxBytes) {
            throw std::invalid_argument("CodeTemplate: bad hex bytes");
        }
        for (std::size_t k = 0; k < digits; k += 2) {
            bytes_[length_++] =
                static_cast<std::uint8_t>(Digit(token[k]) * 16 + Digit(token[k + 1]));
        }
        if (digits < token.size()) registers_ |= static_cast<std::uint16_t>(1u << (length_ - 1));
    }
    constexpr void AddStep(const Step& step) {
        if (step_count_ == kMaxSteps) throw std::invalid_argument("CodeTemplate: too many fields");
        steps_[step_count_++] = step;
    }

    std::uint8_t bytes_[kMaxBytes] = {};
    std::uint8_t length_ = 0;
    std::uint8_t step_count_ = 0;
    std::uint16_t registers_ = 0;  // bit k: byte k takes the register digit
    Step steps_[kMaxSteps] = {};
};

// One row of a code table. A row with a reason reports it and emits nothing; otherwise
// its code template is emitted (it may be empty: the row applies and emits nothing).
struct OperandCase {
    OperandTest test;
    CodeTemplate code;
    std::u16string_view reason = {};
    ReasonForm form = ReasonForm::Statement;
};

// One operand tested against rows in order, the first that applies deciding: what
// EmitFirstCase does, for tables whose rows are picked as they go (the operator table
// takes one column of each row). Values the rows ask for (the byte address, the
// constant's value) are looked up once per search, so a bad constant is reported once
// even when two rows ask for it.
class OperandSearch {
  public:
    OperandSearch(Compilation& c, std::u16string_view operand)
        : c_(c), x_(operand), spelling_(SpellingTests(operand)) {}

    // The spelling tests (Accumulator ... CarryFlag, Empty, Slash, Anything) the operand
    // passes, a bit 1 << test each, found in one look at its length and first character.
    static std::uint32_t SpellingTests(std::u16string_view operand);

    // Whether the operand passes the test. ConstantZero looks the constant up with
    // ByteOperand, which reports problems with the value.
    bool Passes(OperandTest test);
    // When the operand passes the row's test: reports the row's reason or emits its code,
    // and returns true.
    bool Take(const OperandCase& row);
    // Emits one code template for the operand.
    void EmitTemplate(const CodeTemplate& code);

  private:
    const std::int32_t* ByteAddress();  // nullptr: no byte variable
    bool IsBit();
    bool IsAddress();
    bool IsConstantOperand();
    std::uint8_t ConstantValue();
    void ReportReason(const OperandCase& row);
    void EmitField(CodeTemplate::Field field);

    Compilation& c_;
    std::u16string_view x_;
    std::uint32_t spelling_;
    bool byte_address_known_ = false;
    const std::int32_t* byte_address_ = nullptr;
    // The other look-ups: -1 not yet made, else 0 / 1.
    std::int8_t bit_ = -1;
    std::int8_t address_ = -1;
    std::int8_t constant_ = -1;
    bool value_known_ = false;
    std::uint8_t value_ = 0;
};

// Whether the operand passes the test (see OperandSearch::Passes).
bool MatchesOperand(Compilation& c, OperandTest test, std::u16string_view x);

// Emits the first row whose test the operand passes; returns false when none does.
bool EmitFirstCase(Compilation& c, std::span<const OperandCase> cases, std::u16string_view x);

// Emits one code template for the operand.
void EmitCodeTemplate(Compilation& c, const CodeTemplate& code, std::u16string_view x);

}  // namespace qel

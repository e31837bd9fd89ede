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

#include <span>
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

// One row of a code table. A row with a reason reports it and emits nothing; otherwise
// its code template is emitted (it may be empty: the row applies and emits nothing).
//
// Code templates are tokens separated by blanks:
//   "E5", "6382FF"  literal bytes (upper-case hex, two digits a byte)
//   "E8+n", "46+i"  the byte plus the operand's register digit (its last character)
//   dd              the operand's address from ByteSymbols
//   bb              the operand's bit address from BitSymbols
//   kk              the operand's constant value (ByteOperand, looked up once per row search)
//   tt              the address of the scratch byte $temp
//   load / store    LoadAccumulator / StoreAccumulator of the operand
//   index           LoadAccumulator of the index of a code-table operand (@@DP[x] -> x)
struct OperandCase {
    OperandTest test;
    std::u16string_view code;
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
    OperandSearch(Compilation& c, std::u16string_view operand) : c_(c), x_(operand) {}

    // Whether the operand passes the test. ConstantZero looks the constant up with
    // ByteOperand, which reports problems with the value.
    bool Passes(OperandTest test);
    // When the operand passes the row's test: reports the row's reason or emits its code,
    // and returns true.
    bool Take(const OperandCase& row);
    // Emits one code template for the operand (see OperandCase).
    void EmitTemplate(std::u16string_view code);

  private:
    const std::u16string* ByteAddress();  // nullptr: no byte variable
    std::u16string_view ConstantValue();
    void ReportReason(const OperandCase& row);

    Compilation& c_;
    std::u16string_view x_;
    bool byte_address_known_ = false;
    const std::u16string* byte_address_ = nullptr;
    bool value_known_ = false;
    std::u16string value_;
};

// Whether the operand passes the test (see OperandSearch::Passes).
bool MatchesOperand(Compilation& c, OperandTest test, std::u16string_view x);

// Emits the first row whose test the operand passes; returns false when none does.
bool EmitFirstCase(Compilation& c, std::span<const OperandCase> cases, std::u16string_view x);

// Emits one code template for the operand (see OperandCase).
void EmitCodeTemplate(Compilation& c, std::u16string_view code, std::u16string_view x);

}  // namespace qel

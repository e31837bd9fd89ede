#include "codegen/operator.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "codegen/operand_kinds.h"
#include "common/wildcard.h"

namespace qel {

namespace {

// Operators in the order they are recognised: the two-character ones before their
// one-character prefixes. The operand is the rest of the term.
struct OperatorSymbol {
    Wildcard pattern;
    std::size_t length;
};

constexpr OperatorSymbol kOperators[] = {
    {u"|?*", 1},    // OR
    {u"&?*", 1},    // AND
    {u"^?*", 1},    // XOR
    {u"++?*", 2},   // add with carry
    {u"+?*", 1},    // add
    {u"--?*", 2},   // subtract with borrow
    {u"-?*", 1},    // subtract
    {u"[*]?*", 1},  // multiply
    {u"/?*", 1},    // divide
};

// A cell that does not apply: the operand is tested against the next row instead
// (B is a kind of its own only for MUL and DIV; elsewhere it is the byte variable at F0H).
struct Cell {
    template <std::size_t N>
    consteval Cell(const char16_t (&text)[N]) : code(text), applies(true) {}  // NOLINT
    constexpr Cell(std::nullptr_t) {}                                         // NOLINT
    CodeTemplate code;
    bool applies = false;
};
constexpr std::nullptr_t kNext = nullptr;

struct OperatorRow {
    OperandTest test;
    std::array<Cell, std::size(kOperators)> code;
};

// Code per operand kind (rows, tested in order) and operator (columns, as kOperators).
// An empty cell applies and emits nothing. Templates as in operand_kinds.h: "+n"/"+i"
// fold in the register digit, dd is the byte address, kk the constant, tt $temp, load
// reads the external operand into A.
// clang-format off
constexpr OperatorRow kOperatorTable[] = {
    //                              OR                  AND                 XOR                 ADDC                ADD                 SUBB                      SUB                          MUL                  DIV
    {OperandTest::Accumulator,     {u"",               u"",                u"E4",              u"33",              u"25 E0",           u"95 E0",                 u"C3 95 E0",                 u"F5 F0 A4",         u"F5 F0 84"}},
    {OperandTest::RegisterB,       {kNext,             kNext,              kNext,              kNext,              kNext,              kNext,                    kNext,                       u"A4",               u"84"}},
    {OperandTest::Register,        {u"48+n",           u"58+n",            u"68+n",            u"38+n",            u"28+n",            u"98+n",                  u"C3 98+n",                  u"88+n F0 A4",       u"88+n F0 84"}},
    {OperandTest::Indirect,        {u"46+i",           u"56+i",            u"66+i",            u"36+i",            u"26+i",            u"96+i",                  u"C3 96+i",                  u"86+i F0 A4",       u"86+i F0 84"}},
    {OperandTest::ByteVariable,    {u"45 dd",          u"55 dd",           u"65 dd",           u"35 dd",           u"25 dd",           u"95 dd",                 u"C3 95 dd",                 u"85 dd F0 A4",      u"85 dd F0 84"}},
    {OperandTest::ConstantZero,    {u"",               u"54 00",           u"",                u"34 00",           u"",                u"94 00",                 u"C3",                       u"75 F0 00 A4",      u"75 F0 00 84"}},
    {OperandTest::Constant,        {u"44 kk",          u"54 kk",           u"64 kk",           u"34 kk",           u"24 kk",           u"94 kk",                 u"C3 94 kk",                 u"75 F0 kk A4",      u"75 F0 kk 84"}},
    {OperandTest::External,        {u"F5 tt load 45 tt", u"F5 tt load 55 tt", u"F5 tt load 65 tt", u"F5 tt load 35 tt", u"F5 tt load 25 tt", u"F5 tt load C5 tt 95 tt", u"F5 tt load C5 tt C3 95 tt", u"C5 F0 load A4",     u"C5 F0 load C5 F0 84"}},
};
// clang-format on

// Anything else: known but not a byte, or not known at all.
constexpr OperandCase kOperandErrors[] = {
    {OperandTest::WrongType, {}, u" 类型错!", ReasonForm::Operand},
    {OperandTest::Anything, {}, u" 未定义!", ReasonForm::Operand},
};

}  // namespace

void ApplyOperator(Compilation& c, std::u16string_view term) {
    for (std::size_t op = 0; op < std::size(kOperators); ++op) {
        if (!kOperators[op].pattern.Matches(term)) continue;

        // The rows of this operator's column, then the errors; this runs for every
        // operator term.
        OperandSearch search(c, term.substr(kOperators[op].length));
        for (const OperatorRow& row : kOperatorTable) {
            // The cells hold code only, no reasons.
            if (row.code[op].applies && search.Passes(row.test)) {
                search.EmitTemplate(row.code[op].code);
                return;
            }
        }
        for (const OperandCase& error : kOperandErrors) {
            if (search.Take(error)) return;
        }
        return;
    }
    // An operator with nothing after it, as the last term of "A=B+".
    c.ReportStatement(u" 语句错误!");
}

}  // namespace qel

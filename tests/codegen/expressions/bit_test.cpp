/*
 * Checks the code emitted for bit assignments. A constant or bit is loaded into the carry, later
 * terms are combined into it with ORL or ANL (plain or complemented form), and the carry is then
 * stored to each target. The table checks whole statements by hex, messages and assembly, and the
 * last test calls the load, store and combine steps one at a time.
 */
#include "codegen/expressions/bit.h"

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

void Compile(qel::Compilation& c, std::u16string_view statement) {
    qel::CompileStatement(c, statement);
}
std::u16string Same(std::u16string_view input) {
    return std::u16string(input);
}

// Built-in bits: TR0 8CH, TR1 8EH, F0 D5H, EA AFH, P1.0 90H; FLAG is 10H. The carry C is
// never addressed through its table entry (DFH).
const CodeRow kBitStatements[] = {
    // one target, one term
    {u"TR0=1", u"D28C", {}, "setb 8ch"},
    {u"TR0=0", u"C28C", {}, "clr 8ch"},
    {u"FLAG=1", u"D210", {}, "setb 10h"},
    {u"C=1", u"D3", {}, "setb c"},
    {u"C=0", u"C3", {}, "clr c"},
    {u"c=1", u"D3", {}, "setb c"},
    {u"C=TR0", u"A28C", {}, "mov c,8ch"},
    {u"C=C", u"", {}, ""},
    {u"TR0=C", u"928C", {}, "mov 8ch,c"},
    {u"TR0=TR1", u"A28E928C", {}, "mov c,8eh; mov 8ch,c"},
    {u"P1.0=TR0", u"A28C9290", {}, "mov c,8ch; mov 90h,c"},
    {u"TR0=01", u"D3928C", {}, "setb c; mov 8ch,c"},
    {u"TR0=00H", u"C3928C", {}, "clr c; mov 8ch,c"},
    // rotates through the carry
    {u"C=>A", u"13", {}, "rrc a"},
    {u"C=<A", u"33", {}, "rlc a"},
    {u"F0=<A", u"A2D53392D5", {}, "mov c,0d5h; rlc a; mov 0d5h,c"},
    {u"F0=>R2", u"A2D5CA13CA92D5", {}, "mov c,0d5h; xch a,r2; rrc a; xch a,r2; mov 0d5h,c"},
    // several terms or targets: load, combine left to right, store each
    {u"F0=TR0|TR1", u"A28C728E92D5", {}, "mov c,8ch; orl c,8eh; mov 0d5h,c"},
    {u"F0=TR0|TR1&EA", u"A28C728E82AF92D5", {}, "mov c,8ch; orl c,8eh; anl c,0afh; mov 0d5h,c"},
    {u"TR0=C|TR1", u"728E928C", {}, "orl c,8eh; mov 8ch,c"},
    {u"TR0=TR1&C", u"A28E928C", {}, "mov c,8eh; mov 8ch,c"},
    {u"TR0=TR1|c", u"A28E928C", {}, "mov c,8eh; mov 8ch,c"},
    {u"F0=TR0=TR1", u"A28E92D5928C", {}, "mov c,8eh; mov 0d5h,c; mov 8ch,c"},
    {u"C=TR0&TR1", u"A28C828E", {}, "mov c,8ch; anl c,8eh"},
    {u"F0=1|TR0", u"D3728C92D5", {}, "setb c; orl c,8ch; mov 0d5h,c"},
    // complemented bits
    {u"F0=TR0&/TR1", u"A28CB08E92D5", {}, "mov c,8ch; anl c,/8eh; mov 0d5h,c"},
    {u"F0=TR0|/TR1", u"A28CA08E92D5", {}, "mov c,8ch; orl c,/8eh; mov 0d5h,c"},
    {u"F0=TR0|/P1.0&/FLAG",
     u"A28CA090B01092D5",
     {},
     "mov c,8ch; orl c,/90h; anl c,/10h; mov 0d5h,c"},
    {u"C=TR0|/C", u"A28CD3", {}, "mov c,8ch; setb c"},
    {u"C=TR0&/c", u"A28CC3", {}, "mov c,8ch; clr c"},
    // faults
    {u"C=2", u"", {u"12: C=2 只能 =0 或 =1 !"}, ""},
    {u"TR0=5", u"928C", {u"12: TR0=5 只能 =0 或 =1 !"}, "mov 8ch,c"},
    {u"TR0=#1", u"A200928C", {u"12: #1 变量未声明!"}, "mov c,0; mov 8ch,c"},
    {u"F0=A", u"A20092D5", {u"12: A 变量未声明!"}, "mov c,0; mov 0d5h,c"},
    {u"TR0=1FFFFH", u"C3928C", {u"12: 1FFFFH 超出长型范围!"}, "clr c; mov 8ch,c"},
    {u"TR0=TR1^TR0", u"A28E928C", {u"12: TR0=TR1^TR0 语句错误!"}, "mov c,8eh; mov 8ch,c"},
    {u"F0=TR0+TR1", u"A28C92D5", {u"12: F0=TR0+TR1 语句错误!"}, "mov c,8ch; mov 0d5h,c"},
    {u"F0=P1=TR0", u"A28C92D5", {u"12: F0=P1=TR0 语句错误!"}, "mov c,8ch; mov 0d5h,c"},
    {u"F0=TR0|QQ", u"A28C720092D5", {u"12: QQ 变量未声明!"}, "mov c,8ch; orl c,0; mov 0d5h,c"},
    {u"F0=TR0|/QQ", u"A28CA00092D5", {u"12: QQ 变量未声明!"}, "mov c,8ch; orl c,/0; mov 0d5h,c"},
    {u"F0=TR0|/", u"A28C720092D5", {u"12: / 变量未声明!"}, "mov c,8ch; orl c,0; mov 0d5h,c"},
    {u"F0=TR0|", u"A28C92D5", {u"12: F0=TR0| 语句错误!"}, "mov c,8ch; mov 0d5h,c"},
};

// A term naming the carry needs no load, so "TR0=C|TR1" starts with orl c,8eh and "C=C" emits
// nothing. "C=TR0|/C" becomes mov c,8ch; setb c because C or not C is 1, and &/c likewise gives
// clr c. With several targets, one load is stored to each.
TEST(BitStatement, Rows) {
    ExpectRows(kBitStatements, Same, Compile);
}
// Both tests walk kBitStatements, so a row added there is checked for its hex and again through
// ExpectRowsAssemble.
TEST(BitStatement, RowsAssemble) {
    ExpectRowsAssemble(kBitStatements);
}

// The operations on their own.
TEST(BitStatement, LoadStoreAndApply) {
    CodegenUnit unit;
    // Each step runs under the statement text "S", which is why the errors below quote S and not a
    // bit name.
    auto run = [&](auto translate) { return unit.Run(u"S", translate); };

    // A carry source written c or C emits nothing; 0 and 1 become clr c and setb c, and a named
    // bit becomes mov c,bit.
    EXPECT_EQ(run([](qel::Compilation& c) { qel::LoadCarry(c, u"c"); }).code, u"");
    EXPECT_EQ(run([](qel::Compilation& c) { qel::LoadCarry(c, u"0"); }).code, u"C3");
    EXPECT_EQ(run([](qel::Compilation& c) { qel::LoadCarry(c, u"1"); }).code, u"D3");
    EXPECT_EQ(run([](qel::Compilation& c) { qel::LoadCarry(c, u"EA"); }).code, u"A2AF");
    // Storing to the carry emits nothing, and names match regardless of case, so ea stores to AFH
    // like EA.
    EXPECT_EQ(run([](qel::Compilation& c) { qel::StoreCarry(c, u"C"); }).code, u"");
    EXPECT_EQ(run([](qel::Compilation& c) { qel::StoreCarry(c, u"ea"); }).code, u"92AF");
    // A byte such as P1 cannot take the carry: no code, only the statement error.
    UnitResult bad = run([](qel::Compilation& c) { qel::StoreCarry(c, u"P1"); });
    EXPECT_EQ(bad.code, u"");
    EXPECT_EQ(bad.messages, (std::vector<std::u16string>{u"12: S 语句错误!"}));
    EXPECT_EQ(run([](qel::Compilation& c) { qel::ApplyBitOperator(c, u"&EA"); }).code, u"82AF");
    // Or-ing the carry with itself changes nothing, so "|C" emits no code.
    EXPECT_EQ(run([](qel::Compilation& c) { qel::ApplyBitOperator(c, u"|C"); }).code, u"");
    // An operator with no bit after it is a statement error and emits nothing.
    UnitResult bare = run([](qel::Compilation& c) { qel::ApplyBitOperator(c, u"&"); });
    EXPECT_EQ(bare.code, u"");
    EXPECT_EQ(bare.messages, (std::vector<std::u16string>{u"12: S 语句错误!"}));
}

}  // namespace
}  // namespace qeltest

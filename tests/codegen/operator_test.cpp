/*
 * Checks qel::ApplyOperator against a table. ApplyOperator appends 8051 code that combines the
 * accumulator with an operator and an operand term. Each row holds a term, the expected hex code,
 * the expected messages and matching mnemonics. One test compiles every row as the statement
 * "A=R0" plus the term, and another assembles the same rows' mnemonics so the hex and the
 * mnemonics must agree. Two more tests check that the external-memory forms use whatever address
 * $temp holds, and that random terms never leave the code text and the code address out of step.
 */
#include "codegen/operator.h"

#include <gtest/gtest.h>

#include <random>

#include "common/text.h"

#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Every operator with every operand kind, in the table's row order: A, B, Rn, @Ri, byte
// variable, constant 0, other constant, @@Ri, @@DP. $temp is at 3FH. Statement "A=R0" + term.
const CodeRow kOperatorRows[] = {
    // OR
    {u"|A", u"", {}, ""},
    {u"|B", u"45F0", {}, "orl a,0f0h"},
    {u"|R5", u"4D", {}, "orl a,r5"},
    {u"|@R1", u"47", {}, "orl a,@r1"},
    {u"|X", u"4530", {}, "orl a,30h"},
    {u"|#0", u"", {}, ""},
    {u"|#5", u"4405", {}, "orl a,#5"},
    {u"|@@R0", u"F53FE2453F", {}, "mov 3fh,a; movx a,@r0; orl a,3fh"},
    {u"|@@DP", u"F53FE0453F", {}, "mov 3fh,a; movx a,@dptr; orl a,3fh"},
    // AND
    {u"&A", u"", {}, ""},
    {u"&B", u"55F0", {}, "anl a,0f0h"},
    {u"&R5", u"5D", {}, "anl a,r5"},
    {u"&@R1", u"57", {}, "anl a,@r1"},
    {u"&X", u"5530", {}, "anl a,30h"},
    {u"&#0", u"5400", {}, "anl a,#0"},
    {u"&#5", u"5405", {}, "anl a,#5"},
    {u"&@@R1", u"F53FE3553F", {}, "mov 3fh,a; movx a,@r1; anl a,3fh"},
    {u"&@@DP", u"F53FE0553F", {}, "mov 3fh,a; movx a,@dptr; anl a,3fh"},
    // XOR
    {u"^A", u"E4", {}, "clr a"},
    {u"^B", u"65F0", {}, "xrl a,0f0h"},
    {u"^R5", u"6D", {}, "xrl a,r5"},
    {u"^@R1", u"67", {}, "xrl a,@r1"},
    {u"^X", u"6530", {}, "xrl a,30h"},
    {u"^#0", u"", {}, ""},
    {u"^#5", u"6405", {}, "xrl a,#5"},
    {u"^@@R0", u"F53FE2653F", {}, "mov 3fh,a; movx a,@r0; xrl a,3fh"},
    {u"^@@DP", u"F53FE0653F", {}, "mov 3fh,a; movx a,@dptr; xrl a,3fh"},
    // add with carry
    {u"++A", u"33", {}, "rlc a"},
    {u"++B", u"35F0", {}, "addc a,0f0h"},
    {u"++R5", u"3D", {}, "addc a,r5"},
    {u"++@R1", u"37", {}, "addc a,@r1"},
    {u"++X", u"3530", {}, "addc a,30h"},
    {u"++#0", u"3400", {}, "addc a,#0"},
    {u"++#5", u"3405", {}, "addc a,#5"},
    {u"++@@R0", u"F53FE2353F", {}, "mov 3fh,a; movx a,@r0; addc a,3fh"},
    {u"++@@DP", u"F53FE0353F", {}, "mov 3fh,a; movx a,@dptr; addc a,3fh"},
    // add
    {u"+A", u"25E0", {}, "add a,0e0h"},
    {u"+B", u"25F0", {}, "add a,0f0h"},
    {u"+R5", u"2D", {}, "add a,r5"},
    {u"+@R1", u"27", {}, "add a,@r1"},
    {u"+X", u"2530", {}, "add a,30h"},
    {u"+#0", u"", {}, ""},
    {u"+#5", u"2405", {}, "add a,#5"},
    {u"+@@R0", u"F53FE2253F", {}, "mov 3fh,a; movx a,@r0; add a,3fh"},
    {u"+@@DP", u"F53FE0253F", {}, "mov 3fh,a; movx a,@dptr; add a,3fh"},
    // subtract with borrow
    {u"--A", u"95E0", {}, "subb a,0e0h"},
    {u"--B", u"95F0", {}, "subb a,0f0h"},
    {u"--R5", u"9D", {}, "subb a,r5"},
    {u"--@R1", u"97", {}, "subb a,@r1"},
    {u"--X", u"9530", {}, "subb a,30h"},
    {u"--#0", u"9400", {}, "subb a,#0"},
    {u"--#5", u"9405", {}, "subb a,#5"},
    {u"--@@R0", u"F53FE2C53F953F", {}, "mov 3fh,a; movx a,@r0; xch a,3fh; subb a,3fh"},
    {u"--@@DP", u"F53FE0C53F953F", {}, "mov 3fh,a; movx a,@dptr; xch a,3fh; subb a,3fh"},
    // subtract
    {u"-A", u"C395E0", {}, "clr c; subb a,0e0h"},
    {u"-B", u"C395F0", {}, "clr c; subb a,0f0h"},
    {u"-R5", u"C39D", {}, "clr c; subb a,r5"},
    {u"-@R1", u"C397", {}, "clr c; subb a,@r1"},
    {u"-X", u"C39530", {}, "clr c; subb a,30h"},
    {u"-#0", u"C3", {}, "clr c"},
    {u"-#5", u"C39405", {}, "clr c; subb a,#5"},
    {u"-@@R1", u"F53FE3C53FC3953F", {}, "mov 3fh,a; movx a,@r1; xch a,3fh; clr c; subb a,3fh"},
    {u"-@@DP", u"F53FE0C53FC3953F", {}, "mov 3fh,a; movx a,@dptr; xch a,3fh; clr c; subb a,3fh"},
    // multiply
    {u"*A", u"F5F0A4", {}, "mov 0f0h,a; mul ab"},
    {u"*B", u"A4", {}, "mul ab"},
    {u"*b", u"A4", {}, "mul ab"},
    {u"*R5", u"8DF0A4", {}, "mov 0f0h,r5; mul ab"},
    {u"*@R1", u"87F0A4", {}, "mov 0f0h,@r1; mul ab"},
    {u"*X", u"8530F0A4", {}, "mov 0f0h,30h; mul ab"},
    {u"*#0", u"75F000A4", {}, "mov 0f0h,#0; mul ab"},
    {u"*#5", u"75F005A4", {}, "mov 0f0h,#5; mul ab"},
    {u"*@@R1", u"C5F0E3A4", {}, "xch a,0f0h; movx a,@r1; mul ab"},
    {u"*@@DP", u"C5F0E0A4", {}, "xch a,0f0h; movx a,@dptr; mul ab"},
    {u"*ACC", u"85E0F0A4", {}, "mov 0f0h,0e0h; mul ab"},  // an ordinary byte name
    // divide
    {u"/A", u"F5F084", {}, "mov 0f0h,a; div ab"},
    {u"/B", u"84", {}, "div ab"},
    {u"/R5", u"8DF084", {}, "mov 0f0h,r5; div ab"},
    {u"/@R1", u"87F084", {}, "mov 0f0h,@r1; div ab"},
    {u"/X", u"8530F084", {}, "mov 0f0h,30h; div ab"},
    {u"/#0", u"75F00084", {}, "mov 0f0h,#0; div ab"},
    {u"/3", u"75F00384", {}, "mov 0f0h,#3; div ab"},
    {u"/@@R0", u"C5F0E2C5F084", {}, "xch a,0f0h; movx a,@r0; xch a,0f0h; div ab"},
    {u"/@@DP", u"C5F0E0C5F084", {}, "xch a,0f0h; movx a,@dptr; xch a,0f0h; div ab"},

    // Constants by name and by spelling; a bad value is reported and counts as 00.
    {u"+Z", u"", {}, ""},
    {u"-N", u"C3940A", {}, "clr c; subb a,#10"},
    {u"&#X", u"5430", {}, "anl a,#30h"},
    {u"|0FH", u"440F", {}, "orl a,#0fh"},
    {u"a", u"", {u"12: A=R0a 语句错误!"}, ""},  // no operator at all
    {u"+BIG", u"", {u"12: BIG 常量值溢出!"}, ""},
    {u"&#300", u"5400", {u"12: 300 超出短型范围!"}, ""},
    {u"-#Q", u"C3", {u"12: Q 变量未声明!"}, ""},

    // Known but not bytes; unknown; the table read; an operator with nothing after it.
    {u"+TR0", u"", {u"12: A=R0+TR0 语句 TR0 类型错!"}, ""},
    {u"|C", u"", {u"12: A=R0|C 语句 C 类型错!"}, ""},
    {u"+DP", u"", {u"12: A=R0+DP 语句 DP 类型错!"}, ""},
    {u"*XR", u"", {u"12: A=R0*XR 语句 XR 类型错!"}, ""},
    {u"/L", u"", {u"12: A=R0/L 语句 L 类型错!"}, ""},
    {u"+xyz", u"", {u"12: A=R0+xyz 语句 xyz 未定义!"}, ""},
    {u"+@@DP[R1]", u"", {u"12: A=R0+@@DP[R1] 语句 @@DP[R1] 未定义!"}, ""},
    {u"+@R2", u"", {u"12: A=R0+@R2 语句 @R2 未定义!"}, ""},
    {u"+", u"", {u"12: A=R0+ 语句错误!"}, ""},
    {u"*", u"", {u"12: A=R0* 语句错误!"}, ""},
    {u"++", u"", {u"12: A=R0++ 语句 + 未定义!"}, ""},  // "+" applied to "+"
    {u"", u"", {u"12: A=R0 语句错误!"}, ""},
};

// Builds the statement text that messages quote: for the term "+TR0" it gives "A=R0+TR0", which is
// exactly what the table's error rows show.
std::u16string OperatorStatement(std::u16string_view term) {
    return u"A=R0" + std::u16string(term);
}

// ExpectRows gets OperatorStatement to build each row's statement text and a lambda that applies
// only the term, so the "A=R0" part is never compiled and produces no code here.
TEST(ApplyOperator, EveryOperatorAndOperandKind) {
    ExpectRows(kOperatorRows, OperatorStatement,
               [](qel::Compilation& c, std::u16string_view term) { qel::ApplyOperator(c, term); });
}

// Checks the table itself: each row's mnemonics are assembled and must yield that row's hex, so
// the expected code cannot drift from real 8051 encodings.
TEST(ApplyOperator, AgreesWithAssembler) {
    ExpectRowsAssemble(kOperatorRows);
}

// The external forms park A in $temp wherever the driver put it.
TEST(ApplyOperator, ExternalFormsUseTheScratchByte) {
    CodegenUnit unit;
    // Setting $temp to 52H replaces the 3FH that the table rows assume.
    unit.Compilation().ByteSymbols.Set(u"$temp", 0x52);
    // The statement text is only what messages would quote; ApplyOperator still sees just "-@@DP".
    UnitResult result =
        unit.Run(u"A=P1-@@DP", [](qel::Compilation& c) { qel::ApplyOperator(c, u"-@@DP"); });
    // Traced: F5 52 mov 52h,a parks A, E0 movx a,@dptr, C5 52 xch a,52h puts the old A back with
    // the external byte in 52H, C3 clr c, 95 52 subb a,52h. Every 3F byte of the table's row has
    // become 52.
    EXPECT_EQ(result.code, u"F552E0C552C39552");
    // Sixteen hex digits make eight bytes, so the address advance matches the code length.
    EXPECT_EQ(result.bytes, 8);
}

// Whatever the term, the code address moves by exactly the bytes appended.
TEST(ApplyOperator, AnyTermKeepsCodeAndAddressTogether) {
    // The characters cover every operator, operand spellings, index brackets, the hex suffix and
    // names used in the table, in both cases, so random terms hit valid, partly valid and
    // malformed forms.
    const std::u16string alphabet = u"|&^+-*/@#[]AaBbRrDdPp0157HXQNZC";
    // A fixed seed makes the 20000 terms the same on every run, so a failure reproduces.
    std::mt19937 random(7);
    // Length zero is allowed, giving the empty term that the table reports as a statement error.
    std::uniform_int_distribution<std::size_t> length(0, 7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // One unit serves every iteration, so whatever a term leaves in the compilation carries into
    // the next one.
    CodegenUnit unit;
    for (int k = 0; k < 20000; ++k) {
        std::u16string term;
        for (std::size_t n = length(random); n > 0; --n) term += alphabet[pick(random)];
        // Names the failing term in the output; the term is UTF-16, so it is converted for gtest.
        SCOPED_TRACE(qel::ToUtf8(term));
        UnitResult result =
            unit.Run(u"A=R0" + term, [&](qel::Compilation& c) { qel::ApplyOperator(c, term); });
        // ASSERT stops at the first mismatch instead of reporting thousands. Only the byte count
        // Run reports is compared with the count the code text implies, not whether the code
        // itself is right.
        ASSERT_EQ(result.bytes, ExpectedBytes(result.code));
    }
}

}  // namespace
}  // namespace qeltest

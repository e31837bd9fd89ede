/*
 * Tests LoadAccumulator and StoreAccumulator with one row per operand spelling, comparing emitted
 * bytes, messages and assembly text. Load rows are quoted in messages as 'A=' plus the operand,
 * and store rows as the operand plus '=A', built by LoadStatement and StoreStatement. Each table
 * also runs through ExpectRowsAssemble. A final test makes three calls within one statement to
 * show that the moves accumulate on the line and advance the code address.
 */
#include "codegen/operand.h"

#include <gtest/gtest.h>

#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Loads, in the order the kinds are tested. Statement "A=" + operand.
const CodeRow kLoadRows[] = {
    {u"A", u"", {}, ""},
    {u"a", u"", {}, ""},
    {u"ACC", u"E5E0", {}, "mov a,0e0h"},
    {u"R0", u"E8", {}, "mov a,r0"},
    {u"r0", u"E8", {}, "mov a,r0"},
    {u"R7", u"EF", {}, "mov a,r7"},
    {u"R3", u"EB", {}, "mov a,r3"},  // the register, not the byte variable R3
    {u"R8", u"", {u"12: A=R8 语句 R8 未定义!"}, ""},
    {u"@R0", u"E6", {}, "mov a,@r0"},
    {u"@r1", u"E7", {}, "mov a,@r1"},
    {u"@R2", u"", {u"12: A=@R2 语句 @R2 未定义!"}, ""},
    {u"@@R0", u"E2", {}, "movx a,@r0"},
    {u"@@r1", u"E3", {}, "movx a,@r1"},
    {u"@@DP", u"E0", {}, "movx a,@dptr"},
    {u"@@dp", u"E0", {}, "movx a,@dptr"},
    {u"@@DP[R2]", u"EA93", {}, "mov a,r2; movc a,@a+dptr"},
    {u"@@DP[A]", u"93", {}, "movc a,@a+dptr"},
    {u"@@DP[0]", u"E493", {}, "clr a; movc a,@a+dptr"},
    {u"@@DP[#3]", u"740393", {}, "mov a,#3; movc a,@a+dptr"},
    {u"@@Dp[X]", u"E53093", {}, "mov a,30h; movc a,@a+dptr"},
    {u"@@DP[@R1]", u"E793", {}, "mov a,@r1; movc a,@a+dptr"},
    {u"@@DP[Q]", u"93", {u"12: A=@@DP[Q] 语句 Q 未定义!"}, ""},
    {u"@@DP[R1", u"", {u"12: A=@@DP[R1 语句 @@DP[R1 未定义!"}, ""},
    {u"X", u"E530", {}, "mov a,30h"},
    {u"x", u"E530", {}, "mov a,30h"},
    {u"P1", u"E590", {}, "mov a,90h"},
    {u"B", u"E5F0", {}, "mov a,0f0h"},
    {u"$temp", u"E53F", {}, "mov a,3fh"},
    {u"#0", u"E4", {}, "clr a"},
    {u"0", u"E4", {}, "clr a"},
    {u"00H", u"E4", {}, "clr a"},
    {u"Z", u"E4", {}, "clr a"},
    {u"#Z", u"E4", {}, "clr a"},
    {u"#12", u"740C", {}, "mov a,#12"},
    {u"0FFH", u"74FF", {}, "mov a,#0ffh"},
    {u"10110B", u"7416", {}, "mov a,#16h"},
    {u"N", u"740A", {}, "mov a,#10"},
    {u"#N", u"740A", {}, "mov a,#10"},
    {u"#X", u"7430", {}, "mov a,#30h"},
    {u"#TL0", u"748A", {}, "mov a,#8ah"},
    // The lookup reports a bad value itself and yields 00, so the load is CLR A.
    {u"#256", u"E4", {u"12: 256 超出短型范围!"}, ""},
    {u"BIG", u"E4", {u"12: BIG 常量值溢出!"}, ""},
    {u"#Q", u"E4", {u"12: Q 变量未声明!"}, ""},
    {u"1x", u"E4", {u"12: 1x 非数值!"}, ""},
    {u"DP", u"", {u"12: A=DP 语句 DP 类型错!"}, ""},
    {u"dp", u"", {u"12: A=dp 语句 dp 类型错!"}, ""},
    {u"FLAG", u"", {u"12: A=FLAG 语句 FLAG 类型错!"}, ""},
    {u"C", u"", {u"12: A=C 语句 C 类型错!"}, ""},
    {u"XR", u"", {u"12: A=XR 语句 XR 类型错!"}, ""},
    {u"L", u"", {u"12: A=L 语句 L 类型错!"}, ""},
    {u"Q", u"", {u"12: A=Q 语句 Q 未定义!"}, ""},
    {u"", u"", {u"12: A= 语句  未定义!"}, ""},
};

// Stores. Statement operand + "=A".
const CodeRow kStoreRows[] = {
    {u"A", u"", {}, ""},
    {u"a", u"", {}, ""},
    {u"R0", u"F8", {}, "mov r0,a"},
    {u"R7", u"FF", {}, "mov r7,a"},
    {u"r3", u"FB", {}, "mov r3,a"},  // the register, not the byte variable R3
    {u"@R0", u"F6", {}, "mov @r0,a"},
    {u"@R1", u"F7", {}, "mov @r1,a"},
    {u"@@R0", u"F2", {}, "movx @r0,a"},
    {u"@@r1", u"F3", {}, "movx @r1,a"},
    {u"@@DP", u"F0", {}, "movx @dptr,a"},
    {u"X", u"F530", {}, "mov 30h,a"},
    {u"ACC", u"F5E0", {}, "mov 0e0h,a"},
    {u"b", u"F5F0", {}, "mov 0f0h,a"},
    {u"", u"", {u"12: =A 缺少目的对象!"}, ""},
    {u"#X", u"", {u"12: #X=A 语句 #X 不能赋值到常量!"}, ""},
    {u"5", u"", {u"12: 5=A 语句 5 不能赋值到常量!"}, ""},
    {u"N", u"", {u"12: N=A 语句 N 不能赋值到常量!"}, ""},
    {u"DP", u"", {u"12: DP=A 语句 DP 类型错!"}, ""},
    {u"FLAG", u"", {u"12: FLAG=A 语句 FLAG 类型错!"}, ""},
    {u"XR", u"", {u"12: XR=A 语句 XR 类型错!"}, ""},
    {u"L", u"", {u"12: L=A 语句 L 类型错!"}, ""},
    {u"Q", u"", {u"12: Q=A 语句 Q 未定义!"}, ""},
    {u"R8", u"", {u"12: R8=A 语句 R8 未定义!"}, ""},
    // The code table is read only.
    {u"@@DP[R2]", u"", {u"12: @@DP[R2]=A 语句 @@DP[R2] 未定义!"}, ""},
};

// The load rows' messages quote this text, so 'R8' is reported as 'A=R8'.
std::u16string LoadStatement(std::u16string_view operand) {
    return u"A=" + std::u16string(operand);
}

std::u16string StoreStatement(std::u16string_view operand) {
    return std::u16string(operand) + u"=A";
}

// Zero in any spelling, '#0', '00H', 'Z' or '#Z', loads with the one-byte clr a.
TEST(LoadAccumulator, EveryOperandKind) {
    ExpectRows(kLoadRows, LoadStatement, [](qel::Compilation& c, std::u16string_view operand) {
        qel::LoadAccumulator(c, operand);
    });
}

TEST(LoadAccumulator, AgreesWithAssembler) {
    ExpectRowsAssemble(kLoadRows);
}

// Stores refuse constants in any spelling, DP, bits, external names and label names; an empty
// target gets its own missing-target message instead of an undefined-name one.
TEST(StoreAccumulator, EveryOperandKind) {
    ExpectRows(kStoreRows, StoreStatement, [](qel::Compilation& c, std::u16string_view operand) {
        qel::StoreAccumulator(c, operand);
    });
}

TEST(StoreAccumulator, AgreesWithAssembler) {
    ExpectRowsAssemble(kStoreRows);
}

// A move is appended to what the line already holds, at the current code address.
TEST(LoadAccumulator, AppendsToTheLine) {
    CodegenUnit unit;
    // Three moves in one statement: R1 into A, A into X, then 7 into A.
    UnitResult result = unit.Run(u"A=R1+X", [](qel::Compilation& c) {
        // Starting at 100H, the address advances by the bytes emitted, 1 + 2 + 2 = 5, ending at
        // 105H.
        c.CodeAddress = 0x100;
        qel::LoadAccumulator(c, u"R1");
        qel::StoreAccumulator(c, u"X");
        qel::LoadAccumulator(c, u"#7");
    });
    EXPECT_EQ(result.code, u"E9F5307407");
    EXPECT_EQ(unit.Compilation().CodeAddress, 0x105);
}

}  // namespace
}  // namespace qeltest

/*
 * Checks that each one-operand statement, compiled through the prefix statement, gives the listed
 * machine code or the listed message. Each row of kUnaryRows holds the statement text, the
 * expected bytes in hex, the expected messages and an assembler text for those bytes. Rows that
 * must fail have empty bytes and an empty assembler text. The same table runs twice: once through
 * ExpectRows with Itself and Prefix, and once through ExpectRowsAssemble, which compares against
 * the assembler text.
 */
#include "codegen/statements/prefix.h"

#include <gtest/gtest.h>

#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// The eight one-operand families, reached through the prefix statement. Every kind each
// family knows, in its own test order, and each of its reasons. R3 is also a byte
// variable (31H): families that test byte variables first take it as one.
const CodeRow kUnaryRows[] = {
    // Increment
    {u"+A", u"04", {}, "inc a"},
    {u"+a", u"05E0", {}, "inc 0e0h"},  // lower case: the byte variable A
    {u"+R7", u"0F", {}, "inc r7"},
    {u"+r2", u"0A", {}, "inc r2"},
    {u"+R3", u"0B", {}, "inc r3"},
    {u"+@R1", u"07", {}, "inc @r1"},
    {u"+@r0", u"06", {}, "inc @r0"},
    {u"+X", u"0530", {}, "inc 30h"},
    {u"+B", u"05F0", {}, "inc 0f0h"},
    {u"+DP", u"A3", {}, "inc dptr"},
    {u"+dp", u"A3", {}, "inc dptr"},
    {u"+@@DP", u"E004F0", {}, "movx a,@dptr; inc a; movx @dptr,a"},
    {u"+@@R1", u"E304F3", {}, "movx a,@r1; inc a; movx @r1,a"},
    {u"+FLAG", u"", {u"12: +FLAG 类型错!"}, ""},
    {u"+C", u"", {u"12: +C 类型错!"}, ""},
    {u"+XR", u"", {u"12: +XR 类型错!"}, ""},
    {u"+L", u"", {u"12: +L 类型错!"}, ""},
    {u"+5", u"", {u"12: +5 常数不能自加!"}, ""},
    {u"+#3", u"", {u"12: +#3 常数不能自加!"}, ""},
    {u"+N", u"", {u"12: +N 常数不能自加!"}, ""},
    {u"+Q", u"", {u"12: +Q 语句错!"}, ""},
    {u"+@@DP[R1]", u"", {u"12: +@@DP[R1] 语句错!"}, ""},
    // Decrement
    {u"-A", u"14", {}, "dec a"},
    {u"-a", u"14", {}, "dec a"},
    {u"-R0", u"18", {}, "dec r0"},
    {u"-R3", u"1B", {}, "dec r3"},
    {u"-@R0", u"16", {}, "dec @r0"},
    {u"-X", u"1530", {}, "dec 30h"},
    {u"-@@R1", u"E314F3", {}, "movx a,@r1; dec a; movx @r1,a"},
    {u"-@@DP", u"E014F0", {}, "movx a,@dptr; dec a; movx @dptr,a"},
    {u"-DP", u"E582700215831582", {}, "mov a,82h; jnz *+4; dec 83h; dec 82h"},
    {u"-FLAG", u"", {u"12: -FLAG 类型错!"}, ""},
    {u"-XR", u"", {u"12: -XR 不支持!"}, ""},
    {u"-L", u"", {u"12: -L 不支持!"}, ""},
    {u"-#3", u"", {u"12: -#3 常数不能自减!"}, ""},
    {u"-N", u"", {u"12: -N 常数不能自减!"}, ""},
    {u"-Q", u"", {u"12: -Q 语句错!"}, ""},
    // Complement and the returns
    {u"/A", u"F4", {}, "cpl a"},
    {u"/a", u"F4", {}, "cpl a"},
    {u"/B", u"63F0FF", {}, "xrl 0f0h,#0ffh"},
    {u"/X", u"6330FF", {}, "xrl 30h,#0ffh"},
    {u"/R3", u"6331FF", {}, "xrl 31h,#0ffh"},
    {u"/C", u"B3", {}, "cpl c"},
    {u"/c", u"B3", {}, "cpl c"},
    {u"/FLAG", u"B210", {}, "cpl 10h"},
    {u"/P1.0", u"B290", {}, "cpl 90h"},
    {u"/CY", u"B2D7", {}, "cpl 0d7h"},
    {u"/", u"22", {}, "ret"},
    {u"//", u"32", {}, "reti"},
    {u"/R2", u"CAF4CA", {}, "xch a,r2; cpl a; xch a,r2"},
    {u"/@R1", u"C7F4C7", {}, "xch a,@r1; cpl a; xch a,@r1"},
    {u"/@@DP", u"E0F4F0", {}, "movx a,@dptr; cpl a; movx @dptr,a"},
    {u"/@@R0", u"E2F4F2", {}, "movx a,@r0; cpl a; movx @r0,a"},
    {u"/DP", u"6382FF6383FF", {}, "xrl 82h,#0ffh; xrl 83h,#0ffh"},
    {u"/XR", u"", {u"12: /XR 不支持!"}, ""},
    {u"/L", u"", {u"12: /L 不支持!"}, ""},
    {u"/5", u"", {u"12: /5 常量不能取反!"}, ""},
    {u"/N", u"", {u"12: /N 常量不能取反!"}, ""},
    {u"/Q", u"", {u"12: /Q 语句错误!"}, ""},
    {u"///", u"", {u"12: /// 语句错误!"}, ""},
    // Rotate left through the carry
    {u"<A", u"33", {}, "rlc a"},
    {u"<a", u"33", {}, "rlc a"},
    {u"<B", u"C5F033C5F0", {}, "xch a,0f0h; rlc a; xch a,0f0h"},
    {u"<R3", u"C53133C531", {}, "xch a,31h; rlc a; xch a,31h"},
    {u"<R2", u"CA33CA", {}, "xch a,r2; rlc a; xch a,r2"},
    {u"<@R0", u"C633C6", {}, "xch a,@r0; rlc a; xch a,@r0"},
    {u"<@@R1", u"E333F3", {}, "movx a,@r1; rlc a; movx @r1,a"},
    {u"<DP",
     u"C58233C582C58333C583",
     {},
     "xch a,82h; rlc a; xch a,82h; xch a,83h; rlc a; xch a,83h"},
    {u"<FLAG", u"", {u"12: <FLAG 类型错!"}, ""},
    {u"<XR", u"", {u"12: <XR 不支持!"}, ""},
    {u"<5", u"", {u"12: <5 常量不能左移!"}, ""},
    {u"<Q", u"", {u"12: <Q 语句错!"}, ""},
    {u"<<A", u"", {u"12: <<A 语句错!"}, ""},
    // Rotate right through the carry
    {u">A", u"13", {}, "rrc a"},
    {u">X", u"C53013C530", {}, "xch a,30h; rrc a; xch a,30h"},
    {u">R4", u"CC13CC", {}, "xch a,r4; rrc a; xch a,r4"},
    {u">@R1", u"C713C7", {}, "xch a,@r1; rrc a; xch a,@r1"},
    {u">@@DP", u"E013F0", {}, "movx a,@dptr; rrc a; movx @dptr,a"},
    {u">DP",
     u"C58313C583C58213C582",
     {},
     "xch a,83h; rrc a; xch a,83h; xch a,82h; rrc a; xch a,82h"},
    {u">FLAG", u"", {u"12: >FLAG 类型错!"}, ""},
    {u">L", u"", {u"12: >L 不支持!"}, ""},
    {u">#3", u"", {u"12: >#3 常量不能右移!"}, ""},
    {u">Q", u"", {u"12: >Q 语句错!"}, ""},
    {u">>A", u"", {u"12: >>A 语句错!"}, ""},
    // Push
    {u"++B", u"C0F0", {}, "push 0f0h"},
    {u"++A", u"C0E0", {}, "push 0e0h"},
    {u"++a", u"C0E0", {}, "push 0e0h"},
    {u"++R3", u"C031", {}, "push 31h"},
    {u"++R0", u"C8C0E0C8", {}, "xch a,r0; push 0e0h; xch a,r0"},
    {u"++@R1", u"C7C0E0C7", {}, "xch a,@r1; push 0e0h; xch a,@r1"},
    {u"++DP", u"C082C083", {}, "push 82h; push 83h"},
    {u"++@@R1", u"E3C0E0F3", {}, "movx a,@r1; push 0e0h; movx @r1,a"},
    {u"++@@DP", u"E0C0E0F0", {}, "movx a,@dptr; push 0e0h; movx @dptr,a"},
    {u"++FLAG", u"", {u"12: ++FLAG 类型错!"}, ""},
    {u"++XR", u"", {u"12: ++XR 不支持!"}, ""},
    {u"++5", u"", {u"12: ++5 出栈不能倒常量!"}, ""},
    {u"++N", u"", {u"12: ++N 出栈不能倒常量!"}, ""},
    {u"++Q", u"", {u"12: ++Q 语句错!"}, ""},
    // Pop
    {u"--B", u"D0F0", {}, "pop 0f0h"},
    {u"--A", u"D0E0", {}, "pop 0e0h"},
    {u"--R5", u"CDD0E0CD", {}, "xch a,r5; pop 0e0h; xch a,r5"},
    {u"--@R0", u"C6D0E0C6", {}, "xch a,@r0; pop 0e0h; xch a,@r0"},
    {u"--DP", u"D083D082", {}, "pop 83h; pop 82h"},
    {u"--@@R0", u"E2D0E0F2", {}, "movx a,@r0; pop 0e0h; movx @r0,a"},
    {u"--@@DP", u"E0D0E0F0", {}, "movx a,@dptr; pop 0e0h; movx @dptr,a"},
    {u"--FLAG", u"", {u"12: --FLAG 类型错!"}, ""},
    {u"--L", u"", {u"12: --L 不支持!"}, ""},
    {u"--5", u"", {u"12: --5 出栈不能倒常量!"}, ""},
    {u"--Q", u"", {u"12: --Q 语句错!"}, ""},
    // Swap
    {u"<>A", u"C4", {}, "swap a"},
    {u"<>a", u"C4", {}, "swap a"},
    {u"<>B", u"C5F0C4C5F0", {}, "xch a,0f0h; swap a; xch a,0f0h"},
    {u"<>R1", u"C9C4C9", {}, "xch a,r1; swap a; xch a,r1"},
    {u"<>@R0", u"C6C4C6", {}, "xch a,@r0; swap a; xch a,@r0"},
    {u"<>DP", u"C582C583C582", {}, "xch a,82h; xch a,83h; xch a,82h"},
    {u"<>@@R1", u"E3C4F3", {}, "movx a,@r1; swap a; movx @r1,a"},
    {u"<>@@DP", u"E0C4F0", {}, "movx a,@dptr; swap a; movx @dptr,a"},
    {u"<>FLAG", u"", {u"12: <>FLAG 类型错!"}, ""},
    {u"<>XR", u"", {u"12: <>XR 不支持!"}, ""},
    {u"<>5", u"", {u"12: <>5 常量不能交换!"}, ""},
    {u"<>Q", u"", {u"12: <>Q 语句错!"}, ""},
};

// Builds the source for a row, which here is the row's statement text unchanged. ExpectRows takes
// this function separately, so other tables can wrap a statement before compiling it.
std::u16string Itself(std::u16string_view statement) {
    return std::u16string(statement);
}

// The compile step for every row. All eight families go to the one entry point, so
// CompilePrefixStatement itself tells "+B" (inc 0f0h) from "++B" (push 0f0h) and "<A" (rlc a) from
// "<>A" (swap a) by the leading characters.
void Prefix(qel::Compilation& c, std::u16string_view statement) {
    qel::CompilePrefixStatement(c, statement);
}

// Runs every row through Itself and Prefix. The rows also fix orders that are easy to break: "<DP"
// rotates 82h before 83h and ">DP" rotates 83h before 82h. "++DP" pushes 82h then 83h, while
// "--DP" pops 83h then 82h, so a pop undoes a push. Letter case also matters for A: "+a" is "inc
// 0e0h" while "+A" is "inc a".
TEST(UnaryStatements, EveryFamilyAndOperandKind) {
    ExpectRows(kUnaryRows, Itself, Prefix);
}

// Assembles each row's text in its last field and expects the same bytes as the row's hex. A row
// whose hex and text drift apart fails here even if the compiler and the hex agree.
TEST(UnaryStatements, AgreeWithAssembler) {
    ExpectRowsAssemble(kUnaryRows);
}

}  // namespace
}  // namespace qeltest

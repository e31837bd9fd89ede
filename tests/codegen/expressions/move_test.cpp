/*
 * Checks move statements against expected bytes, messages and assembly text: plain moves, compound
 * assignments of the form x=op y, forms that name the accumulator as a byte, and exchanges. Each
 * table runs twice. ExpectRows compiles every row through the function it is given and compares
 * bytes and messages, and ExpectRowsAssemble holds the same rows to the assembler. All rows except
 * the exchange rows compile through CompileWithAliases, which first declares four extra byte
 * symbols so rows can name aliases of X, ACC and B. Exchange rows skip the driver and call
 * EmitExchange with the input split at its comma.
 */
#include "codegen/expressions/move.h"

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Statements with one byte target and one term, through the driver's dispatch. Besides
// the unit's names (X 30H, R3 byte 31H, $temp 3FH, FLAG bit, XR external, L label, N 10,
// Z 0, BIG 300): LONG byte 32H, X2 alias of X, ACC2 alias of ACC, BB alias of B.
void CompileWithAliases(qel::Compilation& c, std::u16string_view statement) {
    // Declared before each statement so rows can reach one address by two names. X2 shares 30H
    // with X, which is why 'X=X2' emits nothing. ACC2 at 0E0H is taken as the accumulator, so
    // 'ACC2=+R2' is the single add a,r2.
    c.ByteSymbols.Set(u"LONG", 0x32);
    c.ByteSymbols.Set(u"X2", 0x30);
    c.ByteSymbols.Set(u"ACC2", 0xE0);
    c.ByteSymbols.Set(u"BB", 0xF0);
    // The statement goes through the driver's dispatch, so each row tests which move form is
    // chosen as well as the code that form emits.
    qel::CompileStatement(c, statement);
}

// These rows quote their own input in messages, so the statement text is the input unchanged; the
// exchange rows use a fixed text instead.
std::u16string Same(std::u16string_view input) {
    return std::u16string(input);
}

// Each row holds the input, the expected code as hex digits, the expected messages and the
// assembly text. Empty code means the move is dropped because both sides name one place, by case
// ('R0=r0') or by alias. Register-to-register and indirect-to-register moves pass through A
// ('R0=R3' is mov a,r3; mov r0,a). In the error rows the half that succeeds still emits: 'XR=5'
// keeps its load and 'R0=' keeps its store.
const CodeRow kPlainMoves[] = {
    // x is Rn
    {u"R0=A", u"F8", {}, "mov r0,a"},
    {u"R0=R0", u"", {}, ""},
    {u"R0=r0", u"", {}, ""},
    {u"R0=R3", u"EBF8", {}, "mov a,r3; mov r0,a"},
    {u"R0=P1", u"A890", {}, "mov r0,90h"},
    {u"R5=X", u"AD30", {}, "mov r5,30h"},
    {u"R5=#12", u"7D0C", {}, "mov r5,#12"},
    {u"R5=N", u"7D0A", {}, "mov r5,#10"},
    {u"R5=0", u"7D00", {}, "mov r5,#0"},
    {u"R5=@R1", u"E7FD", {}, "mov a,@r1; mov r5,a"},
    {u"R5=@@DP", u"E0FD", {}, "movx a,@dptr; mov r5,a"},
    {u"R5=@@DP[R2]", u"EA93FD", {}, "mov a,r2; movc a,@a+dptr; mov r5,a"},
    // x is @Ri
    {u"@R0=A", u"F6", {}, "mov @r0,a"},
    {u"@R0=@R0", u"", {}, ""},
    {u"@R0=@R1", u"E7F6", {}, "mov a,@r1; mov @r0,a"},
    {u"@R1=X", u"A730", {}, "mov @r1,30h"},
    {u"@R1=#0FFH", u"77FF", {}, "mov @r1,#0ffh"},
    {u"@R1=R2", u"EAF7", {}, "mov a,r2; mov @r1,a"},
    // x is external
    {u"@@R0=@@R0", u"", {}, ""},
    {u"@@R0=@@r0", u"", {}, ""},
    {u"@@R0=@@R1", u"E3F2", {}, "movx a,@r1; movx @r0,a"},
    {u"@@R1=5", u"7405F3", {}, "mov a,#5; movx @r1,a"},
    {u"@@DP=@@DP", u"", {}, ""},
    {u"@@DP=@@dp", u"", {}, ""},
    {u"@@DP=X", u"E530F0", {}, "mov a,30h; movx @dptr,a"},
    // x is DP
    {u"DP=1234H", u"901234", {}, "mov dptr,#1234h"},
    {u"DP=XR", u"901000", {}, "mov dptr,#1000h"},
    {u"DP=N", u"90000A", {}, "mov dptr,#10"},
    {u"DP=L", u"90:000A", {}, ""},
    {u"DP=X", u"900000", {u"12: X 变量未声明!"}, ""},
    // x is a byte
    {u"P1=A", u"F590", {}, "mov 90h,a"},
    {u"P1=R2", u"8A90", {}, "mov 90h,r2"},
    {u"P1=@R0", u"8690", {}, "mov 90h,@r0"},
    {u"P1=P2", u"85A090", {}, "mov 90h,0a0h"},
    {u"ACC=A", u"F5E0", {}, "mov 0e0h,a"},
    {u"X=X2", u"", {}, ""},
    {u"X=x", u"", {}, ""},
    {u"P1=#0FH", u"75900F", {}, "mov 90h,#0fh"},
    {u"X=N", u"75300A", {}, "mov 30h,#10"},
    {u"X=#X", u"753030", {}, "mov 30h,#30h"},
    {u"P1=@@R1", u"E3F590", {}, "movx a,@r1; mov 90h,a"},
    {u"P1=@@DP[#3]", u"740393F590", {}, "mov a,#3; movc a,@a+dptr; mov 90h,a"},
    // x is A: a load
    {u"A=5", u"7405", {}, "mov a,#5"},
    {u"A=0", u"E4", {}, "clr a"},
    {u"a=R1", u"E9", {}, "mov a,r1"},
    {u"A=ACC", u"E5E0", {}, "mov a,0e0h"},
    // faults reported by the load and the store
    {u"5=A", u"", {u"12: 5=A 语句 5 不能赋值到常量!"}, ""},
    {u"XR=5", u"7405", {u"12: XR=5 语句 XR 类型错!"}, "mov a,#5"},
    {u"QQ=1", u"7401", {u"12: QQ=1 语句 QQ 未定义!"}, "mov a,#1"},
    {u"R0=", u"F8", {u"12: R0= 语句  未定义!"}, "mov r0,a"},
    {u"=5", u"7405", {u"12: =5 缺少目的对象!"}, "mov a,#5"},
    {u"R0=FLAG", u"F8", {u"12: R0=FLAG 语句 FLAG 类型错!"}, "mov r0,a"},
    {u"R0=BIG", u"7800", {u"12: BIG 常量值溢出!"}, "mov r0,#0"},
};

TEST(PlainMove, Rows) {
    ExpectRows(kPlainMoves, Same, CompileWithAliases);
}
// The assembly column is checked against the bytes, so a row cannot expect code the assembler
// would not produce for that text.
TEST(PlainMove, RowsAssemble) {
    ExpectRowsAssemble(kPlainMoves);
}

// x := x op y; $temp is 3FH.
const CodeRow kCompoundAssignments[] = {
    // OR
    {u"R0=|R0", u"", {}, ""},
    {u"X=|x", u"", {}, ""},
    {u"P1=|0", u"", {}, ""},
    {u"P1=|Z", u"", {}, ""},
    {u"R2=|#00H", u"", {}, ""},
    {u"A=|R0", u"48", {}, "orl a,r0"},
    {u"P1=|0FH", u"43900F", {}, "orl 90h,#0fh"},
    {u"P1=|N", u"43900A", {}, "orl 90h,#10"},
    {u"P1=|R0", u"E84290", {}, "mov a,r0; orl 90h,a"},
    {u"P1=|A", u"4290", {}, "orl 90h,a"},
    {u"R0=|P1", u"E59048F8", {}, "mov a,90h; orl a,r0; mov r0,a"},
    {u"@R1=|#3", u"740347F7", {}, "mov a,#3; orl a,@r1; mov @r1,a"},
    {u"@@R0=|A", u"F53FE2453FF2", {}, "mov 3fh,a; movx a,@r0; orl a,3fh; movx @r0,a"},
    {u"@@R0=|R1", u"E249F2", {}, "movx a,@r0; orl a,r1; movx @r0,a"},
    // AND (no shortcut for 0)
    {u"R0=&R0", u"", {}, ""},
    {u"A=&0", u"5400", {}, "anl a,#0"},
    {u"A=&X", u"5530", {}, "anl a,30h"},
    {u"P1=&R0", u"E85290", {}, "mov a,r0; anl 90h,a"},
    {u"P1=&0", u"539000", {}, "anl 90h,#0"},
    {u"P1=&0F0H", u"5390F0", {}, "anl 90h,#0f0h"},
    {u"R0=&P1", u"E59058F8", {}, "mov a,90h; anl a,r0; mov r0,a"},
    {u"@R0=&R2", u"EA56F6", {}, "mov a,r2; anl a,@r0; mov @r0,a"},
    {u"@@DP=&A", u"F53FE0553FF0", {}, "mov 3fh,a; movx a,@dptr; anl a,3fh; movx @dptr,a"},
    {u"@@DP=&X", u"E05530F0", {}, "movx a,@dptr; anl a,30h; movx @dptr,a"},
    // XOR
    {u"R0=^R0", u"7800", {}, "mov r0,#0"},
    {u"A=^A", u"E4", {}, "clr a"},
    {u"a=^A", u"E4", {}, "clr a"},
    {u"P1=^P1", u"759000", {}, "mov 90h,#0"},
    {u"P1=^0", u"", {}, ""},
    {u"A=^X", u"6530", {}, "xrl a,30h"},
    {u"B=^5", u"63F005", {}, "xrl 0f0h,#5"},
    {u"B=^P2", u"E5A062F0", {}, "mov a,0a0h; xrl 0f0h,a"},
    {u"X=^R1", u"E96230", {}, "mov a,r1; xrl 30h,a"},
    {u"P1=^5", u"E5906405F590", {}, "mov a,90h; xrl a,#5; mov 90h,a"},
    {u"P1=^P2", u"E59065A0F590", {}, "mov a,90h; xrl a,0a0h; mov 90h,a"},
    {u"LONG=^A", u"F53FE532653FF532", {}, "mov 3fh,a; mov a,32h; xrl a,3fh; mov 32h,a"},
    {u"R2=^X", u"E5306AFA", {}, "mov a,30h; xrl a,r2; mov r2,a"},
    {u"@@R1=^P1", u"E36590F3", {}, "movx a,@r1; xrl a,90h; movx @r1,a"},
    // add with carry
    {u"R0=++R0", u"E833F8", {}, "mov a,r0; rlc a; mov r0,a"},
    {u"A=++R1", u"39", {}, "addc a,r1"},
    {u"A=++0", u"3400", {}, "addc a,#0"},
    {u"@@R0=++A", u"F53FE2353FF2", {}, "mov 3fh,a; movx a,@r0; addc a,3fh; movx @r0,a"},
    {u"@@R0=++X", u"E23530F2", {}, "movx a,@r0; addc a,30h; movx @r0,a"},
    {u"P1=++5", u"74053590F590", {}, "mov a,#5; addc a,90h; mov 90h,a"},
    // add
    {u"R0=+0", u"C3", {}, "clr c"},
    {u"X=+Z", u"C3", {}, "clr c"},
    {u"A=+X", u"2530", {}, "add a,30h"},
    {u"@@R0=+A", u"F53FE2253FF2", {}, "mov 3fh,a; movx a,@r0; add a,3fh; movx @r0,a"},
    {u"@@R0=+@@R0", u"E225E0F2", {}, "movx a,@r0; add a,0e0h; movx @r0,a"},
    {u"@@DP=+#3", u"E02403F0", {}, "movx a,@dptr; add a,#3; movx @dptr,a"},
    {u"R2=+X", u"E5302AFA", {}, "mov a,30h; add a,r2; mov r2,a"},
    {u"X=+R2", u"EA2530F530", {}, "mov a,r2; add a,30h; mov 30h,a"},
    // subtract with borrow
    {u"A=--R0", u"98", {}, "subb a,r0"},
    {u"R0=--A", u"C898F8", {}, "xch a,r0; subb a,r0; mov r0,a"},
    {u"X=--@@R1", u"E3C5309530F530", {}, "movx a,@r1; xch a,30h; subb a,30h; mov 30h,a"},
    {u"@R0=--5", u"E69405F6", {}, "mov a,@r0; subb a,#5; mov @r0,a"},
    {u"@@R0=--A", u"F53FE2953FF2", {}, "mov 3fh,a; movx a,@r0; subb a,3fh; movx @r0,a"},
    {u"@@R0=--@@DP",
     u"E0F53FE2953FF2",
     {},
     "movx a,@dptr; mov 3fh,a; movx a,@r0; subb a,3fh; movx @r0,a"},
    {u"@@R0=--X", u"E29530F2", {}, "movx a,@r0; subb a,30h; movx @r0,a"},
    {u"DP=--5", u"9405", {u"12: DP=--5 语句 DP 类型错!", u"12: DP=--5 语句 DP 类型错!"}, ""},
    // subtract
    {u"P1=-P1", u"759000C3", {}, "mov 90h,#0; clr c"},
    {u"A=-a", u"E4C3", {}, "clr a; clr c"},
    {u"R0=-0", u"C3", {}, "clr c"},
    {u"A=-R2", u"C39A", {}, "clr c; subb a,r2"},
    {u"R0=-@@DP", u"E0C8C398F8", {}, "movx a,@dptr; xch a,r0; clr c; subb a,r0; mov r0,a"},
    {u"R0=-A", u"C8C398F8", {}, "xch a,r0; clr c; subb a,r0; mov r0,a"},
    {u"X=-5", u"E530C39405F530", {}, "mov a,30h; clr c; subb a,#5; mov 30h,a"},
    {u"@@R1=-A", u"F53FE3C3953FF3", {}, "mov 3fh,a; movx a,@r1; clr c; subb a,3fh; movx @r1,a"},
    {u"@@R1=-@@R0",
     u"E2F53FE3C3953FF3",
     {},
     "movx a,@r0; mov 3fh,a; movx a,@r1; clr c; subb a,3fh; movx @r1,a"},
    // multiply
    {u"R0=*R1", u"E988F0A4F8", {}, "mov a,r1; mov b,r0; mul ab; mov r0,a"},
    {u"R0=*B", u"E8A4F8", {}, "mov a,r0; mul ab; mov r0,a"},
    {u"R0=*A", u"88F0A4F8", {}, "mov b,r0; mul ab; mov r0,a"},
    {u"A=*R1", u"89F0A4", {}, "mov b,r1; mul ab"},
    {u"@@R0=*5", u"E275F005A4F2", {}, "movx a,@r0; mov b,#5; mul ab; movx @r0,a"},
    {u"B=*R0", u"E8A4F5F0", {}, "mov a,r0; mul ab; mov 0f0h,a"},
    {u"X=*@@DP", u"E08530F0A4F530", {}, "movx a,@dptr; mov b,30h; mul ab; mov 30h,a"},
    // divide
    {u"R0=/A", u"F5F0E884F8", {}, "mov b,a; mov a,r0; div ab; mov r0,a"},
    {u"R0=/R1", u"E889F084F8", {}, "mov a,r0; mov b,r1; div ab; mov r0,a"},
    {u"R0=/B", u"E884F8", {}, "mov a,r0; div ab; mov r0,a"},
    {u"A=/#10", u"75F00A84", {}, "mov b,#10; div ab"},
    {u"@@R0=/A", u"F5F0E284F2", {}, "mov b,a; movx a,@r0; div ab; movx @r0,a"},
    // errors through the operations used
    {u"R0=+FLAG", u"28F8", {u"12: R0=+FLAG 语句 FLAG 类型错!"}, "add a,r0; mov r0,a"},
    {u"R0=+", u"28F8", {u"12: R0=+ 语句  未定义!"}, "add a,r0; mov r0,a"},
    {u"R0=|BIG", u"", {u"12: BIG 常量值溢出!"}, ""},
};

// OR or XOR with zero, and OR or AND of a place with itself, emit nothing. XOR of a place with
// itself stores 0 ('P1=^P1' is mov 90h,#0), subtracting a place from itself also clears C, and
// adding or subtracting zero leaves only clr c. Add with carry of a place to itself becomes rlc a.
// When the operand is A and the target must be loaded into A first, as for external targets and
// 'LONG=^A', A is saved in $temp at 3FH beforehand.
TEST(CompoundAssignment, Rows) {
    ExpectRows(kCompoundAssignments, Same, CompileWithAliases);
}
// Subtraction keeps the operand second, so 'R0=--A' exchanges A with R0 instead of saving A.
// Division moves the divisor to B before the dividend is loaded ('R0=/A' starts with mov b,a), and
// an operand already in B skips that move. In 'DP=--5' the type message comes twice, from the load
// and the store of DP, and only subb a,#5 is emitted.
TEST(CompoundAssignment, RowsAssemble) {
    ExpectRowsAssemble(kCompoundAssignments);
}

// The faults mended here, each next to the form it was: every other form keeps its bytes.
const CodeRow kMendedForms[] = {
    // "x same as y" compares texts: an operand is never a pattern, so '*' or '?' in it
    // matches only itself.
    {u"@@R0=@@R?", u"F2", {u"12: @@R0=@@R? 语句 @@R? 未定义!"}, "movx @r0,a"},
    {u"R0=|*", u"48F8", {u"12: R0=|* 语句 * 未定义!"}, "orl a,r0; mov r0,a"},
    {u"P1=-P?", u"E590F590", {u"12: P1=-P? 语句 P? 未定义!"}, "mov a,90h; mov 90h,a"},
    // The accumulator under a byte name is A as the target of a compound assignment:
    // 'ACC=+R3' adds R3 to ACC (it added R3 to itself: EB 25 E0 F5 E0 was R3+R3).
    {u"ACC=+R3", u"2B", {}, "add a,r3"},
    {u"ACC=+R2", u"2A", {}, "add a,r2"},
    {u"ACC2=+R2", u"2A", {}, "add a,r2"},
    {u"ACC=|R2", u"4A", {}, "orl a,r2"},
    {u"ACC=&#0FH", u"540F", {}, "anl a,#0fh"},
    {u"ACC=^5", u"6405", {}, "xrl a,#5"},
    {u"ACC=^A", u"E4", {}, "clr a"},
    {u"ACC=++R2", u"3A", {}, "addc a,r2"},
    {u"ACC=--R2", u"9A", {}, "subb a,r2"},
    {u"ACC=-R2", u"C39A", {}, "clr c; subb a,r2"},
    {u"ACC=*R2", u"8AF0A4", {}, "mov b,r2; mul ab"},
    {u"ACC=/R2", u"8AF084", {}, "mov b,r2; div ab"},
    {u"ACC=/A", u"F5F084", {}, "mov b,a; div ab"},
    // ... and as the operand, which routes that load the target first would lose:
    // 'P1=^ACC' is P1 xor A (it was P1 xor P1).
    {u"P1=^ACC", u"F53FE590653FF590", {}, "mov 3fh,a; mov a,90h; xrl a,3fh; mov 90h,a"},
    {u"R0=--ACC", u"C898F8", {}, "xch a,r0; subb a,r0; mov r0,a"},
    {u"R0=/ACC2", u"F5F0E884F8", {}, "mov b,a; mov a,r0; div ab; mov r0,a"},
    {u"@@R0=+ACC", u"F53FE2253FF2", {}, "mov 3fh,a; movx a,@r0; add a,3fh; movx @r0,a"},
    {u"P1=|ACC", u"4290", {}, "orl 90h,a"},
    // 'B=/A' divides B by A: XCH A,B; DIV AB; MOV B,A (MOV B,A first divided A by A).
    {u"B=/A", u"C5F084F5F0", {}, "xch a,b; div ab; mov b,a"},
    {u"b=/a", u"C5F084F5F0", {}, "xch a,b; div ab; mov b,a"},
    {u"BB=/A", u"C5F084F5F0", {}, "xch a,b; div ab; mov b,a"},
};

// The '*' and '?' rows show that an operand is compared with the target as text. 'R0=|*' and
// '@@R0=@@R?' are undefined names, not matches of R0, and each keeps the rest of its form around
// the failed load. When the target is ACC or an alias at 0E0H, the operation works on A in place,
// so 'ACC=/A' is just mov b,a; div ab.
TEST(CompoundAssignment, MendedForms) {
    ExpectRows(kMendedForms, Same, CompileWithAliases);
}
// When ACC is the operand, A is taken before the target is loaded: saved in $temp, exchanged with
// the target, moved to B, or used directly as in 'P1=|ACC'. 'B=/A' exchanges A and B so B's value
// becomes the dividend, then returns the quotient to B.
TEST(CompoundAssignment, MendedFormsAssemble) {
    ExpectRowsAssemble(kMendedForms);
}

// Each input is two operands around a comma. A with a register, @Ri or a byte is one xch in either
// order, and B is exchanged as the byte at 0F0H ('B,A' is xch a,b). A with itself emits nothing. A
// pair without A, such as R0,R1, and pairs with an external or DP operand are refused with the
// statement message.
const CodeRow kExchanges[] = {
    {u"A,R3", u"CB", {}, "xch a,r3"},
    {u"R3,A", u"CB", {}, "xch a,r3"},
    {u"A,@R1", u"C7", {}, "xch a,@r1"},
    {u"@R0,a", u"C6", {}, "xch a,@r0"},
    {u"A,X", u"C530", {}, "xch a,30h"},
    {u"B,A", u"C5F0", {}, "xch a,b"},
    {u"A,A", u"", {}, ""},
    {u"R0,R1", u"", {u"12: S 语句错!"}, ""},
    {u"A,@@R0", u"", {u"12: S 语句错!"}, ""},
    {u"DP,A", u"", {u"12: S 语句错!"}, ""},
};

// The statement text is fixed to 'S', so the refusal messages quote S instead of the operands.
TEST(EmitExchange, Rows) {
    ExpectRows(
        kExchanges, [](std::u16string_view) { return std::u16string(u"S"); },
        [](qel::Compilation& c, std::u16string_view input) {
            // Every row holds a comma, and the comma belongs to neither operand, so '@R0,a' passes
            // '@R0' and 'a'.
            std::size_t comma = input.find(u',');
            qel::EmitExchange(c, input.substr(0, comma), input.substr(comma + 1));
        });
}
TEST(EmitExchange, RowsAssemble) {
    ExpectRowsAssemble(kExchanges);
}

}  // namespace
}  // namespace qeltest

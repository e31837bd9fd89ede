/*
 * Checks how "?" conditions compile: comparison code followed by a conditional jump. The jump's
 * target is written as a marker: "!", then "{" or "}" for the start or end of a structure, then
 * the structure's four-digit number. Most rows go through the full statement compiler inside
 * structure 0001 and are compared with expected hex and messages. Copies with every marker turned
 * into a zero offset are checked against their assembled mnemonics. Further tests cover an
 * accumulator on the side not loaded first, a condition outside any structure, and jumps that pick
 * the innermost open structure.
 */
#include "codegen/statements/condition.h"

#include <gtest/gtest.h>

#include "compiler/structures.h"
#include "driver/driver.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Inside structure 0001 (opened at address 0); besides the unit's names (X 30H, $temp
// 3FH, FLAG bit 10H, XR external, L label, N 10): Y byte 32H, ACC2 alias of ACC.
void CompileInStructure(qel::Compilation& c, std::u16string_view statement) {
    // Y gives the rows a second byte variable at 32H, so comparisons between two variables show
    // which one is loaded first.
    c.ByteSymbols.Set(u"Y", 0x32);
    // ACC2 shares the accumulator's address E0H; the ?X=ACC2 row shows that such a name is treated
    // like A and parked in $temp.
    c.ByteSymbols.Set(u"ACC2", 0xE0);
    // Opens the structure at the current code address before compiling, which is why every jump in
    // the rows names structure 0001.
    qel::OpenStructure(c, c.CodeAddress);
    // Goes through the general statement compiler rather than CompileCondition, so the rows also
    // show that statements starting with "?" reach the condition code.
    qel::CompileStatement(c, statement);
}

// Condition rows already hold the whole statement, so the text reported with messages is the input
// unchanged.
std::u16string Same(std::u16string_view input) {
    return std::u16string(input);
}

// The jumps are written relative to themselves in the mnemonics ("jz *+2" jumps to the
// next instruction, offset 00); the code holds the structure offset marker instead.
const CodeRow kConditions[] = {
    // <>, =
    {u"?X=5>", u"E530640560!}0001", {}, "mov a,30h; xrl a,#5; jz *+2"},
    {u"?X=5<", u"E530640560!{0001", {}, "mov a,30h; xrl a,#5; jz *+2"},
    {u"?X=5", u"E530640570!}0001", {}, "mov a,30h; xrl a,#5; jnz *+2"},
    {u"?X=0>", u"E53060!}0001", {}, "mov a,30h; jz *+2"},
    {u"?X=N>", u"E530640A60!}0001", {}, "mov a,30h; xrl a,#10; jz *+2"},
    {u"?X<>Y>", u"E530653270!}0001", {}, "mov a,30h; xrl a,32h; jnz *+2"},
    {u"?X<>Y<", u"E530653270!{0001", {}, "mov a,30h; xrl a,32h; jnz *+2"},
    {u"?X<>Y", u"E530653260!}0001", {}, "mov a,30h; xrl a,32h; jz *+2"},
    {u"?X=@R1>", u"E5306760!}0001", {}, "mov a,30h; xrl a,@r1; jz *+2"},
    {u"?P1=R7<", u"E5906F60!{0001", {}, "mov a,90h; xrl a,r7; jz *+2"},
    {u"?A=5>", u"640560!}0001", {}, "xrl a,#5; jz *+2"},
    {u"?X<>@@DP>",
     u"E530F53FE0653F70!}0001",
     {},
     "mov a,30h; mov 3fh,a; movx a,@dptr; xrl a,3fh; jnz *+2"},
    // <=
    {u"?X<=5>", u"E530D3940540!}0001", {}, "mov a,30h; setb c; subb a,#5; jc *+2"},
    {u"?X<=5<", u"E530D3940540!{0001", {}, "mov a,30h; setb c; subb a,#5; jc *+2"},
    {u"?X<=5", u"E530D3940550!}0001", {}, "mov a,30h; setb c; subb a,#5; jnc *+2"},
    // >=
    {u"?X>=5>", u"E530C3940550!}0001", {}, "mov a,30h; clr c; subb a,#5; jnc *+2"},
    {u"?X>=5<", u"E530C3940550!{0001", {}, "mov a,30h; clr c; subb a,#5; jnc *+2"},
    {u"?X>=5", u"E530C3940540!}0001", {}, "mov a,30h; clr c; subb a,#5; jc *+2"},
    {u"?X>=0>", u"E530C350!}0001", {}, "mov a,30h; clr c; jnc *+2"},
    // <
    {u"?X<Y>", u"E530C3953240!}0001", {}, "mov a,30h; clr c; subb a,32h; jc *+2"},
    {u"?X<Y<", u"E530C3953240!{0001", {}, "mov a,30h; clr c; subb a,32h; jc *+2"},
    {u"?X<Y", u"E530C3953250!}0001", {}, "mov a,30h; clr c; subb a,32h; jnc *+2"},
    {u"?X<0<", u"E530C340!{0001", {}, "mov a,30h; clr c; jc *+2"},
    // > is made as R < L
    {u"?X>Y>", u"E532C3953040!}0001", {}, "mov a,32h; clr c; subb a,30h; jc *+2"},
    {u"?X>Y<", u"E532C3953040!{0001", {}, "mov a,32h; clr c; subb a,30h; jc *+2"},
    {u"?X>Y", u"E532C3953050!}0001", {}, "mov a,32h; clr c; subb a,30h; jnc *+2"},
    {u"?X>5>", u"7405C3953040!}0001", {}, "mov a,#5; clr c; subb a,30h; jc *+2"},
    // carry
    {u"?C<>0>", u"40!}0001", {}, "jc *+2"},
    {u"?C<>0<", u"40!{0001", {}, "jc *+2"},
    {u"?c<>0", u"50!}0001", {}, "jnc *+2"},
    {u"?C<>1>", u"50!}0001", {}, "jnc *+2"},
    {u"?C<>1<", u"50!{0001", {}, "jnc *+2"},
    {u"?C<>1", u"40!}0001", {}, "jc *+2"},
    {u"?C=0>", u"50!}0001", {}, "jnc *+2"},
    {u"?C=0<", u"50!{0001", {}, "jnc *+2"},
    {u"?C=0", u"40!}0001", {}, "jc *+2"},
    {u"?C=1>", u"40!}0001", {}, "jc *+2"},
    {u"?C=1<", u"40!{0001", {}, "jc *+2"},
    {u"?c=1", u"50!}0001", {}, "jnc *+2"},
    // bits
    {u"?F0<>0>", u"20D5!}0001", {}, "jb 0d5h,*+3"},
    {u"?F0<>0<", u"20D5!{0001", {}, "jb 0d5h,*+3"},
    {u"?F0<>0", u"30D5!}0001", {}, "jnb 0d5h,*+3"},
    {u"?F0<>1>", u"30D5!}0001", {}, "jnb 0d5h,*+3"},
    {u"?F0<>1<", u"30D5!{0001", {}, "jnb 0d5h,*+3"},
    {u"?F0<>1", u"20D5!}0001", {}, "jb 0d5h,*+3"},
    {u"?F0=0>", u"30D5!}0001", {}, "jnb 0d5h,*+3"},
    {u"?F0=0<", u"30D5!{0001", {}, "jnb 0d5h,*+3"},
    {u"?F0=0", u"20D5!}0001", {}, "jb 0d5h,*+3"},
    {u"?F0=1>", u"20D5!}0001", {}, "jb 0d5h,*+3"},
    {u"?F0=1<", u"20D5!{0001", {}, "jb 0d5h,*+3"},
    {u"?F0=1", u"30D5!}0001", {}, "jnb 0d5h,*+3"},
    {u"?P1.7=1>", u"2097!}0001", {}, "jb 97h,*+3"},
    {u"?FLAG=0<", u"3010!{0001", {}, "jnb 10h,*+3"},
    // decrement and jump
    {u"??R2<", u"DA!{0001", {}, "djnz r2,*+2"},
    {u"??r7>", u"DF!}0001", {}, "djnz r7,*+2"},
    {u"??X>", u"D530!}0001", {}, "djnz 30h,*+3"},
    {u"??A<", u"D5E0!{0001", {}, "djnz 0e0h,*+3"},
    {u"??5<", u"", {u"12: ??5< 必须为变量!"}, ""},
    {u"??#<", u"", {u"12: ??#< 必须为变量!"}, ""},
    {u"??N<", u"", {u"12: ??N< 必须为变量!"}, ""},
    {u"??12<", u"", {u"12: ??12< 语句错!"}, ""},
    {u"??F0<", u"", {u"12: ??F0< 类型错!"}, ""},
    {u"??L<", u"", {u"12: ??L< 不支持!"}, ""},
    {u"??XR>", u"", {u"12: ??XR> 不支持!"}, ""},
    {u"??Q>", u"", {u"12: ??Q> 语句错!"}, ""},
    {u"??X", u"", {u"12: ??X 语句错!"}, ""},
    // faults
    {u"?R0=5>", u"", {u"12: ?R0=5> 语句错!"}, ""},
    {u"?R0=0>", u"3000!}0001", {u"12: R0 变量未声明!"}, "jnb 0,*+3"},
    {u"?R0<5>", u"", {u"12: ?R0<5> 语句错!"}, ""},
    {u"?X", u"", {u"12: ?X 语句错!"}, ""},
    {u"?", u"", {u"12: ? 语句错!"}, ""},
    {u"?X=DP>", u"E53060!}0001", {u"12: ?X=DP> 语句 DP 类型错!"}, "mov a,30h; jz *+2"},
    {u"?QQ=X>", u"", {u"12: ?QQ=X> 语句错!"}, ""},
};

// Offset markers stand for one byte; the mnemonics jump to the next instruction (00).
std::vector<CodeRow> WithOffsetsZero(std::span<const CodeRow> rows) {
    // Works on a copy, so the table keeps its markers for the Rows tests.
    std::vector<CodeRow> result(rows.begin(), rows.end());
    for (CodeRow& row : result) {
        // Searches again from the start after each replacement, because replacing shortens the
        // text and moves later positions; "00" holds no "!", so the loop ends.
        for (std::size_t at = row.code.find(u'!'); at != std::u16string::npos;
             at = row.code.find(u'!')) {
            // The six characters are the "!", the brace and the four-digit number.
            // "E530640560!}0001" becomes "E53064056000", a jz with offset 0, the same as "jz *+2".
            row.code.replace(at, 6, u"00");
        }
    }
    return result;
}

// Compares each row's hex, markers included, and its messages after CompileInStructure.
TEST(Condition, Rows) {
    ExpectRows(kConditions, Same, CompileInStructure);
}
// The assembler knows nothing of structure markers, so only the zero-offset copy can be assembled;
// a wrong opcode or operand byte still shows up here.
TEST(Condition, RowsAssemble) {
    ExpectRowsAssemble(WithOffsetsZero(kConditions));
}

// Where the operand that is not loaded first is the accumulator, A is parked in $temp
// before the load, so the comparison reads the value A had (it compared the loaded
// value with itself).
const CodeRow kAccumulatorOperand[] = {
    {u"?X=A>", u"F53FE530653F60!}0001", {}, "mov 3fh,a; mov a,30h; xrl a,3fh; jz *+2"},
    {u"?X<>a<", u"F53FE530653F70!{0001", {}, "mov 3fh,a; mov a,30h; xrl a,3fh; jnz *+2"},
    {u"?X<A", u"F53FE530C3953F50!}0001", {}, "mov 3fh,a; mov a,30h; clr c; subb a,3fh; jnc *+2"},
    {u"?X>=A>", u"F53FE530C3953F50!}0001", {}, "mov 3fh,a; mov a,30h; clr c; subb a,3fh; jnc *+2"},
    {u"?X<=A<", u"F53FE530D3953F40!{0001", {}, "mov 3fh,a; mov a,30h; setb c; subb a,3fh; jc *+2"},
    {u"?A>X>", u"F53FE530C3953F40!}0001", {}, "mov 3fh,a; mov a,30h; clr c; subb a,3fh; jc *+2"},
    {u"?ACC>X", u"F53FE530C3953F50!}0001", {}, "mov 3fh,a; mov a,30h; clr c; subb a,3fh; jnc *+2"},
    {u"?X=ACC>", u"F53FE530653F60!}0001", {}, "mov 3fh,a; mov a,30h; xrl a,3fh; jz *+2"},
    {u"?X=ACC2>", u"F53FE530653F60!}0001", {}, "mov 3fh,a; mov a,30h; xrl a,3fh; jz *+2"},
    // both sides A: loading A changes nothing, so nothing is parked
    {u"?A=A>", u"E460!}0001", {}, "clr a; jz *+2"},
    {u"?ACC=A>", u"E5E0E460!}0001", {}, "mov a,0e0h; clr a; jz *+2"},
    {u"?A<ACC>", u"C395E040!}0001", {}, "clr c; subb a,0e0h; jc *+2"},
    // A loaded first, as before
    {u"?A<X>", u"C3953040!}0001", {}, "clr c; subb a,30h; jc *+2"},
    {u"?X>A>", u"C3953040!}0001", {}, "clr c; subb a,30h; jc *+2"},
};

TEST(Condition, AccumulatorOperand) {
    // Same checks as for kConditions, for the rows where A is an operand.
    ExpectRows(kAccumulatorOperand, Same, CompileInStructure);
}
TEST(Condition, AccumulatorOperandAssembles) {
    ExpectRowsAssemble(WithOffsetsZero(kAccumulatorOperand));
}

TEST(Condition, OutsideEveryStructure) {
    // No structure is opened, so the condition has nothing to jump to.
    CodegenUnit unit;
    // CompileCondition is called directly, without the helper that opens structure 0001.
    UnitResult r =
        unit.Run(u"?X=5>", [](qel::Compilation& c) { qel::CompileCondition(c, u"?X=5>"); });
    // Nothing is emitted, not even the comparison, and the address does not move.
    EXPECT_EQ(r.code, u"");
    EXPECT_EQ(r.bytes, 0);
    // The message runs the statement and its text together with no space between them.
    EXPECT_EQ(r.messages, (std::vector<std::u16string>{u"12: ?X=5>必须结构内使用!"}));
}

TEST(Condition, JumpsToTheInnermostStructure) {
    CodegenUnit unit;
    UnitResult r = unit.Run(u"?C=1>", [](qel::Compilation& c) {
        // Two structures opened at address 0 get the numbers 0001 and 0002; the later one is the
        // innermost.
        qel::OpenStructure(c, 0);
        qel::OpenStructure(c, 0);
        // Jumps to the end of 0002: jc is 40, followed by the marker "!}0002".
        qel::CompileCondition(c, u"?C=1>");
        // Closing 0002 at the current address leaves 0001 innermost for the next condition.
        qel::CloseStructure(c, c.CodeAddress);
        // djnz r0 is D8, and "<" targets the start of 0001.
        qel::CompileCondition(c, u"??R0<");
    });
    EXPECT_EQ(r.code, u"40!}0002D8!{0001");
    // Each marker stands for one offset byte, so 40 plus its marker and D8 plus its marker make 4
    // bytes.
    EXPECT_EQ(r.bytes, 4);
    // Jumping to an enclosing structure after an inner one has closed is not a fault.
    EXPECT_TRUE(r.messages.empty());
}

}  // namespace
}  // namespace qeltest

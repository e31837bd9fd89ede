/*
 * Checks how an assignment statement is cut into targets and terms, and what code it compiles to.
 * SplitAssignment is tested directly on kSplits. Each kAssignments row gives expected hex,
 * messages and assembly, and both row tests walk that one table.
 */
#include "codegen/expressions/assignment.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "driver/driver.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

using Texts = std::vector<std::u16string>;

// One case for SplitAssignment. Each text before an '=' is a target, in order. What follows the
// last '=' is cut into terms at operators. An operator that opens a term or follows another
// operator stays in that term, so "A=B++R1" gives B and ++R1.
struct SplitCase {
    std::u16string statement;
    Texts targets;
    Texts terms;
};

// Empty pieces are kept: "R0=" yields the term "", "=5" the target "", and "==" two empty targets
// with one empty term; with no '=' there are no targets.
const SplitCase kSplits[] = {
    {u"A=R0+5", {u"A"}, {u"R0", u"+5"}},
    {u"R1=R2=P1", {u"R1", u"R2"}, {u"P1"}},
    {u"A=B++R1", {u"A"}, {u"B", u"++R1"}},
    {u"A=-5+3", {u"A"}, {u"-5", u"+3"}},
    {u"A=A+-B", {u"A"}, {u"A", u"+-B"}},
    {u"A=R0+#5*B", {u"A"}, {u"R0", u"+#5", u"*B"}},
    {u"A=R0--@@DP/B", {u"A"}, {u"R0", u"--@@DP", u"/B"}},
    {u"F0=TR0|/TR1&EA", {u"F0"}, {u"TR0", u"|/TR1", u"&EA"}},
    {u"X=|5", {u"X"}, {u"|5"}},
    {u"R0", {}, {u"R0"}},
    {u"R0=", {u"R0"}, {u""}},
    {u"=5", {u""}, {u"5"}},
    {u"==", {u"", u""}, {u""}},
    {u"A=B+", {u"A"}, {u"B", u"+"}},
    {u"A=@@DP[R0]+1", {u"A"}, {u"@@DP[R0]", u"+1"}},
};

TEST(AssignmentSplit, TargetsAndTerms) {
    for (const SplitCase& split : kSplits) {
        qel::AssignmentParts parts = qel::SplitAssignment(split.statement);
        EXPECT_EQ(parts.targets, split.targets) << qel::ToUtf8(split.statement);
        EXPECT_EQ(parts.terms, split.terms) << qel::ToUtf8(split.statement);
    }
}

void Compile(qel::Compilation& c, std::u16string_view statement) {
    qel::CompileStatement(c, statement);
}
std::u16string Same(std::u16string_view input) {
    return std::u16string(input);
}

// Byte or bit statement, one target and term or the general path (P1 90H, P2 A0H,
// TR0 8CH, TR1 8EH, F0 D5H, X 30H).
const CodeRow kAssignments[] = {
    {u"A=R0+5", u"E82405", {}, "mov a,r0; add a,#5"},
    {u"P1=R0+5*B", u"E82405A4F590", {}, "mov a,r0; add a,#5; mul ab; mov 90h,a"},
    {u"R1=R2=P1", u"E590F9FA", {}, "mov a,90h; mov r1,a; mov r2,a"},
    {u"P1=P2", u"85A090", {}, "mov 90h,0a0h"},
    {u"F0=TR0|TR1", u"A28C728E92D5", {}, "mov c,8ch; orl c,8eh; mov 0d5h,c"},
    {u"F0=TR0", u"A28C92D5", {}, "mov c,8ch; mov 0d5h,c"},
    {u"A=B++R1", u"E5F039", {}, "mov a,b; addc a,r1"},
    {u"R1=R2=5", u"7405F9FA", {}, "mov a,#5; mov r1,a; mov r2,a"},
    {u"X=X+1", u"E5302401F530", {}, "mov a,30h; add a,#1; mov 30h,a"},
    {u"A=R0-1/X", u"E8C394018530F084", {}, "mov a,r0; clr c; subb a,#1; mov b,30h; div ab"},
    {u"c=1", u"D3", {}, "setb c"},
    {u"R0", u"", {u"12: R0 缺少对象!"}, ""},
    {u"R0=", u"F8", {u"12: R0= 语句  未定义!"}, "mov r0,a"},
    {u"=5", u"7405", {u"12: =5 缺少目的对象!"}, "mov a,#5"},
    {u"A=-5+3", u"2403", {u"12: A=-5+3 语句 -5 未定义!"}, "add a,#3"},
    {u"A=B+", u"E5F0", {u"12: A=B+ 语句错误!"}, "mov a,b"},
    {u"R0=TR0=1", u"7401F8", {u"12: R0=TR0=1 语句 TR0 类型错!"}, "mov a,#1; mov r0,a"},
    {u"QQ=TR0|TR1",
     u"",
     {u"12: QQ=TR0|TR1 语句 TR0 类型错!", u"12: QQ=TR0|TR1 语句 TR1 类型错!",
      u"12: QQ=TR0|TR1 语句 QQ 未定义!"},
     ""},
    {u"A=R0+@@DP[R1]", u"E8", {u"12: A=R0+@@DP[R1] 语句 @@DP[R1] 未定义!"}, "mov a,r0"},
};

// Terms run left to right. In "A=R0-1/X", clr c comes before subb a,#1 because SUBB takes the
// carry, and X goes into B before div ab. Faulty rows still emit code for what compiles, such as
// mov r0,a for "R0=".
TEST(Assignment, Rows) {
    ExpectRows(kAssignments, Same, Compile);
}
TEST(Assignment, RowsAssemble) {
    ExpectRowsAssemble(kAssignments);
}

}  // namespace
}  // namespace qeltest

#include "codegen/statements/prefix.h"

#include <gtest/gtest.h>

#include <random>

#include "common/text.h"
#include "compiler/structures.h"
#include "support/codegen_unit.h"

namespace qeltest {
namespace {

// Calls, jumps, data and the single-instruction forms, outside any structure. L is the
// label on line index 10 (":000A"), XR the external variable at 1000H.
const CodeRow kPrefixRows[] = {
    {u"*L", u"12:000A", {}, ""},
    {u"*l", u"12:000A", {}, ""},
    {u"*XR", u"", {u"12: **XR 调用目标错误!"}, ""},
    {u"*Q", u"", {u"12: *Q 调用目标错误!"}, ""},
    {u"*DP", u"", {u"12: *DP 调用目标错误!"}, ""},
    {u"!L", u"02:000A", {}, ""},
    {u"!XR", u"", {u"12: !XR 跳转目标错误!"}, ""},
    {u"!Q", u"", {u"12: !Q 跳转目标错误!"}, ""},
    {u"!DP", u"E473", {}, "clr a; jmp @a+dptr"},
    {u"!dp", u"E473", {}, "clr a; jmp @a+dptr"},
    {u"!DP[R1]", u"E973", {}, "mov a,r1; jmp @a+dptr"},
    {u"!DP[#4]", u"740473", {}, "mov a,#4; jmp @a+dptr"},
    {u"!DP[A]", u"73", {}, "jmp @a+dptr"},
    {u"!DP[X]", u"E53073", {}, "mov a,30h; jmp @a+dptr"},
    {u"!DP[Q]", u"73", {u"12: !DP[Q] 语句 Q 未定义!"}, ""},
    // A target that starts with DP but is no data-pointer form is an unknown target.
    {u"!DPX", u"", {u"12: !DPX 跳转目标错误!"}, ""},
    {u"!DP[R1", u"", {u"12: !DP[R1 跳转目标错误!"}, ""},
    {u"!dp1", u"", {u"12: !dp1 跳转目标错误!"}, ""},
    {u"$A", u"D4", {}, "da a"},
    {u"$a", u"D4", {}, "da a"},
    {u"$B", u"", {u"12: $B 语句错误!"}, ""},
    {u"##1234H", u"1234", {}, ".dw 1234h"},
    {u"##L", u":000A", {}, ""},
    {u"##XR", u"1000", {}, ".dw 1000h"},
    {u"##N", u"000A", {}, ".dw 10"},
    {u"##BIG", u"012C", {}, ".dw 300"},
    {u"###5", u"0005", {}, ".dw 5"},
    {u"##X", u"0000", {u"12: X 变量未声明!"}, ""},  // a byte variable is no word
    {u"##10000H", u"0000", {u"12: 10000H 超出长型范围!"}, ""},
    {u"#0AH", u"0A", {}, ".db 0ah"},
    {u"#X", u"30", {}, ".db 30h"},
    {u"#N", u"0A", {}, ".db 10"},
    {u"#300", u"00", {u"12: 300 超出短型范围!"}, ""},
    {u"#BIG", u"00", {u"12: BIG 常量值溢出!"}, ""},
    {u"#XR", u"00", {u"12: XR 变量未声明!"}, ""},  // an external variable is no byte
    {u"~", u"00", {}, "nop"},
    {u"~~", u"", {u"12: ~~ 语句错误!"}, ""},
    {u"#", u"", {u"12: # 语句错误!"}, ""},
    {u"*", u"", {u"12: * 语句错误!"}, ""},
    {u"!", u"", {u"12: ! 语句错误!"}, ""},
    {u"<>", u"", {u"12: <> 语句错误!"}, ""},
    {u"+", u"", {u"12: + 语句错误!"}, ""},
    {u"-", u"", {u"12: - 语句错误!"}, ""},
    {u"++", u"", {u"12: ++ 语句错误!"}, ""},
    {u"--", u"", {u"12: -- 语句错误!"}, ""},
    {u"$", u"", {u"12: $ 语句错误!"}, ""},
    // Outside any structure.
    {u"<", u"", {u"12: < 必须在结构内使用!"}, ""},
    {u">", u"", {u"12: > 必须在结构内使用!"}, ""},
    {u">>", u"", {u"12: >> 必须在结构内层使用!"}, ""},
};

std::u16string Itself(std::u16string_view statement) {
    return std::u16string(statement);
}

void Prefix(qel::Compilation& c, std::u16string_view statement) {
    qel::CompilePrefixStatement(c, statement);
}

TEST(PrefixStatement, CallsJumpsAndData) {
    ExpectRows(kPrefixRows, Itself, Prefix);
}

TEST(PrefixStatement, AgreesWithAssembler) {
    ExpectRowsAssemble(kPrefixRows);
}

// Structure jumps name the structure; pass 3 turns the marker into its address.
TEST(PrefixStatement, StructureJumps) {
    CodegenUnit unit;
    qel::Compilation& c = unit.Compilation();
    auto run = [&](std::u16string_view statement) {
        return unit.Run(statement, [&](qel::Compilation& comp) {
            qel::CompilePrefixStatement(comp, statement);
        });
    };

    EXPECT_TRUE(run(u"{").code.empty());  // structure 0001
    EXPECT_EQ(c.CurrentStructure, 1);
    UnitResult loop = run(u"<");
    EXPECT_EQ(loop.code, u"02;{0001");
    EXPECT_EQ(loop.bytes, 3);
    EXPECT_EQ(run(u">").code, u"02;}0001");
    UnitResult outer = run(u">>");
    EXPECT_EQ(outer.messages, std::vector<std::u16string>{u"12: >> 必须在结构内层使用!"});
    EXPECT_TRUE(outer.code.empty());

    run(u"{");  // structure 0002 inside 0001
    EXPECT_EQ(run(u"<").code, u"02;{0002");
    EXPECT_EQ(run(u">").code, u"02;}0002");
    EXPECT_EQ(run(u">>").code, u"02;}0001");
    run(u"}");
    EXPECT_EQ(c.CurrentStructure, 1);
    EXPECT_EQ(run(u">").code, u"02;}0001");
    run(u"}");
    EXPECT_EQ(c.CurrentStructure, qel::kNoStructure);
    EXPECT_EQ(run(u"<").messages, std::vector<std::u16string>{u"12: < 必须在结构内使用!"});
}

// "{" and "}" record the code address they stand at and emit nothing.
TEST(PrefixStatement, BracesRecordAddresses) {
    CodegenUnit unit;
    qel::Compilation& c = unit.Compilation();
    c.CodeAddress = 0x20;
    UnitResult open =
        unit.Run(u"{", [](qel::Compilation& comp) { qel::CompilePrefixStatement(comp, u"{"); });
    c.CodeAddress = 0x20;  // an empty body
    UnitResult close =
        unit.Run(u"}", [](qel::Compilation& comp) { qel::CompilePrefixStatement(comp, u"}"); });
    EXPECT_EQ(open.bytes + close.bytes, 0);
    EXPECT_EQ(qel::StructureAddress(c, {qel::FixupTargetKind::StructureBegin, 1}), 0x20);
    EXPECT_EQ(qel::StructureAddress(c, {qel::FixupTargetKind::StructureEnd, 1}), 0x20);
    EXPECT_TRUE(c.Messages.empty());
}

// Whatever the statement, the code address moves by exactly the bytes appended, and a
// statement either emits code or says why not (a lookup may do both).
TEST(PrefixStatement, AnyStatementKeepsCodeAndAddressTogether) {
    const std::u16string alphabet = u"+-/<>*!#$~@[]{}AaRrDdPpCcBb0137HXQLN.";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> length(1, 8);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    CodegenUnit unit;  // structures opened by one statement stay open for the next
    for (int k = 0; k < 20000; ++k) {
        std::u16string statement;
        for (std::size_t n = length(random); n > 0; --n) statement += alphabet[pick(random)];
        SCOPED_TRACE(qel::ToUtf8(statement));
        UnitResult result = unit.Run(statement, [&](qel::Compilation& c) {
            c.CodeAddress = 0x40;
            qel::CompilePrefixStatement(c, statement);
        });
        const std::int32_t advance = unit.Compilation().CodeAddress - 0x40;
        ASSERT_EQ(advance, ExpectedBytes(result.code));
        const bool brace = statement == u"{" || statement == u"}";
        ASSERT_TRUE(brace || !result.code.empty() || !result.messages.empty());
    }
}

}  // namespace
}  // namespace qeltest

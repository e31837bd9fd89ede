// The row engine's quick answers against the plain tests they stand for.
#include "codegen/operand_kinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "common/text.h"
#include "compiler/declarations.h"

namespace qel {
namespace {

// Every operand test, answered the plain way: one spelling or look-up function each.
bool PlainTest(const Compilation& c, OperandTest test, std::u16string_view x) {
    switch (test) {
        case OperandTest::Accumulator:
            return IsAccumulator(x);
        case OperandTest::UpperA:
            return x == u"A";
        case OperandTest::Register:
            return WorkingRegister(x) >= 0;
        case OperandTest::Indirect:
            return IndirectRegister(x) >= 0;
        case OperandTest::ExternalIndirect:
            return ExternalIndirectRegister(x) >= 0;
        case OperandTest::ExternalPointer:
            return IsExternalPointer(x);
        case OperandTest::External:
            return IsExternal(x);
        case OperandTest::CodeTable:
            return IsCodeTable(x);
        case OperandTest::DataPointer:
            return IsDataPointer(x);
        case OperandTest::RegisterB:
            return IsRegisterB(x);
        case OperandTest::CarryFlag:
            return IsCarryFlag(x);
        case OperandTest::ByteVariable:
            return IsByteVariable(c, x);
        case OperandTest::BitVariable:
            return IsBitVariable(c, x);
        case OperandTest::AddressSymbol:
            return IsAddressSymbol(c, x);
        case OperandTest::BitOrAddress:
            return IsBitVariable(c, x) || IsAddressSymbol(c, x);
        case OperandTest::WrongType:
            return IsWrongType(c, x);
        case OperandTest::Constant:
            return IsConstant(c, x);
        case OperandTest::ConstantZero:
            return false;  // looks the value up; compared separately below
        case OperandTest::Empty:
            return x.empty();
        case OperandTest::Slash:
            return x == u"/";
        case OperandTest::Anything:
            return true;
    }
    return false;
}

// Operands made of the characters the spellings are built from, and known names.
TEST(OperandSearch, AnswersAsThePlainTestsOnRandomOperands) {
    Document document;
    Compilation c(document);
    DeclareBuiltIns(c);
    c.ByteSymbols.Set(u"R9", u"30");
    c.BitSymbols.Set(u"flag", u"00");
    c.AddressSymbols.Set(u"L1", u":0001");
    c.ConstantSymbols.Set(u"K", 5);
    const std::u16string pieces[] = {u"A",   u"a",  u"B",  u"b",  u"C",  u"c",   u"R",  u"r",
                                     u"@",   u"@@", u"D",  u"d",  u"P",  u"p",   u"0",  u"1",
                                     u"7",   u"8",  u"[",  u"]",  u"/",  u"#",   u"计", u"P1",
                                     u"TR0", u"K",  u"L1", u"DP", u"R9", u"flag"};
    std::mt19937 random(4242);
    int passed = 0;
    for (int i = 0; i < 50000; ++i) {
        std::u16string x;
        const int count = static_cast<int>(random() % 7);
        for (int k = 0; k < count; ++k) x += pieces[random() % std::size(pieces)];
        for (int t = 0; t <= static_cast<int>(OperandTest::Anything); ++t) {
            const auto test = static_cast<OperandTest>(t);
            if (test == OperandTest::ConstantZero) continue;
            const bool expected = PlainTest(c, test, x);
            passed += expected && test != OperandTest::Anything;
            ASSERT_EQ(MatchesOperand(c, test, x), expected)
                << "operand '" << ToUtf8(x) << "' test " << t;
        }
    }
    EXPECT_GT(passed, 10000);  // the operands reach the kinds, not only the refusals
}

TEST(OperandSearch, ConstantZeroLooksTheValueUpOnce) {
    Document document;
    Compilation c(document);
    DeclareBuiltIns(c);
    c.ConstantSymbols.Set(u"Z", 0);
    c.ConstantSymbols.Set(u"BIG", 300);
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"Z"));
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"#00H"));
    EXPECT_FALSE(MatchesOperand(c, OperandTest::ConstantZero, u"#1"));
    EXPECT_FALSE(MatchesOperand(c, OperandTest::ConstantZero, u"P1"));
    EXPECT_TRUE(c.Messages.empty());
    // A bad constant reads as 00 after its message, given once.
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"BIG"));
    EXPECT_EQ(c.Messages.size(), 1u);
}

}  // namespace
}  // namespace qel

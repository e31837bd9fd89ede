// The row engine's quick answers against the plain tests they stand for.
#include "codegen/operand_kinds.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "codegen/operand.h"
#include "common/text.h"
#include "compiler/declarations.h"
#include "compiler/literals.h"

namespace qel {
namespace {

// Every operand test, answered the plain way: one spelling or look-up function each.
bool PlainTest(const Compilation& c, OperandTest test, std::u16string_view x) {
    // Each OperandTest value maps to the one spelling or lookup function it stands for, so the
    // random test can step through the values by number.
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
    // Reached only for a value outside the enumeration.
    return false;
}

// Operands made of the characters the spellings are built from, and known names.
TEST(OperandSearch, AnswersAsThePlainTestsOnRandomOperands) {
    // One symbol of each table is added to the built-ins. R9 is a byte variable spelled like a
    // register, flag a bit, L1 a label and K a constant, so spellings and lookups meet on the same
    // texts.
    Document document;
    Compilation c(document);
    DeclareBuiltIns(c);
    c.ByteSymbols.Set(u"R9", 0x30);
    c.BitSymbols.Set(u"flag", 0x00);
    c.AddressSymbols.Set(u"L1", {SymbolKind::Label, 1});
    c.ConstantSymbols.Set(u"K", 5);
    // Letters in both cases, the '@' and '@@' prefixes, brackets, '#', '/', digits, a non-ASCII
    // character and the declared names, so concatenations produce both real spellings and near
    // misses.
    const std::u16string pieces[] = {u"A",   u"a",  u"B",  u"b",  u"C",  u"c",   u"R",  u"r",
                                     u"@",   u"@@", u"D",  u"d",  u"P",  u"p",   u"0",  u"1",
                                     u"7",   u"8",  u"[",  u"]",  u"/",  u"#",   u"计", u"P1",
                                     u"TR0", u"K",  u"L1", u"DP", u"R9", u"flag"};
    std::mt19937 random(4242);
    int passed = 0;
    for (int i = 0; i < 50000; ++i) {
        std::u16string x;
        // Zero to six pieces, so the empty operand is tried as well.
        const int count = static_cast<int>(random() % 7);
        for (int k = 0; k < count; ++k) x += pieces[random() % std::size(pieces)];
        // Steps through the enumeration by integer value up to Anything, so every test before it
        // is covered.
        for (int t = 0; t <= static_cast<int>(OperandTest::Anything); ++t) {
            const auto test = static_cast<OperandTest>(t);
            if (test == OperandTest::ConstantZero) continue;
            const bool expected = PlainTest(c, test, x);
            // Counts true answers only; Anything is true for every operand and would count even if
            // no real kind were ever reached.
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
    // Z is declared zero and BIG out of byte range, so BIG gives a message when read as a byte.
    c.ConstantSymbols.Set(u"Z", 0);
    c.ConstantSymbols.Set(u"BIG", 300);
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"Z"));
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"#00H"));
    EXPECT_FALSE(MatchesOperand(c, OperandTest::ConstantZero, u"#1"));
    EXPECT_FALSE(MatchesOperand(c, OperandTest::ConstantZero, u"P1"));
    EXPECT_TRUE(c.Messages.empty());
    // A bad constant reads as 00 after its message, given once.
    EXPECT_TRUE(MatchesOperand(c, OperandTest::ConstantZero, u"BIG"));
    // A single message shows that the lookup ran once for the match.
    EXPECT_EQ(c.Messages.size(), 1u);
}

// A template read the plain way, token by token as it is written, each token emitted on
// its own: what CodeTemplate's one-piece emission must come to.
void EmitPlainTemplate(Compilation& c, std::u16string_view code, std::u16string_view x) {
    std::optional<std::uint8_t> constant;  // looked up once, as a row search does
    // Tokens are split at single spaces; an empty token from a doubled or trailing space is
    // skipped.
    std::size_t start = 0;
    while (start < code.size()) {
        std::size_t end = code.find(u' ', start);
        if (end == std::u16string_view::npos) end = code.size();
        const std::u16string_view token = code.substr(start, end - start);
        start = end + 1;
        if (token.empty()) continue;
        // dd and bb emit the operand's value from the byte or bit table, or 00 when it is absent,
        // with no message.
        auto table = [&](const SymbolTable<std::int32_t>& symbols) {
            const std::int32_t* value = symbols.Find(x);
            c.Emit(static_cast<std::uint8_t>(value ? *value : 0));
        };
        if (token == u"dd") {
            table(c.ByteSymbols);
        } else if (token == u"bb") {
            table(c.BitSymbols);
        } else if (token == u"kk") {
            // kk reads the operand once through ByteOperand and repeats that byte, so a bad
            // constant's message is given only once however often kk appears.
            if (!constant) constant = ByteOperand(c, x);
            c.Emit(*constant);
        } else if (token == u"tt") {
            c.Emit(ByteOperand(c, u"$temp"));
        } else if (token == u"load") {
            LoadAccumulator(c, x);
        } else if (token == u"store") {
            StoreAccumulator(c, x);
        } else if (token == u"index") {
            // index loads A with what CodeTableIndex takes from the operand.
            LoadAccumulator(c, CodeTableIndex(x));
        } else {
            // Any other token is hex digits, optionally followed by '+' and a letter. With the
            // suffix, the last byte is raised by the operand's final character read as a digit:
            // 'F8+n' with R3 gives F8 + 3 = FB, and with an empty operand the byte stays F8.
            const std::size_t plus = token.find(u'+');
            std::u16string hex(token.substr(0, plus));
            if (plus != std::u16string_view::npos && !x.empty()) {
                const std::size_t last = hex.size() - 2;
                const int byte = HexDigitValue(hex[last]) * 16 + HexDigitValue(hex[last + 1]) +
                                 (x.back() - u'0');
                hex.replace(last, 2, Hex(static_cast<std::uint32_t>(byte), 2));
            }
            // Each pair of digits is one emitted byte; a '+' suffix adds none.
            for (std::size_t k = 0; k < hex.size(); k += 2) {
                c.Emit(static_cast<std::uint8_t>(HexDigitValue(hex[k]) * 16 +
                                                 HexDigitValue(hex[k + 1])));
            }
        }
    }
}

TEST(CodeTemplate, EmitsWhatThePlainReadingEmitsOnRandomTemplates) {
    // Lower-case tokens are fields and the rest are literal hex, three of them with '+' suffixes.
    const std::u16string tokens[] = {u"E5", u"F8+n", u"46+i", u"6382FF", u"C3",    u"dd",   u"bb",
                                     u"kk", u"tt",   u"load", u"store",  u"index", u"08+n", u"A4"};
    const std::u16string operands[] = {u"R3",   u"@R1",      u"P1", u"x", u"#5", u"300", u"flag",
                                       u"@@DP", u"@@DP[R2]", u"Q",  u"",  u"A",  u"K",   u"BIG"};
    std::mt19937 random(31337);
    for (int i = 0; i < 5000; ++i) {
        std::u16string code;
        int fields = 0, digits = 0;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) {
            const std::u16string& token = tokens[random() % std::size(tokens)];
            const bool field = token[0] >= u'a' && token[0] <= u'z';
            // At most seven fields are kept. A hex token is dropped whenever six more digits, the
            // longest token, could pass CodeTemplate::kMaxBytes bytes, so every template stays
            // within those limits.
            if (field && fields == 7) continue;
            if (!field && digits + 6 > static_cast<int>(2 * CodeTemplate::kMaxBytes)) continue;
            fields += field;
            // Only digits before a '+' count toward the literal bytes.
            digits += field ? 0
                            : static_cast<int>(token.find(u'+') == std::u16string::npos
                                                   ? token.size()
                                                   : token.find(u'+'));
            if (!code.empty()) code += u' ';
            code += token;
        }
        const std::u16string x = operands[random() % std::size(operands)];
        // Both readings run on identical fresh compilations with a line index and statement text
        // set, so any messages must match in full.
        auto run = [&](bool plain) {
            Document document;
            Compilation c(document);
            DeclareBuiltIns(c);
            c.ByteSymbols.Set(u"x", 0x30);
            c.BitSymbols.Set(u"flag", 0x2A);
            c.ConstantSymbols.Set(u"K", 5);
            c.ConstantSymbols.Set(u"BIG", 300);
            c.LineIndex = 6;
            c.CurrentStatement = u"S";
            if (plain) {
                EmitPlainTemplate(c, code, x);
            } else {
                EmitCodeTemplate(c, CodeTemplate(code), x);
            }
            // The comparison covers the line's bytes, the final code address and all messages in
            // order.
            return std::make_tuple(c.LineBytes, c.CodeAddress, c.Messages);
        };
        ASSERT_EQ(run(false), run(true))
            << "template '" << ToUtf8(code) << "' operand '" << ToUtf8(x) << "'";
    }
}

}  // namespace
}  // namespace qel

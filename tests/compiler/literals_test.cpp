/*
 * Checks how the compiler reads numeric literals and byte, address and bit operands. Each case
 * builds a fresh Fixture, calls one reader, and compares both the returned value and the whole
 * message list, so a wrong value and a missing or extra message both fail. PlainLiteralValue
 * restates the literal rules in a second, simpler way. A randomized test then holds LongValue to
 * it over a hundred thousand short texts.
 */
#include "compiler/literals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/declarations.h"

namespace qel {
namespace {

// A compilation with the built-in names, positioned on line index 11 (messages say 12).
struct Fixture {
    // Declared before c on purpose: members are built in declaration order, so the document exists
    // by the time c is constructed from it.
    Document document;
    Compilation c{document};
    Fixture() {
        DeclareBuiltIns(c);
        c.LineIndex = 11;
    }
};

struct ValueCase {
    std::u16string text;
    std::int64_t value;
    std::u16string message;  // "" = none
};

// Worked cases: "1BH" is hex 1*16+11 = 27, but "1B" is binary 1; "FFH" is refused because a
// literal must start with a digit; "100H" = 256 is well formed but does not fit a short, so the
// range message appears instead of the 非数值 one.
TEST(ShortValue, LiteralForms) {
    const ValueCase cases[] = {
        {u"255", 255, u""},
        {u"0", 0, u""},
        {u"256", 0, u"12: 256 超出短型范围!"},
        {u"0ffh", 255, u""},
        {u"0C8H", 200, u""},
        {u"1BH", 27, u""},
        {u"1B", 1, u""},
        {u"11001000B", 200, u""},
        {u"1010b", 10, u""},
        {u"FFH", 0, u"12: FFH 非数值!"},
        {u"102B", 0, u"12: 102B 非数值!"},
        {u"0x10", 0, u"12: 0x10 非数值!"},
        {u"", 0, u"12:  非数值!"},
        {u"H", 0, u"12: H 非数值!"},
        {u"0GH", 0, u"12: 0GH 非数值!"},
        {u"12345678901", 0, u"12: 12345678901 超出短型范围!"},
        {u"100H", 0, u"12: 100H 超出短型范围!"},
        {u"-1", 0, u"12: -1 非数值!"},
    };
    // A new Fixture per case keeps earlier cases' messages out of f.c.Messages.
    for (const ValueCase& k : cases) {
        Fixture f;
        EXPECT_EQ(ShortValue(f.c, k.text), k.value) << ToUtf8(k.text);
        std::vector<std::u16string> expected;
        if (!k.message.empty()) expected.push_back(k.message);
        // A rejected text yields 0 and exactly one message; an accepted one yields none.
        EXPECT_EQ(MessageLines(f.c.Messages), expected) << ToUtf8(k.text);
    }
}

// 0FFFFH = 65535 is the largest accepted value. The 30-digit case must still get the range
// message, so the reader cannot be allowed to overflow silently.
TEST(LongValue, LiteralForms) {
    const ValueCase cases[] = {
        {u"0FFFFH", 65535, u""},
        {u"65535", 65535, u""},
        {u"65536", 0, u"12: 65536 超出长型范围!"},
        {u"10000H", 0, u"12: 10000H 超出长型范围!"},
        {u"99999999999", 0, u"12: 99999999999 超出长型范围!"},
        {u"999999999999999999999999999999", 0, u"12: 999999999999999999999999999999 超出长型范围!"},
        {u"1111111111111111B", 65535, u""},
        {u"0100h", 256, u""},
        {u"abc", 0, u"12: abc 非数值!"},
    };
    for (const ValueCase& k : cases) {
        Fixture f;
        EXPECT_EQ(LongValue(f.c, k.text), k.value) << ToUtf8(k.text);
        std::vector<std::u16string> expected;
        if (!k.message.empty()) expected.push_back(k.message);
        EXPECT_EQ(MessageLines(f.c.Messages), expected) << ToUtf8(k.text);
    }
}

// An address operand as the tests write it: four hex digits, a label's line after ":".
std::u16string AddressText(const AddressValue& address) {
    // The ":" prefix makes a label and a plain address with the same value compare as different
    // strings.
    const std::u16string digits = Hex(static_cast<std::uint32_t>(address.Value), 4);
    return address.Kind == SymbolKind::Label ? u":" + digits : digits;
}

struct OperandCase {
    std::u16string text;
    std::u16string result;
    std::u16string message;
};

// The literal rules in their plain form, on the upper-cased text: all decimal digits; or
// a digit first, "H" last and no character before the last outside 0-9A-F; or the same
// with "B" and 0-1. Values saturate at 2^40.
std::int64_t PlainLiteralValue(std::u16string_view text) {
    const std::u16string upper = ToUpperAscii(text);
    auto read = [](std::u16string_view digits, int base) {
        std::int64_t value = 0;
        for (char16_t ch : digits) {
            value = value * base + HexDigitValue(ch);
            // Clamping at 2^40 keeps 30-digit texts from overflowing int64 while leaving them
            // above 0xFFFF, so they fall into the range branch of the random test.
            if (value > (std::int64_t{1} << 40)) value = std::int64_t{1} << 40;
        }
        return value;
    };
    // "*[!0-9]*" matches any text containing a non-digit, so its negation means all digits. The
    // empty text has no non-digit, which is why it is excluded separately.
    if (!upper.empty() && !WildcardMatch(upper, u"*[!0-9]*")) {
        return read(upper, 10);
    }
    // This drops the suffix letter; it is computed before knowing which branch applies.
    const std::u16string_view digits = std::u16string_view(upper).substr(0, upper.size() - 1);
    // The second pattern finds a non-hex character somewhere before the last one. For example,
    // "0GH" fails on G, while "1BH" passes and reads "1B" as 27.
    if (WildcardMatch(upper, u"#*H") && !WildcardMatch(upper, u"*[!0-9A-F]*?")) {
        return read(digits, 16);
    }
    // Same check for binary: "102B" fails because 2 stands before the last character.
    if (WildcardMatch(upper, u"#*B") && !WildcardMatch(upper, u"*[!01]*?")) {
        return read(digits, 2);
    }
    // -1 means not a number, which the random test maps to the 非数值 message.
    return -1;
}

// The fixed seed makes a failing text reproducible. The alphabet mixes digits, both letter cases,
// both suffixes and invalid characters, and lengths run from 0 to 7, so all three branches,
// including the empty text, get exercised.
TEST(LongValue, AgreesWithThePlainLiteralRulesOnRandomTexts) {
    std::mt19937 random(777);
    const std::u16string alphabet = u"0123456789aAbBcfFhHgx-#";
    for (int i = 0; i < 100000; ++i) {
        std::u16string text;
        const int length = static_cast<int>(random() % 8);
        for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        const std::int64_t plain = PlainLiteralValue(text);
        Fixture f;
        const std::int64_t value = LongValue(f.c, text);
        if (plain < 0) {
            ASSERT_EQ(value, 0) << ToUtf8(text);
            ASSERT_EQ(MessageLines(f.c.Messages), std::vector<std::u16string>{u"12: " + text + u" 非数值!"})
                << ToUtf8(text);
        } else if (plain > 0xFFFF) {
            ASSERT_EQ(value, 0) << ToUtf8(text);
            ASSERT_EQ(MessageLines(f.c.Messages), std::vector<std::u16string>{u"12: " + text + u" 超出长型范围!"})
                << ToUtf8(text);
        } else {
            ASSERT_EQ(value, plain) << ToUtf8(text);
            ASSERT_TRUE(f.c.Messages.empty()) << ToUtf8(text);
        }
    }
}

// "#" is optional before literals and names. Constant N = 300 overflows a byte and is reported by
// name, while "#300" is reported without its "#". An External address symbol is not a byte
// operand, and a lone "#" counts as an undeclared name.
TEST(ByteOperand, LiteralsNamesAndConstants) {
    const OperandCase cases[] = {
        {u"#25", u"19", u""},
        {u"25", u"19", u""},
        {u"P1", u"90", u""},
        {u"p1", u"90", u""},
        {u"#P1", u"90", u""},
        {u"TEN", u"0A", u""},
        {u"#TEN", u"0A", u""},
        {u"FF", u"FF", u""},
        {u"N", u"00", u"12: N 常量值溢出!"},
        {u"#300", u"00", u"12: 300 超出短型范围!"},
        {u"nothing", u"00", u"12: nothing 变量未声明!"},
        {u"ext", u"00", u"12: ext 变量未声明!"},
        {u"#", u"00", u"12: # 变量未声明!"},
    };
    for (const OperandCase& k : cases) {
        Fixture f;
        // Set after the Fixture so every case sees the same three constants and one external
        // symbol.
        f.c.ConstantSymbols.Set(u"TEN", 10);
        f.c.ConstantSymbols.Set(u"FF", 255);
        f.c.ConstantSymbols.Set(u"N", 300);
        f.c.AddressSymbols.Set(u"ext", {SymbolKind::External, 0x1234});
        EXPECT_EQ(Hex(ByteOperand(f.c, k.text), 2), k.result) << ToUtf8(k.text);
        std::vector<std::u16string> expected;
        if (!k.message.empty()) expected.push_back(k.message);
        EXPECT_EQ(MessageLines(f.c.Messages), expected) << ToUtf8(k.text);
    }
}

// "##1234H" is accepted, and "loop" and "LOOP" find the same label. The byte name P1 and the bit
// name C are not address operands.
TEST(AddressOperand, LiteralsNamesAndConstants) {
    const OperandCase cases[] = {
        {u"##1234H", u"1234", u""},
        {u"1234H", u"1234", u""},
        {u"300", u"012C", u""},
        {u"N", u"012C", u""},
        {u"#N", u"012C", u""},
        {u"loop", u":001A", u""},
        {u"LOOP", u":001A", u""},
        {u"ext", u"8000", u""},
        {u"P1", u"0000", u"12: P1 变量未声明!"},
        {u"C", u"0000", u"12: C 变量未声明!"},
        {u"10000H", u"0000", u"12: 10000H 超出长型范围!"},
    };
    for (const OperandCase& k : cases) {
        Fixture f;
        f.c.ConstantSymbols.Set(u"N", 300);
        f.c.AddressSymbols.Set(u"loop", {SymbolKind::Label, 0x1A});
        f.c.AddressSymbols.Set(u"ext", {SymbolKind::External, 0x8000});
        EXPECT_EQ(AddressText(AddressOperand(f.c, k.text)), k.result) << ToUtf8(k.text);
        std::vector<std::u16string> expected;
        if (!k.message.empty()) expected.push_back(k.message);
        EXPECT_EQ(MessageLines(f.c.Messages), expected) << ToUtf8(k.text);
    }
}

TEST(BitOperand, BuiltInAndUndeclared) {
    const OperandCase cases[] = {
        {u"P1.0", u"90", u""},
        {u"C", u"DF", u""},
        {u"cy", u"D7", u""},
        {u"ACC.7", u"E7", u""},
        {u"P1", u"00", u"12: P1 变量未声明!"},
        {u"x", u"00", u"12: x 变量未声明!"},
    };
    for (const OperandCase& k : cases) {
        Fixture f;
        EXPECT_EQ(Hex(BitOperand(f.c, k.text), 2), k.result) << ToUtf8(k.text);
        std::vector<std::u16string> expected;
        if (!k.message.empty()) expected.push_back(k.message);
        EXPECT_EQ(MessageLines(f.c.Messages), expected) << ToUtf8(k.text);
    }
}

}  // namespace
}  // namespace qel

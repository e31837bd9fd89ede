#include "compiler/literals.h"

#include "common/text.h"
#include "common/wildcard.h"

namespace qel {

namespace {

// Literal values are saturated here: anything this large is out of every range, and the
// saturation keeps an eleven-digit literal from overflowing the arithmetic.
constexpr std::int64_t kTooLarge = std::int64_t{1} << 40;

// Reads digits[0..n) in the given base; every character must be a digit of that base.
std::int64_t ReadDigits(std::u16string_view digits, int base) {
    std::int64_t value = 0;
    for (char16_t ch : digits) {
        value = value * base + HexDigitValue(ch);
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

bool AllDecimalDigits(std::u16string_view text) {
    if (text.empty()) return false;
    for (char16_t ch : text) {
        if (ch < u'0' || ch > u'9') return false;
    }
    return true;
}

// The literal's value, or -1 when the text is no decimal, hexadecimal or binary number.
// Hexadecimal is tried before binary, so "1BH" is 27 and "1B" is binary 1.
std::int64_t LiteralValue(std::u16string_view text) {
    if (AllDecimalDigits(text)) return ReadDigits(text, 10);
    // On the upper-cased text: no character before the last outside the digits of the
    // base ("*[!0-9A-F]*?" does not match), a digit first and the base letter last
    // ("#*H" matches). Written out, as every number of every statement passes here.
    auto upper = [](char16_t ch) { return ch >= u'a' && ch <= u'z' ? char16_t(ch - 32) : ch; };
    auto literal = [&](char16_t letter, auto is_digit) {
        if (text.size() < 2 || text[0] < u'0' || text[0] > u'9') return false;
        if (upper(text.back()) != letter) return false;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (!is_digit(upper(text[i]))) return false;
        }
        return true;
    };
    auto hex_digit = [](char16_t ch) {
        return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F');
    };
    auto binary_digit = [](char16_t ch) { return ch == u'0' || ch == u'1'; };
    if (literal(u'H', hex_digit)) return ReadDigits(text.substr(0, text.size() - 1), 16);
    if (literal(u'B', binary_digit)) return ReadDigits(text.substr(0, text.size() - 1), 2);
    return -1;
}

std::int64_t RangedValue(Compilation& c, std::u16string_view text, std::int64_t limit,
                         std::u16string_view range_message) {
    std::int64_t value = LiteralValue(text);
    if (value < 0) {
        std::u16string message = u": ";
        message += text;
        message += u" 非数值!";
        c.Report(message);
        return 0;
    }
    if (value > limit) {
        std::u16string message = u": ";
        message += text;
        message += range_message;
        c.Report(message);
        return 0;
    }
    return value;
}

bool StartsWithDigit(std::u16string_view text) {
    return !text.empty() && text[0] >= u'0' && text[0] <= u'9';
}

void ReportUndeclared(Compilation& c, std::u16string_view name) {
    std::u16string message = u": ";
    message += name;
    message += u" 变量未声明!";
    c.Report(message);
}

}  // namespace

std::int64_t ShortValue(Compilation& c, std::u16string_view text) {
    return RangedValue(c, text, 0xFF, u" 超出短型范围!");
}

std::int64_t LongValue(Compilation& c, std::u16string_view text) {
    return RangedValue(c, text, 0xFFFF, u" 超出长型范围!");
}

std::u16string BitOperand(Compilation& c, std::u16string_view name) {
    if (const std::u16string* address = c.BitSymbols.Find(name)) return *address;
    ReportUndeclared(c, name);
    return u"00";
}

std::u16string ByteOperand(Compilation& c, std::u16string_view text) {
    // "#25" and "25" give the same field; the translators choose the immediate form.
    if (Matches<u"[#]?*">(text)) text.remove_prefix(1);
    if (StartsWithDigit(text)) return Hex(static_cast<std::uint32_t>(ShortValue(c, text)), 2);
    if (const std::u16string* address = c.ByteSymbols.Find(text)) return *address;
    if (const std::int64_t* value = c.ConstantSymbols.Find(text)) {
        if (*value >= 0 && *value <= 0xFF) return Hex(static_cast<std::uint32_t>(*value), 2);
        std::u16string message = u": ";
        message += text;
        message += u" 常量值溢出!";
        c.Report(message);
        return u"00";
    }
    ReportUndeclared(c, text);
    return u"00";
}

std::u16string AddressOperand(Compilation& c, std::u16string_view text) {
    while (!text.empty() && text[0] == u'#') text.remove_prefix(1);
    if (StartsWithDigit(text)) return Hex(static_cast<std::uint32_t>(LongValue(c, text)), 4);
    if (const std::u16string* value = c.AddressSymbols.Find(text)) return *value;
    if (const std::int64_t* value = c.ConstantSymbols.Find(text)) {
        return Hex(static_cast<std::uint32_t>(*value), 4);
    }
    ReportUndeclared(c, text);
    return u"0000";
}

}  // namespace qel

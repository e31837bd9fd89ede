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
    std::u16string upper = ToUpperAscii(text);
    std::u16string_view u = upper;
    if (AllDecimalDigits(u)) return ReadDigits(u, 10);
    if (!WildcardMatch(u, u"*[!0-9A-F]*?") && WildcardMatch(u, u"#*H")) {
        return ReadDigits(u.substr(0, u.size() - 1), 16);
    }
    if (!WildcardMatch(u, u"*[!01]*?") && WildcardMatch(u, u"#*B")) {
        return ReadDigits(u.substr(0, u.size() - 1), 2);
    }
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
    if (WildcardMatch(text, u"[#]?*")) text.remove_prefix(1);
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

#include "compiler/literals.h"

#include "common/text.h"
#include "common/wildcard.h"

namespace qel {

namespace {

constexpr std::int64_t kTooLarge = std::int64_t{1} << 40;

// The literal's value, or -1 when the text is no decimal, hexadecimal or binary number:
// all decimal digits, or a digit first, the base letter last ("#*H", "#*B", any case) and
// only digits of that base before it ("*[!0-9A-F]*?" does not match). So "1BH" is 27 and
// "1B" is binary 1. Written out, in one pass that reads the value as it checks the digits,
// as every number of every statement passes here.
std::int64_t LiteralValue(std::u16string_view text) {
    if (text.empty()) return -1;
    const char16_t last = UpperAscii(text.back());
    int base = 10;
    std::u16string_view digits = text;
    if (last < u'0' || last > u'9') {
        if (text.size() < 2 || text[0] < u'0' || text[0] > u'9') return -1;
        if (last == u'H') {
            base = 16;
        } else if (last == u'B') {
            base = 2;
        } else {
            return -1;
        }
        digits.remove_suffix(1);
    }
    std::int64_t value = 0;
    for (char16_t ch : digits) {
        const char16_t d = UpperAscii(ch);
        const int digit = d >= u'0' && d <= u'9'   ? d - u'0'
                          : d >= u'A' && d <= u'F' ? d - u'A' + 10
                                                   : 16;
        if (digit >= base) return -1;
        value = value * base + digit;
        // Saturated: anything this large is out of every range, and the saturation keeps
        // an eleven-digit literal from overflowing the arithmetic.
        if (value > kTooLarge) value = kTooLarge;
    }
    return value;
}

std::int64_t RangedValue(Compilation& c, std::u16string_view text, std::int64_t limit,
                         std::u16string_view range_message) {
    std::int64_t value = LiteralValue(text);
    if (value < 0) {
        c.ReportAbout(text, u" 非数值!");
        return 0;
    }
    if (value > limit) {
        c.ReportAbout(text, range_message);
        return 0;
    }
    return value;
}

void ReportUndeclared(Compilation& c, std::u16string_view name) {
    c.ReportAbout(name, u" 变量未声明!");
}

}  // namespace

std::int64_t ShortValue(Compilation& c, std::u16string_view text) {
    return RangedValue(c, text, 0xFF, u" 超出短型范围!");
}

std::int64_t LongValue(Compilation& c, std::u16string_view text) {
    return RangedValue(c, text, 0xFFFF, u" 超出长型范围!");
}

std::uint8_t BitOperand(Compilation& c, std::u16string_view name) {
    if (const std::int32_t* address = c.BitSymbols.Find(name)) {
        return static_cast<std::uint8_t>(*address);
    }
    ReportUndeclared(c, name);
    return 0;
}

std::uint8_t ByteOperand(Compilation& c, std::u16string_view text) {
    // "#25" and "25" give the same field; the translators choose the immediate form.
    if (Matches<u"[#]?*">(text)) text.remove_prefix(1);
    if (StartsWithDigit(text)) return static_cast<std::uint8_t>(ShortValue(c, text));
    if (const std::int32_t* address = c.ByteSymbols.Find(text)) {
        return static_cast<std::uint8_t>(*address);
    }
    if (const std::int64_t* value = c.ConstantSymbols.Find(text)) {
        if (*value >= 0 && *value <= 0xFF) return static_cast<std::uint8_t>(*value);
        c.ReportAbout(text, u" 常量值溢出!");
        return 0;
    }
    ReportUndeclared(c, text);
    return 0;
}

AddressValue AddressOperand(Compilation& c, std::u16string_view text) {
    while (!text.empty() && text[0] == u'#') text.remove_prefix(1);
    if (StartsWithDigit(text)) {
        return AddressValue{SymbolKind::External, static_cast<std::int32_t>(LongValue(c, text))};
    }
    if (const AddressValue* value = c.AddressSymbols.Find(text)) return *value;
    if (const std::int64_t* value = c.ConstantSymbols.Find(text)) {
        return AddressValue{SymbolKind::External, static_cast<std::int32_t>(*value & 0xFFFF)};
    }
    ReportUndeclared(c, text);
    return AddressValue{};
}

}  // namespace qel

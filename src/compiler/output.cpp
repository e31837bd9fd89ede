#include "compiler/output.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/text.h"

namespace qel {

namespace {

constexpr std::u16string_view kNewLine = u"\r\n";
constexpr std::u16string_view kStars = u"*********************************************";

constexpr std::size_t kRecordBytes = HexText::kRecordBytes;
// The count field has two hex digits.
constexpr std::size_t kMaxRecordBytes = 255;

// The value of a code text character as a hex digit. The code generators write digits
// only; anything else (after a malformed marker, say) counts as 0.
constexpr std::array<std::uint8_t, 128> kDigitValues = [] {
    std::array<std::uint8_t, 128> values{};
    for (int i = 0; i < 10; ++i)
        values[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(10 + i);
        values[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(10 + i);
    }
    return values;
}();

unsigned DigitValue(char16_t c) {
    return c < 128 ? kDigitValues[c] : 0;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

char* PutHexByte(char* out, unsigned value) {
    out[0] = kHexDigits[(value >> 4) & 0xF];
    out[1] = kHexDigits[value & 0xF];
    return out + 2;
}

// One data record ":LLAAAA00DD..CC" for the code text hex[0..2n), at most kMaxRecordBytes
// bytes. The record is put together on the stack and appended at once.
void AppendRecord(std::string& out, std::uint32_t address, std::u16string_view hex) {
    const std::size_t count = hex.size() / 2;
    char record[1 + 8 + 2 * kMaxRecordBytes + 2 + 2];
    unsigned sum = static_cast<unsigned>(count) + ((address >> 8) & 0xFF) + (address & 0xFF);
    char* p = record;
    *p++ = ':';
    p = PutHexByte(p, static_cast<unsigned>(count));
    p = PutHexByte(p, (address >> 8) & 0xFF);
    p = PutHexByte(p, address & 0xFF);
    *p++ = '0';
    *p++ = '0';
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned high = DigitValue(hex[2 * i]);
        const unsigned low = DigitValue(hex[2 * i + 1]);
        sum += high * 16 + low;
        *p++ = kHexDigits[high];
        *p++ = kHexDigits[low];
    }
    p = PutHexByte(p, (0x100 - (sum & 0xFF)) & 0xFF);
    *p++ = '\r';
    *p++ = '\n';
    out.append(record, static_cast<std::size_t>(p - record));
}

// The end of a run: what is left goes into one record, unless it is more than the count
// field can say; then it is cut into 16-byte records as well.
void AppendRunTail(std::string& out, std::uint32_t address, std::u16string_view hex) {
    if (hex.size() / 2 <= kMaxRecordBytes) {
        AppendRecord(out, address, hex);
        return;
    }
    while (!hex.empty()) {
        std::u16string_view piece = hex.substr(0, kRecordBytes * 2);
        AppendRecord(out, address, piece);
        address += static_cast<std::uint32_t>(piece.size() / 2);
        hex.remove_prefix(piece.size());
    }
}

// The decimal digits of value, written at out; returns their end.
char16_t* PutDecimal(char16_t* out, std::uint32_t value) {
    // "00" "01" ... "99": two digits a step, as every listing entry starts with its number.
    static constexpr std::array<char16_t, 200> kPairs = [] {
        std::array<char16_t, 200> pairs{};
        for (int i = 0; i < 100; ++i) {
            pairs[static_cast<std::size_t>(2 * i)] = static_cast<char16_t>(u'0' + i / 10);
            pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char16_t>(u'0' + i % 10);
        }
        return pairs;
    }();
    std::size_t digits = 1;
    for (std::uint64_t bound = 10; value >= bound; bound *= 10) ++digits;
    char16_t* const end = out + digits;
    char16_t* p = end;
    while (value >= 10) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
        value /= 100;
        *--p = kPairs[pair + 1];
        *--p = kPairs[pair];
    }
    if (p != out) *--p = static_cast<char16_t>(u'0' + value);
    return end;
}

// The last four hex digits, as Hex(value, 4) gives them.
char16_t* PutHex4(char16_t* out, std::uint32_t value) {
    out[0] = static_cast<char16_t>(kHexDigits[(value >> 12) & 0xF]);
    out[1] = static_cast<char16_t>(kHexDigits[(value >> 8) & 0xF]);
    out[2] = static_cast<char16_t>(kHexDigits[(value >> 4) & 0xF]);
    out[3] = static_cast<char16_t>(kHexDigits[value & 0xF]);
    return out + 4;
}

char16_t* PutText(char16_t* out, std::u16string_view text) {
    std::char_traits<char16_t>::copy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

std::u16string ListingHeader(std::u16string_view base) {
    std::u16string out;
    out += kStars;
    out += kNewLine;
    out += u"QEL编译器6.0  ";
    out += kProductCredit;
    out += kNewLine;
    out += kStars;
    out += kNewLine;
    out += kNewLine;
    out += base;
    out += u"QEL  列表文件:";
    out += kNewLine;
    out += kNewLine;
    return out;
}

std::u16string ListingStackLine(std::int32_t stack_address) {
    std::u16string out = u"堆栈开始地址: SP = ";
    out += Decimal(stack_address);
    out += u" [";
    out += Hex(static_cast<std::uint32_t>(stack_address), 2);
    out += u"H]";
    out += kNewLine;
    out += kNewLine;
    return out;
}

std::u16string ListingLine(const Compilation& c, std::int32_t line) {
    std::u16string out;
    AppendListingLine(out, c, line);
    return out;
}

std::size_t ListingLineSize(std::u16string_view text, const Compilation& c, std::int32_t line) {
    // "-2147483648\t" text "\r\n" and, with code, "\t\t0034 : " code "\r\n\r\n".
    return 12 + text.size() + 2 + 9 + c.CodeLines[static_cast<std::size_t>(line)].size() + 4;
}

std::size_t ListingLineSize(const Compilation& c, std::int32_t line) {
    return ListingLineSize(c.Source.Line(line), c, line);
}

char16_t* PutListingLine(char16_t* out, std::u16string_view text, const Compilation& c,
                         std::int32_t line) {
    if (line < 0) *out++ = u'-';
    out = PutDecimal(
        out, line < 0 ? 0u - static_cast<std::uint32_t>(line) : static_cast<std::uint32_t>(line));
    *out++ = u'\t';
    out = PutText(out, text);
    *out++ = u'\r';
    *out++ = u'\n';
    const std::u16string_view code = c.CodeLines[static_cast<std::size_t>(line)];
    if (code.empty()) return out;
    *out++ = u'\t';
    *out++ = u'\t';
    out = PutHex4(out, static_cast<std::uint32_t>(c.LineAddress[line]));
    out = PutText(out, u" : ");
    out = PutText(out, code);
    return PutText(out, u"\r\n\r\n");
}

char16_t* PutListingLine(char16_t* out, const Compilation& c, std::int32_t line) {
    return PutListingLine(out, c.Source.Line(line), c, line);
}

void AppendListingLine(std::u16string& out, const Compilation& c, std::int32_t line) {
    const std::u16string_view text = c.Source.Line(line);
    const std::size_t start = out.size();
    out.resize(start + ListingLineSize(text, c, line));
    char16_t* end = PutListingLine(out.data() + start, text, c, line);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

void HexText::Add(std::u16string_view code, std::int32_t address, std::int32_t next_address) {
    if (first_) {
        address_ = static_cast<std::uint32_t>(address);
        first_ = false;
    }
    const std::int64_t end =
        static_cast<std::int64_t>(address) + static_cast<std::int64_t>(code.size() / 2);
    if (end != next_address) {
        // The run ends here: what is left of it goes out.
        tail_.assign(pending_, filled_);
        tail_ += code;
        if (!tail_.empty()) AppendRunTail(out_, address_, tail_);
        address_ = static_cast<std::uint32_t>(next_address);
        filled_ = 0;
        return;
    }
    if (filled_ != 0) {
        const std::size_t take = std::min(code.size(), kRecordBytes * 2 - filled_);
        std::char_traits<char16_t>::copy(pending_ + filled_, code.data(), take);
        filled_ += take;
        code.remove_prefix(take);
        if (filled_ < kRecordBytes * 2) return;
        AppendRecord(out_, address_, std::u16string_view(pending_, filled_));
        address_ += kRecordBytes;
        filled_ = 0;
    }
    // Whole records straight from the line (a long line), the rest kept.
    while (code.size() >= kRecordBytes * 2) {
        AppendRecord(out_, address_, code.substr(0, kRecordBytes * 2));
        address_ += kRecordBytes;
        code.remove_prefix(kRecordBytes * 2);
    }
    std::char_traits<char16_t>::copy(pending_, code.data(), code.size());
    filled_ = code.size();
}

void HexText::End() {
    if (filled_ != 0) AppendRunTail(out_, address_, std::u16string_view(pending_, filled_));
    filled_ = 0;
    out_ += ":00000001FF\r\n";
}

std::size_t HexFileSize(const Compilation& c) {
    const std::int32_t line_count = c.Source.LineCount();
    // Every record holds at most 16 bytes and adds 13 characters around them; a run's
    // tail may be one longer record, which needs less.
    std::size_t code_units = 0;
    std::size_t runs = 1;
    for (std::int32_t i = 1; i <= line_count; ++i) {
        code_units += c.CodeLines[static_cast<std::size_t>(i)].size();
        if (c.LineAddress[i] +
                static_cast<std::int64_t>(c.CodeLines[static_cast<std::size_t>(i)].size() / 2) !=
            c.LineAddress[i + 1]) {
            ++runs;
        }
    }
    return code_units + 13 * (code_units / (kRecordBytes * 2) + runs + 1);
}

std::string HexFileText(const Compilation& c) {
    std::string out;
    out.reserve(HexFileSize(c));
    HexText hex(out);
    const std::int32_t line_count = c.Source.LineCount();
    for (std::int32_t i = 1; i <= line_count; ++i) {
        hex.Add(c.CodeLines[static_cast<std::size_t>(i)], c.LineAddress[i], c.LineAddress[i + 1]);
    }
    hex.End();
    return out;
}

}  // namespace qel

#include "compiler/output.h"

#include <cstdint>

#include "common/text.h"

namespace qel {

namespace {

constexpr std::u16string_view kNewLine = u"\r\n";
constexpr std::u16string_view kStars = u"*********************************************";

// Inside a run of contiguous code, records carry 16 bytes.
constexpr std::size_t kRecordBytes = 16;
// The count field has two hex digits.
constexpr std::size_t kMaxRecordBytes = 255;

void AppendHexByte(std::string& out, unsigned value) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

// One data record ":LLAAAA00DD..CC" for the code text hex[0..2n).
void AppendRecord(std::string& out, std::uint32_t address, std::u16string_view hex) {
    std::size_t count = hex.size() / 2;
    unsigned sum = static_cast<unsigned>(count) + ((address >> 8) & 0xFF) + (address & 0xFF);
    out += ':';
    AppendHexByte(out, static_cast<unsigned>(count));
    AppendHexByte(out, (address >> 8) & 0xFF);
    AppendHexByte(out, address & 0xFF);
    out += "00";
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        unsigned byte = static_cast<unsigned>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
        sum += byte;
        AppendHexByte(out, byte);
    }
    AppendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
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

void AppendDecimal(std::u16string& out, std::int32_t value) {
    char16_t digits[12];
    int n = 0;
    std::uint32_t v =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) out += u'-';
    while (n > 0) out += digits[--n];
}

// The last four hex digits, as Hex(value, 4) gives them.
void AppendHex4(std::u16string& out, std::uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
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

void AppendListingLine(std::u16string& out, const Compilation& c, std::int32_t line) {
    AppendDecimal(out, line);
    out += u'\t';
    out += c.Source.Line(line);
    out += kNewLine;
    const std::u16string& code = c.CodeLines[line];
    if (!code.empty()) {
        out += u"\t\t";
        AppendHex4(out, static_cast<std::uint32_t>(c.LineAddress[line]));
        out += u" : ";
        out += code;
        out += kNewLine;
        out += kNewLine;
    }
}

std::string HexFileText(const Compilation& c) {
    std::string out;
    const std::int32_t line_count = c.Source.LineCount();
    std::uint32_t address = static_cast<std::uint32_t>(c.LineAddress[1]);
    std::u16string pending;  // code text not yet written
    for (std::int32_t i = 1; i <= line_count; ++i) {
        const std::u16string& code = c.CodeLines[i];
        pending += code;
        std::int64_t end = static_cast<std::int64_t>(c.LineAddress[i]) +
                           static_cast<std::int64_t>(code.size() / 2);
        if (end == c.LineAddress[i + 1]) {
            std::size_t written = 0;
            while (pending.size() - written >= kRecordBytes * 2) {
                AppendRecord(out, address,
                             std::u16string_view(pending).substr(written, kRecordBytes * 2));
                address += kRecordBytes;
                written += kRecordBytes * 2;
            }
            pending.erase(0, written);
        } else {
            if (!pending.empty()) AppendRunTail(out, address, pending);
            address = static_cast<std::uint32_t>(c.LineAddress[i + 1]);
            pending.clear();
        }
    }
    if (!pending.empty()) AppendRunTail(out, address, pending);
    out += ":00000001FF\r\n";
    return out;
}

}  // namespace qel

/*
 * Turns Intel HEX text into a 64 KB code image, filled with FFH where no record writes. ParseHex
 * splits the text into lines, trims their ends and skips blank ones. RecordBytes then converts
 * each record's digits to bytes, and ApplyRecord checks them and applies them to the image. Base,
 * end state and byte count carry from one record to the next. The first bad line ends the parse
 * with a numbered message and no image.
 */
#include "sim/hex.h"

#include <optional>

namespace qel::sim {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of one record's hex digits after the colon, or why they are not bytes.
std::optional<std::vector<std::uint8_t>> RecordBytes(std::string_view digits, std::string& why) {
    // Checking the length first keeps digits[i + 1] in range.
    if (digits.size() % 2 != 0) {
        why = "odd number of hex digits";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            why = "not a hex digit";
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

// Stripping CR here is what makes CR LF files work; leading blanks are kept and then fail the
// colon check.
std::string_view TrimEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

// Why the record is bad, or "" when it was used (data written into image).
std::string ApplyRecord(const std::vector<std::uint8_t>& r, std::uint32_t& base, bool& ended,
                        std::vector<std::uint8_t>& image, std::size_t& placed) {
    // Five bytes is the minimum: count, two address bytes, type and checksum. Every byte, the
    // checksum included, must sum to 0 mod 256; for example, 00 00 00 01 FF sums to 100H.
    if (r.size() < 5) return "record too short";
    if (r[0] != r.size() - 5) return "length byte does not match the record";
    unsigned sum = 0;
    for (std::uint8_t b : r) sum += b;
    if ((sum & 0xFF) != 0) return "bad checksum";
    const std::uint32_t offset = static_cast<std::uint32_t>(r[1] << 8 | r[2]);
    const std::uint8_t count = r[0];
    switch (r[3]) {
        case 0x00:
            // The end may equal 10000H: offset FFF0H with 16 bytes fills exactly to FFFFH. Any
            // data after a linear base of 10000H fails.
            if (base + offset + count > 0x10000) return "data beyond 64 KB";
            // A later record overwrites an earlier one at the same address, yet placed counts
            // both.
            for (std::uint8_t i = 0; i < count; ++i) image[base + offset + i] = r[4 + i];
            placed += count;
            return "";
        case 0x01:
            ended = true;
            return "";
        case 0x02:
            if (count != 2) return "segment address record needs 2 bytes";
            // A segment value is multiplied by 16: 1000H gives a base of 10000H.
            base = static_cast<std::uint32_t>(r[4] << 8 | r[5]) << 4;
            return "";
        case 0x04:
            if (count != 2) return "linear address record needs 2 bytes";
            base = static_cast<std::uint32_t>(r[4] << 8 | r[5]) << 16;
            return "";
        case 0x03:
        case 0x05:
            return "";  // start addresses: the 8051 always starts at 0000H
        default:
            return "unknown record type";
    }
}

}  // namespace

HexImage ParseHex(std::string_view text) {
    std::vector<std::uint8_t> image(0x10000, 0xFF);
    std::uint32_t base = 0;
    bool ended = false;
    std::size_t line_number = 0;
    std::size_t placed = 0;
    // line_number is captured by reference, so the message names the line being read.
    auto fail = [&](const std::string& why) {
        return HexImage{{}, "line " + std::to_string(line_number) + ": " + why, 0};
    };
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimEnd(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        // This test comes after the blank-line skip, so blank lines may follow the end record, but
        // any other line fails.
        if (ended) return fail("text after the end record");
        if (line[0] != ':') return fail("a record starts with ':'");
        std::string why;
        const auto bytes = RecordBytes(line.substr(1), why);
        if (!bytes) return fail(why);
        why = ApplyRecord(*bytes, base, ended, image, placed);
        if (!why.empty()) return fail(why);
    }
    if (!ended) {
        // The count moves one past the last line, so the message names the line where the end
        // record was expected.
        ++line_number;
        return fail("no end record (type 01)");
    }
    return HexImage{std::move(image), "", placed};
}

}  // namespace qel::sim

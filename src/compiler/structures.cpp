#include "compiler/structures.h"

#include <utility>
#include <vector>

#include "common/text.h"

namespace qel {

namespace {

// Structure numbers are four decimal digits.
constexpr std::int32_t kLastStructure = 9999;

constexpr std::size_t kLabelMarkerLength = 5;      // ":001A"
constexpr std::size_t kStructureMarkerLength = 6;  // ";{0001", "!}0001"

std::u16string FourDigitNumber(std::int32_t number) {
    std::u16string digits = Decimal(number);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), u'0');
    return digits;
}

// The marker starting at text[at], cut short if the text ends first.
std::u16string_view MarkerAt(std::u16string_view text, std::size_t at, std::size_t length) {
    return text.substr(at, length);
}

// Line number of a label marker, or -1 when the digits are not hexadecimal.
std::int32_t MarkerLine(std::u16string_view marker) {
    if (marker.size() != kLabelMarkerLength) return -1;
    std::int32_t line = 0;
    for (char16_t ch : marker.substr(1)) {
        int digit = HexDigitValue(ch);
        if (digit < 0) return -1;
        line = line * 16 + digit;
    }
    return line;
}

std::u16string AddressDigits(std::int32_t address) {
    return Hex(static_cast<std::uint32_t>(address), 4);
}

// Label markers: each becomes the 4 hex digits of its line's address.
std::u16string ResolveLabels(const Compilation& c, std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t colon = text.find(u':', i);
        if (colon == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, colon - i));
        std::u16string_view marker = MarkerAt(text, colon, kLabelMarkerLength);
        std::int32_t line = MarkerLine(marker);
        std::int32_t address = 0;
        if (line >= 0 && static_cast<std::size_t>(line) < c.LineAddress.size()) {
            address = c.LineAddress[line];
        }
        out += AddressDigits(address);
        i = colon + marker.size();
    }
    return out;
}

// Structure address markers: ";{0001" / ";}0001" become the 4 hex digits of the begin or
// end address. Each distinct marker is looked up once per line, so a missing structure
// named twice on one line is reported once.
std::u16string ResolveStructureAddresses(Compilation& c, std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::vector<std::pair<std::u16string_view, std::u16string>> resolved;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t semicolon = text.find(u';', i);
        if (semicolon == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, semicolon - i));
        std::u16string_view marker = MarkerAt(text, semicolon, kStructureMarkerLength);
        const std::u16string* digits = nullptr;
        for (const auto& [seen, value] : resolved) {
            if (seen == marker) digits = &value;
        }
        if (digits == nullptr) {
            resolved.emplace_back(marker, AddressDigits(StructureAddress(c, marker.substr(1))));
            digits = &resolved.back().second;
        }
        out += *digits;
        i = semicolon + marker.size();
    }
    return out;
}

// Structure offset markers, left to right: every byte before one is two characters by
// now, so its position gives the address of the byte that follows it.
std::u16string ResolveStructureOffsets(Compilation& c, std::u16string_view text,
                                       std::int32_t line_address) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t bang = text.find(u'!', i);
        if (bang == std::u16string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, bang - i));
        std::u16string_view marker = MarkerAt(text, bang, kStructureMarkerLength);
        std::int32_t target = StructureAddress(c, marker.substr(1));
        std::int64_t next = line_address + static_cast<std::int64_t>(out.size() / 2) + 1;
        std::int64_t distance = target - next;
        if (distance >= -127 && distance <= 126) {
            out += Hex(static_cast<std::uint32_t>(distance) & 0xFF, 2);
        } else {
            out += u"00";
            bool backwards = marker.size() > 1 && marker[1] == u'{';
            c.Report(backwards ? u": ?...< 跳转出界!" : u": ?...> 跳转出界!");
        }
        i = bang + marker.size();
    }
    return out;
}

}  // namespace

void OpenStructure(Compilation& c, std::int32_t address) {
    ++c.StructureCount;
    if (c.StructureCount > kLastStructure) {
        // No number is left. The structure still opens and closes so that the braces
        // stay balanced; its jumps resolve against the shared spare number 0000.
        c.Report(u": 结构数量超出 9999 个!");
        c.CurrentStructure = u"0000";
    } else {
        c.CurrentStructure = FourDigitNumber(c.StructureCount);
    }
    c.StructureStack.push_back(c.CurrentStructure);
    std::u16string key = u"{";
    key += c.CurrentStructure;
    c.StructureAddresses.Set(key, address);
}

void CloseStructure(Compilation& c, std::int32_t address) {
    if (c.StructureStack.empty()) {
        c.Report(u": } 缺少匹配的 { ");
        c.CurrentStructure = u"0000";
        return;
    }
    std::u16string key = u"}";
    key += c.CurrentStructure;
    c.StructureAddresses.Set(key, address);
    c.StructureStack.pop_back();
    c.CurrentStructure = c.StructureStack.empty() ? std::u16string() : c.StructureStack.back();
}

std::int32_t StructureAddress(Compilation& c, std::u16string_view key) {
    if (const std::int32_t* address = c.StructureAddresses.Find(key)) return *address;
    c.Report(u": 结构不正确!");
    return 0;
}

void ResolveMarkersGeneral(Compilation& c) {
    std::int32_t line = c.CurrentLine;
    if (line < 0 || static_cast<std::size_t>(line) >= c.CodeLines.size()) return;
    const std::u16string_view code = c.CodeLines[static_cast<std::size_t>(line)];
    if (code.find_first_of(u":;!") == std::u16string_view::npos) return;
    std::int32_t line_address =
        static_cast<std::size_t>(line) < c.LineAddress.size() ? c.LineAddress[line] : 0;
    std::u16string text = ResolveLabels(c, code);
    text = ResolveStructureAddresses(c, text);
    c.CodeLines.Set(static_cast<std::size_t>(line), ResolveStructureOffsets(c, text, line_address));
}

namespace {

bool IsMarkerStart(char16_t ch) {
    return ch == u':' || ch == u';' || ch == u'!';
}

// Are all markers of the code whole: ":" and four hex digits, ";" or "!" and five
// characters that start no marker? Then no marker overlaps another or is cut short, each
// resolves to no more characters than it has, and the three kinds can be resolved in one
// place. The code generators write only such markers; anything else takes the general way.
bool MarkersAreWhole(std::u16string_view code, bool& has_offsets) {
    std::size_t i = 0;
    while (i < code.size()) {
        const char16_t ch = code[i];
        if (!IsMarkerStart(ch)) {
            ++i;
            continue;
        }
        const std::size_t length = ch == u':' ? kLabelMarkerLength : kStructureMarkerLength;
        if (code.size() - i < length) return false;
        for (std::size_t k = i + 1; k < i + length; ++k) {
            if (ch == u':' ? HexDigitValue(code[k]) < 0 : IsMarkerStart(code[k])) return false;
        }
        if (ch == u'!') has_offsets = true;
        i += length;
    }
    return true;
}

char16_t* PutHex4(char16_t* out, std::uint32_t value) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
    return out;
}

// The address of a structure marker's key ("{0001"); a structure that does not exist is
// reported once per line, as the general way does, however often the line names it.
std::int32_t StructureAddressOnce(Compilation& c, std::u16string_view key,
                                  std::vector<std::u16string>& missing) {
    if (const std::int32_t* address = c.StructureAddresses.Find(key)) return *address;
    for (const std::u16string& seen : missing) {
        if (seen == key) return 0;
    }
    missing.emplace_back(key);
    return StructureAddress(c, key);
}

}  // namespace

namespace {

// ResolveMarkers on a line whose first marker starts at code[first]. A function of its
// own, so that the lines without markers (most) do not pay for setting up its frame.
[[gnu::noinline]] void ResolveMarkersFrom(Compilation& c, std::size_t index, std::size_t first) {
    const std::u16string_view code = c.CodeLines[index];
    bool has_offsets = false;
    if (!MarkersAreWhole(code.substr(first), has_offsets)) return ResolveMarkersGeneral(c);

    // Labels and structure addresses, left to right, written over the text itself: the
    // writing never overtakes the reading (":001A" -> "0034", ";{0001" -> "0120").
    char16_t* const text = c.CodeLines.Data(index);
    const std::size_t size = code.size();
    std::vector<std::u16string> missing;  // structures reported missing on this line
    std::size_t read = first;
    std::size_t write = first;
    while (read < size) {
        const char16_t ch = text[read];
        if (ch == u':') {
            std::int32_t target = 0;
            for (std::size_t k = read + 1; k < read + kLabelMarkerLength; ++k) {
                target = target * 16 + HexDigitValue(text[k]);
            }
            std::int32_t address = static_cast<std::size_t>(target) < c.LineAddress.size()
                                       ? c.LineAddress[static_cast<std::size_t>(target)]
                                       : 0;
            PutHex4(text + write, static_cast<std::uint32_t>(address));
            write += 4;
            read += kLabelMarkerLength;
        } else if (ch == u';') {
            const std::u16string_view key(text + read + 1, kStructureMarkerLength - 1);
            const std::int32_t address = StructureAddressOnce(c, key, missing);
            PutHex4(text + write, static_cast<std::uint32_t>(address));
            write += 4;
            read += kStructureMarkerLength;
        } else {
            // An offset marker is copied whole for the second round.
            const std::size_t length = ch == u'!' ? kStructureMarkerLength : 1;
            for (std::size_t k = 0; k < length; ++k) text[write++] = text[read++];
        }
    }
    c.CodeLines.Shrink(index, write);
    if (!has_offsets) return;

    // Offsets, once everything before them is two characters a byte.
    const std::int32_t line_address = c.LineAddress.size() > index ? c.LineAddress[index] : 0;
    const std::size_t size2 = write;
    read = 0;
    write = 0;
    while (read < size2) {
        if (text[read] != u'!') {
            text[write++] = text[read++];
            continue;
        }
        const std::u16string_view key(text + read + 1, kStructureMarkerLength - 1);
        const bool backwards = key[0] == u'{';
        const std::int32_t target = StructureAddress(c, key);
        const std::int64_t next = line_address + static_cast<std::int64_t>(write / 2) + 1;
        const std::int64_t distance = target - next;
        std::uint32_t byte = 0;
        if (distance >= -127 && distance <= 126) {
            byte = static_cast<std::uint32_t>(distance) & 0xFF;
        } else {
            c.Report(backwards ? u": ?...< 跳转出界!" : u": ?...> 跳转出界!");
        }
        char16_t digits[4];
        PutHex4(digits, byte);
        text[write++] = digits[2];
        text[write++] = digits[3];
        read += kStructureMarkerLength;
    }
    c.CodeLines.Shrink(index, write);
}

}  // namespace

void ResolveMarkers(Compilation& c) {
    const std::int32_t line = c.CurrentLine;
    if (line < 0 || static_cast<std::size_t>(line) >= c.CodeLines.size()) return;
    const std::size_t index = static_cast<std::size_t>(line);
    const std::u16string_view code = c.CodeLines[index];
    // Most lines have no marker; they are passed over at a few instructions a character.
    std::size_t first = 0;
    while (first < code.size() && !IsMarkerStart(code[first])) ++first;
    if (first != code.size()) ResolveMarkersFrom(c, index, first);
}

std::int32_t CodeTextBytes(std::u16string_view code) {
    std::int32_t bytes = 0;
    std::size_t i = 0;
    while (i < code.size()) {
        switch (code[i]) {
            case u':':
                bytes += 2;
                i += kLabelMarkerLength;
                break;
            case u';':
                bytes += 2;
                i += kStructureMarkerLength;
                break;
            case u'!':
                bytes += 1;
                i += kStructureMarkerLength;
                break;
            default:
                bytes += 1;
                i += 2;
                break;
        }
    }
    return bytes;
}

}  // namespace qel

#include "compiler/structures.h"

#include <algorithm>
#include <span>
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
    c.StructureOpenings.push_back(ProgramStructure{c.LineIndex, c.LineIndex, address, address});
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
    ProgramStructure closed = c.StructureOpenings.back();
    c.StructureOpenings.pop_back();
    closed.CloseLine = c.LineIndex;
    closed.End = address;
    c.Code.Structures.push_back(closed);
    c.CurrentStructure = c.StructureStack.empty() ? std::u16string() : c.StructureStack.back();
}

std::int32_t StructureAddress(Compilation& c, std::u16string_view key) {
    if (const std::int32_t* address = c.StructureAddresses.Find(key)) return *address;
    c.Report(u": 结构不正确!");
    return 0;
}

void AppendCode(Compilation& c, std::int32_t line, std::u16string_view text) {
    std::vector<std::uint8_t>& bytes = c.Code.Lines[static_cast<std::size_t>(line)].Bytes;
    bytes.reserve(bytes.size() + text.size() / 2);
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t ch = text[i];
        const auto at = static_cast<std::uint32_t>(bytes.size());
        if (ch == u':') {
            const std::int32_t target = MarkerLine(MarkerAt(text, i, kLabelMarkerLength));
            c.Fixups.push_back(Fixup{line, at, FixupKind::Label, target, {}});
            bytes.insert(bytes.end(), 2, 0);
            i += kLabelMarkerLength;
        } else if (ch == u';' || ch == u'!') {
            const bool offset = ch == u'!';
            const std::u16string_view key = MarkerAt(text, i + 1, kStructureMarkerLength - 1);
            c.Fixups.push_back(
                Fixup{line, at, offset ? FixupKind::StructureOffset : FixupKind::StructureAddress,
                      0, std::u16string(key)});
            bytes.insert(bytes.end(), offset ? 1 : 2, 0);
            i += kStructureMarkerLength;
        } else {
            const int high = HexDigitValue(ch);
            const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : 0;
            bytes.push_back(static_cast<std::uint8_t>(std::max(high, 0) * 16 + std::max(low, 0)));
            i += 2;
        }
    }
}

namespace {

// The fix-ups of one line, fixups[0, count): labels, then structure addresses, then
// offsets, the order their messages take. A structure that does not exist is reported once
// per line for its addresses, however often the line names it, and once for each offset
// to it.
void ResolveLine(Compilation& c, const Fixup* fixups, std::size_t count) {
    const std::int32_t line = fixups[0].SourceIndex;
    c.LineIndex = line;
    std::vector<std::uint8_t>& bytes = c.Code.Lines[static_cast<std::size_t>(line)].Bytes;
    const std::int32_t line_address = c.LineAddresses[static_cast<std::size_t>(line)];
    const auto put_address = [&](const Fixup& fixup, std::int32_t address) {
        bytes[fixup.At] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
        bytes[fixup.At + 1] = static_cast<std::uint8_t>(address & 0xFF);
    };
    const std::span<const Fixup> all(fixups, count);
    for (const Fixup& fixup : all) {
        if (fixup.Kind != FixupKind::Label) continue;
        const bool known = fixup.LabelIndex >= 0 &&
                           static_cast<std::size_t>(fixup.LabelIndex) < c.LineAddresses.size();
        put_address(fixup, known ? c.LineAddresses[static_cast<std::size_t>(fixup.LabelIndex)] : 0);
    }
    std::vector<std::pair<std::u16string_view, std::int32_t>> addresses;
    for (const Fixup& fixup : all) {
        if (fixup.Kind != FixupKind::StructureAddress) continue;
        auto seen = std::find_if(addresses.begin(), addresses.end(),
                                 [&](const auto& entry) { return entry.first == fixup.Structure; });
        if (seen == addresses.end()) {
            addresses.emplace_back(fixup.Structure, StructureAddress(c, fixup.Structure));
            seen = addresses.end() - 1;
        }
        put_address(fixup, seen->second);
    }
    for (const Fixup& fixup : all) {
        if (fixup.Kind != FixupKind::StructureOffset) continue;
        const std::int32_t target = StructureAddress(c, fixup.Structure);
        const std::int64_t distance =
            target - (line_address + static_cast<std::int64_t>(fixup.At) + 1);
        if (distance >= -127 && distance <= 126) {
            bytes[fixup.At] = static_cast<std::uint8_t>(distance & 0xFF);
            continue;
        }
        const bool backwards = fixup.Structure.starts_with(u'{');
        c.Report(backwards ? u": ?...< 跳转出界!" : u": ?...> 跳转出界!");
    }
}

}  // namespace

void ResolveFixups(Compilation& c) {
    std::size_t first = 0;
    while (first < c.Fixups.size()) {
        std::size_t end = first + 1;
        while (end < c.Fixups.size() && c.Fixups[end].SourceIndex == c.Fixups[first].SourceIndex)
            ++end;
        ResolveLine(c, c.Fixups.data() + first, end - first);
        first = end;
    }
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

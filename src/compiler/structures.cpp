#include "compiler/structures.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace qel {

namespace {

// Structure numbers are four decimal digits.
constexpr std::int32_t kLastStructure = 9999;

// Where a structure's begin or end lies, -1 while it is not known.
std::vector<std::int32_t>& Addresses(Compilation& c, bool end) {
    return end ? c.StructureEnds : c.StructureBegins;
}

void SetStructureAddress(Compilation& c, bool end, std::int32_t number, std::int32_t address) {
    std::vector<std::int32_t>& addresses = Addresses(c, end);
    const auto at = static_cast<std::size_t>(number);
    if (addresses.size() <= at) addresses.resize(at + 1, -1);
    addresses[at] = address;
}

}  // namespace

void OpenStructure(Compilation& c, std::int32_t address) {
    ++c.StructureCount;
    if (c.StructureCount > kLastStructure) {
        // No number is left. The structure still opens and closes so that the braces
        // stay balanced; its jumps resolve against the shared spare number 0.
        c.Report(u"结构数量超出 9999 个!");
        c.CurrentStructure = 0;
    } else {
        c.CurrentStructure = c.StructureCount;
    }
    c.StructureStack.push_back(c.CurrentStructure);
    c.StructureOpenings.push_back(ProgramStructure{c.LineIndex, c.LineIndex, address, address});
    SetStructureAddress(c, false, c.CurrentStructure, address);
}

void CloseStructure(Compilation& c, std::int32_t address) {
    if (c.StructureStack.empty()) {
        c.ReportAbout(u"}", u" 缺少匹配的 { ");
        c.CurrentStructure = 0;
        return;
    }
    SetStructureAddress(c, true, c.CurrentStructure, address);
    c.StructureStack.pop_back();
    ProgramStructure closed = c.StructureOpenings.back();
    c.StructureOpenings.pop_back();
    closed.CloseLine = c.LineIndex;
    closed.End = address;
    c.Code.Structures.push_back(closed);
    c.CurrentStructure = c.StructureStack.empty() ? kNoStructure : c.StructureStack.back();
}

std::int32_t StructureAddress(Compilation& c, const FixupTarget& target) {
    const std::vector<std::int32_t>& addresses =
        Addresses(c, target.Kind == FixupTargetKind::StructureEnd);
    const auto at = static_cast<std::size_t>(target.Index);
    if (target.Index >= 0 && at < addresses.size() && addresses[at] >= 0) return addresses[at];
    c.Report(u"结构不正确!");
    return 0;
}

namespace {

bool IsLabelFixup(const Fixup& fixup) {
    return fixup.Target.Kind == FixupTargetKind::Line;
}

void PutAddress(std::vector<std::uint8_t>& bytes, const Fixup& fixup, std::int32_t address) {
    bytes[fixup.At] = static_cast<std::uint8_t>((address >> 8) & 0xFF);
    bytes[fixup.At + 1] = static_cast<std::uint8_t>(address & 0xFF);
}

// The structure addresses of one line: a structure that does not exist is reported once
// per line, however often the line names it.
void ResolveStructureAddresses(Compilation& c, std::vector<std::uint8_t>& bytes,
                               std::span<const Fixup> fixups) {
    std::vector<std::pair<FixupTarget, std::int32_t>> known;
    for (const Fixup& fixup : fixups) {
        if (fixup.Kind != FixupKind::Absolute || IsLabelFixup(fixup)) continue;
        auto seen = std::find_if(known.begin(), known.end(),
                                 [&](const auto& entry) { return entry.first == fixup.Target; });
        if (seen == known.end()) {
            known.emplace_back(fixup.Target, StructureAddress(c, fixup.Target));
            seen = known.end() - 1;
        }
        PutAddress(bytes, fixup, seen->second);
    }
}

// The fix-ups of one line: labels, then structure addresses, then offsets, the order
// their messages take. An offset to a structure that does not exist is reported each time.
void ResolveLine(Compilation& c, std::span<const Fixup> fixups) {
    const std::int32_t line = fixups.front().SourceIndex;
    c.LineIndex = line;
    std::vector<std::uint8_t>& bytes = c.Code.Lines[static_cast<std::size_t>(line)].Bytes;
    const std::int32_t line_address = c.LineAddresses[static_cast<std::size_t>(line)];
    for (const Fixup& fixup : fixups) {
        if (fixup.Kind != FixupKind::Absolute || !IsLabelFixup(fixup)) continue;
        const auto target = static_cast<std::size_t>(fixup.Target.Index);
        const bool known = fixup.Target.Index >= 0 && target < c.LineAddresses.size();
        PutAddress(bytes, fixup, known ? c.LineAddresses[target] : 0);
    }
    ResolveStructureAddresses(c, bytes, fixups);
    for (const Fixup& fixup : fixups) {
        if (fixup.Kind != FixupKind::Relative) continue;
        const std::int32_t target = StructureAddress(c, fixup.Target);
        const std::int64_t distance =
            target - (line_address + static_cast<std::int64_t>(fixup.At) + 1);
        if (distance >= -127 && distance <= 126) {
            bytes[fixup.At] = static_cast<std::uint8_t>(distance & 0xFF);
            continue;
        }
        const bool backwards = fixup.Target.Kind == FixupTargetKind::StructureBegin;
        c.Report(backwards ? u"?...< 跳转出界!" : u"?...> 跳转出界!");
    }
}

}  // namespace

void ResolveFixups(Compilation& c) {
    const std::span<const Fixup> all(c.Fixups);
    std::size_t first = 0;
    while (first < all.size()) {
        std::size_t end = first + 1;
        while (end < all.size() && all[end].SourceIndex == all[first].SourceIndex) ++end;
        ResolveLine(c, all.subspan(first, end - first));
        first = end;
    }
}

}  // namespace qel

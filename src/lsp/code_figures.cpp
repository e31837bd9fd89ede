#include "lsp/code_figures.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"

namespace qel::lsp {
namespace {

// The IDE's column shows at most this many bytes; the last one shown says "more".
constexpr std::size_t kShownBytes = 5;

// "12", or "12-20" for shortest and longest.
std::u16string FigureText(const sim::LineCost& cost) {
    std::u16string text = Decimal(cost.Shortest);
    if (cost.Longest != cost.Shortest) text += u'-' + Decimal(cost.Longest);
    return text;
}

// One pass through the structure that closes on line (the outermost where several do), in
// braces: "{12}", "{12-20}", "{-}" when no pass completes; empty when none closes there.
std::u16string PassText(const std::vector<sim::StructureCost>& costs, std::int32_t line) {
    const auto after = std::upper_bound(
        costs.begin(), costs.end(), line,
        [](std::int32_t value, const sim::StructureCost& cost) { return value < cost.CloseLine; });
    if (after == costs.begin() || std::prev(after)->CloseLine != line) return {};
    const std::optional<sim::LineCost>& pass = std::prev(after)->Pass;
    return u'{' + (pass ? FigureText(*pass) : std::u16string(u"-")) + u'}';
}

}  // namespace

std::u16string CodeFigures(const CheckResult& check, std::int32_t line) {
    if (!check.Code || line < 0 || line >= static_cast<std::int32_t>(check.Code->Lines.size())) {
        return {};
    }
    const ProgramLine& code = check.Code->Lines[static_cast<std::size_t>(line)];
    const std::u16string pass = PassText(check.StructureCosts, line);
    std::u16string text;
    if (!code.Bytes.empty()) {
        text = Hex(static_cast<std::uint32_t>(code.Address), 4);
        const std::size_t shown = std::min(code.Bytes.size(), kShownBytes);
        for (std::size_t i = 0; i < shown; ++i) {
            const bool cut = i + 1 == shown && code.Bytes.size() > shown;
            text += cut ? std::u16string(u" ..") : u' ' + Hex(code.Bytes[i], 2);
        }
        if (static_cast<std::size_t>(line) < check.LineCosts.size()) {
            text += u"  " + FigureText(check.LineCosts[static_cast<std::size_t>(line)]);
        }
    }
    if (!pass.empty()) text += (text.empty() ? u"" : u" ") + pass;
    return text;
}

}  // namespace qel::lsp

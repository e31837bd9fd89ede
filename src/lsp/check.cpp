#include "lsp/check.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/document.h"
#include "common/source_file.h"
#include "driver/driver.h"
#include "lsp/text_document.h"

namespace qel::lsp {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The line number of "12: ..." and the text after "12: ", or 0 and the whole problem.
std::int32_t SplitLineNumber(std::u16string_view problem, std::u16string_view& text) {
    std::int64_t number = 0;
    std::size_t i = 0;
    for (; i < problem.size() && i < 9 && problem[i] >= u'0' && problem[i] <= u'9'; ++i) {
        number = number * 10 + (problem[i] - u'0');
    }
    text = problem;
    if (i == 0 || i >= problem.size() || problem[i] != u':') return 0;
    text = problem.substr(i + 1);
    if (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    return static_cast<std::int32_t>(number);
}

// The code of a line: from its first character to the last before any comment.
std::pair<std::int32_t, std::int32_t> CodeSpan(std::u16string_view line) {
    std::size_t end = std::min(line.find(u';'), line.size());
    while (end > 0 && IsBlank(line[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && IsBlank(line[start])) ++start;
    return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)};
}

bool IsSeparator(char16_t c) {
    return c == u',' || c == u':' || c == u'{' || c == u'}';
}

// Whether the code of a line spells `item` at `start`, with any blanks between its
// characters; the end of the spelling when it does.
std::optional<std::size_t> SpellsAt(std::u16string_view line, std::size_t start, std::size_t end,
                                    std::u16string_view item) {
    std::size_t at = start;
    for (std::size_t matched = 0; matched < item.size(); ++at) {
        if (at >= end) return std::nullopt;
        if (IsBlank(line[at])) continue;
        if (line[at] != item[matched]) return std::nullopt;
        ++matched;
    }
    return at;
}

// The statement of a line's code around `at`: from after the separator before it to the
// one after it, blanks trimmed.
std::pair<std::int32_t, std::int32_t> StatementAround(std::u16string_view line, std::size_t at,
                                                      std::size_t item_end, std::size_t code_start,
                                                      std::size_t code_end) {
    std::size_t start = at;
    while (start > code_start && !IsSeparator(line[start - 1])) --start;
    std::size_t end = std::max(item_end, at);
    while (end < code_end && !IsSeparator(line[end])) ++end;
    while (start < end && IsBlank(line[start])) ++start;
    while (end > start && IsBlank(line[end - 1])) --end;
    return {static_cast<std::int32_t>(start), static_cast<std::int32_t>(end)};
}

// The statement of a line that a problem's item names ("abc" of "abc 变量未声明!"): the
// first statement that is the item, else the first that holds it.
std::optional<std::pair<std::int32_t, std::int32_t>> FindStatement(std::u16string_view line,
                                                                   std::u16string_view item) {
    const auto [code_start, code_end] = CodeSpan(line);
    const auto begin = static_cast<std::size_t>(code_start);
    const auto end = static_cast<std::size_t>(code_end);
    std::optional<std::pair<std::size_t, std::size_t>> inside;
    for (std::size_t at = begin; at < end; ++at) {
        if (IsBlank(line[at])) continue;
        const std::optional<std::size_t> spelt = SpellsAt(line, at, end, item);
        if (!spelt) continue;
        std::size_t before = at;
        while (before > begin && IsBlank(line[before - 1])) --before;
        if (before == begin || IsSeparator(line[before - 1])) {
            return StatementAround(line, at, *spelt, begin, end);
        }
        if (!inside) inside = std::pair{at, *spelt};
    }
    if (!inside) return std::nullopt;
    return StatementAround(line, inside->first, inside->second, begin, end);
}

}  // namespace

std::vector<std::u16string> CompiledLines(const std::vector<std::u16string>& lines) {
    return SplitSourceLines(JoinLines(lines));
}

Problem PlaceProblem(std::u16string_view problem, const std::vector<std::u16string>& lines,
                     std::int32_t compiled_line_count) {
    std::u16string_view text;
    const std::int32_t named = SplitLineNumber(problem, text);
    const std::int32_t last = std::max<std::int32_t>(0, compiled_line_count - 1);
    Problem placed;
    placed.Message = text;
    placed.Line = named >= 1 && named <= compiled_line_count ? named - 1 : last;
    if (placed.Line >= static_cast<std::int32_t>(lines.size())) return placed;
    const std::u16string_view line = lines[static_cast<std::size_t>(placed.Line)];
    std::tie(placed.Start, placed.End) = CodeSpan(line);
    // "abc 重复定义!": the statement is the text up to the first blank. A text that names
    // no statement ("绝对地址太小!") is not found on the line, or has no blank at all.
    const std::size_t blank = text.find(u' ');
    if (named >= 1 && blank != std::u16string_view::npos && blank > 0) {
        if (const auto found = FindStatement(line, text.substr(0, blank))) {
            std::tie(placed.Start, placed.End) = *found;
        }
    }
    if (placed.Start >= placed.End) {
        placed.Start = 0;
        placed.End = static_cast<std::int32_t>(line.size());
    }
    return placed;
}

CheckResult CheckText(const std::vector<std::u16string>& lines, std::uint64_t revision) {
    Document document;
    document.SetLines(CompiledLines(lines));
    CompileResult compiled = CompileDocument(document, u"");
    CheckResult result;
    result.Revision = revision;
    result.Succeeded = compiled.Succeeded;
    for (const std::u16string& problem : compiled.Problems) {
        result.Problems.push_back(PlaceProblem(problem, lines, document.Size()));
    }
    if (!compiled.Succeeded) return result;
    result.LineCosts = sim::LineCosts(compiled.Code);
    result.StructureCosts = sim::StructureCosts(compiled.Code);
    result.Code = std::move(compiled.Code);
    return result;
}

}  // namespace qel::lsp

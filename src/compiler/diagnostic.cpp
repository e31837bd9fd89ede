#include "compiler/diagnostic.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "common/text.h"

namespace qel {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool IsSeparator(char16_t c) {
    return c == u',' || c == u':' || c == u'{' || c == u'}';
}

// The code of a line: from its first character to the last before any comment.
Span CodeSpan(std::u16string_view line) {
    std::size_t end = std::min(line.find(u';'), line.size());
    while (end > 0 && IsBlank(line[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && IsBlank(line[start])) ++start;
    return {start, end};
}

// Whether the code spells `item` at `start`, with any blanks between its characters (the
// compiler reads statements without their blanks); the end of the spelling when it does.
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

// The statement around `at`: from after the separator before it to the one after it,
// blanks trimmed.
Span StatementAround(std::u16string_view line, Span item, Span code) {
    std::size_t start = item.first;
    while (start > code.first && !IsSeparator(line[start - 1])) --start;
    std::size_t end = std::max(item.second, item.first);
    while (end < code.second && !IsSeparator(line[end])) ++end;
    while (start < end && IsBlank(line[start])) ++start;
    while (end > start && IsBlank(line[end - 1])) --end;
    return {start, end};
}

// The statement that spells the subject: the first statement that is the subject, else the
// first that holds it.
std::optional<Span> FindStatement(std::u16string_view line, std::u16string_view subject,
                                  Span code) {
    std::optional<Span> inside;
    for (std::size_t at = code.first; at < code.second; ++at) {
        if (IsBlank(line[at])) continue;
        const std::optional<std::size_t> spelt = SpellsAt(line, at, code.second, subject);
        if (!spelt) continue;
        std::size_t before = at;
        while (before > code.first && IsBlank(line[before - 1])) --before;
        if (before == code.first || IsSeparator(line[before - 1])) {
            return StatementAround(line, {at, *spelt}, code);
        }
        if (!inside) inside = Span{at, *spelt};
    }
    if (!inside) return std::nullopt;
    return StatementAround(line, *inside, code);
}

}  // namespace

std::u16string MessageLine(const Diagnostic& diagnostic) {
    if (diagnostic.Kind != DiagnosticKind::Line) return diagnostic.Text;
    std::u16string line = Decimal(diagnostic.Line);
    line += u": ";
    line += diagnostic.Text;
    return line;
}

std::vector<std::u16string> MessageLines(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::u16string> lines;
    lines.reserve(diagnostics.size());
    for (const Diagnostic& diagnostic : diagnostics) lines.push_back(MessageLine(diagnostic));
    return lines;
}

std::u16string GnuMessageLine(std::u16string_view file, const Diagnostic& diagnostic) {
    std::u16string line(file);
    line += diagnostic.Kind == DiagnosticKind::Line ? u":" : u": ";
    line += MessageLine(diagnostic);
    return line;
}

void PlaceDiagnostic(Diagnostic& diagnostic, std::u16string_view line) {
    Span span = CodeSpan(line);
    if (!diagnostic.Subject.empty()) {
        if (const auto found = FindStatement(line, diagnostic.Subject, span)) span = *found;
    }
    if (span.first >= span.second) span = {0, line.size()};
    diagnostic.Start = static_cast<std::int32_t>(span.first);
    diagnostic.End = static_cast<std::int32_t>(span.second);
}

}  // namespace qel

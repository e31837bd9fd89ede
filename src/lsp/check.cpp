/*
 * Checks a client's text the way the command-line compiler checks a file. The lines are first
 * normalised into the compiler's lines, the document is compiled, and each diagnostic is mapped to
 * a client line and columns by PlaceProblem. Only a successful compile adds the program and its
 * per-line and per-structure cycle costs.
 */
#include "lsp/check.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/document.h"
#include "common/source_file.h"
#include "driver/driver.h"
#include "lsp/text_document.h"

namespace qel::lsp {

std::vector<std::u16string> CompiledLines(const std::vector<std::u16string>& lines) {
    // Joining and splitting again makes the line split and trimming identical to what reading a
    // saved file produces.
    return SplitSourceLines(JoinLines(lines));
}

Problem PlaceProblem(const Diagnostic& problem, const std::vector<std::u16string>& lines,
                     std::int32_t compiled_line_count) {
    Problem placed;
    placed.Message = problem.Text;
    const bool on_line = problem.Kind == DiagnosticKind::Line && problem.Line >= 1 &&
                         problem.Line <= compiled_line_count && problem.Start >= 0;
    if (on_line) {
        placed.Line = problem.Line - 1;
        placed.Start = problem.Start;
        placed.End = problem.End;
        return placed;
    }
    placed.Line = std::max<std::int32_t>(0, compiled_line_count - 1);
    if (placed.Line >= static_cast<std::int32_t>(lines.size())) return placed;
    // A temporary line diagnostic lets PlaceDiagnostic choose the columns covering that line's
    // code.
    Diagnostic at_end{DiagnosticKind::Line, placed.Line + 1, {}, problem.Text};
    PlaceDiagnostic(at_end, lines[static_cast<std::size_t>(placed.Line)]);
    placed.Start = at_end.Start;
    placed.End = at_end.End;
    return placed;
}

CheckResult CheckText(const std::vector<std::u16string>& lines, std::uint64_t revision) {
    Document document;
    document.SetLines(CompiledLines(lines));
    CompileResult compiled = CompileDocument(document, u"");
    CheckResult result;
    result.Revision = revision;
    result.Succeeded = compiled.Succeeded;
    for (const Diagnostic& problem : compiled.Diagnostics) {
        result.Problems.push_back(PlaceProblem(problem, lines, document.Size()));
    }
    // The cycle costs are computed before the program is moved into the result, since both cost
    // functions read it.
    if (!compiled.Succeeded) return result;
    result.LineCosts = sim::LineCosts(compiled.Code);
    result.StructureCosts = sim::StructureCosts(compiled.Code);
    result.Code = std::move(compiled.Code);
    return result;
}

}  // namespace qel::lsp

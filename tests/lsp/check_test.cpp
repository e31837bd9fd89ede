// A check: the lines qelc would read from the client's text, and where each problem of the
// message list is laid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "lsp/check.h"
#include "lsp/code_figures.h"

namespace {

using qel::Diagnostic;
using qel::lsp::CheckText;
using qel::lsp::CompiledLines;
using qel::lsp::PlaceProblem;
using qel::lsp::Problem;
using Lines = std::vector<std::u16string>;

TEST(LspCheck, CompiledLinesAreThoseQelcReads) {
    // Trailing blanks, then trailing tabs, as a source file's lines are trimmed.
    EXPECT_EQ(CompiledLines({u"a  ", u"\tb \t", u"c\t  ", u""}), (Lines{u"a", u"\tb ", u"c"}));
    EXPECT_EQ(CompiledLines({u""}), (Lines{u""}));
    EXPECT_EQ(CompiledLines({u"a", u"", u""}), (Lines{u"a", u""}));
}

// A problem as the compiler reports it: on a line of `lines` it is placed there.
Diagnostic Reported(const Lines& lines, qel::DiagnosticKind kind, std::int32_t line,
                    std::u16string subject, std::u16string text) {
    Diagnostic d{kind, line, std::move(subject), std::move(text)};
    if (kind == qel::DiagnosticKind::Line && line >= 1 && line <= static_cast<int>(lines.size())) {
        qel::PlaceDiagnostic(d, lines[static_cast<std::size_t>(line - 1)]);
    }
    return d;
}

TEST(LspCheck, ProblemsLieOnTheirStatementOrLine) {
    using qel::DiagnosticKind;
    const Lines lines = {u"$30H:n,", u"  n=1,  q = 5 ,n=2 ; q=5", u"x: {  ; note", u""};
    const struct {
        Diagnostic problem;
        Problem placed;
    } cases[] = {
        // The subject is a statement as written, blanks inside it.
        {Reported(lines, DiagnosticKind::Line, 2, u"q=5", u"q=5 语句 q 未定义!"),
         {1, 8, 13, u"q=5 语句 q 未定义!"}},
        // The subject inside a statement: the whole statement.
        {Reported(lines, DiagnosticKind::Line, 2, u"q", u"q 变量未声明!"),
         {1, 8, 13, u"q 变量未声明!"}},
        // A message naming nothing: the code of the line, without comment and blanks.
        {Reported(lines, DiagnosticKind::Line, 3, u"", u"绝对地址太小!"),
         {2, 0, 4, u"绝对地址太小!"}},
        // A subject the line does not spell: the code of the line.
        {Reported(lines, DiagnosticKind::Line, 2, u"zz", u"zz 重复定义!"),
         {1, 2, 18, u"zz 重复定义!"}},
        // No line, or a line past the compiled text: the last line qelc reads.
        {Reported(lines, DiagnosticKind::Program, 0, u"", u"缺少 1 个 匹配的 }"),
         {2, 0, 4, u"缺少 1 个 匹配的 }"}},
        {Reported(lines, DiagnosticKind::Line, 9, u"", u"绝对地址太小!"),
         {2, 0, 4, u"绝对地址太小!"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaceProblem(c.problem, lines, 3), c.placed) << qel::ToUtf8(c.problem.Text);
    }
    // An empty line: the whole (empty) line.
    EXPECT_EQ(
        PlaceProblem(Reported(lines, DiagnosticKind::Line, 4, u"", u"绝对地址太小!"), lines, 4),
        (Problem{3, 0, 0, u"绝对地址太小!"}));
}

TEST(LspCheck, ACheckGivesProblemsOrCodeWithFigures) {
    const qel::lsp::CheckResult failed = CheckText({u"x=1", u"{"}, 7);
    EXPECT_EQ(failed.Revision, 7u);
    EXPECT_FALSE(failed.Succeeded);
    EXPECT_FALSE(failed.Code);
    ASSERT_EQ(failed.Problems.size(), 2u);
    EXPECT_EQ(failed.Problems[1], (Problem{1, 0, 1, u"缺少 1 个 匹配的 }"}));

    const qel::lsp::CheckResult good = CheckText({u"A=#1", u"{ A=#2", u"}", u""}, 8);
    ASSERT_TRUE(good.Succeeded);
    EXPECT_EQ(qel::lsp::CodeFigures(good, 0), u"0000 74 01  1");
    EXPECT_EQ(qel::lsp::CodeFigures(good, 1), u"0002 74 02  1");
    EXPECT_EQ(qel::lsp::CodeFigures(good, 2), u"{1}");
    EXPECT_EQ(qel::lsp::CodeFigures(good, 3), u"");
}

}  // namespace

#include "compiler/diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"

namespace qel {
namespace {

Diagnostic OnLine(std::int32_t line, std::u16string subject, std::u16string text) {
    return Diagnostic{DiagnosticKind::Line, line, std::move(subject), std::move(text)};
}

TEST(DiagnosticFormat, MessageListAndGnuLines) {
    const Diagnostic named = OnLine(12, u"abc", u"abc 重复定义!");
    const Diagnostic missing{DiagnosticKind::Program, 0, {}, u"缺少 1 个 匹配的 }"};
    const Diagnostic jump = OnLine(7, {}, u"?...> 跳转出界!");
    EXPECT_EQ(MessageLine(named), u"12: abc 重复定义!");
    EXPECT_EQ(MessageLine(missing), u"缺少 1 个 匹配的 }");
    EXPECT_EQ(GnuMessageLine(u"demo.QEL", named), u"demo.QEL:12: abc 重复定义!");
    EXPECT_EQ(GnuMessageLine(u"a/b.QEL", missing), u"a/b.QEL: 缺少 1 个 匹配的 }");
    EXPECT_EQ(GnuMessageLine(u"x.QEL", jump), u"x.QEL:7: ?...> 跳转出界!");
}

struct PlaceCase {
    const char16_t* line;
    const char16_t* subject;
    std::int32_t start;
    std::int32_t end;
};

TEST(DiagnosticPlace, TheStatementThatSpellsTheSubjectElseTheCode) {
    const PlaceCase cases[] = {
        // The statement that is the subject, among others on the line.
        {u"  A=#1, +Q , B=A ; note", u"+Q", 8, 10},
        // Spelt with blanks the compiler drops.
        {u"A=#1,+ Q", u"+Q", 5, 8},
        // Only held inside a statement: that whole statement.
        {u"x:A=abc", u"abc", 2, 7},
        // No subject, or one not on the line: the code without its comment.
        {u"  @100H: A=#1 ; origin", u"", 2, 13},
        {u"\tA=#1", u"?...<", 1, 5},
        // A line with no code at all: the whole line.
        {u"; only a comment", u"x", 0, 16},
    };
    for (const PlaceCase& c : cases) {
        Diagnostic d = OnLine(1, c.subject, u"");
        PlaceDiagnostic(d, c.line);
        EXPECT_EQ(d.Start, c.start) << testing::PrintToString(std::u16string(c.line));
        EXPECT_EQ(d.End, c.end) << testing::PrintToString(std::u16string(c.line));
    }
}

TEST(DiagnosticCompile, ProblemsComeAsDataWithTheirColumns) {
    Document document;
    document.SetLines({u"A=#1", u"  B=A, A=nosuch ; x", u"{"});
    const CompileResult r = CompileDocument(document, u"");
    ASSERT_EQ(r.Diagnostics.size(), 2u);
    const Diagnostic& undeclared = r.Diagnostics[0];
    EXPECT_EQ(undeclared.Kind, DiagnosticKind::Line);
    EXPECT_EQ(undeclared.Line, 2);
    EXPECT_EQ(undeclared.Subject, u"A=nosuch");
    EXPECT_EQ(undeclared.Text, u"A=nosuch 语句 nosuch 未定义!");
    EXPECT_EQ(undeclared.Start, 7);
    EXPECT_EQ(undeclared.End, 15);
    EXPECT_EQ(r.Diagnostics[1].Kind, DiagnosticKind::Program);
    EXPECT_EQ(r.Diagnostics[1].Start, -1);
    // The message list's lines are the formatter's.
    EXPECT_EQ(r.Problems, (std::vector<std::u16string>{u"2: A=nosuch 语句 nosuch 未定义!",
                                                       u"缺少 1 个 匹配的 }"}));
}

}  // namespace
}  // namespace qel

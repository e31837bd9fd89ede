// A compiler message as data: where it is, what it is about and its sentence. Every face
// (the message list, qelc, the live check, the language server) reads these fields; the
// message-list line and qelc's forms are made from them by the formatters below, and no
// face parses a line number or a column back out of the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

enum class DiagnosticKind {
    Line,     // about one line of the source ("绝对地址太小!", "+Q 语句错!")
    Program,  // about the program as a whole, on no line ("缺少 2 个 匹配的 }")
    Output,   // a file the compile could not write or remove
};

struct Diagnostic {
    DiagnosticKind Kind = DiagnosticKind::Line;
    // The line as messages count, from 1, when Kind is Line. The compiler's own
    // declarations report 0, and a problem after the last line its count + 1.
    std::int32_t Line = 0;
    // The statement or name the sentence is about ("+Q" of "+Q 语句错!"), empty when it
    // names none.
    std::u16string Subject;
    // The sentence without the line number: "+Q 语句错!".
    std::u16string Text;
    // UTF-16 columns [Start, End) on the source line of what the message is about: the
    // statement that spells Subject, else the line's code without its comment, else the
    // whole line. -1 where there is no line to place it on.
    std::int32_t Start = -1;
    std::int32_t End = -1;

    bool operator==(const Diagnostic&) const = default;
};

// The message list's line: "12: +Q 语句错!", or the sentence alone for a program's or an
// output's message.
std::u16string MessageLine(const Diagnostic& diagnostic);

// MessageLine of each, in order.
std::vector<std::u16string> MessageLines(const std::vector<Diagnostic>& diagnostics);

// qelc --gnu's line: "FILE:12: +Q 语句错!", or "FILE: 缺少 1 个 匹配的 }".
std::u16string GnuMessageLine(std::u16string_view file, const Diagnostic& diagnostic);

// Sets Start and End from the text of the diagnostic's source line.
void PlaceDiagnostic(Diagnostic& diagnostic, std::u16string_view line);

}  // namespace qel

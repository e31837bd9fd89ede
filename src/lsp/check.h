// The check of a document: the compile `qelc` would make of the same text, its problems laid
// on the lines and columns the user sees, and what the other answers read from it (the
// names the declarations make, the code and its cycle figures).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/diagnostic.h"
#include "compiler/program.h"
#include "sim/line_cost.h"

namespace qel::lsp {

// One problem: the text without its "12: " line number, the 0-based line and the columns it
// covers (UTF-16 units, end excluded).
struct Problem {
    std::int32_t Line = 0;
    std::int32_t Start = 0;
    std::int32_t End = 0;
    std::u16string Message;

    bool operator==(const Problem&) const = default;
};

// The lines the compiler reads from the lines a client holds: exactly those `qelc` reads
// from the same text saved to a file (each trimmed of trailing blanks and tabs; a final
// line break does not start another line).
std::vector<std::u16string> CompiledLines(const std::vector<std::u16string>& lines);

// Where a compiler's problem stands in the client's text: on its line over the columns the
// compiler gave it; a problem on no line of the compiled text ("缺少 1 个 匹配的 }", one
// past the last line) on the last of the compiled lines, over that line's code.
Problem PlaceProblem(const Diagnostic& problem, const std::vector<std::u16string>& lines,
                     std::int32_t compiled_line_count);

struct CheckResult {
    std::uint64_t Revision = 0;  // of the text that was checked
    bool Succeeded = false;
    std::vector<Problem> Problems;
    // When the compile succeeded: the code (the symbols with the labels' addresses among
    // it) and its cycle figures.
    std::optional<Program> Code;
    std::vector<sim::LineCost> LineCosts;
    std::vector<sim::StructureCost> StructureCosts;
};

// Compiles the lines as `qelc` compiles a file of the same text.
CheckResult CheckText(const std::vector<std::u16string>& lines, std::uint64_t revision);

}  // namespace qel::lsp

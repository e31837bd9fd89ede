// The document: the one array of lines that the editor edits, the file commands load and
// save, the search reads and the compiler translates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Lines are numbered from 1, as the margin, the compiler's messages and the listing show
// them. Element 0 of SourceLines exists, is empty and is never used, so that
// SourceLines[n] is line n. There is always at least one line.
struct Document {
    std::vector<std::u16string> SourceLines{u"", u""};

    std::int32_t LineCount() const { return static_cast<std::int32_t>(SourceLines.size()) - 1; }
    const std::u16string& Line(std::int32_t n) const { return SourceLines[n]; }
    std::u16string& Line(std::int32_t n) { return SourceLines[n]; }

    // Replaces the whole text; an empty list becomes one empty line.
    void SetLines(std::vector<std::u16string> lines);
    // Back to a new document: one empty line.
    void Clear() { SetLines({}); }
};

}  // namespace qel

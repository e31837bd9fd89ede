// The document: the one array of lines that the editor edits, the file commands load and
// save, the search reads and the compiler translates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Read-only numbered lines, all the compiler needs of a source: a Document, or the
// lines of a file decoded one at a time when asked (qelc compiles a large file without
// ever holding all its lines as text). Lines are numbered 1..LineCount().
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual std::int32_t LineCount() const = 0;
    // The text of line n. The view stays valid until the next call of Line on this
    // source: callers that need two lines at once copy the first.
    virtual std::u16string_view Line(std::int32_t n) const = 0;
};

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

// A Document seen as a LineSource (its views stay valid while the document is unchanged).
class DocumentLines final : public LineSource {
  public:
    explicit DocumentLines(const Document& document) : document_(document) {}
    std::int32_t LineCount() const override { return document_.LineCount(); }
    std::u16string_view Line(std::int32_t n) const override { return document_.Line(n); }

  private:
    const Document& document_;
};

}  // namespace qel

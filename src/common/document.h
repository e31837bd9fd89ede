// The document: the one array of lines that the editor edits, the file commands load and
// save, the search reads and the compiler translates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Read-only lines, all the compiler needs of a source: a Document, or the lines of a file
// decoded one at a time when asked (qelc compiles a large file without ever holding all its
// lines as text). Indices run 0..Size()-1; index k is the line a person calls k + 1.
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual std::int32_t Size() const = 0;
    // The text at index k. The view stays valid until the next call of At on this
    // source: callers that need two lines at once copy the first.
    virtual std::u16string_view At(std::int32_t k) const = 0;
};

// Lines[k] is the line a person calls k + 1 (the margin, the compiler's messages and the
// listing add the one). There is always at least one line.
//
// Every change goes through SetLines, Edit or EditLine, which move the revision on: whoever
// keeps something made from the text (a compiled program being debugged, a live check, a
// recovery copy) compares one number instead of the whole text.
struct Document {
    std::vector<std::u16string> Lines{u""};

    std::int32_t Size() const { return static_cast<std::int32_t>(Lines.size()); }
    const std::u16string& operator[](std::int32_t k) const {
        return Lines[static_cast<std::size_t>(k)];
    }

    // A number that differs from every earlier one after any change of the text.
    std::uint64_t Revision() const { return revision_; }
    // The lines, or one line, for a change about to be made.
    std::vector<std::u16string>& Edit() {
        ++revision_;
        return Lines;
    }
    std::u16string& EditLine(std::int32_t k) {
        ++revision_;
        return Lines[static_cast<std::size_t>(k)];
    }

    // Replaces the whole text; an empty list becomes one empty line.
    void SetLines(std::vector<std::u16string> lines);
    // Back to a new document: one empty line.
    void Clear() { SetLines({}); }

  private:
    std::uint64_t revision_ = 0;
};

// A Document seen as a LineSource (its views stay valid while the document is unchanged).
class DocumentLines final : public LineSource {
  public:
    explicit DocumentLines(const Document& document) : document_(document) {}
    std::int32_t Size() const override { return document_.Size(); }
    std::u16string_view At(std::int32_t k) const override { return document_[k]; }

  private:
    const Document& document_;
};

}  // namespace qel

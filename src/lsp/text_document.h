// The text of an open document as the client sends it, kept as lines of UTF-16 units (the
// core's columns), and the two ways a client may count the characters of a position:
// UTF-16 units (the protocol's default) or UTF-8 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lsp {

enum class PositionEncoding : std::uint8_t { Utf16, Utf8 };

// A place in the text in the core's terms: 0-based line, UTF-16 column.
struct TextPosition {
    std::int32_t Line = 0;
    std::int32_t Column = 0;

    auto operator<=>(const TextPosition&) const = default;
};

// The UTF-16 column of a client's character offset on a line. An offset past the end
// means the end; one inside a character means its start.
std::int32_t ColumnOf(std::u16string_view line, std::int64_t character, PositionEncoding encoding);
// The client's character offset of a UTF-16 column.
std::int64_t CharacterOf(std::u16string_view line, std::int32_t column, PositionEncoding encoding);

// Lines as the protocol counts them: CR LF, lone CR and lone LF end a line; a text ending
// with a line break has an empty last line; there is always at least one line.
std::vector<std::u16string> SplitLines(std::u16string_view text);
// The lines joined with LF.
std::u16string JoinLines(const std::vector<std::u16string>& lines);

class TextDocument {
  public:
    TextDocument() = default;
    explicit TextDocument(std::u16string_view text) : lines_(SplitLines(text)) {}

    const std::vector<std::u16string>& Lines() const { return lines_; }
    std::int32_t LineCount() const { return static_cast<std::int32_t>(lines_.size()); }
    std::u16string_view Line(std::int32_t k) const;
    // The whole text with LF line ends.
    std::u16string Text() const { return JoinLines(lines_); }

    // A client's position made a place in the text: a line past the end means the end of
    // the text.
    TextPosition Place(std::int64_t line, std::int64_t character, PositionEncoding encoding) const;

    void SetText(std::u16string_view text) { lines_ = SplitLines(text); }
    // Replaces the text between two places (in either order) with `text`.
    void Replace(TextPosition from, TextPosition to, std::u16string_view text);

  private:
    std::vector<std::u16string> lines_{u""};
};

}  // namespace qel::lsp

/*
 * Converts between the client's character offsets and the core's UTF-16 columns, splits and joins
 * text the way the protocol counts lines, and keeps an open document as a vector of lines. The
 * vector starts as one empty line, and every change goes through SplitLines, which returns at
 * least one line, so Place and Replace can always use line LineCount() - 1. Replace re-splits the
 * edited span so that line breaks in the inserted text become new lines.
 */
#include "lsp/text_document.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace qel::lsp {
namespace {

// UTF-8 bytes of the character at line[i]; a lone surrogate counts as the three bytes
// its code would take.
std::int64_t Utf8Size(std::u16string_view line, std::size_t i, std::size_t& units) {
    // `units` receives how many UTF-16 units the character spans; callers advance by it.
    const char32_t cp = CodePointAt(line, i, units);
    // The thresholds are UTF-8's length boundaries: below 0x80 one byte, below 0x800 two, below
    // 0x10000 three, otherwise four.
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

}  // namespace

std::int32_t ColumnOf(std::u16string_view line, std::int64_t character, PositionEncoding encoding) {
    // Offsets of zero or less are the line's start.
    if (character <= 0) return 0;
    if (encoding == PositionEncoding::Utf16) {
        std::size_t column =
            std::min<std::size_t>(static_cast<std::size_t>(character), line.size());
        // A column between the two units of a surrogate pair steps back one unit to the pair's
        // start.
        if (SplitsPair(line, column)) --column;
        return static_cast<std::int32_t>(column);
    }
    std::int64_t bytes = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t units = 1;
        const std::int64_t size = Utf8Size(line, i, units);
        // Stops before a character whose bytes would pass the offset. For "a中b" and offset 2: 'a'
        // makes 1 byte, '中' would make 4 > 2, so the column is 1.
        if (bytes + size > character) break;
        bytes += size;
        i += units;
    }
    return static_cast<std::int32_t>(i);
}

std::int64_t CharacterOf(std::u16string_view line, std::int32_t column, PositionEncoding encoding) {
    // The column is clamped to 0..size of the line before it is counted.
    const std::size_t end =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(column, 0)), line.size());
    if (encoding == PositionEncoding::Utf16) return static_cast<std::int64_t>(end);
    std::int64_t bytes = 0;
    // Sums the UTF-8 sizes of the characters before the column; for "a中" and column 2 this is 1 +
    // 3 = 4.
    for (std::size_t i = 0; i < end;) {
        std::size_t units = 1;
        bytes += Utf8Size(line, i, units);
        i += units;
    }
    return bytes;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // CR LF is one break. "a\r\nb\n" gives "a", "b" and a final empty line.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // The text after the last break is always pushed, so the result is never empty.
    lines.emplace_back(text.substr(start));
    return lines;
}

std::u16string JoinLines(const std::vector<std::u16string>& lines) {
    std::size_t size = 0;
    // One extra unit per line covers the LF separators; LF is only written between lines, so a
    // split and a join turn CR and CR LF into LF.
    for (const std::u16string& line : lines) size += line.size() + 1;
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += u'\n';
        text += lines[i];
    }
    return text;
}

std::u16string_view TextDocument::Line(std::int32_t k) const {
    if (k < 0 || k >= LineCount()) return {};
    return lines_[static_cast<std::size_t>(k)];
}

TextPosition TextDocument::Place(std::int64_t line, std::int64_t character,
                                 PositionEncoding encoding) const {
    // A negative line is the very start of the text.
    if (line < 0) return {0, 0};
    if (line >= LineCount()) {
        const std::int32_t last = LineCount() - 1;
        return {last, static_cast<std::int32_t>(Line(last).size())};
    }
    const auto k = static_cast<std::int32_t>(line);
    return {k, ColumnOf(Line(k), character, encoding)};
}

void TextDocument::Replace(TextPosition from, TextPosition to, std::u16string_view text) {
    if (to < from) std::swap(from, to);
    // Lines are clamped into the text and columns to their line's length, so any pair of places
    // names a valid range.
    const auto first = static_cast<std::size_t>(std::clamp(from.Line, 0, LineCount() - 1));
    const auto last = static_cast<std::size_t>(std::clamp(to.Line, 0, LineCount() - 1));
    const std::u16string& head_line = lines_[first];
    const std::u16string& tail_line = lines_[last];
    const std::size_t head =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(from.Column, 0)), head_line.size());
    const std::size_t tail =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(to.Column, 0)), tail_line.size());
    std::u16string joined = head_line.substr(0, head);
    joined += text;
    // Past the end of the same line when both places are on it and `to` was clamped.
    joined += tail_line.substr(first == last ? std::max(head, tail) : tail);
    // Re-splitting makes breaks in `text` into lines: inserting "x\ny" at column 1 of "ab" gives
    // "ax" and "yb".
    std::vector<std::u16string> replacement = SplitLines(joined);
    // Lines first..last inclusive are replaced by the re-split lines.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                 lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                  std::make_move_iterator(replacement.begin()),
                  std::make_move_iterator(replacement.end()));
}

}  // namespace qel::lsp

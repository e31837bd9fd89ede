// Editor state: construction, text measurement (in cells), the selected text, the undo history,
// layout, range refresh and the repaint requests.
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "editor/cells.h"
#include "editor/editor.h"

namespace qel {

namespace {

// Upper bound, in pixels, for any width MeasureText returns. Dividing it by CharWidth also gives
// TextCells a cell limit, so counting can stop early: at CharWidth 6 that is 5461 cells.
constexpr std::int32_t kWidthLimit = 32767;

// A function-local static, so LineText can return a reference even for a line index that does not
// exist.
const std::u16string& EmptyLine() {
    static const std::u16string empty;
    return empty;
}

}  // namespace

// Accepts tab, 0x20..0x7E and everything from 0xA0 up. So DEL (0x7F) and 0x80..0x9F are refused.
// Either surrogate half is refused here; whole pairs are let through by InsertableCharacters
// instead.
bool IsInsertableCharacter(char16_t c) {
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) return false;
    return c == u'\t' || (c >= 0x20 && c < 0x7F) || c >= 0xA0;
}

// NextCharacter gives each step. A two-unit step is kept whole without testing it; a one-unit step
// must pass IsInsertableCharacter. Example: u"a\x01b" gives the views "a" and "b", which point
// into `text` and live only as long as it does.
std::vector<std::u16string_view> InsertableCharacters(std::u16string_view text) {
    std::vector<std::u16string_view> characters;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = NextCharacter(text, i);
        if (next - i == 2 || IsInsertableCharacter(text[i])) {
            characters.push_back(text.substr(i, next - i));
        }
        i = next;
    }
    return characters;
}

// Each CRLF closes a piece, and the text after the last one is always added, even when empty.
// Example: "a\r\nb\r\n" gives "a", "b", "".
std::vector<std::u16string> SplitAtCrLf(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(u"\r\n", start);
        if (at == std::u16string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
}

// A CR directly followed by LF skips the LF, so CRLF counts as one break. Example: "a\r\rb" gives
// "a", "", "b"; "x\n" gives "x", "".
std::vector<std::u16string> SplitClipboardText(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    if (text.empty()) return pieces;
    std::u16string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            pieces.push_back(std::move(current));
            current.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            current.push_back(c);
        }
    }
    pieces.push_back(std::move(current));
    return pieces;
}

// Example: Maximum 100 and Page 20 give 81, while Page 0 gives 100. When the page exceeds the
// range (Maximum 5, Page 20 gives -14), the result is floored at Minimum.
std::int32_t ScrollBarState::MaxPosition() const {
    std::int32_t top = Page > 0 ? Maximum - Page + 1 : Maximum;
    return std::max(Minimum, top);
}

std::int32_t ScrollBarState::Clamp(std::int32_t position) const {
    return std::clamp(position, Minimum, MaxPosition());
}

// Only the vertical maximum comes from the document here. Both pages stay 0 until RefreshLayout
// supplies a client size.
Editor::Editor(Document& document, EditorView* view) : Doc(&document), View(view) {
    VerticalBar.Maximum = LineCount();
}

const std::u16string& Editor::LineText(std::int32_t k) const {
    if (k < 0 || k >= LineCount()) return EmptyLine();
    // The reference points into the document and goes stale once its lines change.
    return (*Doc)[k];
}

std::int32_t Editor::MeasureText(std::u16string_view text) const {
    // A non-positive CharWidth measures 0, which also keeps the cell-limit division from dividing
    // by zero. Example: "ab" at CharWidth 6 measures 12. The product is cut to kWidthLimit.
    if (CharWidth <= 0) return 0;
    const std::int64_t cells = TextCells(text, TabWidth, kWidthLimit / CharWidth);
    return static_cast<std::int32_t>(std::min<std::int64_t>(cells * CharWidth, kWidthLimit));
}

std::int32_t Editor::PrefixWidth(std::int32_t line, std::int32_t column) const {
    // Column is clamped to 0..length, and an out-of-range line reads as "". Example: line "abc",
    // column 10, CharWidth 6 gives 18.
    const std::u16string& s = LineText(line);
    std::size_t n = static_cast<std::size_t>(
        std::clamp<std::int32_t>(column, 0, static_cast<std::int32_t>(s.size())));
    return MeasureText(std::u16string_view(s).substr(0, n));
}

std::u16string Editor::SelectedText() const {
    // SelectionActive is not consulted. Only the line order and range are checked, and `cut`
    // clamps columns and yields "" for a reversed span. Example: lines "abcd", "ef", "gh" with
    // start (0,2) and end (2,1) give "cd\r\nef\r\ng".
    std::int32_t startLine = SelectionStartLine, endLine = SelectionEndLine;
    if (startLine < 0 || endLine >= LineCount() || startLine > endLine) return {};
    auto cut = [](const std::u16string& s, std::int32_t from, std::int32_t to) {
        std::size_t a = static_cast<std::size_t>(
            std::clamp<std::int32_t>(from, 0, static_cast<std::int32_t>(s.size())));
        std::size_t b = static_cast<std::size_t>(
            std::clamp<std::int32_t>(to, 0, static_cast<std::int32_t>(s.size())));
        return b > a ? s.substr(a, b - a) : std::u16string();
    };
    const std::u16string& first = LineText(startLine);
    if (startLine == endLine) return cut(first, SelectionStartColumn, SelectionEndColumn);
    std::u16string text = cut(first, SelectionStartColumn, static_cast<std::int32_t>(first.size()));
    text += u"\r\n";
    for (std::int32_t k = startLine + 1; k < endLine; ++k) {
        text += LineText(k);
        text += u"\r\n";
    }
    text += cut(LineText(endLine), 0, SelectionEndColumn);
    return text;
}

void Editor::RecordEdit(EditKind kind, std::int32_t line, std::int32_t column,
                        std::u16string text) {
    History.Record(UndoRecord{line, column, kind, std::move(text)});
}

void Editor::RefreshLayout(std::int32_t width, std::int32_t height) {
    ClientWidth = width;
    ClientHeight = height;
    VerticalBar.Minimum = 0;
    VerticalBar.Maximum = LineCount();
    // A page holds whole lines only, with LineHeight floored at 1. Example: height 100 at
    // LineHeight 12 gives 8 lines.
    VerticalBar.Page = std::max(0, ClientHeight / std::max(1, LineHeight));
    HorizontalBar.Minimum = 0;
    // The horizontal range is a fixed 1024 columns, whatever the line lengths are.
    HorizontalBar.Maximum = 1024;
    HorizontalBar.Page = std::max(0, ClientWidth / std::max(1, CharWidth));
    // The bars keep their positions inside the new ranges; the model follows them.
    TopLine = VerticalBar.Clamp(TopLine);
    LeftColumn = HorizontalBar.Clamp(LeftColumn);
    if (View) {
        View->ScrollBarsChanged();
        View->TakeFocus();
    }
}

void Editor::RefreshVerticalRange(bool withPage) {
    VerticalBar.Maximum = LineCount();
    if (withPage) VerticalBar.Page = std::max(0, ClientHeight / std::max(1, LineHeight));
    // Example: 50 lines, page 20 and TopLine 40 give a new MaxPosition of 31. TopLine becomes 31
    // and the window repaints. An unchanged TopLine repaints nothing.
    std::int32_t clamped = VerticalBar.Clamp(TopLine);
    if (clamped != TopLine) {
        // The bar moved the position when the range shrank; the picture is stale.
        TopLine = clamped;
        Repaint();
    }
    if (View) View->ScrollBarsChanged();
}

void Editor::Repaint() {
    if (View) View->Repaint();
}

std::int32_t Editor::ClampColumn(std::int32_t line, std::int32_t column, bool after) const {
    const std::u16string& text = LineText(line);
    column = std::clamp<std::int32_t>(column, 0, static_cast<std::int32_t>(text.size()));
    // SplitsPair decides whether the column falls inside a pair. Example: "a" followed by a pair,
    // column 2: with `after` the column becomes 3, otherwise 1.
    if (SplitsPair(text, static_cast<std::size_t>(column))) column += after ? 1 : -1;
    return column;
}

void Editor::ClampPositions() {
    std::int32_t last = LineCount() - 1;
    auto inLine = [this](std::int32_t line, std::int32_t column) {
        return std::clamp<std::int32_t>(column, 0,
                                        static_cast<std::int32_t>(LineText(line).size()));
    };
    // Lines are clamped before columns, so each column is fitted to its final line. The selection
    // columns first get a plain clamp; the surrogate adjustment waits until after the swap, so the
    // start moves back and the end forward.
    CaretLine = std::clamp(CaretLine, 0, last);
    CaretColumn = ClampColumn(CaretLine, CaretColumn, false);
    SelectionStartLine = std::clamp(SelectionStartLine, 0, last);
    SelectionEndLine = std::clamp(SelectionEndLine, 0, last);
    SelectionStartColumn = inLine(SelectionStartLine, SelectionStartColumn);
    SelectionEndColumn = inLine(SelectionEndLine, SelectionEndColumn);
    if (SelectionStartLine > SelectionEndLine ||
        (SelectionStartLine == SelectionEndLine && SelectionStartColumn > SelectionEndColumn)) {
        std::swap(SelectionStartLine, SelectionEndLine);
        std::swap(SelectionStartColumn, SelectionEndColumn);
    }
    // A selection end inside a pair takes in the whole character.
    SelectionStartColumn = ClampColumn(SelectionStartLine, SelectionStartColumn, false);
    SelectionEndColumn = ClampColumn(SelectionEndLine, SelectionEndColumn, true);
}

}  // namespace qel

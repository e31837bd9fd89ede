// Indentation: the leading blanks and tabs of a line, and indenting or unindenting the
// lines of a selection as one history step.
#include <algorithm>

#include "editor/editor.h"

namespace qel {

namespace {

// What one line gains (positive) or loses (negative) at its start.
std::int32_t ChangeLine(Editor& editor, std::int32_t k, bool unindent) {
    std::u16string& line = editor.Doc->EditLine(k);
    if (!unindent) {
        editor.RecordEdit(EditKind::Inserted, k, 0, u"\t");
        line.insert(0, 1, u'\t');
        return 1;
    }
    std::size_t n = 0;
    if (!line.empty() && line.front() == u'\t') {
        n = 1;
    } else {
        const auto most = static_cast<std::size_t>(std::max(1, editor.TabWidth));
        while (n < most && n < line.size() && line[n] == u' ') ++n;
    }
    if (n == 0) return 0;
    editor.RecordEdit(EditKind::Deleted, k, 0, line.substr(0, n));
    line.erase(0, n);
    return -static_cast<std::int32_t>(n);
}

// A column of a changed line moved by the line's change; column 0 stays at the start.
std::int32_t Shifted(std::int32_t column, std::int32_t change) {
    return column == 0 ? 0 : std::max(0, column + change);
}

}  // namespace

std::int32_t IndentWidth(std::u16string_view line, std::int32_t column, bool upToColumn) {
    const auto limit = upToColumn ? std::clamp<std::size_t>(column, 0, line.size()) : line.size();
    std::size_t n = 0;
    while (n < limit && (line[n] == u' ' || line[n] == u'\t')) ++n;
    return static_cast<std::int32_t>(n);
}

void Editor::IndentLines(bool unindent) {
    if (!SelectionActive) return;
    ClampPositions();
    const std::int32_t first = SelectionStartLine;
    std::int32_t last = SelectionEndLine;
    if (last > first && SelectionEndColumn == 0) --last;
    const bool caretAtStart =
        CaretLine == SelectionStartLine && CaretColumn == SelectionStartColumn;
    std::int32_t firstChange = 0, lastChange = 0;
    {
        UndoHistory::Group group(History);
        for (std::int32_t k = first; k <= last; ++k) {
            const std::int32_t change = ChangeLine(*this, k, unindent);
            if (k == first) firstChange = change;
            if (k == last) lastChange = change;
        }
    }
    SelectionStartColumn = Shifted(SelectionStartColumn, firstChange);
    if (SelectionEndLine == last) SelectionEndColumn = Shifted(SelectionEndColumn, lastChange);
    // The caret stays at its end of the selection, the anchor at the other.
    CaretLine = caretAtStart ? SelectionStartLine : SelectionEndLine;
    CaretColumn = caretAtStart ? SelectionStartColumn : SelectionEndColumn;
    AnchorLine = caretAtStart ? SelectionEndLine : SelectionStartLine;
    AnchorColumn = caretAtStart ? SelectionEndColumn : SelectionStartColumn;
    Repaint();
    CaretFromColumn();
}

}  // namespace qel

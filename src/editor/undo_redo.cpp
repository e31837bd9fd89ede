// Undo and redo: replaying a history step's edits on the text, then placing the caret
// where the step's last change happened.
#include <algorithm>

#include "editor/editor.h"

namespace qel {

namespace {

struct Place {
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

Place RecordPlace(const Editor& editor, const UndoRecord& record) {
    const std::int32_t line = std::clamp(record.Line, 0, editor.LineCount() - 1);
    const std::int32_t column = std::clamp<std::int32_t>(
        record.Column, 0, static_cast<std::int32_t>(editor.LineText(line).size()));
    return {line, column};
}

// Puts the record's text back at its place; the caret ends after it. Returns whether the
// text spanned lines.
bool PutText(Editor& editor, const UndoRecord& record) {
    const Place at = RecordPlace(editor, record);
    const std::vector<std::u16string> pieces = SplitAtCrLf(record.Text);
    editor.CaretLine = at.Line;
    editor.CaretColumn = at.Column;
    editor.InsertPiecesAtCaret(pieces);
    return pieces.size() > 1;
}

// Takes the record's text out at its place; the caret ends where it began.
void TakeText(Editor& editor, const UndoRecord& record) {
    const Place at = RecordPlace(editor, record);
    const std::vector<std::u16string> pieces = SplitAtCrLf(record.Text);
    if (!pieces.empty()) {
        const std::int32_t n = static_cast<std::int32_t>(pieces.size()) - 1;
        const std::int32_t endColumn =
            static_cast<std::int32_t>(pieces.back().size()) + (n == 0 ? at.Column : 0);
        editor.RemoveText(at.Line, at.Column, at.Line + n, endColumn);
    }
    editor.CaretLine = at.Line;
    editor.CaretColumn = at.Column;
}

// Applies one edit forwards (redo) or backwards (undo). Returns whether text was put in
// (rather than taken out) and whether that text spanned lines.
std::pair<bool, bool> Replay(Editor& editor, const UndoRecord& record, bool forwards) {
    const bool put = (record.Kind == EditKind::Inserted) == forwards;
    if (!put) {
        TakeText(editor, record);
        return {false, false};
    }
    return {true, PutText(editor, record)};
}

}  // namespace

void Editor::FinishReplay(bool put, bool wide) {
    const std::int32_t column = CaretColumn;
    if (SelectionActive) ClearSelection();
    if (!put) {
        // Aim the caret at the undone position itself, not at the x it had before.
        CaretPixelX = MarginWidth() + PrefixWidth(CaretLine, CaretColumn);
        ShowCaretLine();
        CaretColumn = column;
        Repaint();
        RefreshVerticalRange(false);
        CaretFromColumn();
        HighlightedLine = CaretLine;
        return;
    }
    if (wide) {
        HighlightedLine = CaretLine;
        CaretFromColumn();
        RefreshVerticalRange(true);
        Repaint();
    } else {
        CaretFromColumn();
        Repaint();
    }
    ShowCaretLine();
    if (CaretColumn != column) {
        // Zero-width characters (tabs with tab width 0) can make the nearest column by x
        // differ from the one the text ends at.
        CaretColumn = column;
        CaretFromColumn();
    }
}

void Editor::Undo() {
    const std::span<const UndoRecord> step = History.Undo();
    if (step.empty()) return;
    std::pair<bool, bool> last;
    // Last first. (A reverse view of a span does not compile with clang 14 and libstdc++ 12,
    // the fuzz build's pair.)
    for (auto record = step.rbegin(); record != step.rend(); ++record) {
        last = Replay(*this, *record, false);
    }
    FinishReplay(last.first, last.second || step.size() > 1);
}

void Editor::Redo() {
    const std::span<const UndoRecord> step = History.Redo();
    if (step.empty()) return;
    std::pair<bool, bool> last;
    for (const UndoRecord& record : step) last = Replay(*this, record, true);
    FinishReplay(last.first, last.second || step.size() > 1);
}

}  // namespace qel

// Editing operations: typing, line breaks, deleting, the clipboard, select-all and
// the reset after loading a document. Every recorded edit is written to the history
// before the text changes. Work is proportional to the lines touched: a line is edited in
// place and lines are only moved within the document's array, never copied as a whole.
#include <algorithm>
#include <iterator>
#include <utility>

#include "common/text.h"
#include "editor/editor.h"

namespace qel {

namespace {

// Example: {"a", "b"} becomes "a\r\nb". The reserve counts one CR LF per piece, two units more
// than used.
std::u16string JoinWithCrLf(const std::vector<std::u16string>& pieces) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece.size() + 2;
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += u"\r\n";
        text += pieces[i];
    }
    return text;
}

}  // namespace

void Editor::RemoveText(std::int32_t line1, std::int32_t column1, std::int32_t line2,
                        std::int32_t column2) {
    const std::int32_t last = LineCount() - 1;
    line1 = std::clamp(line1, 0, last);
    line2 = std::clamp(line2, 0, last);
    auto& lines = Doc->Edit();
    std::u16string& first = lines[static_cast<std::size_t>(line1)];
    const std::u16string& end = lines[static_cast<std::size_t>(line2)];
    column1 = std::clamp<std::int32_t>(column1, 0, static_cast<std::int32_t>(first.size()));
    column2 = std::clamp<std::int32_t>(column2, 0, static_cast<std::int32_t>(end.size()));
    if (line2 < line1 || (line2 == line1 && column2 <= column1)) return;
    if (line1 == line2) {
        first.erase(static_cast<std::size_t>(column1), static_cast<std::size_t>(column2 - column1));
        return;
    }
    first.resize(static_cast<std::size_t>(column1));
    // The tail is appended before the erase, which would remove the line `end` refers to.
    first.append(end, static_cast<std::size_t>(column2));
    lines.erase(lines.begin() + line1 + 1, lines.begin() + line2 + 1);
}

// Changes the text only; callers record the edit first. Example: line "abXY", caret 2 and pieces
// {"1", "2", "3"} give "ab1", "2" and "3XY", with the caret on the third of these at column 1.
void Editor::InsertPiecesAtCaret(const std::vector<std::u16string>& pieces) {
    if (pieces.empty()) return;
    auto& lines = Doc->Edit();
    std::u16string& line = lines[static_cast<std::size_t>(CaretLine)];
    const std::size_t column = static_cast<std::size_t>(CaretColumn);
    if (pieces.size() == 1) {
        line.insert(column, pieces.front());
        CaretColumn += static_cast<std::int32_t>(pieces.front().size());
        return;
    }
    const std::int32_t n = static_cast<std::int32_t>(pieces.size()) - 1;
    std::u16string after = line.substr(column);
    line.resize(column);
    line += pieces.front();
    std::vector<std::u16string> added(pieces.begin() + 1, pieces.end());
    const std::int32_t lastLength = static_cast<std::int32_t>(added.back().size());
    added.back() += after;
    lines.insert(lines.begin() + CaretLine + 1, std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    CaretLine += n;
    CaretColumn = lastLength;
}

// Records before changing the text. The caret advances by UTF-16 units, so by 2 for a surrogate
// pair.
void Editor::InsertChar(std::u16string_view character) {
    if (SelectionActive) DeleteSelection();
    ClampPositions();
    RecordEdit(EditKind::Inserted, CaretLine, CaretColumn, std::u16string(character));
    Doc->EditLine(CaretLine).insert(static_cast<std::size_t>(CaretColumn), character);
    Repaint();
    CaretColumn += static_cast<std::int32_t>(character.size());
    CaretFromColumn();
}

// The new line starts with the leading indent IndentWidth measures, and the record is CR LF plus
// that indent, so undo removes both.
void Editor::BreakLine() {
    if (SelectionActive) DeleteSelection();
    ClampPositions();
    auto& lines = Doc->Edit();
    std::u16string& line = lines[static_cast<std::size_t>(CaretLine)];
    const auto tabs = static_cast<std::size_t>(IndentWidth(line, CaretColumn, true));
    std::u16string indent = line.substr(0, tabs);
    RecordEdit(EditKind::Inserted, CaretLine, CaretColumn, u"\r\n" + indent);
    // The tail is taken before `line` is cut to the caret.
    std::u16string next = indent + line.substr(static_cast<std::size_t>(CaretColumn));
    line.resize(static_cast<std::size_t>(CaretColumn));
    // `line` is not used after this insert, which can move the vector's strings.
    lines.insert(lines.begin() + CaretLine + 1, std::move(next));
    // The vertical range grows before the scroll so the bar admits the new line.
    RefreshVerticalRange(true);
    if (CaretLine >= TopLine + PageLines() - 2)
        Scroll(ScrollAxis::Vertical, ScrollRequest::LineDown);
    CaretLine += 1;
    // Setting HighlightedLine here stops AfterKeyStep from repainting again for the line change.
    HighlightedLine = CaretLine;
    CaretColumn = static_cast<std::int32_t>(tabs);
    CaretFromColumn();
    Repaint();
}

// With a selection, Shift+Delete cuts it. At the end of the last line nothing happens; at the end
// of another line the next line is joined on, recorded as a deleted CR LF.
void Editor::DeleteForward(bool shiftDown) {
    if (SelectionActive) {
        if (shiftDown) CopySelection();
        DeleteSelection();
        return;
    }
    ClampPositions();
    auto& lines = Doc->Edit();
    std::u16string& line = lines[static_cast<std::size_t>(CaretLine)];
    const bool atEnd = CaretColumn >= static_cast<std::int32_t>(line.size());
    if (atEnd && CaretLine >= LineCount() - 1) return;
    if (atEnd) {
        RecordEdit(EditKind::Deleted, CaretLine, CaretColumn, u"\r\n");
        line += lines[static_cast<std::size_t>(CaretLine) + 1];
        lines.erase(lines.begin() + CaretLine + 1);
        RefreshVerticalRange(false);
        Repaint();
        CaretFromColumn();
    } else {
        // A surrogate pair goes as one character.
        const auto at = static_cast<std::size_t>(CaretColumn);
        const std::size_t length = NextCharacter(line, at) - at;
        RecordEdit(EditKind::Deleted, CaretLine, CaretColumn, line.substr(at, length));
        line.erase(at, length);
        Repaint();
    }
}

// Steps left and deletes forward, so at a line start the two lines are joined. CharLeft may also
// scroll the previous line into view.
void Editor::DeleteBackward() {
    if (SelectionActive) {
        DeleteSelection();
        return;
    }
    ClampPositions();
    if (CaretLine == 0 && CaretColumn == 0) return;
    CharLeft();
    DeleteForward();
}

void Editor::DeleteSelection() {
    if (!SelectionActive) return;
    ClampPositions();
    // The text is recorded before RemoveText changes it.
    RecordEdit(EditKind::Deleted, SelectionStartLine, SelectionStartColumn, SelectedText());
    RemoveText(SelectionStartLine, SelectionStartColumn, SelectionEndLine, SelectionEndColumn);
    CaretLine = SelectionStartLine;
    CaretColumn = SelectionStartColumn;
    SelectionActive = false;
    SelectionStartLine = SelectionStartColumn = SelectionEndLine = SelectionEndColumn = 0;
    RefreshVerticalRange(false);
    Repaint();
    CaretFromColumn();
}

void Editor::CopySelection() {
    if (!SelectionActive) return;
    ClampPositions();
    if (View) View->SetClipboardText(SelectedText());
}

void Editor::PasteText() {
    if (SelectionActive) DeleteSelection();
    InsertText(View ? View->ClipboardText() : std::u16string());
}

void Editor::InsertText(std::u16string_view text) {
    if (SelectionActive) DeleteSelection();
    // An empty split inserts nothing and records nothing.
    std::vector<std::u16string> pieces = SplitClipboardText(text);
    if (pieces.empty()) return;
    ClampPositions();
    // The record keeps the lines joined with CR LF whatever the clipboard used, so that
    // undo finds exactly the lines that were inserted.
    RecordEdit(EditKind::Inserted, CaretLine, CaretColumn, JoinWithCrLf(pieces));
    // A single piece adds no line, so the vertical range is left alone.
    if (pieces.size() == 1) {
        InsertPiecesAtCaret(pieces);
        CaretFromColumn();
        Repaint();
        return;
    }
    InsertPiecesAtCaret(pieces);
    RefreshVerticalRange(true);
    Repaint();
    CaretFromColumn();
}

// The caret does not move, so the selection's ends may not include it.
void Editor::SelectAll() {
    SelectionStartLine = 0;
    SelectionStartColumn = 0;
    SelectionEndLine = LineCount() - 1;
    SelectionEndColumn = static_cast<std::int32_t>(LineText(SelectionEndLine).size());
    SelectionActive = true;
    Repaint();
}

// Resets for a freshly loaded document: the history is emptied and marked saved, and positions go
// to zero. The layout is recomputed from the stored client size before the caret is placed.
void Editor::ResetEditor() {
    ClearSelection();
    History.Clear();
    History.MarkSaved();
    CaretLine = 0;
    CaretColumn = 0;
    HighlightedLine = 0;
    TopLine = 0;
    LeftColumn = 0;
    RefreshLayout(ClientWidth, ClientHeight);
    CaretFromColumn();
    Repaint();
}

}  // namespace qel

// Caret placement, scrolling, keyboard navigation, selection upkeep, the key step and the
// mouse.
#include <algorithm>

#include "common/text.h"
#include "editor/editor.h"

namespace qel {

// Stores the caret's window position and makes it visible again. CaretPixelX is a separate value:
// it counts pixels from the document's left edge, margin included, and is not touched here.
void Editor::PlaceCaret(std::int32_t x, std::int32_t y) {
    CaretWindowX = x;
    CaretWindowY = y;
    CaretShown = true;
    if (View) View->CaretPlaced(CaretWindowX, CaretWindowY, CaretShown);
}

void Editor::SetTopLine(std::int32_t line) {
    std::int32_t old = TopLine;
    // The view hears about the scroll bars before the early return, so a request that clamps back
    // to the same TopLine still refreshes them.
    TopLine = VerticalBar.Clamp(line);
    if (View) View->ScrollBarsChanged();
    if (TopLine == old) return;
    // The picture moves by the lines scrolled. Example: old 10, new 13, LineHeight 16 gives dy =
    // -48, so the caret rises three rows in the window.
    std::int32_t dy = (old - TopLine) * LineHeight;
    // The caret travels with the picture; it is not re-placed.
    CaretWindowY += dy;
    if (View) {
        View->Repaint();
        View->CaretPlaced(CaretWindowX, CaretWindowY, CaretShown);
    }
}

// Turns a request into a target position for the current axis. ThumbTrack takes `track` as given,
// Top and Bottom only act vertically, and any other request is ignored. Clamping is left to
// SetTopLine or SetLeftColumn.
void Editor::Scroll(ScrollAxis axis, ScrollRequest request, std::int32_t track) {
    const bool vertical = axis == ScrollAxis::Vertical;
    const std::int32_t now = vertical ? TopLine : LeftColumn;
    // A page across is a third of the window, so that some text stays in view.
    const std::int32_t page = vertical ? PageLines() : PageColumns() / 3;
    std::int32_t value = now;
    switch (request) {
        case ScrollRequest::LineUp:
            value -= 1;
            break;
        case ScrollRequest::LineDown:
            value += 1;
            break;
        case ScrollRequest::PageUp:
            value -= page;
            break;
        case ScrollRequest::PageDown:
            value += page;
            break;
        case ScrollRequest::ThumbTrack:
            value = track;
            break;
        case ScrollRequest::Top:
        case ScrollRequest::Bottom:
            if (!vertical) return;
            value = request == ScrollRequest::Top ? VerticalBar.Minimum : VerticalBar.Maximum;
            break;
        default:
            return;
    }
    // When the target is unchanged neither setter runs, so the view is not notified.
    if (value == now) return;
    if (vertical) {
        SetTopLine(value);
    } else {
        SetLeftColumn(value);
    }
}

void Editor::SetLeftColumn(std::int32_t column) {
    std::int32_t old = LeftColumn;
    LeftColumn = HorizontalBar.Clamp(column);
    if (View) View->ScrollBarsChanged();
    if (LeftColumn == old) return;
    // Example: old 0, new 30, CharWidth 8 gives dx = -240, so the caret moves 240 pixels left in
    // the window.
    std::int32_t dx = (old - LeftColumn) * CharWidth;
    CaretWindowX += dx;
    // A caret scrolled into the margin is hidden until the next placement.
    CaretShown = CaretWindowX >= MarginWidth();
    if (View) {
        View->Repaint();
        View->CaretPlaced(CaretWindowX, CaretWindowY, CaretShown);
    }
}

// Places the caret from CaretLine and CaretColumn. Pages left while the caret's pixel x is less
// than 8 columns past the scrolled edge, and right while it is past the page. Each loop stops once
// Scroll leaves LeftColumn unchanged at the bar's limit, so neither can spin. Example: CharWidth
// 8, LeftColumn 30, CaretPixelX 200 is below 8 * 38 = 304, so it pages left.
void Editor::CaretFromColumn() {
    CaretPixelX = MarginWidth() + PrefixWidth(CaretLine, CaretColumn);
    while (CaretPixelX < CharWidth * (LeftColumn + 8)) {
        std::int32_t old = LeftColumn;
        Scroll(ScrollAxis::Horizontal, ScrollRequest::PageUp);
        if (LeftColumn == old) break;
    }
    while (CaretPixelX >= CharWidth * (LeftColumn + PageColumns())) {
        std::int32_t old = LeftColumn;
        Scroll(ScrollAxis::Horizontal, ScrollRequest::PageDown);
        if (LeftColumn == old) break;
    }
    // Window x subtracts the scrolled pixels; window y is the row counted from TopLine.
    PlaceCaret(CaretPixelX - LeftColumn * CharWidth, (CaretLine - TopLine) * LineHeight);
}

// The inverse of CaretFromColumn: picks the column on CaretLine whose boundary lies nearest
// CaretPixelX. CaretPixelX itself is left as requested, not snapped, so repeated Up/Down keys keep
// aiming at the same x across shorter lines. The line is clamped first because PageUp, PageDown
// and the mouse can set it out of range.
void Editor::CaretFromPixel() {
    CaretLine = std::clamp(CaretLine, 0, LineCount() - 1);
    const std::u16string& line = LineText(CaretLine);
    const std::int32_t length = static_cast<std::int32_t>(line.size());
    auto boundary = [&](std::int32_t c) {
        return MarginWidth() + MeasureText(std::u16string_view(line).substr(0, c));
    };
    // Prefix widths never decrease, so the first column whose boundary reaches the wanted x
    // is found by bisection: a long line costs a few measurements, not one per column.
    std::int32_t low = 0, high = length;
    // Finds the smallest column whose boundary reaches CaretPixelX, or the line length when none
    // does. Example: a margin of 40 and boundaries 40, 48, 56 for columns 0 to 2 with x = 51 give
    // low = 2.
    while (low < high) {
        std::int32_t mid = low + (high - low) / 2;
        if (boundary(mid) >= CaretPixelX) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    // The caret never stops inside a surrogate pair: the pair's end is the next boundary.
    std::int32_t column = low + (SplitsPair(line, static_cast<std::size_t>(low)) ? 1 : 0);
    std::int32_t x = boundary(column);
    // Steps back to the previous character when its boundary is strictly closer. In the example,
    // 51 - 48 = 3 beats 56 - 51 = 5, so the column becomes 1; a tie keeps the later column.
    if (column > 0 && x > CaretPixelX) {
        const auto before =
            static_cast<std::int32_t>(PreviousCharacter(line, static_cast<std::size_t>(column)));
        std::int32_t previous = boundary(before);
        if (CaretPixelX - previous < x - CaretPixelX) {
            column = before;
            x = previous;
        }
    }
    CaretColumn = column;
    while (x < CharWidth * (LeftColumn + 8)) {
        std::int32_t old = LeftColumn;
        Scroll(ScrollAxis::Horizontal, ScrollRequest::PageUp);
        if (LeftColumn == old) break;
    }
    // This check uses `>` where CaretFromColumn uses `>=`, so a boundary exactly at the page's
    // right edge does not page here.
    while (x > CharWidth * (LeftColumn + PageColumns())) {
        std::int32_t old = LeftColumn;
        Scroll(ScrollAxis::Horizontal, ScrollRequest::PageDown);
        if (LeftColumn == old) break;
    }
    PlaceCaret(x - LeftColumn * CharWidth, (CaretLine - TopLine) * LineHeight);
}

// Clamps the positions, repaints, then re-places the caret from its column.
void Editor::RefreshCaretLine() {
    ClampPositions();
    Repaint();
    CaretFromColumn();
}

// Recentres when the caret line is above the top or past the page's last two rows. Example:
// PageLines 20, TopLine 0 and CaretLine 50 call SetTopLine(40).
void Editor::CentreCaretLine() {
    if (CaretLine > TopLine + PageLines() - 2 || CaretLine < TopLine) {
        SetTopLine(CaretLine - PageLines() / 2);
    }
}

// The order matters: clamp, scroll, then place from the kept CaretPixelX on the new view.
// KeyDown(None) runs only AfterKeyStep, which updates the highlighted line.
void Editor::ShowCaretLine() {
    CaretLine = std::clamp(CaretLine, 0, LineCount() - 1);
    CentreCaretLine();
    CaretFromPixel();
    if (View) View->TakeFocus();
    KeyDown(EditorKey::None);
}

void Editor::PageUp() {
    if (TopLine != 0) {
        Scroll(ScrollAxis::Vertical, ScrollRequest::PageUp);
        CaretLine -= PageLines();
        CaretFromPixel();
    } else {
        CaretLine = 0;
        CaretColumn = 0;
        CaretFromColumn();
    }
}

// Pages down while lines remain below the window; otherwise the caret goes to the start of the
// last line.
void Editor::PageDown() {
    if (TopLine + PageLines() < LineCount()) {
        Scroll(ScrollAxis::Vertical, ScrollRequest::PageDown);
        CaretLine += PageLines();
        CaretFromPixel();
    } else {
        CaretLine = LineCount() - 1;
        CaretColumn = 0;
        CaretFromColumn();
    }
}

void Editor::LineUp() {
    if (CaretLine <= 0) return;
    // Scrolls before moving so the new line is visible when CaretFromPixel places the caret.
    if (CaretLine <= TopLine) Scroll(ScrollAxis::Vertical, ScrollRequest::LineUp);
    CaretLine -= 1;
    CaretFromPixel();
}

void Editor::LineDown() {
    if (CaretLine >= LineCount() - 1) return;
    // Keeps the caret off the page's last two rows.
    if (CaretLine >= TopLine + PageLines() - 2)
        Scroll(ScrollAxis::Vertical, ScrollRequest::LineDown);
    CaretLine += 1;
    CaretFromPixel();
}

// Moves back one character, so a surrogate pair counts as one. From column 0 it moves to the end
// of the previous line. At the document start it returns without re-placing the caret.
void Editor::CharLeft() {
    ClampPositions();
    if (CaretColumn > 0) {
        CaretColumn = static_cast<std::int32_t>(
            PreviousCharacter(LineText(CaretLine), static_cast<std::size_t>(CaretColumn)));
    } else if (CaretLine == 0) {
        return;
    } else {
        if (CaretLine <= TopLine) Scroll(ScrollAxis::Vertical, ScrollRequest::LineUp);
        CaretLine -= 1;
        CaretColumn = static_cast<std::int32_t>(LineText(CaretLine).size());
    }
    CaretFromColumn();
}

void Editor::CharRight() {
    ClampPositions();
    const std::u16string& line = LineText(CaretLine);
    if (CaretColumn < static_cast<std::int32_t>(line.size())) {
        CaretColumn =
            static_cast<std::int32_t>(NextCharacter(line, static_cast<std::size_t>(CaretColumn)));
    } else if (CaretLine >= LineCount() - 1) {
        return;
    } else {
        // The next line is CaretLine + 1, so this is the same bound as LineDown's.
        if (CaretLine > TopLine + PageLines() - 3)
            Scroll(ScrollAxis::Vertical, ScrollRequest::LineDown);
        CaretColumn = 0;
        CaretLine += 1;
    }
    CaretFromColumn();
}

// Ctrl goes to the document start. Otherwise the caret toggles: to the width IndentWidth returns,
// or to 0 when it already stands there.
void Editor::LineHome(bool ctrl) {
    if (ctrl) {
        Scroll(ScrollAxis::Vertical, ScrollRequest::Top);
        CaretLine = 0;
        CaretColumn = 0;
    } else {
        ClampPositions();
        const std::int32_t indent = IndentWidth(LineText(CaretLine), CaretColumn, false);
        CaretColumn = CaretColumn == indent ? 0 : indent;
    }
    CaretFromColumn();
}

// Moves to the end of the current line, or with Ctrl to the end of the last line.
void Editor::LineEnd(bool ctrl) {
    if (ctrl) {
        Scroll(ScrollAxis::Vertical, ScrollRequest::Bottom);
        CaretLine = LineCount() - 1;
    } else {
        CaretLine = std::clamp(CaretLine, 0, LineCount() - 1);
    }
    CaretColumn = static_cast<std::int32_t>(LineText(CaretLine).size());
    CaretFromColumn();
}

// Shift+Insert pastes, Ctrl+Insert copies and plain Insert does nothing.
void Editor::InsertKeyCommand(KeyModifiers modifiers) {
    if (modifiers.Shift) {
        PasteText();
    } else if (modifiers.Ctrl) {
        CopySelection();
    }
}

// Orders anchor and caret into start and end. It never sets SelectionActive to true; its callers
// do that.
void Editor::UpdateSelection() {
    // The anchor is not cleared when the text changes: an old one (a Shift selection made
    // before lines were deleted, then select-all and Shift+arrow) may lie past the text.
    AnchorLine = std::clamp(AnchorLine, 0, LineCount() - 1);
    AnchorColumn = ClampColumn(AnchorLine, AnchorColumn, false);
    if (AnchorLine == CaretLine) {
        SelectionStartLine = SelectionEndLine = CaretLine;
        SelectionStartColumn = std::min(AnchorColumn, CaretColumn);
        SelectionEndColumn = std::max(AnchorColumn, CaretColumn);
    } else if (AnchorLine < CaretLine) {
        SelectionStartLine = AnchorLine;
        SelectionStartColumn = AnchorColumn;
        SelectionEndLine = CaretLine;
        SelectionEndColumn = CaretColumn;
    } else {
        SelectionStartLine = CaretLine;
        SelectionStartColumn = CaretColumn;
        SelectionEndLine = AnchorLine;
        SelectionEndColumn = AnchorColumn;
    }
    // An empty range switches the selection off without a repaint and leaves the start and end
    // fields equal.
    if (SelectionStartLine == SelectionEndLine && SelectionStartColumn == SelectionEndColumn) {
        SelectionActive = false;
        return;
    }
    Repaint();
}

void Editor::ClearSelection() {
    Repaint();
    SelectionActive = false;
    SelectionStartLine = 0;
    SelectionStartColumn = 0;
    SelectionEndLine = 0;
    SelectionEndColumn = 0;
}

// Dispatches one key. Every key without Alt, None and OtherKey included, ends in AfterKeyStep,
// which the mouse handlers rely on. The Alt branch skips that step.
void Editor::KeyDown(EditorKey key, KeyModifiers modifiers) {
    if (modifiers.Alt) {
        // Alt combinations are system keys: only Alt+Backspace means something (undo).
        if (key == EditorKey::Backspace) Undo();
        return;
    }
    switch (key) {
        case EditorKey::Backspace:
            DeleteBackward();
            break;
        case EditorKey::Tab:
            TabKey(modifiers);
            break;
        case EditorKey::Z:
        case EditorKey::Y:
            UndoKey(key, modifiers);
            break;
        case EditorKey::Enter:
            BreakLine();
            break;
        case EditorKey::Insert:
            InsertKeyCommand(modifiers);
            break;
        case EditorKey::Delete:
            DeleteForward(modifiers.Shift);
            break;
        case EditorKey::PageUp:
        case EditorKey::PageDown:
        case EditorKey::End:
        case EditorKey::Home:
        case EditorKey::Left:
        case EditorKey::Up:
        case EditorKey::Right:
        case EditorKey::Down:
            MovementKey(key, modifiers);
            break;
        default:
            break;
    }
    AfterKeyStep();
}

// Ctrl+Tab is ignored. A selection over several lines goes to IndentLines with the Shift state;
// otherwise a tab is typed, and InsertChar replaces a one-line selection.
void Editor::TabKey(KeyModifiers modifiers) {
    if (modifiers.Ctrl) return;
    if (SelectionActive && SelectionStartLine != SelectionEndLine) {
        IndentLines(modifiers.Shift);
        return;
    }
    InsertChar(u'\t');
}

void Editor::UndoKey(EditorKey key, KeyModifiers modifiers) {
    // Ctrl+Z undoes. Ctrl+Shift+Z and Ctrl+Y with or without Shift redo.
    if (!modifiers.Ctrl) return;
    if (key == EditorKey::Z && !modifiers.Shift) {
        Undo();
        return;
    }
    Redo();
}

void Editor::MovementKey(EditorKey key, KeyModifiers modifiers) {
    // A Shift move with no selection first fixes the anchor at the caret. Afterwards Shift extends
    // the selection, and any move without Shift drops it.
    if (modifiers.Shift && !SelectionActive) {
        AnchorLine = CaretLine;
        AnchorColumn = CaretColumn;
        SelectionActive = true;
    }
    MoveCaret(key, modifiers.Ctrl);
    // The view gets the line number counting from 1.
    if (View) View->ShowLineNumber(CaretLine + 1);
    if (modifiers.Shift && SelectionActive) {
        UpdateSelection();
    } else if (SelectionActive) {
        ClearSelection();
    }
}

void Editor::MoveCaret(EditorKey key, bool ctrl) {
    switch (key) {
        case EditorKey::PageUp:
            PageUp();
            return;
        case EditorKey::PageDown:
            PageDown();
            return;
        case EditorKey::End:
            LineEnd(ctrl);
            return;
        case EditorKey::Home:
            LineHome(ctrl);
            return;
        case EditorKey::Left:
            CharLeft();
            return;
        case EditorKey::Up:
            LineUp();
            return;
        case EditorKey::Right:
            CharRight();
            return;
        // Only Down reaches this default, since MovementKey passes just the eight movement keys.
        default:
            LineDown();
            return;
    }
}

// Repaints when the caret changes line. A caret off the page is recentred and re-placed, because
// SetTopLine only shifts its window y.
void Editor::AfterKeyStep() {
    if (CaretLine != HighlightedLine) {
        Repaint();
        HighlightedLine = CaretLine;
    }
    if (CaretLine > TopLine + PageLines() - 2 || CaretLine < TopLine) {
        SetTopLine(CaretLine - PageLines() / 2);
        CaretFromColumn();
    }
}

// Each character goes through InsertChar, so each is recorded as a separate edit.
void Editor::TypeText(std::u16string_view text) {
    for (std::u16string_view character : InsertableCharacters(text)) InsertChar(character);
}

// With `extend` the click moves the far end of the selection, and the anchor becomes the end
// opposite the caret. Without a selection the anchor is the caret.
void Editor::MouseDown(std::int32_t x, std::int32_t y, bool extend) {
    if (extend) {
        ClampPositions();
        // The selection grows or shrinks from its far end; without one, from the caret.
        const bool caretAtStart =
            CaretLine == SelectionStartLine && CaretColumn == SelectionStartColumn;
        AnchorLine = !SelectionActive ? CaretLine
                     : caretAtStart   ? SelectionEndLine
                                      : SelectionStartLine;
        AnchorColumn = !SelectionActive ? CaretColumn
                       : caretAtStart   ? SelectionEndColumn
                                        : SelectionStartColumn;
    }
    // A click in the margin lands at the text's left edge.
    if (x <= MarginWidth()) x = MarginWidth();
    // Converts to document pixels. Example: LeftColumn 10, CharWidth 8 and x 100 give 180.
    CaretPixelX = LeftColumn * CharWidth + x;
    // Negative y counts as the first row, and LineHeight is taken as at least 1 for the division.
    // Example: y 50 with LineHeight 16 is row 3.
    CaretLine = TopLine + std::max(0, y) / std::max(1, LineHeight);
    // A click below the last line shows the last line's number.
    if (View) View->ShowLineNumber(CaretLine < LineCount() ? CaretLine + 1 : LineCount());
    CaretFromPixel();
    if (View) View->TakeFocus();
    if (extend) {
        SelectionActive = true;
        UpdateSelection();
        Repaint();
    }
    // Runs only AfterKeyStep, for the highlight and the recentring.
    KeyDown(EditorKey::OtherKey);
    // A plain click drops any selection.
    if (!extend && SelectionActive) ClearSelection();
}

// Each call past the first moves the caret and extends the selection. A pointer left, right or
// above the window scrolls one column or line per call.
void Editor::MouseDrag(std::int32_t x, std::int32_t y) {
    if (!SelectionActive) {
        // The first move after a press only fixes the anchor at the pressed position.
        AnchorLine = CaretLine;
        AnchorColumn = CaretColumn;
        SelectionActive = true;
        return;
    }
    const bool above = y < 0;
    if (above || x <= MarginWidth()) {
        // Above the window the pointer counts as left of the text as well.
        Scroll(ScrollAxis::Horizontal, ScrollRequest::LineUp);
        // Aims 8 columns past the scrolled edge, inside the band CaretFromColumn keeps clear.
        CaretPixelX = (LeftColumn + 8) * CharWidth;
    } else if (x >= PageColumns() * CharWidth) {
        Scroll(ScrollAxis::Horizontal, ScrollRequest::LineDown);
        CaretPixelX = (PageColumns() + LeftColumn - 1) * CharWidth;
    } else {
        CaretPixelX = LeftColumn * CharWidth + x;
    }
    if (!above) {
        CaretLine = TopLine + y / std::max(1, LineHeight);
        // Near the page end, scrolls one line and holds the caret two rows above the page's end.
        if (CaretLine > TopLine + PageLines() - 3) {
            Scroll(ScrollAxis::Vertical, ScrollRequest::LineDown);
            CaretLine = PageLines() + TopLine - 2;
        }
    } else {
        // Above the window, scrolls up one line and puts the caret on the top row.
        Scroll(ScrollAxis::Vertical, ScrollRequest::LineUp);
        CaretLine = TopLine;
    }
    CaretFromPixel();
    UpdateSelection();
    KeyDown(EditorKey::OtherKey);
}

void Editor::MouseUp() {
    // A click without a drag leaves an empty range, which switches the selection off.
    if (SelectionStartLine == SelectionEndLine && SelectionStartColumn == SelectionEndColumn) {
        SelectionActive = false;
    }
}

void Editor::MouseWheel(std::int32_t delta) {
    // Only the sign of delta counts; each event scrolls four lines.
    ScrollRequest request = delta > 0 ? ScrollRequest::LineUp : ScrollRequest::LineDown;
    for (int i = 0; i < 4; ++i) Scroll(ScrollAxis::Vertical, request);
}

}  // namespace qel

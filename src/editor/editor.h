// The editor model: caret, selection, undo history, view metrics and scroll state over the
// one shared document, with every operation the editor window, the menus and the search
// commands perform on them. Plain logic: the window side is reached only through
// EditorView, so all of it runs and is tested without a windowing system.
//
// Positions inside the editor are 0-based, as the document's: editor line k is Doc->Lines[k],
// the line a person calls k + 1; column c lies before the (c + 1)-th character, column 0 is
// the line start and column == length the line end. A pixel x called "document x" counts
// from the window's left edge with no horizontal scrolling; the line-number margin is the
// first 8 * CharWidth pixels, so a line's first character starts at document x
// 8 * CharWidth. Window x = document x - LeftColumn * CharWidth. Text lies on a grid of
// character cells (editor/cells.h): column c is at document x 8 * CharWidth + CharWidth
// times the cells of the line's first c characters, whatever font the window draws with.
//
// Callers (main window, search, message list) may set the public fields directly, then
// call RefreshCaretLine, ShowCaretLine or Repaint, as they would with the
// module-level state this models. Operations cope with out-of-range values by clamping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"
#include "common/editor_colours.h"
#include "editor/undo_history.h"
#include "editor/view.h"

namespace qel {

// Keys the key handler knows, with the platform-neutral codes the dispatch uses (they are
// the classic virtual-key numbers). Any key not listed is passed as OtherKey.
enum class EditorKey : std::int32_t {
    None = 0,  // the key step alone (after ShowCaretLine)
    Backspace = 8,
    Tab = 9,  // a tab typed, or with a selection over several lines indent (Shift: unindent)
    Enter = 13,
    PageUp = 33,
    PageDown = 34,
    End = 35,
    Home = 36,
    Left = 37,
    Up = 38,
    Right = 39,
    Down = 40,
    Insert = 45,
    Delete = 46,
    Y = 89,          // with Ctrl: redo
    Z = 90,          // with Ctrl: undo; Ctrl+Shift: redo
    OtherKey = 255,  // the key step alone (after mouse input, or a key with no action)
};

struct KeyModifiers {
    bool Shift = false;
    bool Ctrl = false;
    bool Alt = false;
};

enum class ScrollAxis { Vertical, Horizontal };

// Scroll requests. Vertical: LineUp/LineDown/PageUp/PageDown/ThumbTrack/Top/Bottom.
// Horizontal: LineUp = one column left, LineDown = one column right, PageUp/PageDown = a
// third of a page left/right, ThumbTrack.
enum class ScrollRequest : std::int32_t {
    LineUp = 0,
    LineDown = 1,
    PageUp = 2,
    PageDown = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Top = 6,
    Bottom = 7,
    EndScroll = 8,
};

// A scroll bar's range and page. The position lives in TopLine / LeftColumn; the bar keeps
// it within Minimum .. MaxPosition().
struct ScrollBarState {
    std::int32_t Minimum = 0;
    std::int32_t Maximum = 0;
    std::int32_t Page = 0;

    // Maximum - Page + 1 (Maximum when Page is 0), never below Minimum.
    std::int32_t MaxPosition() const;
    std::int32_t Clamp(std::int32_t position) const;
};

// Whether a typed character is inserted: tab, printable ASCII and anything from U+00A0
// up (input-method characters). Control codes, DEL (the Delete key's text on some
// platforms) and the C1 range insert nothing; nor does half a surrogate pair on its own.
bool IsInsertableCharacter(char16_t c);
// The characters of a typed text that are inserted: those IsInsertableCharacter accepts,
// and surrogate pairs whole (each piece is one character of one or two units).
std::vector<std::u16string_view> InsertableCharacters(std::u16string_view text);

// The number of blanks and tabs that begin `line` (its whole length when it holds nothing
// else); with `upToColumn` it counts no further than `column`.
std::int32_t IndentWidth(std::u16string_view line, std::int32_t column, bool upToColumn);

// Splits at "\r\n" only: "" gives no piece, "x" one, "x\r\n" two ("x" and ""). A lone CR or
// LF stays inside its piece. Used for undo records.
std::vector<std::u16string> SplitAtCrLf(std::u16string_view text);
// Splits clipboard text at "\r\n", a lone "\r" and a lone "\n" alike; "" gives no piece.
std::vector<std::u16string> SplitClipboardText(std::u16string_view text);

struct Editor {
    explicit Editor(Document& document, EditorView* view = nullptr);

    Document* Doc;     // the shared document; never null
    EditorView* View;  // may be null

    // --- Caret -----------------------------------------------------------------------
    std::int32_t CaretLine = 0;
    std::int32_t CaretColumn = 0;
    std::int32_t CaretPixelX = 0;  // wanted document x of the caret
    std::int32_t HighlightedLine = 0;
    // Where the caret is drawn (window pixels) and whether it is shown; kept by caret
    // placement and moved along with scrolled pictures.
    std::int32_t CaretWindowX = 0;
    std::int32_t CaretWindowY = 0;
    bool CaretShown = false;

    // --- Selection (normalised: start never after end; end exclusive) -------------------
    bool SelectionActive = false;
    std::int32_t SelectionStartLine = 0;
    std::int32_t SelectionStartColumn = 0;
    std::int32_t SelectionEndLine = 0;
    std::int32_t SelectionEndColumn = 0;
    std::int32_t AnchorLine = 0;
    std::int32_t AnchorColumn = 0;

    // --- Undo history; also the unsaved-changes indicator ---------------------------
    UndoHistory History;

    // --- View metrics and scroll state ------------------------------------------------
    std::int32_t CharWidth = 6;
    std::int32_t LineHeight = 12;
    std::int32_t ClientWidth = 0;
    std::int32_t ClientHeight = 0;
    std::int32_t TabWidth = 4;
    std::int32_t TopLine = 0;
    std::int32_t LeftColumn = 0;
    ScrollBarState VerticalBar{0, 1, 0};
    ScrollBarState HorizontalBar{0, 1024, 0};

    // --- Colours ------------------------------------------------------------------------
    std::uint32_t TextColour = DefaultTextColour;
    std::uint32_t CommentColour = DefaultCommentColour;
    std::uint32_t BackColour = DefaultBackColour;
    std::uint32_t SelectedTextColour = DefaultSelectedTextColour;
    std::uint32_t SelectedBackColour = DefaultSelectedBackColour;
    std::uint32_t CaretLineColour = DefaultCaretLineColour;
    // Cells of a column the view shows between the line numbers and the text (0: none).
    std::int32_t CodeColumnCells = 0;

    // --- Derived values -----------------------------------------------------------------
    std::int32_t LineCount() const { return Doc->Size(); }
    std::int32_t PageLines() const { return VerticalBar.Page; }
    std::int32_t PageColumns() const { return HorizontalBar.Page; }
    std::int32_t TabStopPixels() const { return TabWidth * CharWidth; }
    std::int32_t MarginWidth() const { return (8 + CodeColumnCells) * CharWidth; }
    // Text of editor line k ("" when k is out of range).
    const std::u16string& LineText(std::int32_t k) const;

    // --- Text model (editor_state.cpp) --------------------------------------------------
    // Width of a text from a line start: its cells (editor/cells.h) times CharWidth, tabs
    // every TabWidth cells, limited to 0..32767. Never the font's advances.
    std::int32_t MeasureText(std::u16string_view text) const;
    // Width of the first `column` characters of editor line `line`.
    std::int32_t PrefixWidth(std::int32_t line, std::int32_t column) const;
    // The selected text, lines joined with "\r\n" (from the four position variables).
    std::u16string SelectedText() const;
    // Adds an edit to the history (before the text changes).
    void RecordEdit(EditKind kind, std::int32_t line, std::int32_t column, std::u16string text);
    // The document differs from the text at the last save (or load).
    bool IsModified() const { return History.IsModified(); }
    // The document was just written: the current history position is the saved text.
    void MarkSaved() { History.MarkSaved(); }

    // --- Layout, repaint requests and range refresh (editor_state.cpp) ------------------
    // New client size: sets both bars' range and page, keeps the positions within them,
    // and gives the editor the focus.
    void RefreshLayout(std::int32_t width, std::int32_t height);
    // The number of lines changed: vertical maximum = LineCount (and with withPage the
    // page recomputed from ClientHeight); TopLine kept within the new range.
    void RefreshVerticalRange(bool withPage);
    // The picture is stale: the window paints itself afresh.
    void Repaint();

    // --- Scrolling, caret placement and navigation (caret.cpp) -------------------------
    // The scroll bar handlers; the model's own scroll commands go through them too.
    // `track` is the thumb position for ThumbTrack.
    void Scroll(ScrollAxis axis, ScrollRequest request, std::int32_t track = 0);
    // Caret placement by CaretColumn: recomputes CaretPixelX, scrolls horizontally by
    // thirds of a page until the caret is visible, places the caret.
    void CaretFromColumn();
    // Caret placement by CaretPixelX on CaretLine (clamped into the document): the
    // nearest column, a tie going to the later one; CaretPixelX is kept.
    void CaretFromPixel();
    // Repaint, then CaretFromColumn (after a caller set the caret).
    void RefreshCaretLine();
    // Centre CaretLine if it is out of view, CaretFromPixel, focus, key step.
    void ShowCaretLine();
    void PageUp();
    void PageDown();
    void LineUp();
    void LineDown();
    void CharLeft();
    void CharRight();
    // Home toggles between the first character that is not a blank or tab and column 0;
    // Ctrl+Home goes to the start of the document.
    void LineHome(bool ctrl = false);
    // End of the line; Ctrl+End the end of the document.
    void LineEnd(bool ctrl = false);
    // Shift+Insert pastes, Ctrl+Insert copies.
    void InsertKeyCommand(KeyModifiers modifiers);
    // The anchor is fixed and the caret moved: new selection, repainted.
    void UpdateSelection();
    // Repaint, then all five selection variables to 0.
    void ClearSelection();

    // --- Input (caret.cpp) ---------------------------------------------------------------
    // A key press: editing keys, movement (Shift extends the selection), Insert, and
    // Alt+Backspace = undo; every press without Alt ends with the key step. A key that
    // also produces text is passed here first (as OtherKey) and then to TypeText.
    void KeyDown(EditorKey key, KeyModifiers modifiers = {});
    // The end of every key step: move the caret-line background, centre an out-of-view
    // caret line.
    void AfterKeyStep();
    // Typed text (a key's text, an input method's commit): each of its
    // InsertableCharacters is inserted as one edit; anything else is ignored.
    void TypeText(std::u16string_view text);
    void TypeCharacter(char16_t c) { TypeText(std::u16string_view(&c, 1)); }
    // Mouse, in window pixels: press of the left button (the window then captures the
    // mouse), move with only the left button down (coordinates may lie outside the window,
    // negative above or left of it), release, and one wheel step (delta > 0 = away from
    // the user = scroll up four lines).
    // With `extend` (Shift+click) the press moves the caret and the selection follows it
    // from its other end (from the old caret when there was none).
    void MouseDown(std::int32_t x, std::int32_t y, bool extend = false);
    // Double-click: selects the word under the pointer: a run of letters, digits and "_",
    // or a run of Chinese characters; anything else selects nothing.
    void SelectWordAt(std::int32_t x, std::int32_t y);
    void MouseDrag(std::int32_t x, std::int32_t y);
    void MouseUp();
    void MouseWheel(std::int32_t delta);

    // --- Editing (editing.cpp) -------------------------------------------------------------
    // Inserts one character (one UTF-16 unit, or a surrogate pair) at the caret.
    void InsertChar(std::u16string_view character);
    void InsertChar(char16_t c) { InsertChar(std::u16string_view(&c, 1)); }
    // Enter: split the line; the new line starts with the split line's leading blanks and
    // tabs, as far as they lie before the caret.
    void BreakLine();
    // Delete; with an active selection it deletes the selection (copying it first when
    // shiftDown: Shift+Delete cuts).
    void DeleteForward(bool shiftDown = false);
    void DeleteBackward();
    void DeleteSelection();
    void CopySelection();
    void PasteText();
    // PasteText with `text` in place of the clipboard (the clipboard is left alone).
    void InsertText(std::u16string_view text);
    // Tab / Shift+Tab on a selection that spans several lines: one tab put in front of each
    // of its lines, or one leading tab (else up to TabWidth leading blanks) taken from each,
    // as one history step. The lines are those the selection touches; a selection ending
    // at column 0 leaves that last line out. The selection keeps covering the same text.
    void IndentLines(bool unindent);
    // Undo / redo one history step; the caret goes to where the step's last change was.
    void Undo();
    void Redo();
    void SelectAll();
    // Whole-document commands: each is one history step (none when nothing changed).
    void UpperCaseAll();
    void LowerCaseAll();
    // 转换成大写/小写: the selected text when there is a selection (it stays selected),
    // else the whole document; one history step either way.
    void UpperCase();
    void LowerCase();
    void TrimTrailingBlanks();
    void SpacesToTabs();
    void TabsToSpaces();
    void LeadingSpaceToTab();
    // What the file commands call before writing: removes the trailing blanks and tabs the
    // file will not hold, as one history step, so that the history still describes the
    // text after the save. The caller marks the save point once the file is written.
    void TrimForSave();
    // After the document was replaced (new, open): caret home, no selection, an empty
    // history whose start is the saved text, scrolled to the top, layout refreshed, whole
    // window repainted.
    void ResetEditor();

    // --- Helpers shared by the operations ---------------------------------------------
    // Brings CaretLine/CaretColumn and the selection positions back into the document
    // (they may have been set from outside). Changes nothing when they are valid.
    void ClampPositions();
    // `column` brought into editor line `line`, moved off the middle of a surrogate pair
    // to the pair's start, or its end when `after`.
    std::int32_t ClampColumn(std::int32_t line, std::int32_t column, bool after) const;
    // Removes the text from (line1, column1) up to (line2, column2); joins the lines.
    void RemoveText(std::int32_t line1, std::int32_t column1, std::int32_t line2,
                    std::int32_t column2);
    // Inserts pieces (lines of a text) at the caret and moves the caret after them.
    void InsertPiecesAtCaret(const std::vector<std::u16string>& pieces);

  private:
    // After undo/redo replayed a step: `put` when its last edit put text in, `wide` when
    // the step touched more than one line.
    void FinishReplay(bool put, bool wide);
    void PlaceCaret(std::int32_t x, std::int32_t y);
    void SetTopLine(std::int32_t line);       // writes the bar position, repaints
    void SetLeftColumn(std::int32_t column);  // the same across
    void ClampCaretToLine();                  // after a whole-document command
    void CentreCaretLine();                   // TopLine = CaretLine - PageLines / 2 if out of view
    // The parts of KeyDown: Tab (indents a selection of several lines), Ctrl+Z / Ctrl+Y,
    // and the movement keys (Shift starts or extends the selection, no Shift ends it).
    void TabKey(KeyModifiers modifiers);
    void UndoKey(EditorKey key, KeyModifiers modifiers);
    void MovementKey(EditorKey key, KeyModifiers modifiers);
    void MoveCaret(EditorKey key, bool ctrl);
};

}  // namespace qel

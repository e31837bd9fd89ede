// A window stand-in for the editor model's tests: every request the model makes is
// recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor.h"

namespace qeltest {

// Each EditorView call is counted or stored in a public field so tests can read what the editor
// asked for. The clipboard is a plain string that tests set and read directly.
class FakeView : public qel::EditorView {
  public:
    void Repaint() override { ++Repaints; }
    void ScrollBarsChanged() override { ++BarChanges; }
    void CaretPlaced(std::int32_t x, std::int32_t y, bool visible) override {
        CaretX = x;
        CaretY = y;
        CaretVisible = visible;
        ++CaretPlacements;
    }
    void TakeFocus() override { ++FocusRequests; }
    void ShowLineNumber(std::int32_t number) override { LineNumbers.push_back(number); }
    std::u16string ClipboardText() override { return Clipboard; }
    void SetClipboardText(std::u16string_view text) override { Clipboard = std::u16string(text); }

    bool Repainted() const { return Repaints > 0; }
    // Clears the repaint count, the shown line numbers and the caret placement count. It leaves
    // BarChanges, FocusRequests, the caret position and the clipboard as they are.
    void Forget() {
        Repaints = 0;
        LineNumbers.clear();
        CaretPlacements = 0;
    }

    int Repaints = 0;
    std::vector<std::int32_t> LineNumbers;
    int BarChanges = 0;
    int CaretPlacements = 0;
    int FocusRequests = 0;
    // Stays -1 until the editor first calls CaretPlaced.
    std::int32_t CaretX = -1;
    std::int32_t CaretY = -1;
    bool CaretVisible = false;
    std::u16string Clipboard;
};

// A document, a fake window and an editor over them with an 80 x 20 character window
// (8 x 16 pixel characters, tab width 4).
struct EditorFixture {
    // The editor is built over document and view, which are declared before it and so exist first.
    // It then gets 8 x 16 pixel characters and a 640 x 320 window, is reset, and the setup's
    // requests are forgotten.
    explicit EditorFixture(std::vector<std::u16string> lines = {}) : editor(document, &view) {
        document.SetLines(std::move(lines));
        editor.CharWidth = 8;
        editor.LineHeight = 16;
        editor.TabWidth = 4;
        editor.RefreshLayout(80 * 8, 20 * 16);
        editor.ResetEditor();
        view.Forget();
    }
    std::vector<std::u16string> Lines() const {
        return {document.Lines.begin(), document.Lines.end()};
    }
    // Sets line and column without bounds checks, so tests can place the caret anywhere.
    // CaretFromColumn derives the pixel x from them, and the highlight follows the line.
    void Caret(std::int32_t line, std::int32_t column) {
        editor.CaretLine = line;
        editor.CaretColumn = column;
        editor.CaretFromColumn();
        editor.HighlightedLine = line;
    }
    // Writes only the selection fields; the caret and the anchor keep their values.
    void Select(std::int32_t l1, std::int32_t c1, std::int32_t l2, std::int32_t c2) {
        editor.SelectionActive = true;
        editor.SelectionStartLine = l1;
        editor.SelectionStartColumn = c1;
        editor.SelectionEndLine = l2;
        editor.SelectionEndColumn = c2;
    }

    qel::Document document;
    FakeView view;
    qel::Editor editor;
};

}  // namespace qeltest

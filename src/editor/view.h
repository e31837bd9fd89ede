// The services the editor model asks of the window that shows it. The model decides what
// changes and where, measuring text in character cells; the window moves pixels, repaints
// and talks to the system clipboard. Every service has a do-nothing default, so a model
// without a window (tests, tools) runs as plain logic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// A rectangle in window pixels: left and top inside, right and bottom outside.
struct PixelRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What a repaint request is for; the rectangle says exactly which pixels.
enum class RepaintArea {
    CaretRow,            // the text area of the caret line's row
    RowsFromAboveCaret,  // from the row above the caret line down to the bottom
    SelectedRows,        // the rows from the selection start line to its end line
    TextArea,            // everything right of the line-number margin
    WholeWindow,         // margin included
    CaretRowSpan,        // part of the caret row by which a selection grew or shrank
    Rows,                // a run of whole rows (text area width)
};

class EditorView {
  public:
    virtual ~EditorView() = default;

    // Mark a rectangle of the window for repainting.
    virtual void Repaint(RepaintArea, const PixelRect&) {}

    // The model has scrolled: move the picture already on screen by (dx, dy) pixels and
    // repaint the band that was uncovered. With textAreaOnly the line-number margin stays
    // where it is (horizontal scrolling); otherwise the whole client area moves.
    virtual void ScrollPicture(std::int32_t /*dx*/, std::int32_t /*dy*/, bool /*textAreaOnly*/) {}

    // TopLine, LeftColumn or the range/page of either scroll bar changed: show them on the
    // bars (Editor::VerticalBar / HorizontalBar hold the values).
    virtual void ScrollBarsChanged() {}

    // The caret moved to window position (x, y) or was shown or hidden. It is 2 pixels
    // wide and LineHeight - 2 high, and only drawn while the window has the focus.
    virtual void CaretPlaced(std::int32_t /*x*/, std::int32_t /*y*/, bool /*visible*/) {}

    // Give the editor window the keyboard focus.
    virtual void TakeFocus() {}

    // Show this 1-based line number in the main window's go-to-line box.
    virtual void ShowLineNumber(std::int32_t /*number*/) {}

    // The system clipboard as plain text. The model hands over lines joined with "\r\n";
    // the window converts to and from the platform's convention. Pasted text may use
    // "\r\n", "\r" or "\n" between lines.
    virtual std::u16string ClipboardText() { return {}; }
    virtual void SetClipboardText(std::u16string_view /*text*/) {}
};

}  // namespace qel

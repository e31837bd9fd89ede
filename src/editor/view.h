// The services the editor model asks of the window that shows it. The model decides what
// changes, measuring text in character cells; the window repaints and talks to the system
// clipboard. Every service has a do-nothing default, so a model
// without a window (tests, tools) runs as plain logic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

class EditorView {
  public:
    virtual ~EditorView() = default;

    // What is on screen no longer shows the model (text, selection, caret line or scroll
    // position changed): paint the whole window afresh. A full paint is cheap at any
    // document size, so the model never works out which pixels changed.
    virtual void Repaint() {}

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

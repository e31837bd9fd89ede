// What other parts of the IDE add to the editor's lines: a gutter cell between the line
// numbers and the text (breakpoint dots, the execution arrow, problem marks), a background
// that wins over the caret line's, and a tooltip for the text under the mouse. The editor
// widget asks its LineMarks, if it has one, while it paints and when the mouse asks.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace qel {

class LineMarks {
  public:
    virtual ~LineMarks() = default;
    // The background of editor line `line` (0-based) when it has its own.
    virtual std::optional<QColor> LineBackground(int line) const = 0;
    // Paints the marks of line in cell: a square as high as the row that ends at the
    // gutter's right edge (the gutter is filled with the background colour; the cell's left
    // part lies on the blank end of the line-number cell).
    virtual void PaintGutter(QPainter& painter, int line, const QRect& cell) const = 0;
    // The line number or the gutter of line was clicked.
    virtual void GutterClicked(int line) = 0;
    // The tooltip for the character at (line, column) of the text; empty for none.
    virtual QString ToolTip(int line, int column) const = 0;
};

}  // namespace qel

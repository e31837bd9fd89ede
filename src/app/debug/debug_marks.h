// What the debugger adds to the editor: the execution line's colour and arrow, breakpoint
// dots in the gutter (a click toggles one), and tooltips that say what a name is and, while
// debugging, what it holds ("字节变量 30H = 05H").
#pragma once

#include <QColor>

#include <string_view>

#include "app/debug/debug_controller.h"
#include "editor/qt/line_marks.h"

namespace qel {
struct Document;
}

namespace qel::app::debug {

// What name is in program, with its value in machine when there is one; empty when the
// name is not known. Every name of sim::ResolvePlace is known: registers, DPTR, addresses
// (30H, X:0100H), bits (P1.0, 20H.3, C as PSW.7).
QString DescribeName(const Program& program, const sim::Machine* machine, std::u16string_view name);

// The name around column of text (letters, digits, "_", "$", and a ".n" bit suffix);
// empty when the character there is not part of one.
std::u16string_view NameAt(std::u16string_view text, int column);

class DebugMarks : public LineMarks {
  public:
    DebugMarks(DebugController& controller, const Document& document);

    void SetColours(const QColor& execution_line, const QColor& breakpoint);
    // The breakpoint lines to draw (the controller's, read again when they change).
    void SetBreakpoints(std::set<int> lines) { breakpoints_ = std::move(lines); }

    std::optional<QColor> LineBackground(int line) const override;
    void PaintGutter(QPainter& painter, int line, const QRect& cell) const override;
    void GutterClicked(int line) override;
    QString ToolTip(int line, int column) const override;

  private:
    DebugController& controller_;
    const Document& document_;
    QColor execution_line_;
    QColor breakpoint_;
    // The lines of the last read, kept so that painting a row costs a look-up.
    std::set<int> breakpoints_;
};

}  // namespace qel::app::debug

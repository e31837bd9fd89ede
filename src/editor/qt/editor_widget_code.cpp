// The code column: for each line the address and bytes as the listing shows them, and the
// machine cycles the line takes, from the last successful check of the text.
#include <QPainter>

#include <algorithm>

#include "editor/qt/editor_widget.h"

namespace qel {
namespace {

// Address (4), up to kShownBytes bytes of 3 cells each, cycles (up to "12-345").
constexpr int kShownBytes = 5;
constexpr int kColumnCells = 4 + 1 + 3 * kShownBytes + 1 + 6 + 1;
const QColor kCodeBackColour(236, 236, 236);
const QColor kCodeTextColour(64, 64, 64);

QString CodeHex(unsigned value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

void EditorWidget::SetCodeColumnShown(bool on) {
    editor_.CodeColumnCells = on ? kColumnCells : 0;
    // The text moves: the layout, the caret and the scroll range follow.
    editor_.RefreshLayout(viewport()->width(), viewport()->height());
    if (hasCaret_) editor_.CaretFromColumn();
    editor_.Repaint();
}

void EditorWidget::SetCompiledCode(Program code) {
    compiled_ = std::move(code);
    lineCosts_ = sim::LineCosts(compiled_);
}

QString EditorWidget::CodeColumnText(int line) const {
    if (line < 0 || line >= static_cast<int>(compiled_.Lines.size())) return {};
    const ProgramLine& code = compiled_.Lines[static_cast<std::size_t>(line)];
    if (code.Bytes.empty()) return {};
    QString text = CodeHex(static_cast<unsigned>(code.Address), 4) + u' ';
    const std::size_t shown = std::min<std::size_t>(code.Bytes.size(), kShownBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        // The last shown cell says "more" when the line has more bytes than fit.
        const bool cut = i + 1 == shown && code.Bytes.size() > shown;
        text += cut ? QStringLiteral("..") : CodeHex(code.Bytes[i], 2);
        text += u' ';
    }
    text = text.leftJustified(4 + 1 + 3 * kShownBytes);
    const sim::LineCost& cost = lineCosts_[static_cast<std::size_t>(line)];
    QString cycles = QString::number(cost.Shortest);
    if (cost.Longest != cost.Shortest) cycles += u'-' + QString::number(cost.Longest);
    return text + cycles.rightJustified(7);
}

void EditorWidget::PaintCodeColumn(QPainter& painter, int first, int last) const {
    if (editor_.CodeColumnCells == 0) return;
    const int cw = editor_.CharWidth;
    const int lineHeight = std::max(1, editor_.LineHeight);
    const QRect column(8 * cw, 0, editor_.CodeColumnCells * cw, viewport()->height());
    painter.fillRect(column, kCodeBackColour);
    for (int line = first; line <= last; ++line) {
        const QString text = CodeColumnText(line);
        if (text.isEmpty()) continue;
        DrawCells(painter, column.left(), (line - editor_.TopLine) * lineHeight, text, 0,
                  text.size(), kCodeTextColour);
    }
}

}  // namespace qel

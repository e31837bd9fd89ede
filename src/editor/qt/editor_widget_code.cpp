// The code column: for each line the address and bytes as the listing shows them, and the
// machine cycles the line takes, from the last successful check of the text.
#include <QPainter>

#include <algorithm>
#include <iterator>
#include <optional>

#include "editor/qt/editor_widget.h"

namespace qel {
namespace {

// Address (4), up to kShownBytes bytes of 3 cells each, cycles: the line's own (up to "2-14")
// and, on a line that closes a structure, one pass through it (up to "{120-1400}").
constexpr int kShownBytes = 5;
constexpr int kCodeCells = 4 + 1 + 3 * kShownBytes;
constexpr int kCyclesCells = 14;
constexpr int kColumnCells = kCodeCells + kCyclesCells + 1;
const QColor kCodeBackColour(236, 236, 236);
const QColor kCodeTextColour(64, 64, 64);

QString CodeHex(unsigned value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// "12", or "12-20" for shortest and longest.
QString FigureText(const sim::LineCost& cost) {
    QString text = QString::number(cost.Shortest);
    if (cost.Longest != cost.Shortest) text += u'-' + QString::number(cost.Longest);
    return text;
}

// One pass through the structure that closes on line, in braces so that it cannot be taken
// for the line's own figure: "{12}", "{12-20}", or "{-}" when no pass completes (an endless
// inner loop). Where several structures close on one line, the outermost (the last to close)
// is shown. Empty when none closes there.
QString PassText(const std::vector<sim::StructureCost>& costs, int line) {
    const auto after = std::upper_bound(
        costs.begin(), costs.end(), line,
        [](int value, const sim::StructureCost& cost) { return value < cost.CloseLine; });
    if (after == costs.begin() || std::prev(after)->CloseLine != line) return {};
    const std::optional<sim::LineCost>& pass = std::prev(after)->Pass;
    return u'{' + (pass ? FigureText(*pass) : QStringLiteral("-")) + u'}';
}

}  // namespace

void EditorWidget::SetCodeColumnShown(bool on) {
    editor_.CodeColumnCells = on ? kColumnCells : 0;
    // The text moves: the layout, the caret and the scroll range follow.
    editor_.RefreshLayout(viewport()->width(), viewport()->height());
    if (hasCaret_) editor_.CaretFromColumn();
    editor_.Repaint();
}

void EditorWidget::SetCompiledCode(Program code, std::vector<sim::LineCost> lineCosts,
                                   std::vector<sim::StructureCost> structureCosts) {
    compiled_ = std::move(code);
    lineCosts_ = std::move(lineCosts);
    structureCosts_ = std::move(structureCosts);
}

QString EditorWidget::CodeColumnText(int line) const {
    if (line < 0 || line >= static_cast<int>(compiled_.Lines.size())) return {};
    const ProgramLine& code = compiled_.Lines[static_cast<std::size_t>(line)];
    const QString pass = PassText(structureCosts_, line);
    if (code.Bytes.empty() && pass.isEmpty()) return {};
    QString text;
    QString cycles;
    if (!code.Bytes.empty()) {
        text = CodeHex(static_cast<unsigned>(code.Address), 4) + u' ';
        const std::size_t shown = std::min<std::size_t>(code.Bytes.size(), kShownBytes);
        for (std::size_t i = 0; i < shown; ++i) {
            // The last shown cell says "more" when the line has more bytes than fit.
            const bool cut = i + 1 == shown && code.Bytes.size() > shown;
            text += cut ? QStringLiteral("..") : CodeHex(code.Bytes[i], 2);
            text += u' ';
        }
        cycles = FigureText(lineCosts_[static_cast<std::size_t>(line)]);
    }
    // A line with code of its own that also closes a structure shows both: "5 {12-20}".
    if (!pass.isEmpty()) cycles += (cycles.isEmpty() ? QString() : QStringLiteral(" ")) + pass;
    return text.leftJustified(kCodeCells) + cycles.rightJustified(kCyclesCells);
}

QString EditorWidget::CodeColumnTip(const QPoint& point) const {
    if (editor_.CodeColumnCells == 0) return {};
    const int cw = editor_.CharWidth;
    if (point.x() < 8 * cw || point.x() >= 8 * cw + editor_.CodeColumnCells * cw) return {};
    const int line = editor_.TopLine + point.y() / std::max(1, editor_.LineHeight);
    if (line < 0 || line >= static_cast<int>(compiled_.Lines.size())) return {};
    QStringList parts;
    const ProgramLine& code = compiled_.Lines[static_cast<std::size_t>(line)];
    if (!code.Bytes.empty()) {
        QStringList bytes;
        for (const std::uint8_t b : code.Bytes) bytes << CodeHex(b, 2);
        parts << QStringLiteral("地址 %1H, 机器码 %2 (%3 字节)")
                     .arg(CodeHex(static_cast<unsigned>(code.Address), 4))
                     .arg(bytes.join(u' '))
                     .arg(code.Bytes.size());
        parts << QStringLiteral("这一行的机器周期: %1")
                     .arg(FigureText(lineCosts_[static_cast<std::size_t>(line)]));
    }
    const QString pass = PassText(structureCosts_, line);
    if (pass == QStringLiteral("{-}")) {
        parts << QStringLiteral("{-}: 结构在这一行结束, 但其中有不会结束的循环, 一遍走不完");
    } else if (!pass.isEmpty()) {
        parts << pass + QStringLiteral(
                            ": 在这一行结束的结构走一遍的机器周期 (最少-最多), 不含"
                            "调用的子程序");
    }
    return parts.join(u'\n');
}

void EditorWidget::PaintCodeColumn(QPainter& painter, int first, int last) const {
    if (editor_.CodeColumnCells == 0) return;
    const int cw = editor_.CharWidth;
    const int lineHeight = std::max(1, editor_.LineHeight);
    const QRect column(8 * cw, 0, editor_.CodeColumnCells * cw, viewport()->height());
    painter.fillRect(column, kCodeBackColour);
    // Figures too wide for the column are cut rather than drawn over the text.
    painter.save();
    painter.setClipRect(column, Qt::IntersectClip);
    for (int line = first; line <= last; ++line) {
        const QString text = CodeColumnText(line);
        if (text.isEmpty()) continue;
        DrawCells(painter, column.left(), (line - editor_.TopLine) * lineHeight, text, 0,
                  text.size(), kCodeTextColour);
    }
    painter.restore();
}

}  // namespace qel

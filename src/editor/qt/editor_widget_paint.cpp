// The editor window's painting: the line-number margin, the rows of text with their
// selection, the text being composed and the caret.
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>

#include "editor/cells.h"
#include "editor/qt/editor_widget.h"

namespace qel {

namespace {

// Colours of the line-number cells: the classic scroll-bar grey, framed in mid grey, with
// black numbers.
const QColor kMarginCellColour(200, 200, 200);
const QColor kMarginFrameColour(128, 128, 128);
const QColor kMarginNumberColour(0, 0, 0);

}  // namespace

// Advances of single UTF-16 units are cached in advances_, a table of 65536 entries created on
// first use where -1 means not measured yet; anything longer, such as a surrogate pair, is
// measured on every call.
qreal EditorWidget::GlyphAdvance(QStringView character) const {
    const QFontMetricsF metrics(font_);
    if (character.size() != 1) return metrics.horizontalAdvance(character.toString());
    if (advances_.empty()) advances_.assign(0x10000, -1);
    qreal& advance = advances_[character[0].unicode()];
    // Clamped to 0 so that a measured value is never negative and cannot be taken for an
    // unmeasured entry later.
    if (advance < 0) advance = std::max<qreal>(0, metrics.horizontalAdvance(character[0]));
    return advance;
}

// Each glyph is centred in a box of cells character widths; a glyph wider than its box is squeezed
// sideways to fit. For example, with CharWidth 8 and one cell the box is 8: an advance of 6 gives
// offset 1, and an advance of 12 is scaled by 8/12.
void EditorWidget::DrawCharacter(QPainter& painter, int x, int top, QStringView character,
                                 int cells) const {
    const int box = cells * editor_.CharWidth;
    const qreal advance = GlyphAdvance(character);
    const int baseline = top + ascent_;
    if (advance <= box) {
        // Whole pixels keep the glyph as crisp as the font draws it.
        const int offset = static_cast<int>((box - advance) / 2);
        painter.drawText(QPoint(x + offset, baseline), character.toString());
        return;
    }
    // Translating before scaling keeps x itself unscaled, and restoring the saved transform keeps
    // the squeeze from reaching later glyphs.
    const QTransform saved = painter.transform();
    painter.translate(x, 0);
    painter.scale(box / advance, 1.0);
    painter.drawText(QPointF(0, baseline), character.toString());
    painter.setTransform(saved);
}

// Cells are counted from column 0 even when from is larger, because a character's x depends on
// every tab and wide character before it. Only characters in [from, to) are drawn, so separate
// calls for parts of a line line up exactly.
void EditorWidget::DrawCells(QPainter& painter, int left, int top, QStringView text, qsizetype from,
                             qsizetype to, const QColor& colour) const {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    const qint64 cw = editor_.CharWidth;
    const qint64 right = viewport()->width();
    // A to past the line's end is cut to its length, which lets callers pass the end of a run
    // unchecked.
    to = std::min(to, text.size());
    painter.setPen(colour);
    qint64 cell = 0;
    for (qsizetype i = 0; i < to;) {
        const qint64 x = left + cell * cw;
        if (x >= right) return;  // nothing further right can be seen
        const CellCharacter c = CharacterAt(units, static_cast<std::size_t>(i));
        // A tab only moves to the next tab stop and draws nothing.
        if (c.Tab) {
            cell = NextTabCell(cell, editor_.TabWidth);
        } else {
            // Characters before from, or lying wholly left of the window because of horizontal
            // scrolling, are counted but not drawn.
            if (i >= from && x + c.Cells * cw > 0) {
                DrawCharacter(painter, static_cast<int>(x), top,
                              text.sliced(i, static_cast<qsizetype>(c.Units)), c.Cells);
            }
            cell += c.Cells;
        }
        i += static_cast<qsizetype>(c.Units);
    }
}

// The cell is seven characters wide: the number fills characters 1 to 5, and the blank seventh is
// where the gutter begins. The frame is shrunk by one pixel so that it stays inside the cell.
void EditorWidget::PaintMargin(QPainter& painter, int line, int top) const {
    const int cw = editor_.CharWidth;
    const QRect cell(0, top, 7 * cw, editor_.LineHeight);
    painter.fillRect(cell, kMarginCellColour);
    painter.setPen(kMarginFrameColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    // Right-aligned in five characters; a longer number shows its last five digits.
    const QString number = QString::number(static_cast<qint64>(line) + 1).right(5);
    painter.setPen(kMarginNumberColour);
    painter.drawText(cw, top + 1 + ascent_, number.rightJustified(5, u' '));
}

void EditorWidget::PaintRow(QPainter& painter, int line, const QRect& row,
                            const QRegion& textArea) const {
    // The row can start left of the margin when scrolled sideways, so it is clipped to the text
    // area to leave the margin untouched.
    QRegion clip = textArea.intersected(row);
    painter.setClipRegion(clip);
    QColor back =
        ColourFromValue(line == editor_.CaretLine ? editor_.CaretLineColour : editor_.BackColour);
    // A background from the line marks wins over the caret line's colour.
    if (marks_ != nullptr) back = marks_->LineBackground(line).value_or(back);
    painter.fillRect(row, back);
    // Rows past the last line still get the background fill, then nothing else.
    if (line >= editor_.LineCount() || line < 0) return;

    const QString lineText = QString::fromStdU16String(editor_.LineText(line));
    const QStringView text(lineText);
    const int left = row.left();
    const int top = row.top();
    const qsizetype end = text.size();
    // Window x of the boundary before a column.
    auto columnX = [&](qsizetype column) {
        return left + editor_.PrefixWidth(line, static_cast<std::int32_t>(column));
    };
    // Characters from..to in their normal colours: each token in its class's colour.
    const std::vector<ColourRun> runs = HighlightLine(editor_.LineText(line), symbols_);
    auto drawNormal = [&](qsizetype from, qsizetype to) {
        DrawTokens(painter, left, top, text, runs, from, to);
    };

    // The selected columns of this line (none when it lies outside the selection).
    qsizetype selectedFrom = 0;
    qsizetype selectedTo = 0;
    // The selection's columns are clamped to the line, and the end is kept at or after the start.
    // On a middle line of a multi-line selection this gives 0 to end.
    if (line >= editor_.SelectionStartLine && line <= editor_.SelectionEndLine) {
        selectedFrom = line == editor_.SelectionStartLine ? editor_.SelectionStartColumn : 0;
        selectedTo = line == editor_.SelectionEndLine ? editor_.SelectionEndColumn : end;
        selectedFrom = std::clamp<qsizetype>(selectedFrom, 0, end);
        selectedTo = std::clamp<qsizetype>(selectedTo, selectedFrom, end);
    }
    // When the line holds no selected columns, the whole line is drawn with token colours.
    if (selectedTo <= selectedFrom) {
        drawNormal(0, end);
        return;
    }
    const int x1 = columnX(selectedFrom);
    const int x2 = columnX(selectedTo);
    if (x2 > x1) {
        painter.fillRect(QRect(x1, top, x2 - x1, row.height()),
                         ColourFromValue(editor_.SelectedBackColour));
    }
    // There are three passes: token colours before the selection, the selected-text colour within
    // it, and token colours after it.
    drawNormal(0, selectedFrom);
    DrawCells(painter, left, top, text, selectedFrom, selectedTo,
              ColourFromValue(editor_.SelectedTextColour));
    drawNormal(selectedTo, end);
}

void EditorWidget::PaintCaret(QPainter& painter) const {
    if (!CaretVisible()) return;
    // A solid block that inverts what is under it, like a system caret.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(CaretRect(), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void EditorWidget::PaintPreedit(QPainter& painter) const {
    if (preedit_.isEmpty() || !hasCaret_) return;
    // Text being composed by the input method, shown at the caret until it is committed,
    // on the same cells as the text.
    const QStringView text(preedit_);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                    static_cast<std::size_t>(text.size()));
    const std::int64_t cells = TextCells(units, editor_.TabWidth, 1024);
    // The box is as wide as the composed text's cells plus two pixels, and the text starts one
    // pixel in. The underline on the box's bottom row marks the text as not yet committed.
    const QRect box(editor_.CaretWindowX, editor_.CaretWindowY,
                    static_cast<int>(cells * editor_.CharWidth) + 2, editor_.LineHeight);
    painter.fillRect(box, ColourFromValue(editor_.BackColour));
    DrawCells(painter, box.left() + 1, box.top(), text, 0, text.size(),
              ColourFromValue(editor_.TextColour));
    painter.setPen(ColourFromValue(editor_.TextColour));
    painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
}

// The margin numbers, the gutter column, the marks and the code column are painted first. Each row
// is then drawn clipped to the text area, followed by its problem marks, and the composed text and
// caret come last so that they lie on top.
void EditorWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font_);
    const int lineHeight = std::max(1, editor_.LineHeight);
    const int cw = editor_.CharWidth;
    const int margin = editor_.MarginWidth();
    const int clientWidth = viewport()->width();
    const int clientHeight = viewport()->height();
    const QRect area = event->rect();
    // The rows the paint rectangle touches, both ends included.
    const int first = editor_.TopLine + area.top() / lineHeight;
    const int last = editor_.TopLine + (area.top() + area.height()) / lineHeight;
    lastPainted_ = {first, last};
    ++paintCount_;

    for (int line = first; line <= last; ++line) {
        PaintMargin(painter, line, (line - editor_.TopLine) * lineHeight);
    }
    // The gutter column is filled with the background before the marks paint into it.
    painter.fillRect(QRect(7 * cw, 0, cw, clientHeight), ColourFromValue(editor_.BackColour));
    if (marks_ != nullptr) {
        for (int line = first; line <= last; ++line)
            marks_->PaintGutter(painter, line, MarkCell(line));
    }
    PaintCodeColumn(painter, first, last);

    // From here on the margin stays as painted.
    const QRegion textArea(margin, 0, std::max(0, clientWidth - margin), clientHeight);
    // Sideways scrolling moves every row left by LeftColumn cells. For example, margin 80,
    // LeftColumn 3 and cw 8 give 56.
    const int rowLeft = margin - editor_.LeftColumn * cw;
    for (int line = first; line <= last; ++line) {
        const int top = (line - editor_.TopLine) * lineHeight;
        const QRect row(rowLeft, top, std::max(0, clientWidth - rowLeft), lineHeight);
        PaintRow(painter, line, row, textArea);
        // PaintRow leaves the clip at its own row, so the clip is widened back to the text area
        // before the problem marks.
        painter.setClipRegion(textArea);
        PaintProblem(painter, line, row, QRect(7 * cw, top, cw, lineHeight));
    }
    // The clip keeps the composed text and the caret off the margin.
    painter.setClipRegion(textArea);
    PaintPreedit(painter);
    PaintCaret(painter);
}

}  // namespace qel

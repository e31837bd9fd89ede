// The editor window's painting: the line-number margin, the rows of text with their
// selection, the text being composed and the caret.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>

#include "editor/qt/editor_widget.h"

namespace qel {

namespace {

// Colours of the line-number cells: the classic scroll-bar grey, framed in mid grey, with
// black numbers.
const QColor kMarginCellColour(200, 200, 200);
const QColor kMarginFrameColour(128, 128, 128);
const QColor kMarginNumberColour(0, 0, 0);

// The widths the window reports are 15-bit values, as the model expects everywhere.
int Low15(int value) {
    return value & 0x7FFF;
}

qint64 NextTabStop(qint64 x, int tabStop) {
    return tabStop > 0 ? (x / tabStop + 1) * tabStop : x;
}

// A long piece of text (a log line or a binary file opened by mistake can hold millions of
// characters) is shaped as a whole only up to this length; after that its characters are
// measured one by one with their advances cached, and drawn only while they can be seen.
// Shaping the whole piece for every caret placement and every repaint made the window
// hang for minutes. Nothing that far right can be shown anyway: the horizontal scroll
// range ends at 1024 columns.
constexpr qsizetype kShapedLength = 1024;
// At most this many characters after the shaped part are drawn per piece (characters of
// no width never get past the right edge).
constexpr qsizetype kDrawnAfterShaped = 4096;

// The first n characters ("" for n <= 0, all of s when n is past its end).
QStringView First(QStringView s, qsizetype n) {
    return n <= 0 ? QStringView() : s.first(std::min(n, s.size()));
}
// The characters from column c to the end ("" when c is past the end).
QStringView From(QStringView s, qsizetype c) {
    c = std::max<qsizetype>(c, 0);
    return c >= s.size() ? QStringView() : s.sliced(c);
}

}  // namespace

qint64 EditorWidget::TabbedWidth(QStringView text, int tabStop) const {
    const QFontMetrics metrics(font_);
    qint64 x = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\t') {
            if (i > start)
                x += PieceExtent(nullptr, x, 0, text.sliced(start, i - start), metrics, 0);
            if (i < text.size()) x = NextTabStop(x, tabStop);
            start = i + 1;
        }
    }
    return x;
}

std::int32_t EditorWidget::MeasureText(std::u16string_view text, std::int32_t tabStopPixels) {
    return Low15(static_cast<int>(
        TabbedWidth(QStringView(text.data(), static_cast<qsizetype>(text.size())), tabStopPixels) &
        0x7FFF));
}

int EditorWidget::CharAdvance(QStringView character, const QFontMetrics& metrics) const {
    if (character.size() != 1) return metrics.horizontalAdvance(character.toString());
    if (advances_.empty()) advances_.assign(0x10000, -1);
    int& advance = advances_[character[0].unicode()];
    if (advance < 0) advance = std::max(0, metrics.horizontalAdvance(character.toString()));
    return advance;
}

qint64 EditorWidget::PieceExtent(QPainter* painter, qint64 x, int top, QStringView piece,
                                 const QFontMetrics& metrics, qint64 right) const {
    qsizetype shaped = std::min(piece.size(), kShapedLength);
    if (shaped < piece.size() && piece[shaped - 1].isHighSurrogate()) ++shaped;
    const QString head = piece.first(shaped).toString();
    const int headWidth = metrics.horizontalAdvance(head);
    if (painter && x <= right && x + headWidth >= 0) {
        painter->drawText(static_cast<int>(x), top + ascent_, head);
    }
    qint64 cur = x + headWidth;
    qsizetype drawn = 0;
    for (qsizetype i = shaped; i < piece.size();) {
        const qsizetype length =
            piece[i].isHighSurrogate() && i + 1 < piece.size() && piece[i + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const QStringView character = piece.sliced(i, length);
        const int advance = CharAdvance(character, metrics);
        if (painter && cur <= right && cur + advance >= 0 && drawn < kDrawnAfterShaped) {
            painter->drawText(static_cast<int>(cur), top + ascent_, character.toString());
            ++drawn;
        }
        cur += advance;
        i += length;
    }
    return cur - x;
}

int EditorWidget::DrawTabbed(QPainter& painter, int origin, int x, int top, QStringView text,
                             const QColor& colour) const {
    const QFontMetrics metrics(font_);
    const int tabStop = editor_.TabStopPixels();
    const qint64 right = viewport()->width();
    painter.setPen(colour);
    qint64 cur = x;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\t') {
            if (i > start) {
                // Pieces right of the window are only measured.
                QPainter* target = cur <= right ? &painter : nullptr;
                cur += PieceExtent(target, cur, top, text.sliced(start, i - start), metrics, right);
            }
            // Tabs fall on the grid counted from the line's first character.
            if (i < text.size()) cur = origin + NextTabStop(cur - origin, tabStop);
            start = i + 1;
        }
    }
    return Low15(static_cast<int>((cur - x) & 0x7FFF));
}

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
    QRegion clip = textArea.intersected(row);
    painter.setClipRegion(clip);
    painter.fillRect(row, ColourFromValue(line == editor_.CaretLine ? editor_.CaretLineColour
                                                                    : editor_.BackColour));
    if (line >= editor_.LineCount() || line < 0) return;

    const QString lineText = QString::fromStdU16String(editor_.LineText(line));
    const QStringView text(lineText);
    const int left = row.left();
    const int top = row.top();
    const int height = row.height();
    const QColor selectedText = ColourFromValue(editor_.SelectedTextColour);
    const QColor selectedBack = ColourFromValue(editor_.SelectedBackColour);
    auto width = [this](QStringView s) {
        return static_cast<int>(editor_.MeasureText(std::u16string_view(
            reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()))));
    };

    // The line in its normal colours: text up to the first ";", the comment from there.
    auto drawLine = [&] {
        painter.setClipRegion(clip);
        const qsizetype semicolon = text.indexOf(u';');
        const QColor textColour = ColourFromValue(editor_.TextColour);
        if (semicolon >= 0) {
            const int w = DrawTabbed(painter, left, left, top, First(text, semicolon), textColour);
            painter.setClipRegion(clip.subtracted(QRect(left, top, w, height)));
            DrawTabbed(painter, left, left, top, text, ColourFromValue(editor_.CommentColour));
        } else {
            DrawTabbed(painter, left, left, top, text, textColour);
        }
    };
    // Selected characters from x1 to x2, then the rest of the line around them.
    auto drawSelected = [&](int x1, int x2, QStringView selected) {
        if (x2 > x1) painter.fillRect(QRect(x1, top, x2 - x1, height), selectedBack);
        DrawTabbed(painter, left, x1, top, selected, selectedText);
        if (x2 > x1) clip = clip.subtracted(QRect(x1, top, x2 - x1, height));
        drawLine();
    };

    const int startLine = editor_.SelectionStartLine;
    const int endLine = editor_.SelectionEndLine;
    const int startColumn = editor_.SelectionStartColumn;
    const int endColumn = editor_.SelectionEndColumn;
    if (line < startLine || line > endLine) {
        drawLine();
    } else if (startLine < line && line < endLine) {
        const int w = width(text);
        if (w > 0) painter.fillRect(QRect(left, top, w, height), selectedBack);
        DrawTabbed(painter, left, left, top, text, selectedText);
    } else if (line == startLine && line == endLine) {
        const int x1 = left + width(First(text, startColumn));
        const int x2 = left + width(First(text, endColumn));
        drawSelected(x1, x2, First(From(text, startColumn), endColumn - startColumn));
    } else if (line == startLine) {
        const int x1 = left + width(First(text, startColumn));
        const int x2 = left + width(text);
        drawSelected(x1, x2, From(text, startColumn));
    } else {
        const QStringView head = First(text, endColumn);
        drawSelected(left, left + width(head), head);
    }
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
    // Text being composed by the input method, shown at the caret until it is committed.
    const QFontMetrics metrics(font_);
    const QRect box(editor_.CaretWindowX, editor_.CaretWindowY,
                    metrics.horizontalAdvance(preedit_) + 2, editor_.LineHeight);
    painter.fillRect(box, ColourFromValue(editor_.BackColour));
    painter.setPen(ColourFromValue(editor_.TextColour));
    painter.drawText(box.left() + 1, box.top() + ascent_, preedit_);
    painter.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
}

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
    painter.fillRect(QRect(7 * cw, 0, cw, clientHeight), ColourFromValue(editor_.BackColour));

    // From here on the margin stays as painted.
    const QRegion textArea(margin, 0, std::max(0, clientWidth - margin), clientHeight);
    const int rowLeft = (8 - editor_.LeftColumn) * cw;
    for (int line = first; line <= last; ++line) {
        const int top = (line - editor_.TopLine) * lineHeight;
        const QRect row(rowLeft, top, std::max(0, clientWidth - rowLeft), lineHeight);
        PaintRow(painter, line, row, textArea);
    }
    painter.setClipRegion(textArea);
    PaintPreedit(painter);
    PaintCaret(painter);
}

}  // namespace qel

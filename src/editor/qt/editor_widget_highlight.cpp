// The editor window's token colours and names: which colour each class takes, the symbol
// set that says what a name is, drawing a line run by run, the name under the pointer (its
// tooltip) and going to a declaration.
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "common/text.h"
#include "editor/cells.h"
#include "editor/qt/editor_widget.h"

namespace qel {

void EditorWidget::SetProgramSymbols(const std::vector<ProgramSymbol>& symbols) {
    symbols_ = HighlightSymbols(symbols);
    symbolTimer_.stop();
    viewport()->update();
}

void EditorWidget::ScanSymbols() {
    symbols_ = HighlightSymbols(ScanDeclarations(DocumentLines(*editor_.Doc)));
    // Straight to the window, not through the model, whose repaints schedule a scan.
    viewport()->update();
}

QColor EditorWidget::TokenColour(TokenClass token) const {
    switch (token) {
        case TokenClass::Text:
            return ColourFromValue(editor_.TextColour);
        case TokenClass::Comment:
            return ColourFromValue(editor_.CommentColour);
        case TokenClass::Number:
            return ColourFromValue(settings_.NumberColour);
        case TokenClass::Register:
            return ColourFromValue(settings_.RegisterColour);
        case TokenClass::Declaration:
            return ColourFromValue(settings_.DeclarationColour);
        case TokenClass::Label:
            return ColourFromValue(settings_.LabelColour);
        case TokenClass::Structure:
            return ColourFromValue(settings_.StructureColour);
        case TokenClass::Name:
            return ColourFromValue(settings_.NameColour);
    }
    return ColourFromValue(editor_.TextColour);
}

void EditorWidget::DrawTokens(QPainter& painter, int left, int top, QStringView text,
                              const std::vector<ColourRun>& runs, qsizetype from,
                              qsizetype to) const {
    for (const ColourRun& run : runs) {
        const qsizetype start = std::max<qsizetype>(from, run.Start);
        const qsizetype end = std::min<qsizetype>(to, qsizetype{run.Start} + run.Length);
        if (start >= end) continue;
        DrawCells(painter, left, top, text, start, end, TokenColour(run.Class));
    }
}

std::optional<EditorWidget::TextPosition> EditorWidget::PositionAt(const QPoint& point) const {
    const int lineHeight = std::max(1, editor_.LineHeight);
    if (point.y() < 0 || point.x() < editor_.MarginWidth()) return std::nullopt;
    const std::int64_t line = std::int64_t{editor_.TopLine} + point.y() / lineHeight;
    if (line >= editor_.LineCount()) return std::nullopt;
    const auto l = static_cast<std::int32_t>(line);
    const std::u16string& text = editor_.LineText(l);
    const std::int64_t cw = std::max(1, editor_.CharWidth);
    // The cell under the point, counted from the line start.
    const std::int64_t target = (point.x() - editor_.MarginWidth()) / cw + editor_.LeftColumn;
    std::int64_t cell = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CellCharacter c = CharacterAt(text, i);
        const std::int64_t next = c.Tab ? NextTabCell(cell, editor_.TabWidth) : cell + c.Cells;
        if (target < next) return TextPosition{l, static_cast<std::int32_t>(i)};
        cell = next;
        i += c.Units;
    }
    return std::nullopt;  // right of the line's end
}

const ProgramSymbol* EditorWidget::SymbolAt(const TextPosition& at) const {
    if (at.Line < 0 || at.Line >= editor_.LineCount()) return nullptr;
    const std::u16string& text = editor_.LineText(at.Line);
    const std::size_t comment = text.find(u';');
    if (comment != std::u16string::npos && static_cast<std::size_t>(at.Column) > comment) {
        return nullptr;
    }
    const std::optional<NameSpan> span = NameAt(text, at.Column);
    if (!span) return nullptr;
    return symbols_.Symbol(std::u16string_view(text).substr(
        static_cast<std::size_t>(span->Start), static_cast<std::size_t>(span->Length)));
}

bool EditorWidget::GoToDeclaration(const TextPosition& at) {
    const ProgramSymbol* symbol = SymbolAt(at);
    if (symbol == nullptr || symbol->Line < 0 || symbol->Line >= editor_.LineCount()) {
        return false;
    }
    // The caret goes onto the name where the declaring line spells it, or onto the base of
    // an array ("buf2" is declared by "buf*3"), else to the line start.
    const std::u16string& text = editor_.LineText(symbol->Line);
    std::u16string_view base(symbol->Name);
    while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);
    std::int32_t column = 0;
    for (std::u16string_view wanted : {std::u16string_view(symbol->Name), base}) {
        if (const auto found = FindName(text, wanted)) {
            column = *found;
            break;
        }
    }
    editor_.ClearSelection();
    // Scrolled into view first (which places the caret by pixel), then onto the column.
    editor_.CaretLine = symbol->Line;
    editor_.ShowCaretLine();
    editor_.CaretColumn = column;
    editor_.RefreshCaretLine();
    editor_.KeyDown(EditorKey::OtherKey);
    editor_.RepaintTextArea();
    emit LineNumberShown(symbol->Line + 1);
    return true;
}

QString EditorWidget::NameTip(const QPoint& point) const {
    const std::optional<TextPosition> at = PositionAt(point);
    if (!at) return {};
    const ProgramSymbol* symbol = SymbolAt(*at);
    if (symbol == nullptr) return {};
    return QString::fromStdU16String(DescribeSymbol(*symbol));
}

bool EditorWidget::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = NameTip(help->pos());
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, viewport());
    }
    return true;
}

}  // namespace qel

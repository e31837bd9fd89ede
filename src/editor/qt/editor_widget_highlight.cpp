// The editor window's token colours and names: which colour each class takes, the symbol
// set that says what a name is, drawing a line run by run, the name under the pointer (its
// tooltip) and going to a declaration.
#include <QPainter>

#include <algorithm>

#include "common/text.h"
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
    const QPoint at = TextPositionAt(point);
    if (at.y() < 0) return std::nullopt;
    return TextPosition{at.y(), at.x()};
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

}  // namespace qel

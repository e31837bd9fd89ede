// The editor window's token colours: which colour each class takes, the symbol set that
// says what a name is, and drawing a line run by run.
#include <QPainter>

#include <algorithm>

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

}  // namespace qel

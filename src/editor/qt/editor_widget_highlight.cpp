// The editor window's token colours and names: which colour each class takes, the symbol
// set that says what a name is, drawing a line run by run, the name under the pointer (its
// tooltip) and going to a declaration.
#include <QPainter>

#include <algorithm>
#include <memory>

#include "common/text.h"
#include "driver/driver.h"
#include "editor/qt/editor_widget.h"

namespace qel {

struct EditorWidget::CheckResult {
    int Generation = 0;
    std::uint64_t Revision = 0;  // the document's, when its lines were taken
    std::vector<std::u16string> Lines;
    std::vector<ProgramSymbol> Symbols;
    std::vector<Diagnostic> Problems;
    std::optional<Program> Code;  // when the compile succeeded, with its cycle figures
    std::vector<sim::LineCost> LineCosts;
    std::vector<sim::StructureCost> StructureCosts;
};

void EditorWidget::SetProgramSymbols(const std::vector<ProgramSymbol>& symbols) {
    symbols_ = HighlightSymbols(symbols);
    ++checkGeneration_;
    symbolTimer_.stop();
    viewport()->update();
}

void EditorWidget::SetLiveChecks(bool on) {
    liveChecks_ = on;
    ++checkGeneration_;
    problems_.clear();
    viewport()->update();
    if (on) symbolTimer_.start();
}

void EditorWidget::ScanSymbols() {
    if (!liveChecks_) return;
    const Document& document = *editor_.Doc;
    // The model asks for a check after every repaint, caret moves and scrolling included:
    // text that was checked already is not compiled again.
    if (lastCheck_ && lastCheck_->Generation == checkGeneration_ &&
        lastCheck_->Revision == document.Revision()) {
        return;
    }
    auto result = std::make_shared<CheckResult>();
    result->Generation = checkGeneration_;
    result->Revision = document.Revision();
    result->Lines = document.Lines;
    lastCheck_ = result;
    checkPool_.setMaxThreadCount(1);
    ++checksStarted_;
    checkPool_.start([this, result] {
        Document copy;
        copy.SetLines(result->Lines);
        const CompileResult compiled = CompileDocument(copy, u"");
        // A failed compile still gives the names the declarations make.
        result->Symbols =
            compiled.Succeeded ? compiled.Code.Symbols : ScanDeclarations(DocumentLines(copy));
        result->Problems = compiled.Diagnostics;
        if (compiled.Succeeded) {
            result->Code = compiled.Code;
            result->LineCosts = sim::LineCosts(compiled.Code);
            result->StructureCosts = sim::StructureCosts(compiled.Code);
        }
        QMetaObject::invokeMethod(
            this, [this, result] { ApplyCheck(result); }, Qt::QueuedConnection);
    });
}

void EditorWidget::ApplyCheck(const std::shared_ptr<CheckResult>& result) {
    const Document& document = *editor_.Doc;
    // Outdated: the text changed while it ran, or symbols were handed over since.
    if (result->Generation != checkGeneration_) return;
    if (result->Revision != document.Revision()) return;
    symbols_ = HighlightSymbols(std::move(result->Symbols));
    problems_.clear();
    const int lineCount = editor_.LineCount();
    // A message on no line of the text (a missing "}", the compiler's own declarations)
    // is shown on the last line.
    for (const Diagnostic& problem : result->Problems) {
        const bool onLine =
            problem.Kind == DiagnosticKind::Line && problem.Line >= 1 && problem.Line <= lineCount;
        const int line = onLine ? problem.Line - 1 : lineCount - 1;
        QString& text = problems_[line];
        if (!text.isEmpty()) text += u'\n';
        text += QString::fromStdU16String(MessageLine(problem));
    }
    if (result->Code) {
        SetCompiledCode(std::move(*result->Code), std::move(result->LineCosts),
                        std::move(result->StructureCosts));
    }
    ++checksApplied_;
    RefreshCompletion();
    // Straight to the window, not through the model, whose repaints schedule a check.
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
    const Declarations declarations = DeclarationsOf(editor_.Doc->Lines);
    std::u16string_view base(symbol->Name);
    while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);
    std::int32_t column = 0;
    for (std::u16string_view wanted : {std::u16string_view(symbol->Name), base}) {
        const auto found = declarations.DeclarationOf(declarations.IndexOf(wanted));
        if (found && found->Line == symbol->Line) {
            column = found->Column;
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
    editor_.Repaint();
    emit LineNumberShown(symbol->Line + 1);
    return true;
}

QString EditorWidget::NameAtCaret() const {
    const ProgramSymbol* symbol = SymbolAt({editor_.CaretLine, editor_.CaretColumn});
    return symbol == nullptr ? QString() : QString::fromStdU16String(symbol->Name);
}

QString EditorWidget::NameTip(const QPoint& point) const {
    // Any point of a row with a problem shows the problem, under what the name there is.
    const int row = editor_.TopLine + point.y() / std::max(1, editor_.LineHeight);
    const auto problem = point.y() >= 0 ? problems_.find(row) : problems_.end();
    QString tip;
    if (const std::optional<TextPosition> at = PositionAt(point)) {
        if (const ProgramSymbol* symbol = SymbolAt(*at)) {
            tip = QString::fromStdU16String(DescribeSymbol(*symbol));
        }
    }
    if (problem == problems_.end()) return tip;
    return tip.isEmpty() ? problem->second : tip + u'\n' + problem->second;
}

void EditorWidget::PaintProblem(QPainter& painter, int line, const QRect& row,
                                const QRect& gutter) const {
    if (problems_.find(line) == problems_.end()) return;
    const QColor red(220, 0, 0);
    painter.save();
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // In the gutter: a red triangle standing on the cell's bottom, unlike a breakpoint's
    // dot or the execution arrow.
    const int w = gutter.width();
    const int base = gutter.bottom() - 1;
    const QPoint triangle[3] = {QPoint(gutter.left(), base), QPoint(gutter.left() + w - 1, base),
                                QPoint(gutter.left() + (w - 1) / 2, base - std::max(2, w - 1))};
    painter.setPen(red);
    painter.setBrush(red);
    painter.drawPolygon(triangle, 3);
    painter.restore();
    // Under the code: a wavy red line from its first character to its last (the comment
    // is left alone).
    const std::u16string_view text = editor_.LineText(line);
    std::size_t end = std::min(text.find(u';'), text.size());
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    const std::size_t firstCharacter = std::min(text.find_first_not_of(u" \t"), end);
    const int x1 =
        row.left() + editor_.PrefixWidth(line, static_cast<std::int32_t>(firstCharacter));
    int x2 = row.left() + editor_.PrefixWidth(line, static_cast<std::int32_t>(end));
    if (x2 <= x1) x2 = x1 + 2 * std::max(1, editor_.CharWidth);  // an empty line
    const int y = row.bottom() - 1;
    painter.setPen(red);
    for (int x = x1; x + 2 < x2; x += 2) {
        const int up = ((x - x1) / 2) % 2;
        painter.drawLine(x, y - up, x + 2, y - 1 + up);
    }
}

}  // namespace qel

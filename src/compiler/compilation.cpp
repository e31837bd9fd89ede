#include "compiler/compilation.h"

#include "common/text.h"

namespace qel {

void Compilation::Report(std::u16string_view text) {
    std::u16string line = Decimal(LineIndex + 1);
    line += text;
    Messages.push_back(std::move(line));
}

void Compilation::ReportStatement(std::u16string_view reason) {
    std::u16string text = u": ";
    text += CurrentStatement;
    text += reason;
    Report(text);
}

void Compilation::RecordDeclaration(std::u16string_view name, SymbolKind kind) {
    const bool in_source = LineIndex >= 0 && LineIndex < Source.Size();
    Declarations.push_back(Declared{std::u16string(name), kind, in_source ? LineIndex : -1});
}

void Compilation::Emit(std::u16string_view code, int bytes) {
    LineCode += code;
    CodeAddress += bytes;
}

}  // namespace qel

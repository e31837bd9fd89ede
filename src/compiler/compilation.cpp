#include "compiler/compilation.h"

#include <limits>
#include <stdexcept>

#include "common/text.h"

namespace qel {

void LineTexts::Set(std::size_t line, std::u16string_view text) {
    Span& span = spans_[line];
    if (text.size() <= span.size) {
        // move, not copy: the text may be (part of) the line's own.
        std::char_traits<char16_t>::move(text_.data() + span.begin, text.data(), text.size());
        span.size = static_cast<std::uint32_t>(text.size());
        return;
    }
    // Offsets are 32 bits: a buffer of 4 G units would be a source of many gigabytes.
    if (text_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("LineTexts: text too long");
    }
    const std::size_t begin = text_.size();
    text_.append(text);
    span.begin = static_cast<std::uint32_t>(begin);
    span.size = static_cast<std::uint32_t>(text.size());
}

void Compilation::Report(std::u16string_view text) {
    std::u16string line = Decimal(CurrentLine);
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
    const bool in_source = CurrentLine >= 1 && CurrentLine <= Source.LineCount();
    Declarations.push_back(Declared{std::u16string(name), kind, in_source ? CurrentLine - 1 : -1});
}

void Compilation::Emit(std::u16string_view code, int bytes) {
    LineCode += code;
    CodeAddress += bytes;
}

}  // namespace qel

#include "lsp/symbol_index.h"

#include <algorithm>
#include <utility>

#include "common/document.h"
#include "common/text.h"
#include "lsp/check.h"

namespace qel::lsp {
namespace {

// The end of a line's code (where a comment starts).
std::size_t CodeEnd(std::u16string_view line) {
    return std::min(line.find(u';'), line.size());
}

// Calls visit(start, end) for each name token of a line's code, in order; "flags.3" is
// one token.
template <typename Visit>
void ForEachToken(std::u16string_view line, Visit&& visit) {
    const std::size_t end = CodeEnd(line);
    for (std::size_t at = 0; at < end;) {
        if (!IsNameCharacter(line[at])) {
            ++at;
            continue;
        }
        std::size_t stop = at;
        while (stop < end && IsNameCharacter(line[stop])) ++stop;
        // A token that starts with a digit is a number ("0FFH"), not a name.
        if (IsNameStart(line[at]) && !StartsWithDigit(line.substr(at, 1))) visit(at, stop);
        at = stop;
    }
}

// The part of a token that names the symbol: all of it, or the byte of "flags.3".
std::size_t NamePart(const HighlightSymbols& symbols, std::u16string_view token,
                     const ProgramSymbol*& symbol) {
    symbol = symbols.Symbol(token);
    if (symbol == nullptr) return 0;
    if (EqualsIgnoreCaseAscii(symbol->Name, token)) return token.size();
    const std::size_t dot = token.rfind(u'.');
    return dot == std::u16string_view::npos ? token.size() : dot;
}

}  // namespace

SymbolIndex::SymbolIndex(const std::vector<std::u16string>& lines,
                         std::vector<ProgramSymbol> symbols)
    : lines_(lines), symbols_(std::move(symbols)) {}

std::u16string_view SymbolIndex::Line(std::int32_t k) const {
    if (k < 0 || k >= static_cast<std::int32_t>(lines_.size())) return {};
    return lines_[static_cast<std::size_t>(k)];
}

std::optional<SymbolIndex::Named> SymbolIndex::At(TextPosition place) const {
    const std::u16string_view line = Line(place.Line);
    if (static_cast<std::size_t>(place.Column) > CodeEnd(line)) return std::nullopt;
    const std::optional<NameSpan> span = NameAt(line, place.Column);
    if (!span) return std::nullopt;
    const std::u16string_view token =
        line.substr(static_cast<std::size_t>(span->Start), static_cast<std::size_t>(span->Length));
    const ProgramSymbol* symbol = nullptr;
    const std::size_t length = NamePart(symbols_, token, symbol);
    if (symbol == nullptr) return std::nullopt;
    // A place on the bit number of "flags.3" still names flags.
    Occurrence at{place.Line, span->Start, span->Start + static_cast<std::int32_t>(length), false};
    if (const std::optional<Occurrence> declared = Declaration(*symbol)) {
        at.Declaration = declared->Line == at.Line && declared->Start == at.Start;
    }
    return Named{symbol, at};
}

std::optional<Occurrence> SymbolIndex::Declaration(const ProgramSymbol& symbol) const {
    if (symbol.Line < 0 || symbol.Line >= static_cast<std::int32_t>(lines_.size())) {
        return std::nullopt;
    }
    const std::u16string_view line = Line(symbol.Line);
    // The name where the declaring line spells it, or the base of an array ("buf2" is
    // declared by "buf*3").
    std::u16string_view base(symbol.Name);
    while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.remove_suffix(1);
    for (std::u16string_view wanted : {std::u16string_view(symbol.Name), base}) {
        if (const std::optional<std::int32_t> found = FindName(line, wanted)) {
            return Occurrence{symbol.Line, *found,
                              *found + static_cast<std::int32_t>(wanted.size()), true};
        }
    }
    return Occurrence{symbol.Line, 0, 0, true};
}

std::vector<Occurrence> SymbolIndex::Occurrences(const ProgramSymbol& symbol) const {
    const std::optional<Occurrence> declared = Declaration(symbol);
    std::vector<Occurrence> found;
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(lines_.size()); ++k) {
        const std::u16string_view line = Line(k);
        ForEachToken(line, [&](std::size_t start, std::size_t end) {
            const std::u16string_view token = line.substr(start, end - start);
            const ProgramSymbol* named = nullptr;
            const std::size_t length = NamePart(symbols_, token, named);
            if (named != &symbol && (named == nullptr || named->Name != symbol.Name)) return;
            Occurrence at{k, static_cast<std::int32_t>(start),
                          static_cast<std::int32_t>(start + length), false};
            at.Declaration = declared && declared->Line == k && declared->Start == at.Start;
            found.push_back(at);
        });
    }
    return found;
}

std::vector<StructureExtent> SymbolIndex::Structures() const {
    std::vector<StructureExtent> extents;
    std::vector<std::size_t> open;  // indices into extents of the unclosed ones
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(lines_.size()); ++k) {
        const std::u16string_view line = Line(k);
        const std::size_t end = CodeEnd(line);
        for (std::size_t i = 0; i < end; ++i) {
            const auto column = static_cast<std::int32_t>(i);
            if (line[i] == u'{') {
                open.push_back(extents.size());
                extents.push_back({{k, column}, {-1, -1}});
            } else if (line[i] == u'}' && !open.empty()) {
                extents[open.back()].Close = {k, column};
                open.pop_back();
            }
        }
    }
    std::erase_if(extents, [](const StructureExtent& e) { return e.Close.Line < 0; });
    return extents;
}

std::vector<ColourRun> SymbolIndex::Colours(std::int32_t line) const {
    return HighlightLine(Line(line), symbols_);
}

std::vector<ProgramSymbol> ScanSymbols(const std::vector<std::u16string>& lines) {
    Document document;
    document.SetLines(CompiledLines(lines));
    return ScanDeclarations(DocumentLines(document));
}

}  // namespace qel::lsp

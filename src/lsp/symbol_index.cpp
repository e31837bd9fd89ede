/*
 * Answers the language server's questions about names for one snapshot of lines. The constructor
 * reads the declarations from the lines, copies label addresses from a check of the same text when
 * one has code, and then builds the highlight table from the finished symbol list. Every query
 * afterwards only forwards to the declarations or highlights one of the referenced lines.
 */
#include "lsp/symbol_index.h"

#include "compiler/program.h"

namespace qel::lsp {

SymbolIndex::SymbolIndex(const std::vector<std::u16string>& lines, const CheckResult* check)
    : lines_(lines), declarations_(DeclarationsOf(lines)) {
    // The labels' addresses are known once the code is placed.
    if (check != nullptr && check->Code) {
        // A compiled symbol lends its Value only when its kind matches; a declared symbol with no
        // such counterpart keeps the value DeclarationsOf gave it.
        for (Symbol& symbol : declarations_.Symbols) {
            const Symbol* compiled = check->Code->Find(symbol.Name);
            if (compiled != nullptr && compiled->Kind == symbol.Kind)
                symbol.Value = compiled->Value;
        }
    }
    // Built after the loop, so the table is made from the symbols with their copied values.
    colours_ = HighlightSymbols(declarations_.Symbols);
}

std::optional<Occurrence> SymbolIndex::At(TextPosition place) const {
    return declarations_.OccurrenceAt(place.Line, place.Column);
}

const Symbol& SymbolIndex::SymbolOf(const Occurrence& at) const {
    // Not bounds-checked: the occurrence must come from this same index.
    return declarations_.Symbols[static_cast<std::size_t>(at.Symbol)];
}

std::optional<Occurrence> SymbolIndex::Declaration(std::int32_t symbol) const {
    return declarations_.DeclarationOf(symbol);
}

std::vector<Occurrence> SymbolIndex::Occurrences(std::int32_t symbol) const {
    return declarations_.OccurrencesOf(symbol);
}

std::vector<ColourRun> SymbolIndex::Colours(std::int32_t line) const {
    // A line outside the text has no runs.
    if (line < 0 || line >= static_cast<std::int32_t>(lines_.size())) return {};
    return HighlightLine(lines_[static_cast<std::size_t>(line)], colours_);
}

}  // namespace qel::lsp

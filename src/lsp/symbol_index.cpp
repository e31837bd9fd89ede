#include "lsp/symbol_index.h"

#include "compiler/program.h"

namespace qel::lsp {

SymbolIndex::SymbolIndex(const std::vector<std::u16string>& lines, const CheckResult* check)
    : lines_(lines), declarations_(DeclarationsOf(lines)) {
    std::vector<Symbol>& symbols = declarations_.Symbols;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        if (!names_.Contains(symbols[k].Name)) {
            names_.Set(symbols[k].Name, static_cast<std::int32_t>(k));
        }
    }
    // The labels' addresses are known once the code is placed.
    if (check != nullptr && check->Code) {
        for (const Symbol& compiled : check->Code->Symbols) {
            if (compiled.Kind != SymbolKind::Label || compiled.BuiltIn()) continue;
            const std::int32_t* k = names_.Find(compiled.Name);
            if (k == nullptr) continue;
            Symbol& symbol = symbols[static_cast<std::size_t>(*k)];
            if (symbol.Kind == SymbolKind::Label) symbol.Value = compiled.Value;
        }
    }
    colours_ = HighlightSymbols(symbols);
}

const Symbol* SymbolIndex::Find(std::u16string_view name) const {
    const std::int32_t* k = names_.Find(name);
    return k == nullptr ? nullptr : &declarations_.Symbols[static_cast<std::size_t>(*k)];
}

std::optional<Occurrence> SymbolIndex::At(TextPosition place) const {
    return declarations_.OccurrenceAt(place.Line, place.Column);
}

const Symbol& SymbolIndex::SymbolOf(const Occurrence& at) const {
    return declarations_.Symbols[static_cast<std::size_t>(at.Symbol)];
}

std::optional<Occurrence> SymbolIndex::Declaration(std::int32_t symbol) const {
    return declarations_.DeclarationOf(symbol);
}

std::vector<Occurrence> SymbolIndex::Occurrences(std::int32_t symbol) const {
    return declarations_.OccurrencesOf(symbol);
}

std::vector<ColourRun> SymbolIndex::Colours(std::int32_t line) const {
    if (line < 0 || line >= static_cast<std::int32_t>(lines_.size())) return {};
    return HighlightLine(lines_[static_cast<std::size_t>(line)], colours_);
}

}  // namespace qel::lsp

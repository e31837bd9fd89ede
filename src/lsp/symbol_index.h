// What the answers about names read: the declarations of a text with every occurrence of
// each name and the extents of the structures (the core's symbol API, the compiler's own
// first pass), the words a hover shows and the token classes of a line. Every such answer
// goes through this one adapter, so that the language server reads names exactly as the
// IDE's editor does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/symbols.h"
#include "editor/highlight.h"
#include "lsp/check.h"
#include "lsp/text_document.h"

namespace qel::lsp {

class SymbolIndex {
  public:
    // The declarations of lines (which must outlive the index). A check of this very text
    // gives the labels their addresses; without one they have none yet.
    SymbolIndex(const std::vector<std::u16string>& lines, const CheckResult* check);

    // Every name the text may use: the user's declarations (Line >= 0) in the order
    // declared, then the built-ins.
    const std::vector<Symbol>& Symbols() const { return declarations_.Symbols; }
    // A symbol by name (ignoring ASCII case), or null.
    const Symbol* Find(std::u16string_view name) const { return declarations_.Find(name); }

    // The name at a place of the text (a place right after a name is on it; "P3.0" rather
    // than "P3" where both are names).
    std::optional<Occurrence> At(TextPosition place) const;
    const Symbol& SymbolOf(const Occurrence& at) const;

    // Where the declaring line spells a symbol (array elements, built-ins: nowhere).
    std::optional<Occurrence> Declaration(std::int32_t symbol) const;
    // Every occurrence of a symbol, in text order.
    std::vector<Occurrence> Occurrences(std::int32_t symbol) const;
    // The structures whose braces match, in the order they open.
    const std::vector<StructureExtent>& Structures() const { return declarations_.Structures; }

    // The hover words of a symbol ("字节变量 30H").
    static std::u16string Describe(const Symbol& symbol) { return DescribeSymbol(symbol); }

    // The token classes of a line, as the IDE colours it.
    std::vector<ColourRun> Colours(std::int32_t line) const;

  private:
    const std::vector<std::u16string>& lines_;
    Declarations declarations_;
    HighlightSymbols colours_;
};

}  // namespace qel::lsp

// What the answers about names read: the declarations of a text, where each name occurs
// (declaring or using it), the extents of the structures, the words a hover shows and the
// token classes of a line. Every such answer goes through this one adapter over the core,
// so that the language server reads names exactly as the IDE's editor does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program.h"
#include "editor/highlight.h"
#include "lsp/text_document.h"

namespace qel::lsp {

// A name where the text spells it: line, UTF-16 columns [Start, End).
struct Occurrence {
    std::int32_t Line = 0;
    std::int32_t Start = 0;
    std::int32_t End = 0;
    bool Declaration = false;

    bool operator==(const Occurrence&) const = default;
};

// A structure from its "{" to its "}".
struct StructureExtent {
    TextPosition Open;
    TextPosition Close;
};

class SymbolIndex {
  public:
    // Over lines (which must outlive the index) with the symbols a check or a scan gave.
    SymbolIndex(const std::vector<std::u16string>& lines, std::vector<ProgramSymbol> symbols);

    // Every name the text may use: the user's declarations (Line >= 0) in the order
    // declared, then the built-ins.
    const std::vector<ProgramSymbol>& Symbols() const { return symbols_.Symbols(); }

    // A symbol by name (ignoring ASCII case), or null.
    const ProgramSymbol* Find(std::u16string_view name) const { return symbols_.Symbol(name); }

    // The symbol a place of the text names ("flags" for a place in "flags.3"), and where.
    struct Named {
        const ProgramSymbol* Symbol = nullptr;
        Occurrence At;
    };
    std::optional<Named> At(TextPosition place) const;

    // Where the declaring line spells a user's symbol.
    std::optional<Occurrence> Declaration(const ProgramSymbol& symbol) const;
    // Every occurrence of a symbol in the text, in text order (none for a built-in's
    // declaration, which the text does not hold).
    std::vector<Occurrence> Occurrences(const ProgramSymbol& symbol) const;

    // The structures whose braces match, in the order they open.
    std::vector<StructureExtent> Structures() const;

    // The hover words of a symbol ("字节变量 30H").
    static std::u16string Describe(const ProgramSymbol& symbol) { return DescribeSymbol(symbol); }

    // The token classes of a line, as the IDE colours it.
    std::vector<ColourRun> Colours(std::int32_t line) const;

  private:
    std::u16string_view Line(std::int32_t k) const;

    const std::vector<std::u16string>& lines_;
    HighlightSymbols symbols_;
};

// The symbols the answers read for a text: a check's when it checked this very text,
// else the declarations found the quick way.
std::vector<ProgramSymbol> ScanSymbols(const std::vector<std::u16string>& lines);

}  // namespace qel::lsp

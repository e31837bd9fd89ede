// Token colouring: one line of source text turned into runs of token classes, each shown
// in a colour of its own. Names are coloured by what they are, which a symbol set says:
// taken from the last good compile's program, or from a quick scan of the declarations
// when there is none yet. Only the rows on screen are coloured, at paint time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"
#include "common/symbol_table.h"
#include "compiler/program.h"
#include "compiler/symbols.h"

namespace qel {

enum class TokenClass : std::uint8_t {
    Text,         // operators, blanks, names nobody declared
    Comment,      // from ";" to the line end
    Number,       // numeric literals and constant names
    Register,     // R0..R7, DPTR, @R0, built-in SFR and bit names
    Declaration,  // "$30H:", ".0:", "$$:", "@0100H:" headers and "=="
    Label,        // a label where it is defined and where it is used
    Structure,    // braces and the jump, call and condition prefixes
    Name,         // the user's byte, bit and external variables
};

struct ColourRun {
    std::int32_t Start = 0;   // first UTF-16 unit
    std::int32_t Length = 0;  // units
    TokenClass Class = TokenClass::Text;

    bool operator==(const ColourRun&) const = default;
};

// What a name is, for colouring (names ignore ASCII case, as in the compiler).
enum class NameClass : std::uint8_t { Unknown, BuiltIn, Variable, Label, Constant };

class HighlightSymbols {
  public:
    HighlightSymbols() = default;
    // From a program's symbols: Line -1 marks the built-ins.
    explicit HighlightSymbols(std::vector<ProgramSymbol> symbols);

    // The class of a name; "flags.3" takes the class of "flags" when only that is known.
    NameClass Find(std::u16string_view name) const;
    // The symbol of a name (the same fallback), or null.
    const ProgramSymbol* Symbol(std::u16string_view name) const;
    const std::vector<ProgramSymbol>& Symbols() const { return symbols_; }
    std::size_t Size() const { return table_.Size(); }

  private:
    std::vector<ProgramSymbol> symbols_;
    SymbolTable<std::size_t> table_;  // name -> index into symbols_
};

// The name the units around `column` form (a run of name characters that starts with no
// digit), if any.
struct NameSpan {
    std::int32_t Start = 0;
    std::int32_t Length = 0;
};
std::optional<NameSpan> NameAt(std::u16string_view line, std::int32_t column);

// The symbols of DeclarationsOf(source): built-ins, variables, labels and the "==" names,
// with their kinds, values and lines (labels have no address yet: Value -1).
std::vector<ProgramSymbol> ScanDeclarations(const LineSource& source);

// The colour runs of one line, covering it from its first to its last unit; neighbouring
// units of one class form one run.
std::vector<ColourRun> HighlightLine(std::u16string_view line, const HighlightSymbols& symbols);

}  // namespace qel

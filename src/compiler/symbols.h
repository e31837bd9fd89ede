// The names of a QEL source as data, for every face that shows or edits them (the IDE's
// colours, completion, tooltips and go-to, the debugger, a language server): what each
// name is, where it is declared and used, and where each structure opens and closes.
// Standard library only. Lines are 0-based; columns count UTF-16 units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class LineSource;

// Characters a name may start with: ASCII letters, "$", "_", and those above "~" (Chinese,
// for instance).
constexpr bool IsNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'$' || c == u'_' ||
           c > u'~';
}
// Characters a name is made of; a "." joins a bit's number to its byte ("flags.3").
constexpr bool IsNameCharacter(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.';
}

enum class SymbolKind : std::uint8_t {
    Byte,      // internal RAM or SFR byte: Value is its address (00H..FFH)
    Bit,       // bit address (00H..FFH)
    External,  // external RAM byte address (0000H..FFFFH)
    Label,     // code address; -1 while the code is not placed
    Constant,  // a "==" constant's value
};

struct Symbol {
    std::u16string Name;  // as first spelt
    SymbolKind Kind = SymbolKind::Byte;
    std::int64_t Value = 0;
    // The 0-based source line that declares or defines it; -1 for the built-in names
    // (P1, ACC, TR0, ...) and the compiler's own ($temp).
    std::int32_t Line = -1;

    bool BuiltIn() const { return Line < 0; }
    bool operator==(const Symbol&) const = default;
};

// One place a name stands in the code of a line (comments do not count). A bit of a byte
// ("flags.3") is an occurrence of the bit when that is a symbol, and its first part one of
// the byte as well.
struct Occurrence {
    std::int32_t Symbol = 0;  // index into Declarations::Symbols
    std::int32_t Line = 0;
    std::int32_t Column = 0;   // first UTF-16 unit
    std::int32_t Length = 0;   // UTF-16 units
    bool Declaration = false;  // where the symbol is declared, not used

    bool operator==(const Occurrence&) const = default;
};

// A "{" ... "}" pair, matched as the compiler matches them; the columns are those of the
// braces themselves.
struct StructureExtent {
    std::int32_t OpenLine = 0;
    std::int32_t OpenColumn = 0;
    std::int32_t CloseLine = 0;
    std::int32_t CloseColumn = 0;

    bool operator==(const StructureExtent&) const = default;
};

// What the compiler's first pass declares in a text (with the "==" names of its second),
// and where those names stand.
struct Declarations {
    // The user's declarations in the order declared, then the built-ins and $temp; the
    // first of names that differ only in ASCII case is the one the compiler keeps.
    std::vector<Symbol> Symbols;
    // In the order of the text (line, then column).
    std::vector<Occurrence> Occurrences;
    // In the order of their "{".
    std::vector<StructureExtent> Structures;

    // A symbol by name ignoring ASCII case, or null ("flags.3" is only itself here).
    const Symbol* Find(std::u16string_view name) const;
    // The index of a symbol in Symbols, or -1.
    std::int32_t IndexOf(std::u16string_view name) const;
    // Every occurrence of the symbol of that index, in the order of the text.
    std::vector<Occurrence> OccurrencesOf(std::int32_t symbol) const;
    // The occurrence covering the unit at (line, column) or ending right before it (a caret
    // after a name is on it); the longest when several do ("flags.3" before "flags").
    std::optional<Occurrence> OccurrenceAt(std::int32_t line, std::int32_t column) const;
    // Where the symbol is declared, when its spelling stands on its declaring line (array
    // elements "buf0".."buf3" of "buf*3" have none; their Line says where).
    std::optional<Occurrence> DeclarationOf(std::int32_t symbol) const;
};

// The declarations of a text, found by the compiler's own first pass: built-ins,
// variables, labels and the "==" names, with their kinds, values and lines (labels have no
// address yet: Value -1), every occurrence of each name and every structure's extent.
Declarations DeclarationsOf(const LineSource& source);
Declarations DeclarationsOf(std::span<const std::u16string> lines);

// The words a tooltip uses for a symbol. Source: what the editor says of a name
// ("字节变量 30H", "位变量 00H", "外部变量 1000H", "常量 = 10", "标号 0123H", "标号" while its
// address is not known). Machine: what the debugger says before a value, naming the
// special function registers and the built-in bits as such ("特殊功能寄存器 E0H", "位 D7H").
enum class SymbolWords : std::uint8_t { Source, Machine };
std::u16string DescribeSymbol(const Symbol& symbol, SymbolWords words = SymbolWords::Source);

}  // namespace qel

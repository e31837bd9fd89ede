/*
 * Builds a Declarations record for a source text by running the compiler's declaration pass and
 * its "==" definitions over a Compilation, then scanning each raw line for names and braces.
 * DeclarationsOf drives this: DeclarationPass and DefineConstants fill the Compilation, and
 * DeclaredSymbols copies its symbols out. A single loop over the lines then feeds both
 * OccurrenceScan and Braces, so occurrences come out in text order. Structures are sorted by their
 * opening brace afterwards. The Declarations lookups search those vectors; OccurrenceAt and
 * DeclarationOf binary-search Occurrences by line and rely on that text order.
 */
#include "compiler/symbols.h"

#include <algorithm>
#include <utility>

#include "chip/names.h"
#include "common/document.h"
#include "common/text.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/first_pass.h"

namespace qel {

namespace {

// A list of lines seen as a LineSource.
class SpanLines final : public LineSource {
  public:
    // Keeps only a view of the caller's strings, so they must outlive this object;
    // DeclarationsOf(span) uses it only for the length of that call.
    explicit SpanLines(std::span<const std::u16string> lines) : lines_(lines) {}
    std::int32_t Size() const override { return static_cast<std::int32_t>(lines_.size()); }
    std::u16string_view At(std::int32_t k) const override {
        return lines_[static_cast<std::size_t>(k)];
    }

  private:
    std::span<const std::u16string> lines_;
};

// The "==" statements the second pass would meet, in the order it meets them.
void DefineConstants(Compilation& c) {
    for (std::size_t i = 0; i + 1 < c.LineStatements.size(); ++i) {
        const std::u16string_view text = c.LineStatements[i];
        if (text.find(u"==") == std::u16string_view::npos) continue;
        // The line index and the current statement are set before each DefineConstant call, so
        // that it sees them as the second pass would have set them.
        c.LineIndex = static_cast<std::int32_t>(i);
        std::size_t start = 0;
        // Only pieces that end in a comma are taken, so text after the last comma is never
        // defined. For example, "a==1,b==2," yields "a==1" and "b==2".
        for (std::size_t comma = text.find(u','); comma != std::u16string_view::npos;
             start = comma + 1, comma = text.find(u',', start)) {
            const std::u16string_view statement = text.substr(start, comma - start);
            if (statement.find(u"==") == std::u16string_view::npos) continue;
            c.CurrentStatement.assign(statement);
            DefineConstant(c, statement);
        }
    }
}

// Where the names of the source stand, line by line.
class OccurrenceScan {
  public:
    OccurrenceScan(const std::vector<Symbol>& symbols, std::vector<Occurrence>& out)
        : symbols_(symbols), declared_(symbols.size(), false), out_(out) {
        // The first of names that differ only in case wins, as in the compiler.
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            if (!index_.Contains(symbols[i].Name))
                index_.Set(symbols[i].Name, static_cast<std::int32_t>(i));
        }
    }

    // Scanning stops at the first ";" or at the end of the text. A run of name characters that
    // starts with a digit is skipped whole, so the "H" of "30H" is never looked up as a name.
    void Line(std::int32_t line, std::u16string_view text) {
        const std::size_t end = std::min(text.find(u';'), text.size());
        for (std::size_t at = 0; at < end;) {
            if (!IsNameCharacter(text[at])) {
                ++at;
                continue;
            }
            std::size_t stop = at;
            while (stop < end && IsNameCharacter(text[stop])) ++stop;
            if (IsNameStart(text[at])) Token(line, at, text.substr(at, stop - at));
            at = stop;
        }
    }

  private:
    // Looks up the whole token, then the part before its first dot. For "flags.3" at column 4,
    // this can add the bit (length 7) and the byte "flags" (length 5), both at column 4.
    void Token(std::int32_t line, std::size_t column, std::u16string_view token) {
        if (const std::int32_t* whole = index_.Find(token)) Add(*whole, line, column, token.size());
        // The byte of a bit: "flags" in "flags.3".
        const std::size_t dot = token.find(u'.');
        if (dot == std::u16string_view::npos || dot == 0) return;
        if (const std::int32_t* byte = index_.Find(token.substr(0, dot)))
            Add(*byte, line, column, dot);
    }

    void Add(std::int32_t symbol, std::int32_t line, std::size_t column, std::size_t length) {
        const auto s = static_cast<std::size_t>(symbol);
        // The first time a name stands on the line that declares it is its declaration.
        const bool declaration = !declared_[s] && symbols_[s].Line == line;
        if (declaration) declared_[s] = true;
        out_.push_back(Occurrence{symbol, line, static_cast<std::int32_t>(column),
                                  static_cast<std::int32_t>(length), declaration});
    }

    // symbols_ and out_ are references into the caller's Declarations, so the scan must not
    // outlive them.
    const std::vector<Symbol>& symbols_;
    SymbolTable<std::int32_t> index_;
    std::vector<bool> declared_;
    std::vector<Occurrence>& out_;
};

// The braces the second pass would meet on a line: as many as the line's statements hold
// (none on a declaration line, those after the last ":" on a label line), which are the
// last ones of its code.
void Braces(std::int32_t line, std::u16string_view text, std::u16string_view statements,
            std::vector<StructureExtent>& open, std::vector<StructureExtent>& closed) {
    // The braces are counted in the statements the second pass sees, but their columns come from
    // the raw text before ";". If the text has braces at columns 4 and 12 and the statements hold
    // one brace, only column 12 is used.
    std::size_t count = 0;
    for (char16_t ch : statements) count += ch == u'{' || ch == u'}';
    if (count == 0) return;
    const std::size_t end = std::min(text.find(u';'), text.size());
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == u'{' || text[i] == u'}') at.push_back(i);
    }
    // When the statements count more braces than the text shows, min keeps the start at 0, so
    // every brace in the text is used.
    for (std::size_t k = at.size() - std::min(count, at.size()); k < at.size(); ++k) {
        const auto column = static_cast<std::int32_t>(at[k]);
        if (text[at[k]] == u'{') {
            open.push_back(StructureExtent{line, column, -1, -1});
        } else if (!open.empty()) {
            StructureExtent extent = open.back();
            open.pop_back();
            extent.CloseLine = line;
            extent.CloseColumn = column;
            closed.push_back(extent);
        }
    }
}

// The value is cast to 32 bits unsigned before formatting. MachineHex(0xE0, 2) gives "E0H", while
// SourceHex gives "0E0H".
std::u16string MachineHex(std::int64_t value, int digits) {
    return Hex(static_cast<std::uint32_t>(value), digits) + u"H";
}

// As the numbers of the source are written: a leading letter gets a 0.
std::u16string SourceHex(std::int64_t value, int digits) {
    std::u16string text = Hex(static_cast<std::uint32_t>(value), digits);
    if (text[0] > u'9') text.insert(0, 1, u'0');
    return text + u"H";
}

}  // namespace

// LineStatements is indexed for every line of the source, so it must have at least source.Size()
// entries after the declaration pass.
Declarations DeclarationsOf(const LineSource& source) {
    Compilation c(source);
    DeclarationPass(c);
    DefineConstants(c);
    Declarations result;
    result.Symbols = DeclaredSymbols(c);
    // No code is placed yet, so no label has an address.
    for (Symbol& s : result.Symbols) {
        if (s.Kind == SymbolKind::Label) s.Value = -1;
    }
    OccurrenceScan scan(result.Symbols, result.Occurrences);
    std::vector<StructureExtent> open;
    for (std::int32_t i = 0; i < source.Size(); ++i) {
        const std::u16string_view text = source.At(i);
        scan.Line(i, text);
        Braces(i, text, c.LineStatements[static_cast<std::size_t>(i)], open, result.Structures);
    }
    // Extents are appended when their "}" is met. For "{ { } }" on one line, the inner pair
    // (column 2) comes before the outer one (column 0), and this sort puts the outer pair first.
    std::stable_sort(result.Structures.begin(), result.Structures.end(),
                     [](const StructureExtent& a, const StructureExtent& b) {
                         return std::pair(a.OpenLine, a.OpenColumn) <
                                std::pair(b.OpenLine, b.OpenColumn);
                     });
    return result;
}

Declarations DeclarationsOf(std::span<const std::u16string> lines) {
    return DeclarationsOf(SpanLines(lines));
}

// A linear search that returns the first case-insensitive match, which is the same symbol the
// scan's index keeps.
std::int32_t Declarations::IndexOf(std::u16string_view name) const {
    for (std::size_t i = 0; i < Symbols.size(); ++i) {
        if (EqualsIgnoreCaseAscii(Symbols[i].Name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

const Symbol* Declarations::Find(std::u16string_view name) const {
    const std::int32_t i = IndexOf(name);
    return i < 0 ? nullptr : &Symbols[static_cast<std::size_t>(i)];
}

std::vector<Occurrence> Declarations::OccurrencesOf(std::int32_t symbol) const {
    std::vector<Occurrence> found;
    for (const Occurrence& o : Occurrences) {
        if (o.Symbol == symbol) found.push_back(o);
    }
    return found;
}

// Finds the first occurrence on the line by lower_bound, which needs Occurrences ordered by line.
// The column range is inclusive of Column + Length. In "flags.3" at column 4, column 9 is covered
// by both the bit and "flags", so the longer bit wins. Among equal lengths, the first one is kept.
std::optional<Occurrence> Declarations::OccurrenceAt(std::int32_t line, std::int32_t column) const {
    auto it = std::lower_bound(Occurrences.begin(), Occurrences.end(), line,
                               [](const Occurrence& o, std::int32_t l) { return o.Line < l; });
    std::optional<Occurrence> best;
    for (; it != Occurrences.end() && it->Line == line; ++it) {
        if (column < it->Column || column > it->Column + it->Length) continue;
        if (!best || it->Length > best->Length) best = *it;
    }
    return best;
}

// Returns nothing for out-of-range indices, for built-ins (Line < 0), and when no occurrence on
// the declaring line is marked as the declaration.
std::optional<Occurrence> Declarations::DeclarationOf(std::int32_t symbol) const {
    if (symbol < 0 || static_cast<std::size_t>(symbol) >= Symbols.size()) return std::nullopt;
    const std::int32_t line = Symbols[static_cast<std::size_t>(symbol)].Line;
    if (line < 0) return std::nullopt;
    auto it = std::lower_bound(Occurrences.begin(), Occurrences.end(), line,
                               [](const Occurrence& o, std::int32_t l) { return o.Line < l; });
    for (; it != Occurrences.end() && it->Line == line; ++it) {
        if (it->Symbol == symbol && it->Declaration) return *it;
    }
    return std::nullopt;
}

// For a byte at E0H, Source gives "字节变量 0E0H" and Machine gives "特殊功能寄存器 E0H". A built-in bit
// takes its address from the chip table when the table has it, and otherwise falls back to its
// Value. A label with Value -1 has no address, so it gets just "标号".
std::u16string DescribeSymbol(const Symbol& symbol, SymbolWords words) {
    const bool machine = words == SymbolWords::Machine;
    const auto hex = machine ? MachineHex : SourceHex;
    switch (symbol.Kind) {
        case SymbolKind::Byte:
            return (machine && symbol.Value >= 0x80 ? u"特殊功能寄存器 " : u"字节变量 ") +
                   hex(symbol.Value, 2);
        case SymbolKind::Bit: {
            // A built-in bit is the chip's: its place in the machine as the chip's table
            // has it, whatever address the listing spells it at.
            const chip::ChipName* row =
                symbol.BuiltIn() ? chip::Find(symbol.Name, chip::NameKind::Bit) : nullptr;
            return (machine && symbol.BuiltIn() ? u"位 " : u"位变量 ") +
                   hex(row != nullptr ? row->Address : symbol.Value, 2);
        }
        case SymbolKind::External:
            return u"外部变量 " + hex(symbol.Value, 4);
        case SymbolKind::Constant:
            return u"常量 = " + Decimal(symbol.Value);
        case SymbolKind::Label:
            return symbol.Value < 0 ? std::u16string(u"标号") : u"标号 " + hex(symbol.Value, 4);
    }
    // Reached only for a Kind value outside the listed cases, and returns an empty string.
    return {};
}

}  // namespace qel

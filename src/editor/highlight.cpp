/*
 * Colours one source line in two steps. First RunBuilder gives every UTF-16 unit a TokenClass,
 * where a later Mark overwrites an earlier one. Then Runs merges neighbouring units of one class.
 * HighlightLine marks everything from the first ";" as comment. It then uses the last ":" before
 * that point to choose among three layouts: a "$" or "." declaration header followed by items, a
 * label or "@" placement followed by statements, or statements alone. Names take their class from
 * HighlightSymbols, which keeps the first entry for each name and retries the part before the last
 * "." when needed. Register names are recognised before any lookup.
 */
#include "editor/highlight.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/text.h"

namespace qel {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
// ASCII letters only; in a number they may follow the digits, so "30H" is marked as one number.
bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The registers no symbol table holds.
bool IsMachineRegister(std::u16string_view name) {
    // R0..R7 are matched apart from the list. The list comparison ignores ASCII case, so "dptr"
    // and "@a+dptr" count too.
    static constexpr std::array<std::u16string_view, 9> kRegisters = {
        u"DPTR", u"@R0", u"@R1", u"@DPTR", u"@A+DPTR", u"@A+PC", u"PC", u"AB", u"@A"};
    if (name.size() == 2 && (name[0] == u'R' || name[0] == u'r') && name[1] >= u'0' &&
        name[1] <= u'7') {
        return true;
    }
    for (std::u16string_view r : kRegisters) {
        if (EqualsIgnoreCaseAscii(r, name)) return true;
    }
    return false;
}

// Built-in symbols take the register colour and constants the number colour; Unknown falls through
// to plain text.
TokenClass ClassOfName(NameClass name) {
    switch (name) {
        case NameClass::BuiltIn:
            return TokenClass::Register;
        case NameClass::Variable:
            return TokenClass::Name;
        case NameClass::Label:
            return TokenClass::Label;
        case NameClass::Constant:
            return TokenClass::Number;
        case NameClass::Unknown:
            break;
    }
    return TokenClass::Text;
}

// Collects classes unit by unit and merges them into runs at the end.
class RunBuilder {
  public:
    RunBuilder(std::u16string_view line, const HighlightSymbols& symbols)
        : line_(line), symbols_(symbols), classes_(line.size(), TokenClass::Text) {}

    // Indices past the line are ignored, so a range beyond its end is harmless.
    void Mark(std::size_t from, std::size_t to, TokenClass c) {
        for (std::size_t i = from; i < to && i < classes_.size(); ++i) classes_[i] = c;
    }

    std::size_t SkipBlanks(std::size_t at, std::size_t end) const {
        while (at < end && IsBlank(line_[at])) ++at;
        return at;
    }

    // A name, a number or an "@" register starting at `at` (after any "#"); returns where it
    // ends, having coloured it.
    std::size_t Operand(std::size_t at, std::size_t end) {
        // Leading "#" signs are included in whatever mark follows. Example: "#30H" is coloured
        // Number as a whole, and "@A+DPTR" as Register. A lone "@" that matches no register
        // returns just past the "@"; it stays text and the rest is scanned again.
        std::size_t start = at;
        while (at < end && line_[at] == u'#') ++at;
        if (at >= end) return at;
        if (IsDigit(line_[at])) {
            while (at < end && (IsDigit(line_[at]) || IsLetter(line_[at]))) ++at;
            Mark(start, at, TokenClass::Number);
            return at;
        }
        if (line_[at] == u'@') {
            std::size_t stop = at + 1;
            while (stop < end && (IsNameCharacter(line_[stop]) || line_[stop] == u'+')) ++stop;
            if (IsMachineRegister(line_.substr(at, stop - at))) {
                Mark(start, stop, TokenClass::Register);
                return stop;
            }
            return at + 1;
        }
        // Without a "#" this advances one unit, so Operands always makes progress. After "#" signs
        // it returns past them uncoloured; for "#(" the "(" is left for the caller.
        if (!IsNameStart(line_[at])) return at == start ? at + 1 : at;
        std::size_t stop = at;
        while (stop < end && IsNameCharacter(line_[stop])) ++stop;
        const std::u16string_view name = line_.substr(at, stop - at);
        const TokenClass c =
            IsMachineRegister(name) ? TokenClass::Register : ClassOfName(symbols_.Find(name));
        Mark(start, stop, c);
        return stop;
    }

    // The operands and operators of [from, end), no prefix handling.
    void Operands(std::size_t at, std::size_t end) {
        // "==" is marked Declaration. Units that begin no operand are stepped over and stay Text.
        while (at < end) {
            const char16_t c = line_[at];
            if (c == u'=' && at + 1 < end && line_[at + 1] == u'=') {
                Mark(at, at + 2, TokenClass::Declaration);
                at += 2;
            } else if (c == u'#' || c == u'@' || IsDigit(c) || IsNameStart(c)) {
                at = Operand(at, end);
            } else {
                ++at;
            }
        }
    }

    // One statement [from, end) (no "," inside, blanks around it allowed).
    void Statement(std::size_t from, std::size_t end) {
        std::size_t at = SkipBlanks(from, end);
        std::size_t last = end;
        while (last > at && IsBlank(line_[last - 1])) --last;
        if (at >= last) return;
        const std::u16string_view s = line_.substr(at, last - at);
        if (s == u"<" || s == u">" || s == u">>") {
            Mark(at, last, TokenClass::Structure);
            return;
        }
        const char16_t first = s[0];
        if (first == u'*' || first == u'!') {
            Mark(at, at + 1, TokenClass::Structure);
            Operands(at + 1, last);
            return;
        }
        if (first == u'?') {
            std::size_t body = at + 1;
            if (body < last && line_[body] == u'?') ++body;
            Mark(at, body, TokenClass::Structure);
            std::size_t stop = last;
            if (stop > body + 1 && (line_[stop - 1] == u'<' || line_[stop - 1] == u'>')) {
                Mark(stop - 1, stop, TokenClass::Structure);
                --stop;
            }
            Operands(body, stop);
            return;
        }
        Operands(at, last);
    }

    // The statements of [from, end): split at "," and at the braces, which stand alone.
    void Statements(std::size_t from, std::size_t end) {
        // Braces are marked Structure but commas are not. Example: "a,{b}" runs Statement over
        // "a", "", "b" and "" in turn.
        std::size_t start = from;
        for (std::size_t i = from; i < end; ++i) {
            const char16_t c = line_[i];
            if (c != u',' && c != u'{' && c != u'}') continue;
            Statement(start, i);
            if (c != u',') Mark(i, i + 1, TokenClass::Structure);
            start = i + 1;
        }
        Statement(start, end);
    }

    // The items of a declaration: names (and array counts) separated by ",".
    void Items(std::size_t from, std::size_t end) {
        // A run that starts with a digit is coloured Number. A name the symbols do not know is
        // still coloured Name here, unlike in Operand.
        for (std::size_t at = from; at < end;) {
            const char16_t c = line_[at];
            if (IsDigit(c) || IsNameStart(c)) {
                std::size_t stop = at;
                while (stop < end && (IsNameCharacter(line_[stop]))) ++stop;
                const std::u16string_view name = line_.substr(at, stop - at);
                const NameClass known = symbols_.Find(name);
                // An item is a variable even before any symbol set knows it.
                const TokenClass cls = IsDigit(c)                    ? TokenClass::Number
                                       : known == NameClass::Unknown ? TokenClass::Name
                                                                     : ClassOfName(known);
                Mark(at, stop, cls);
                at = stop;
            } else {
                ++at;
            }
        }
    }

    // Each run holds a start, a length and a class. Example: "ab;c" gives {0,2,Text} and
    // {2,2,Comment}.
    std::vector<ColourRun> Runs() const {
        std::vector<ColourRun> runs;
        for (std::size_t i = 0; i < classes_.size(); ++i) {
            if (!runs.empty() && runs.back().Class == classes_[i]) {
                ++runs.back().Length;
            } else {
                runs.push_back({static_cast<std::int32_t>(i), 1, classes_[i]});
            }
        }
        return runs;
    }

  private:
    std::u16string_view line_;
    const HighlightSymbols& symbols_;
    std::vector<TokenClass> classes_;
};

}  // namespace

HighlightSymbols::HighlightSymbols(std::vector<ProgramSymbol> symbols)
    : symbols_(std::move(symbols)) {
    // table_ maps each name to its index in symbols_. A later duplicate is skipped, so Find
    // reports the earlier symbol.
    for (std::size_t i = 0; i < symbols_.size(); ++i) {
        // The first entry wins, as in the compiler.
        if (!table_.Contains(symbols_[i].Name)) table_.Set(symbols_[i].Name, i);
    }
}

// The exact name is tried first, then only the part before the last ".". Example: "P1.3" falls
// back to "P1", and "a.b.c" to "a.b". A leading "." gets no fallback.
const ProgramSymbol* HighlightSymbols::Symbol(std::u16string_view name) const {
    if (const std::size_t* i = table_.Find(name)) return &symbols_[*i];
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return nullptr;
    if (const std::size_t* i = table_.Find(name.substr(0, dot))) return &symbols_[*i];
    return nullptr;
}

NameClass HighlightSymbols::Find(std::u16string_view name) const {
    const ProgramSymbol* s = Symbol(name);
    if (s == nullptr) return NameClass::Unknown;
    // A negative Line is tested before the kind, so any symbol with one is BuiltIn whatever its
    // kind.
    if (s->Line < 0) return NameClass::BuiltIn;
    if (s->Kind == SymbolKind::Label) return NameClass::Label;
    if (s->Kind == SymbolKind::Constant) return NameClass::Constant;
    return NameClass::Variable;
}

// The column may equal the size (the line end). The span grows both ways over name characters,
// then drops leading units that cannot start a name. Example: "12ab" at column 1 gives start 2,
// length 2.
std::optional<NameSpan> NameAt(std::u16string_view line, std::int32_t column) {
    const auto size = static_cast<std::int32_t>(line.size());
    if (column < 0 || column > size) return std::nullopt;
    std::int32_t start = column;
    while (start > 0 && IsNameCharacter(line[static_cast<std::size_t>(start - 1)])) --start;
    std::int32_t end = column;
    while (end < size && IsNameCharacter(line[static_cast<std::size_t>(end)])) ++end;
    // A name starts with a letter, "$", "_" or a character above "~", never a digit.
    while (start < end && !IsNameStart(line[static_cast<std::size_t>(start)])) ++start;
    if (start >= end) return std::nullopt;
    return NameSpan{start, end - start};
}

std::vector<ProgramSymbol> ScanDeclarations(const LineSource& source) {
    return DeclarationsOf(source).Symbols;
}

std::vector<ColourRun> HighlightLine(std::u16string_view line, const HighlightSymbols& symbols) {
    RunBuilder runs(line, symbols);
    // The comment runs from the ";" itself to the line end; without one, the code part is the
    // whole line.
    const std::size_t semicolon = line.find(u';');
    const std::size_t end = semicolon == std::u16string_view::npos ? line.size() : semicolon;
    runs.Mark(end, line.size(), TokenClass::Comment);

    const std::size_t first = runs.SkipBlanks(0, end);
    // This is the last ":" before the comment. A ":" inside a statement therefore also selects the
    // header layouts below.
    const std::size_t colon = line.substr(0, end).rfind(u':');
    if (colon == std::u16string_view::npos || colon < first) {
        runs.Statements(first, end);
        return runs.Runs();
    }
    // A ":" lies at or after `first`, so `first` is inside the line here.
    const char16_t lead = line[first];
    if (lead == u'$' || lead == u'.') {
        // "$30H:x,y," / ".0:b," / "$$:e,": the header up to the last ":", then the items.
        runs.Mark(first, colon + 1, TokenClass::Declaration);
        runs.Items(colon + 1, end);
        return runs.Runs();
    }
    // "loop:" labels the line, "@0100H:" places it; statements may follow.
    runs.Mark(first, colon + 1, lead == u'@' ? TokenClass::Declaration : TokenClass::Label);
    runs.Statements(colon + 1, end);
    return runs.Runs();
}

}  // namespace qel

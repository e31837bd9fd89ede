/*
 * Runs the compiler's declaration pass and lists the resulting symbols. DeclarationPass sizes the
 * per-line tables with one slot beyond the source, so that $temp, declared last, has a line. It
 * then normalises each line into c.LineStatements and hands any line containing ":" to the bit,
 * external, byte or label declarer. DeclaredSymbols reads c.Declarations back, taking each value
 * from the symbol table of its kind.
 */
#include "compiler/first_pass.h"

#include <array>
#include <cstdint>

#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/declarations.h"

namespace qel {

namespace {

// What normalising does with a character below 128; all others are kept as they are.
enum class Role : std::uint8_t { Keep, Drop, Comment, Apart };

// Entries left value-initialised are Role::Keep, the first enumerator, so only blanks, tabs, ";"
// and braces change.
constexpr std::array<Role, 128> kRoles = [] {
    std::array<Role, 128> roles{};
    roles[' '] = roles['\t'] = Role::Drop;
    roles[';'] = Role::Comment;
    roles['{'] = roles['}'] = Role::Apart;
    return roles;
}();

// The compiler's own scratch byte, after every declaration of the source.
void DeclareStackVariable(Compilation& c) {
    // Source.Size() is one past the last line, the extra slot DeclarationPass allocates.
    c.LineIndex = c.Source.Size();
    std::u16string text = u"$:$temp,";
    DeclareBytes(c, text);
}

std::int64_t SymbolValue(const Compilation& c, const Compilation::Declared& declared) {
    const std::u16string_view name = declared.Name;
    switch (declared.Kind) {
        case SymbolKind::Byte:
            return *c.ByteSymbols.Find(name);
        case SymbolKind::Bit:
            return *c.BitSymbols.Find(name);
        case SymbolKind::External:
            return c.AddressSymbols.Find(name)->Value;
        case SymbolKind::Label: {
            // The label's line's code address.
            const auto line = static_cast<std::size_t>(c.AddressSymbols.Find(name)->Value);
            // AddressSymbols holds the label's line index. LineAddresses maps that index to an
            // address, which stays 0 until the second pass fills it.
            return c.LineAddresses[line];
        }
        case SymbolKind::Constant:
            return *c.ConstantSymbols.Find(name);
    }
    return 0;
}

}  // namespace

void NormaliseLine(std::u16string_view line, std::u16string& out) {
    out.clear();
    for (char16_t ch : line) {
        // Characters of 128 and above are kept without indexing the table.
        const Role role = ch < 128 ? kRoles[ch] : Role::Keep;
        if (role == Role::Keep) {
            out += ch;
        } else if (role == Role::Comment) {
            break;
        } else if (role == Role::Apart) {  // "{" -> ",{,"
            out += u',';
            out += ch;
            out += u',';
        }
    }
    // "a b ;x" becomes "ab,". A blank or comment-only line stays empty, and a line ending in "}"
    // already ends in ",".
    if (!out.empty() && out.back() != u',') out += u',';
}

std::u16string NormaliseLine(std::u16string_view line) {
    std::u16string out;
    NormaliseLine(line, out);
    return out;
}

void DeclareLine(Compilation& c, std::u16string& text) {
    // All four patterns need a ":"; most lines (statements only) have none.
    if (text.find(u':') == std::u16string::npos) return;
    // The order of the checks matters: text starting "$$" would also match "$*:*", so externals
    // are tested before bytes.
    if (Matches<u".*:*">(text)) {
        DeclareBits(c, text);
    } else if (Matches<u"$$*:*">(text)) {
        DeclareExternals(c, text);
    } else if (Matches<u"$*:*">(text)) {
        DeclareBytes(c, text);
    } else if (Matches<u"*:*">(text)) {
        DeclareLabel(c, text);
    }
}

std::size_t DeclarationPass(Compilation& c) {
    const std::int32_t line_count = c.Source.Size();
    // The extra slot is the $temp line.
    const auto lines = static_cast<std::size_t>(line_count) + 1;
    c.LineStatements.resize(lines);
    c.LineAddresses.assign(lines, 0);
    DeclareBuiltIns(c);
    std::size_t units = 0;
    for (std::int32_t i = 0; i < line_count; ++i) {
        c.LineIndex = i;
        const std::u16string_view line = c.Source.At(i);
        // The count is of raw characters, taken before normalisation strips anything.
        units += line.size();
        std::u16string& text = c.LineStatements[static_cast<std::size_t>(i)];
        NormaliseLine(line, text);
        DeclareLine(c, text);
    }
    DeclareStackVariable(c);
    return units;
}

std::vector<ProgramSymbol> DeclaredSymbols(const Compilation& c) {
    std::vector<ProgramSymbol> symbols;
    symbols.reserve(c.Declarations.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (const Compilation::Declared& declared : c.Declarations) {
            // Pass 0 takes user declarations (Line >= 0) and pass 1 the rest, each group keeping
            // its declaration order.
            if ((declared.Line >= 0) != (pass == 0)) continue;
            symbols.push_back(ProgramSymbol{declared.Name, declared.Kind, SymbolValue(c, declared),
                                            declared.Line});
        }
    }
    return symbols;
}

}  // namespace qel

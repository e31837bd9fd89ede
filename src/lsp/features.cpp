/*
 * Answers the language-server requests (hover, definition, references, highlights, outline,
 * folding, completion, semantic tokens, rename and inlay hints) from a DocumentView's text, symbol
 * index and last check. Incoming protocol positions are turned into the index's line and column by
 * PlaceOf. Outgoing columns go back through PositionJson in the client's position encoding. The
 * outline nests the declared names inside the structures that hold them. Rename refuses built-ins,
 * array elements and bad or clashing names by throwing RequestFailed.
 */
#include "lsp/features.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"
#include "editor/completion.h"
#include "editor/highlight.h"
#include "lsp/code_figures.h"

namespace qel::lsp {
namespace {

// The protocol's numbers for the kinds it names.
enum class LspSymbolKind : int {
    Variable = 13,
    Constant = 14,
    Boolean = 17,
    Function = 12,
    Struct = 23,
    Field = 8
};
// The completion item kind numbers from the protocol, used as raw ints in the JSON.
enum class CompletionKind : int {
    Function = 3,
    Field = 5,
    Variable = 6,
    Constant = 21,
    Keyword = 14
};
// The protocol's document highlight kinds. Only Read and Write are produced here.
enum class HighlightKind : int { Text = 1, Read = 2, Write = 3 };

// As many names as the IDE's list shows; a longer list is marked incomplete, and the client
// asks again as the word grows.
constexpr std::size_t kMaxCompletionItems = 300;

std::string Utf8(std::u16string_view text) {
    return ToUtf8(text);
}

std::u16string Utf16(const Json& text) {
    return FromUtf8(text.get<std::string>());
}

// An occurrence always lies on one line, so the range ends at its column plus its length on that
// same line.
Json OccurrenceRange(const DocumentView& view, const Occurrence& at) {
    return RangeJson(view, at.Line, at.Column, at.Column + at.Length);
}

Json Location(const DocumentView& view, const Occurrence& at) {
    return {{"uri", view.Uri}, {"range", OccurrenceRange(view, at)}};
}

// The name at the request's position.
std::optional<Occurrence> NamedAt(const DocumentView& view, const Json& params) {
    return view.Index.At(PlaceOf(view, params.at("position")));
}

// The return after the switch covers values outside the enum.
LspSymbolKind OutlineKind(SymbolKind kind) {
    switch (kind) {
        case SymbolKind::Byte:
            return LspSymbolKind::Variable;
        case SymbolKind::Bit:
            return LspSymbolKind::Boolean;
        case SymbolKind::External:
            return LspSymbolKind::Field;
        case SymbolKind::Label:
            return LspSymbolKind::Function;
        case SymbolKind::Constant:
            return LspSymbolKind::Constant;
    }
    return LspSymbolKind::Variable;
}

CompletionKind CompletionKindOf(const Symbol* symbol) {
    // A null symbol means the candidate has no entry in the index, so it is offered as a keyword.
    if (symbol == nullptr) return CompletionKind::Keyword;
    switch (symbol->Kind) {
        case SymbolKind::Label:
            return CompletionKind::Function;
        case SymbolKind::Constant:
            return CompletionKind::Constant;
        case SymbolKind::External:
            return CompletionKind::Field;
        case SymbolKind::Byte:
        case SymbolKind::Bit:
            break;
    }
    return CompletionKind::Variable;
}

// The semantic token type index of a token class, or -1 for plain text.
int TokenType(TokenClass token) {
    // Each index points into SemanticTokenTypes, so the two lists must change together. For
    // example, Register maps to 2, which the client reads as "macro".
    switch (token) {
        case TokenClass::Comment:
            return 0;
        case TokenClass::Number:
            return 1;
        case TokenClass::Register:
            return 2;
        case TokenClass::Declaration:
            return 3;
        case TokenClass::Label:
            return 4;
        case TokenClass::Structure:
            return 5;
        case TokenClass::Name:
            return 6;
        case TokenClass::Text:
            break;
    }
    return -1;
}

// Characters an outline name is cut to: the outline shows a line, not a paragraph.
constexpr std::size_t kStructureNameLength = 40;

// An empty or blank string also counts as only braces.
bool OnlyBraces(std::u16string_view code) {
    return code.find_first_not_of(u"{} \t") == std::u16string_view::npos;
}

std::u16string_view TrimmedCode(std::u16string_view code) {
    // Cuts at the first ';', since the rest of the line is a comment, then trims blanks and tabs
    // from both ends. "  mov a ; x" becomes "mov a". The min() turns a missing ';' into the whole
    // line.
    code = code.substr(0, std::min(code.find(u';'), code.size()));
    const std::size_t first = code.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos) return {};
    return code.substr(first, code.find_last_not_of(u" \t") - first + 1);
}

// A structure in the outline: what stands before its brace on the line (a label, "loop:";
// never an outer structure's brace), the brace, and its first line of code ("{ LED=pattern
// …"), or the whole of it when that is all ("{ ?P3.2=0< }").
std::string StructureName(const TextDocument& text, const StructureExtent& s) {
    // Worked example: for "loop: { LED=pattern" followed by more code lines, the text before the
    // brace gives "loop: {", the first code adds " LED=pattern", and later code makes it end in "
    // …". For a single line "{ ?P3.2=0< }", the text between the braces gives "{ ?P3.2=0< }".
    const std::u16string_view open_line = text.Line(s.OpenLine);
    const auto open = std::min(static_cast<std::size_t>(s.OpenColumn), open_line.size());
    std::u16string_view before = TrimmedCode(open_line.substr(0, open));
    // When an outer structure opens earlier on the same line, only the text after its brace
    // belongs to this name.
    if (const std::size_t outer = before.rfind(u'{'); outer != std::u16string_view::npos) {
        before = TrimmedCode(before.substr(outer + 1));
    }
    std::u16string name(before);
    name += name.empty() ? u"{" : u" {";
    // The code inside, line by line, up to the closing brace.
    std::u16string_view first;
    bool more = false;
    // A close line beyond the text is clamped to the last line, so the loop never reads past the
    // document.
    const std::int32_t last = std::clamp(s.CloseLine, s.OpenLine, text.LineCount() - 1);
    for (std::int32_t k = s.OpenLine; k <= last && !more; ++k) {
        std::u16string_view line = text.Line(k);
        // For a multi-line structure, the closing line is cut before its brace. This happens only
        // when the real close line is inside the text, because a clamped close line has no brace
        // column there.
        if (k == last && s.CloseLine == last && s.CloseLine > s.OpenLine) {
            line = line.substr(0, std::min(static_cast<std::size_t>(s.CloseColumn), line.size()));
        }
        if (k == s.OpenLine) {
            line = line.substr(std::min(open + 1, line.size()));
            // For a one-line structure, only the text strictly between the two braces is kept.
            if (s.CloseLine == s.OpenLine && s.CloseColumn > s.OpenColumn) {
                line = line.substr(0, static_cast<std::size_t>(s.CloseColumn - s.OpenColumn - 1));
            }
        }
        const std::u16string_view code = TrimmedCode(line);
        if (code.empty()) continue;
        // Lines holding only braces are skipped until the first real code is found. After that,
        // any further non-empty line sets more and ends the loop.
        if (first.empty() && !OnlyBraces(code)) {
            first = code;
        } else {
            more = !first.empty();
        }
    }
    if (!first.empty()) name += u" " + std::u16string(first);
    name += more ? u" …" : u" }";
    // Longer names are cut to 40 UTF-16 units plus "…". If unit 40 is a high surrogate, the cut
    // moves back to 39 so a character is not split.
    if (name.size() > kStructureNameLength) {
        std::size_t cut = kStructureNameLength;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;  // not half a character
        name = name.substr(0, cut) + u"…";
    }
    return Utf8(name);
}

// Whether a new name can stand where the old one did: a name's characters, no bit number,
// not a register and not a name the program knows already.
std::string RenameRefusal(const DocumentView& view, std::u16string_view name,
                          const Symbol& renamed) {
    // The checks run in order: name characters (a '.' would read as a bit number), then a
    // highlighter test for a register name, then a case-insensitive clash with any other symbol in
    // the index. An empty string means the name is accepted.
    bool valid = !name.empty() && IsNameStart(name[0]);
    for (char16_t c : name) valid = valid && IsNameCharacter(c) && c != u'.';
    if (!valid) return "\"" + Utf8(name) + "\" 不是合法的名字";
    const std::vector<ColourRun> runs = HighlightLine(name, HighlightSymbols());
    if (!runs.empty() && runs[0].Class == TokenClass::Register) {
        return "\"" + Utf8(name) + "\" 是寄存器的名字";
    }
    for (const Symbol& symbol : view.Index.Symbols()) {
        if (&symbol != &renamed && EqualsIgnoreCaseAscii(symbol.Name, name)) {
            return "\"" + Utf8(name) + "\" 已经有定义";
        }
    }
    return {};
}

// The user's name to rename at the request's position; throws RequestFailed for a
// built-in or an element of an array.
Occurrence RenamedAt(const DocumentView& view, const Json& params) {
    const std::optional<Occurrence> named = NamedAt(view, params);
    if (!named) throw RequestFailed{"这里没有可以改名的名字"};
    const Symbol& symbol = view.Index.SymbolOf(*named);
    if (symbol.BuiltIn()) throw RequestFailed{Utf8(symbol.Name) + " 是内置的名字, 不能改名"};
    // An array element's symbol has no declaring occurrence of its own, and that is how it is
    // recognised here.
    if (!view.Index.Declaration(named->Symbol)) {
        throw RequestFailed{Utf8(symbol.Name) + " 是数组的元素, 不能单独改名"};
    }
    return *named;
}

}  // namespace

const std::vector<std::string>& SemanticTokenTypes() {
    static const std::vector<std::string> types = {"comment",  "number",  "macro",   "decorator",
                                                   "function", "keyword", "variable"};
    return types;
}

Json PositionJson(const DocumentView& view, TextPosition at) {
    // Columns in the index are converted into the client's character units for the line.
    return {{"line", at.Line},
            {"character", CharacterOf(view.Text.Line(at.Line), at.Column, view.Encoding)}};
}

Json RangeJson(const DocumentView& view, std::int32_t line, std::int32_t start, std::int32_t end) {
    return {{"start", PositionJson(view, {line, start})}, {"end", PositionJson(view, {line, end})}};
}

TextPosition PlaceIn(const TextDocument& text, const Json& position, PositionEncoding encoding) {
    return text.Place(position.at("line").get<std::int64_t>(),
                      position.at("character").get<std::int64_t>(), encoding);
}

TextPosition PlaceOf(const DocumentView& view, const Json& position) {
    return PlaceIn(view.Text, position, view.Encoding);
}

Json Hover(const DocumentView& view, const Json& params) {
    const std::optional<Occurrence> named = NamedAt(view, params);
    // A null result tells the client there is nothing to show.
    if (!named) return nullptr;
    return {{"contents",
             {{"kind", "plaintext"},
              {"value", Utf8(SymbolIndex::Describe(view.Index.SymbolOf(*named)))}}},
            {"range", OccurrenceRange(view, *named)}};
}

Json Definition(const DocumentView& view, const Json& params) {
    const std::optional<Occurrence> named = NamedAt(view, params);
    if (!named) return nullptr;
    const std::optional<Occurrence> declared = view.Index.Declaration(named->Symbol);
    if (!declared) return nullptr;
    return Location(view, *declared);
}

Json References(const DocumentView& view, const Json& params) {
    const std::optional<Occurrence> named = NamedAt(view, params);
    if (!named) return nullptr;
    // When the client sends a context without the flag, declarations are included. When it sends
    // no context at all, they are left out.
    const bool declaration =
        params.contains("context") && params["context"].value("includeDeclaration", true);
    Json locations = Json::array();
    for (const Occurrence& at : view.Index.Occurrences(named->Symbol)) {
        if (at.Declaration && !declaration) continue;
        locations.push_back(Location(view, at));
    }
    return locations;
}

Json DocumentHighlights(const DocumentView& view, const Json& params) {
    const std::optional<Occurrence> named = NamedAt(view, params);
    if (!named) return nullptr;
    Json highlights = Json::array();
    for (const Occurrence& at : view.Index.Occurrences(named->Symbol)) {
        // The declaration is marked as the place the name is written, and every other use as a
        // read.
        const HighlightKind kind = at.Declaration ? HighlightKind::Write : HighlightKind::Read;
        highlights.push_back(
            {{"range", OccurrenceRange(view, at)}, {"kind", static_cast<int>(kind)}});
    }
    return highlights;
}

namespace {

// One entry of the outline, a structure or a name, with the stretch of text it covers.
struct OutlineEntry {
    TextPosition Begin;
    TextPosition End;  // exclusive
    Json Symbol;
};

std::vector<OutlineEntry> StructureEntries(const DocumentView& view) {
    std::vector<OutlineEntry> structures;
    for (const StructureExtent& s : view.Index.Structures()) {
        const TextPosition open{s.OpenLine, s.OpenColumn};
        // The end is one past the closing brace, so the range covers the brace.
        const TextPosition end{s.CloseLine, s.CloseColumn + 1};
        structures.push_back(
            {open,
             end,
             {{"name", StructureName(view.Text, s)},
              {"detail", "结构"},
              {"kind", static_cast<int>(LspSymbolKind::Struct)},
              {"range", {{"start", PositionJson(view, open)}, {"end", PositionJson(view, end)}}},
              {"selectionRange", RangeJson(view, s.OpenLine, s.OpenColumn, s.OpenColumn + 1)}}});
    }
    return structures;
}

std::vector<OutlineEntry> NameEntries(const DocumentView& view) {
    std::vector<OutlineEntry> names;
    const std::vector<Symbol>& symbols = view.Index.Symbols();
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        const Symbol& symbol = symbols[k];
        if (symbol.BuiltIn()) continue;
        // An element of an array ("buf2" of "buf*3") stands for its whole declaring line.
        const Occurrence at =
            view.Index.Declaration(static_cast<std::int32_t>(k))
                .value_or(Occurrence{static_cast<std::int32_t>(k), symbol.Line, 0,
                                     static_cast<std::int32_t>(view.Text.Line(symbol.Line).size()),
                                     true});
        const Json range = OccurrenceRange(view, at);
        names.push_back({{at.Line, at.Column},
                         {at.Line, at.Column + at.Length},
                         {{"name", Utf8(symbol.Name)},
                          {"detail", Utf8(SymbolIndex::Describe(symbol))},
                          {"kind", static_cast<int>(OutlineKind(symbol.Kind))},
                          {"range", range},
                          {"selectionRange", range}}});
    }
    return names;
}

// The innermost of the first `limit` structures holding a place: the last opened of those
// that hold it.
std::optional<std::size_t> InnermostStructure(const std::vector<OutlineEntry>& structures,
                                              TextPosition at, std::size_t limit) {
    // Scans backwards from limit-1. Structures are listed in the order they open, so the last one
    // containing the place is the innermost.
    for (std::size_t k = limit; k-- > 0;) {
        if (structures[k].Begin <= at && at < structures[k].End) return k;
    }
    return std::nullopt;
}

// Outline symbols in the order their ranges start.
void SortByStart(std::vector<Json>& symbols) {
    auto start = [](const Json& symbol) {
        const Json& at = symbol["range"]["start"];
        return std::pair(at["line"].get<int>(), at["character"].get<int>());
    };
    std::sort(symbols.begin(), symbols.end(),
              [&start](const Json& a, const Json& b) { return start(a) < start(b); });
}

// Each entry goes into the innermost structure around it; structures come in the order they
// open, so an outer one is placed before the ones inside it.
Json NestOutline(std::vector<OutlineEntry> structures, std::vector<OutlineEntry> names) {
    std::vector<Json> top;
    std::vector<std::optional<std::size_t>> structure_parent(structures.size());
    for (std::size_t k = 0; k < structures.size(); ++k) {
        // Only structures opened earlier can contain structure k, so the search is limited to
        // indices below k.
        structure_parent[k] = InnermostStructure(structures, structures[k].Begin, k);
    }
    std::vector<std::vector<Json>> children(structures.size());
    // Names are attached to the innermost structure around their start; names outside every
    // structure go to the top level.
    for (OutlineEntry& name : names) {
        if (const auto parent = InnermostStructure(structures, name.Begin, structures.size())) {
            children[*parent].push_back(std::move(name.Symbol));
        } else {
            top.push_back(std::move(name.Symbol));
        }
    }
    // Inner structures close first: they are complete when the outer one takes them.
    for (std::size_t k = structures.size(); k-- > 0;) {
        Json& symbol = structures[k].Symbol;
        SortByStart(children[k]);
        symbol["children"] = std::move(children[k]);
        if (structure_parent[k]) {
            children[*structure_parent[k]].push_back(std::move(symbol));
        } else {
            top.push_back(std::move(symbol));
        }
    }
    SortByStart(top);
    return top;
}

}  // namespace

Json DocumentSymbols(const DocumentView& view) {
    return NestOutline(StructureEntries(view), NameEntries(view));
}

Json FoldingRanges(const DocumentView& view) {
    Json ranges = Json::array();
    for (const StructureExtent& s : view.Index.Structures()) {
        // The closing brace stays in sight, as it does when a brace language folds.
        if (s.CloseLine - 1 <= s.OpenLine) continue;
        ranges.push_back({{"startLine", s.OpenLine}, {"endLine", s.CloseLine - 1}});
    }
    return ranges;
}

Json Completion(const DocumentView& view, const Json& params) {
    const TextPosition at = PlaceOf(view, params.at("position"));
    const std::optional<CompletionWord> word = CompletionWordAt(view.Text.Line(at.Line), at.Column);
    if (!word) return nullptr;
    const std::vector<std::u16string> candidates =
        CompletionCandidates(word->Prefix, view.Index.Symbols());
    // Candidates beyond 300 are dropped, and isIncomplete tells the client to ask again.
    const std::size_t count = std::min(candidates.size(), kMaxCompletionItems);
    Json items = Json::array();
    const Json range = RangeJson(view, at.Line, word->Start, at.Column);
    char order[24];  // room for any size_t, so the format can never be cut
    for (std::size_t i = 0; i < count; ++i) {
        const std::u16string& name = candidates[i];
        const Symbol* symbol = view.Index.Find(name);
        // Zero-padding makes the client's string sort follow the candidates' own order, for
        // example "000002" before "000010".
        std::snprintf(order, sizeof order, "%06zu", i);
        Json item = {{"label", Utf8(name)},
                     {"kind", static_cast<int>(CompletionKindOf(symbol))},
                     {"sortText", order},
                     {"filterText", Utf8(name)},
                     {"textEdit", {{"range", range}, {"newText", Utf8(name)}}}};
        if (symbol != nullptr) item["detail"] = Utf8(SymbolIndex::Describe(*symbol));
        items.push_back(std::move(item));
    }
    return {{"isIncomplete", candidates.size() > count}, {"items", std::move(items)}};
}

Json SemanticTokens(const DocumentView& view, const Json* range) {
    std::int32_t first = 0;
    std::int32_t last = view.Text.LineCount() - 1;
    if (range != nullptr) {
        first = PlaceOf(view, range->at("start")).Line;
        last = std::min(last, PlaceOf(view, range->at("end")).Line);
    }
    Json data = Json::array();
    std::int32_t previous_line = 0;
    std::int64_t previous_start = 0;
    for (std::int32_t k = first; k <= last; ++k) {
        const std::u16string_view line = view.Text.Line(k);
        for (const ColourRun& run : view.Index.Colours(k)) {
            const int type = TokenType(run.Class);
            // Plain text and empty runs produce no token, and they leave the previous position
            // unchanged.
            if (type < 0 || run.Length <= 0) continue;
            const std::int64_t start = CharacterOf(line, run.Start, view.Encoding);
            const std::int64_t end = CharacterOf(line, run.Start + run.Length, view.Encoding);
            const std::int64_t delta_start = k == previous_line ? start - previous_start : start;
            for (std::int64_t value : {std::int64_t{k - previous_line}, delta_start, end - start,
                                       std::int64_t{type}, std::int64_t{0}}) {
                data.push_back(value);
            }
            previous_line = k;
            previous_start = start;
        }
    }
    return {{"data", std::move(data)}};
}

Json PrepareRename(const DocumentView& view, const Json& params) {
    // RenamedAt throws for a place without a renameable name, and the client receives that
    // refusal.
    const Occurrence named = RenamedAt(view, params);
    return {{"range", OccurrenceRange(view, named)},
            {"placeholder", Utf8(view.Index.SymbolOf(named).Name)}};
}

Json Rename(const DocumentView& view, const Json& params) {
    const Occurrence named = RenamedAt(view, params);
    const std::u16string name = Utf16(params.at("newName"));
    // The new name is checked before any edit is built, so a refused rename changes nothing.
    if (const std::string refusal = RenameRefusal(view, name, view.Index.SymbolOf(named));
        !refusal.empty()) {
        throw RequestFailed{refusal};
    }
    Json edits = Json::array();
    // Every occurrence, including the declaration, gets the same replacement text.
    for (const Occurrence& at : view.Index.Occurrences(named.Symbol)) {
        edits.push_back({{"range", OccurrenceRange(view, at)}, {"newText", Utf8(name)}});
    }
    return {{"changes", {{view.Uri, std::move(edits)}}}};
}

Json InlayHints(const DocumentView& view, const Json& params) {
    Json hints = Json::array();
    // Without compiled code there are no figures, and an empty array is returned rather than null.
    if (view.Check == nullptr || !view.Check->Code) return hints;
    const Json& range = params.at("range");
    const std::int32_t first = PlaceOf(view, range.at("start")).Line;
    const std::int32_t last =
        std::min(view.Text.LineCount() - 1, PlaceOf(view, range.at("end")).Line);
    for (std::int32_t k = first; k <= last; ++k) {
        const std::u16string figures = CodeFigures(*view.Check, k);
        if (figures.empty()) continue;
        // The hint sits after the line's last character.
        const auto end = static_cast<std::int32_t>(view.Text.Line(k).size());
        hints.push_back({{"position", PositionJson(view, {k, end})},
                         {"label", Utf8(figures)},
                         {"paddingLeft", true}});
    }
    return hints;
}

Json Diagnostics(const DocumentView& view, const std::vector<Problem>& problems) {
    Json diagnostics = Json::array();
    for (const Problem& problem : problems) {
        diagnostics.push_back({{"range", RangeJson(view, problem.Line, problem.Start, problem.End)},
                               {"severity", 1},
                               {"source", "qelc"},
                               {"message", Utf8(problem.Message)}});
    }
    return diagnostics;
}

}  // namespace qel::lsp

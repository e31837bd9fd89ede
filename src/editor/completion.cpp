/*
 * Finds the word ending at the caret, gathers the program's symbols that may complete it, and puts
 * a chosen one in. CompleteAtCaret joins the steps: CompletionWordAt locates the word, and
 * CompletionCandidates filters, orders and deduplicates the symbols against it. The resulting
 * CompletionState is later handed back to AcceptCompletion, which re-checks that the caret and
 * text still match before editing. CompletionLength counts a prefix's characters, with a surrogate
 * pair as one.
 */
#include "editor/completion.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/text.h"
#include "editor/highlight.h"

namespace qel {

namespace {

// The characters of a word: a name's, without the "." that starts a bit's number
// ("flags.3"), so a word stops there.
bool IsWordCharacter(char16_t c) {
    // IsNameCharacter accepts '.', so it is excluded here.
    return IsNameCharacter(c) && c != u'.';
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsIgnoreCaseAscii(text.substr(0, prefix.size()), prefix);
}

// Not offered: the compiler's own names ("$temp"), and the bits of a byte ("flags.3",
// "P1.0"), whose number follows the byte's name once that is completed.
bool IsOffered(const ProgramSymbol& symbol) {
    if (symbol.Name.empty()) return false;
    // Only built-ins (Line < 0) starting with '$' are dropped; a declared name starting with '$'
    // passes this test.
    if (symbol.Line < 0 && symbol.Name.front() == u'$') return false;
    return symbol.Name.find(u'.') == std::u16string::npos;
}

// Name points into the caller's symbol vector and is used only within CompletionCandidates.
struct Candidate {
    bool BuiltIn = false;
    std::u16string Key;  // the name in upper case, for ordering and duplicates
    const std::u16string* Name = nullptr;
};

}  // namespace

std::optional<CompletionWord> CompletionWordAt(std::u16string_view line, std::int32_t column) {
    if (column < 0 || column > static_cast<std::int32_t>(line.size())) return std::nullopt;
    const auto caret = static_cast<std::size_t>(column);
    // Any ';' before the caret puts it inside a comment.
    if (line.substr(0, caret).find(u';') != std::u16string_view::npos) return std::nullopt;
    std::size_t start = caret;
    while (start > 0 && IsWordCharacter(line[start - 1])) --start;
    // Example: in "flags.3" with the caret after 3, the word is "3" and is preceded by '.', so
    // there is none.
    if (start > 0 && (line[start - 1] == u'.' || line[start - 1] == u'@')) return std::nullopt;
    if (StartsWithDigit(line.substr(start, caret - start))) return std::nullopt;
    return CompletionWord{static_cast<std::int32_t>(start),
                          std::u16string(line.substr(start, caret - start))};
}

std::int32_t CompletionLength(std::u16string_view prefix) {
    std::int32_t count = 0;
    // Example: "a" followed by one surrogate pair is 3 units but 2 characters.
    for (std::size_t at = 0; at < prefix.size(); at = NextCharacter(prefix, at)) ++count;
    return count;
}

std::vector<std::u16string> CompletionCandidates(std::u16string_view prefix,
                                                 const std::vector<ProgramSymbol>& symbols) {
    std::vector<Candidate> found;
    for (const ProgramSymbol& symbol : symbols) {
        if (!IsOffered(symbol)) continue;
        if (!StartsWithIgnoringCase(symbol.Name, prefix)) continue;
        found.push_back({symbol.Line < 0, ToUpperAscii(symbol.Name), &symbol.Name});
    }
    // Stable: among names that differ only in case the first declared stays.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        // Declared names sort before built-ins, then by the upper-case key.
        if (a.BuiltIn != b.BuiltIn) return !a.BuiltIn;
        return a.Key < b.Key;
    });
    std::vector<std::u16string> names;
    std::unordered_set<std::u16string> seen;
    for (const Candidate& candidate : found) {
        // Only the first candidate per key is kept. Because the sort is stable, that is the one
        // earliest in `symbols`.
        if (seen.insert(candidate.Key).second) names.push_back(*candidate.Name);
    }
    return names;
}

std::optional<CompletionState> CompleteAtCaret(const Editor& editor,
                                               const std::vector<ProgramSymbol>& symbols) {
    if (editor.SelectionActive) return std::nullopt;
    const std::int32_t line = editor.CaretLine;
    if (line < 0 || line >= editor.LineCount()) return std::nullopt;
    std::optional<CompletionWord> word =
        CompletionWordAt(editor.LineText(line), editor.CaretColumn);
    if (!word) return std::nullopt;
    CompletionState state{line, std::move(*word), {}};
    state.Candidates = CompletionCandidates(state.Word.Prefix, symbols);
    if (state.Candidates.empty()) return std::nullopt;
    return state;
}

bool CompletionIsTyped(const CompletionState& state) {
    // Example: prefix "mov" with the single candidate "MOV" counts as typed.
    return state.Candidates.size() == 1 &&
           EqualsIgnoreCaseAscii(state.Candidates.front(), state.Word.Prefix);
}

void AcceptCompletion(Editor& editor, const CompletionState& state, std::u16string_view candidate) {
    const auto end = state.Word.Start + static_cast<std::int32_t>(state.Word.Prefix.size());
    // The state may be stale: the caret must still be at the word's end on the same line, and the
    // text there must still equal the prefix.
    if (editor.CaretLine != state.Line || editor.CaretColumn != end) return;
    if (std::u16string_view(editor.LineText(state.Line))
            .substr(static_cast<std::size_t>(state.Word.Start), state.Word.Prefix.size()) !=
        state.Word.Prefix) {
        return;
    }
    // The group spans the selection delete and the insert, so one undo reverts both.
    UndoHistory::Group group(editor.History);
    if (state.Word.Prefix.empty()) {
        editor.ClearSelection();
    } else {
        // Selecting the prefix makes InsertText delete it before inserting the candidate.
        editor.SelectionActive = true;
        editor.SelectionStartLine = editor.SelectionEndLine = state.Line;
        editor.SelectionStartColumn = state.Word.Start;
        editor.SelectionEndColumn = end;
    }
    editor.InsertText(candidate);
}

}  // namespace qel

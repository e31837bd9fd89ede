// Name completion: the word being typed before the caret and the declared names and
// built-ins it may become. Names ignore ASCII case, as in the compiler; a candidate is put
// in as it was declared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program.h"
#include "editor/editor.h"

namespace qel {

// The word that ends at the caret: a run of name characters that starts with no digit and
// stands outside a comment. Start is its first column; the prefix runs up to the caret.
struct CompletionWord {
    std::int32_t Start = 0;
    std::u16string Prefix;

    bool operator==(const CompletionWord&) const = default;
};

// The word being typed at `column` of `line`: possibly empty (the caret after a blank or
// an operator), or none where no name can be typed: inside a comment (after ";"), inside a
// number ("0FF"), after a "." (a bit number) or "@" (a register).
std::optional<CompletionWord> CompletionWordAt(std::u16string_view line, std::int32_t column);

// Characters of a prefix (a surrogate pair counts once).
std::int32_t CompletionLength(std::u16string_view prefix);

// The names that start with `prefix` ignoring ASCII case: the user's declarations (Line
// >= 0) first, then the built-ins, each part alphabetical ignoring case; a name appears
// once (the first of the names that differ only in case). The compiler's own names
// ("$temp") and the bits of bytes ("P1.0") are not offered.
std::vector<std::u16string> CompletionCandidates(std::u16string_view prefix,
                                                 const std::vector<ProgramSymbol>& symbols);

// What a completion shows at the caret: the word and its candidates.
struct CompletionState {
    std::int32_t Line = 0;
    CompletionWord Word;
    std::vector<std::u16string> Candidates;
};

// The completion at the editor's caret, or none where no name can be typed (see
// CompletionWordAt), with a selection, or when nothing matches.
std::optional<CompletionState> CompleteAtCaret(const Editor& editor,
                                               const std::vector<ProgramSymbol>& symbols);

// Whether the completion only repeats what is typed: one candidate, equal to the prefix
// ignoring ASCII case.
bool CompletionIsTyped(const CompletionState& state);

// Replaces the prefix before the caret with `candidate`, as one undo step; the caret ends
// after it. Does nothing when the caret no longer stands at the end of the state's word.
void AcceptCompletion(Editor& editor, const CompletionState& state, std::u16string_view candidate);

}  // namespace qel

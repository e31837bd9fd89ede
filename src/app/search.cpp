/*
 * Implements the side panel's search rules as plain functions. FindLiteral does literal matching
 * with optional ASCII case folding, and FindOccurrence, LineHoldsOccurrence and ReplaceAllInLine
 * add whole-word filtering on top of it. The list-driven commands FindAll, ListUses, FindNext and
 * HighlightInLine touch the editor and the message list only through SearchView. FindAll and
 * ListUses fill the list through ListLines and reset SearchState. FindNext then walks the caret
 * line and the listed lines, moving the caret by selecting list lines, and HighlightInLine steps
 * through one line's occurrences for each list line. The caller's SearchState carries the
 * fruitless-step count and the last highlighted list line between calls.
 */
#include "app/search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/text.h"
#include "compiler/symbols.h"

namespace qel::app {

namespace {

// Only ASCII A to Z is folded; every other character compares as it is, even without MatchCase.
char16_t FoldCase(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c;
}

bool SameCharacter(char16_t a, char16_t b, bool match_case) {
    return match_case ? a == b : FoldCase(a) == FoldCase(b);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

// Only codes 1 through 126 can end a word, so NUL, DEL and every code above 126 (Chinese
// characters among them) belong to the word they touch.
bool IsBoundaryCharacter(char16_t c) {
    if (c < 1 || c > 126) return false;
    if (c >= u'0' && c <= u'9') return false;
    if (c >= u'A' && c <= u'Z') return false;
    if (c >= u'a' && c <= u'z') return false;
    return true;
}

bool IsWholeWordAt(std::u16string_view line, std::int32_t column, std::int32_t length) {
    if (column < 0 || length < 0) return false;
    const auto size = static_cast<std::int64_t>(line.size());
    const std::int64_t end = static_cast<std::int64_t>(column) + length;
    // An occurrence running past the line's end is never a word; the 64-bit sum keeps column plus
    // length from overflowing.
    if (end > size) return false;
    // Example: in "xab ab", "ab" at column 1 fails because 'x' is not a boundary, while "ab" at
    // column 4 passes, with a blank before it and the line's edge after it.
    const bool start_ok = column == 0 || IsBoundaryCharacter(line[column - 1]);
    const bool end_ok = end == size || IsBoundaryCharacter(line[static_cast<std::size_t>(end)]);
    return start_ok && end_ok;
}

std::int32_t FindLiteral(std::u16string_view line, std::u16string_view text, std::int32_t column,
                         const SearchOptions& options) {
    if (text.empty() || column < 0) return -1;
    // Rejecting text longer than the line first keeps last from wrapping below zero; a column past
    // last skips the loop and gives -1.
    if (text.size() > line.size()) return -1;
    const std::size_t last = line.size() - text.size();
    for (std::size_t start = static_cast<std::size_t>(column); start <= last; ++start) {
        // A match neither starts nor ends between the two halves of a surrogate pair.
        if (SplitsPair(line, start) || SplitsPair(line, start + text.size())) continue;
        std::size_t i = 0;
        // Compares character by character from start and stops at the first mismatch, so i equals
        // the text's size only on a full match.
        while (i < text.size() && SameCharacter(line[start + i], text[i], options.MatchCase)) {
            ++i;
        }
        if (i == text.size()) return static_cast<std::int32_t>(start);
    }
    return -1;
}

std::int32_t FindOccurrence(std::u16string_view line, std::u16string_view text, std::int32_t column,
                            const SearchOptions& options) {
    const auto length = static_cast<std::int32_t>(text.size());
    while (true) {
        const std::int32_t found = FindLiteral(line, text, column, options);
        if (found < 0) return -1;
        if (!options.WholeWord || IsWholeWordAt(line, found, length)) return found;
        // A rejected occurrence: go on one character after its end ("xab ab" finds the
        // second "ab").
        column = found + 1 + length;
    }
}

bool LineHoldsOccurrence(std::u16string_view line, std::u16string_view text,
                         const SearchOptions& options) {
    const auto length = static_cast<std::int32_t>(text.size());
    // Unlike FindOccurrence, a rejected candidate resumes one character after its start. Example:
    // "aa a" with "a" and WholeWord rejects 0 and 1, then accepts 3.
    for (std::int32_t found = FindLiteral(line, text, 0, options); found >= 0;
         found = FindLiteral(line, text, found + 1, options)) {
        if (!options.WholeWord || IsWholeWordAt(line, found, length)) return true;
    }
    return false;
}

ReplacedLine ReplaceAllInLine(std::u16string_view line, std::u16string_view text,
                              std::u16string_view replacement, const SearchOptions& options) {
    ReplacedLine out;
    // Count stays 0 and the line comes back unchanged.
    if (text.empty()) {
        out.Text = line;
        return out;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t copied = 0;  // line[0, copied) is in out.Text already
    std::int32_t column = 0;
    while (true) {
        const std::int32_t found = FindLiteral(line, text, column, options);
        if (found < 0) break;
        // A rejected candidate resumes one character after its start, so an occurrence overlapping
        // it can still be replaced; an accepted one resumes after its end, so replacements never
        // overlap.
        if (options.WholeWord && !IsWholeWordAt(line, found, length)) {
            column = found + 1;
            continue;
        }
        // The original text between the previous replacement and this occurrence is copied first.
        // Example: "abab" with "ab" replaced by "x" matches at 0 and 2, copied goes 0, 2, 4, and
        // the result is "xx" with Count 2.
        out.Text.append(line.substr(static_cast<std::size_t>(copied),
                                    static_cast<std::size_t>(found - copied)));
        out.Text.append(replacement);
        ++out.Count;
        copied = column = found + length;
    }
    // The tail after the last replacement, or the whole line when nothing matched.
    out.Text.append(line.substr(static_cast<std::size_t>(copied)));
    return out;
}

std::vector<ListEntry> CompileListEntries(const CompileResult& result) {
    std::vector<ListEntry> entries;
    for (const std::u16string& line : result.MessageLines)
        entries.push_back(ListEntry{line, {}, {}});
    // The problems are the last lines of a failed compile's list, in the order they arose.
    if (result.Succeeded || entries.size() < result.Diagnostics.size()) return entries;
    // Problem i belongs to entry first + i. Example: 5 message lines and 2 problems give first =
    // 3, so entries 3 and 4 get lines. A successful compile, or a list shorter than its problems,
    // leaves every entry without a line.
    const std::size_t first = entries.size() - result.Diagnostics.size();
    for (std::size_t i = 0; i < result.Diagnostics.size(); ++i) {
        const Diagnostic& problem = result.Diagnostics[i];
        // A problem of another kind keeps its slot but leaves its entry as plain text.
        if (problem.Kind != DiagnosticKind::Line) continue;
        entries[first + i].Line = problem.Line;
        entries[first + i].Highlight = problem.Subject;
    }
    return entries;
}

std::optional<std::int32_t> GoToLineIndex(std::u16string_view box_text) {
    std::size_t begin = 0;
    std::size_t end = box_text.size();
    while (begin < end && IsBlank(box_text[begin])) ++begin;
    while (end > begin && IsBlank(box_text[end - 1])) --end;
    std::string ascii;
    for (std::size_t i = begin; i < end; ++i) {
        const char16_t c = box_text[i];
        // Any non-ASCII character, such as a full-width digit, rejects the whole box.
        if (c > 127) return std::nullopt;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty()) return std::nullopt;
    std::size_t start = 0;
    if (ascii[0] == '+') start = 1;  // from_chars takes "-" but not "+"
    double value = 0;
    const char* first = ascii.data() + start;
    const char* last = ascii.data() + ascii.size();
    // The general format takes decimals and exponents, so "1e2" gives line index 99. Trailing
    // characters leave ptr short of last and reject the box, and infinity or NaN fails the
    // finiteness check.
    const auto [ptr, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    // Example: "2.5" gives 1.5, rounded to 2; "+3" gives 2.
    const double index = std::nearbyint(value - 1.0);  // halves to the even neighbour
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    // Numbers beyond the int32 range clamp to its ends rather than failing, so "1e12" yields the
    // maximum.
    if (index < kLow) return std::numeric_limits<std::int32_t>::min();
    if (index > kHigh) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(index);
}

namespace {

// Lists "n: text" for each line k of the document that holds(k, text); the index of the
// first listed line at or after the caret line, -1 when none is.
template <typename Holds>
std::int32_t ListLines(SearchView& view, Holds holds) {
    const Document& document = view.SearchDocument();
    const std::int32_t caret_line = view.CaretLine();
    std::int32_t noted = -1;
    std::int32_t listed = 0;
    for (std::int32_t k = 0; k < document.Size(); ++k) {
        const std::u16string& line = document[k];
        if (!holds(k, line)) continue;
        view.AppendToList(ListEntry{Decimal(k + 1) + u": " + line, k + 1, std::nullopt});
        if (noted < 0 && k >= caret_line) noted = listed;
        ++listed;
    }
    return noted;
}

}  // namespace

void FindAll(SearchView& view, SearchState& state, std::u16string_view text,
             const SearchOptions& options) {
    view.ClearSelection();
    // The box shows the caret's 1-based line; the 64-bit sum keeps the +1 from overflowing.
    view.SetGoToLineText(Decimal(static_cast<std::int64_t>(view.CaretLine()) + 1));
    view.ClearList();
    // A new list: a release over any of its lines starts at that line's beginning.
    state.LastMessageIndex = -1;
    if (text.empty()) return;  // the text still counts as changed

    const std::int32_t noted = ListLines(view, [&](std::int32_t, std::u16string_view line) {
        return LineHoldsOccurrence(line, text, options);
    });
    if (view.ListCount() > 0) {
        // Starting the count at 0 lets the following FindNext try every listed line once.
        state.FindRound = 0;
        view.SelectListLine(noted);
        FindNext(view, state, text, options);
    } else {
        view.AppendToList(u"未找到内容");
    }
    view.FocusEditor();
    state.SearchChanged = false;
}

void ListUses(SearchView& view, SearchState& state, std::u16string_view name) {
    view.ClearList();
    state.LastMessageIndex = -1;
    state.FindRound = 0;
    // The lines where the name stands, as the compiler reads the text.
    const Document& document = view.SearchDocument();
    const Declarations declarations = DeclarationsOf(document.Lines);
    // One flag per document line, so a line naming the name several times is listed once, and
    // lines come in document order whatever order the occurrences have.
    std::vector<bool> uses(static_cast<std::size_t>(document.Size()), false);
    for (const Occurrence& o : declarations.OccurrencesOf(declarations.IndexOf(name))) {
        uses[static_cast<std::size_t>(o.Line)] = true;
    }
    // The index ListLines returns is discarded, so no list line gets selected here.
    ListLines(view, [&](std::int32_t k, std::u16string_view) {
        return uses[static_cast<std::size_t>(k)];
    });
    if (view.ListCount() == 0) view.AppendToList(u"未找到内容");
    view.FocusEditor();
    state.SearchChanged = false;
}

void FindNext(SearchView& view, SearchState& state, std::u16string_view text,
              const SearchOptions& options) {
    // Nothing can be found; an empty text would otherwise "find" itself everywhere.
    if (text.empty()) return;
    const auto length = static_cast<std::int32_t>(text.size());
    // Selecting a list line runs its handler, which moves the caret, so each pass reads the
    // document and the caret afresh.
    while (true) {
        const Document& document = view.SearchDocument();
        const std::int32_t line = view.CaretLine();
        if (line >= 0 && line < document.Size()) {
            const std::int32_t found =
                FindOccurrence(document[line], text, view.CaretColumn(), options);
            if (found >= 0) {
                view.SelectOnCaretLine(found, found + length);
                view.RefreshCaretLine();
                view.FocusEditor();
                return;
            }
        }
        // A line with no further occurrence is left with its caret at column 0, so a later return
        // to it searches the whole line.
        view.SetCaretColumn(0);
        view.RefreshCaretLine();
        const std::int32_t k = view.SelectedListIndex();
        const std::int32_t n = view.ListCount();
        if (n != k + 1) {
            view.SelectListLine(k + 1);
        } else if (k != -1) {
            view.SelectListLine(0);  // wrap around
        }
        // FindRound persists across calls and is reset here only when it reaches the list's size,
        // so n fruitless steps end the search. Finding an occurrence leaves the count as it
        // stands.
        ++state.FindRound;
        if (state.FindRound >= n) {
            state.FindRound = 0;
            view.FocusEditor();
            return;
        }
    }
}

void HighlightInLine(SearchView& view, SearchState& state, std::u16string_view text,
                     const SearchOptions& options, std::int32_t list_index) {
    // Repeating the same list line continues from the caret, which the previous selection left at
    // its end, so repeated calls step through that line's occurrences.
    if (list_index != state.LastMessageIndex) view.SetCaretColumn(0);
    const Document& document = view.SearchDocument();
    const std::int32_t line = view.CaretLine();
    std::int32_t found = -1;
    if (!text.empty() && line >= 0 && line < document.Size()) {
        found = FindOccurrence(document[line], text, view.CaretColumn(), options);
    }
    // Returning the caret to column 0 makes the next call on the same list line start over from
    // the line's beginning.
    if (found < 0) {
        view.ClearSelection();
        view.SetCaretColumn(0);
    } else {
        view.SelectOnCaretLine(found, found + static_cast<std::int32_t>(text.size()));
    }
    view.RefreshCaretLine();
    state.LastMessageIndex = list_index;
    view.FocusEditor();
}

}  // namespace qel::app

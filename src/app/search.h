// The side panel's search: whole-word and case rules, the list-all first search, the
// stepping search that walks the listed lines, the word highlight of the message list and
// the go-to-line number. Plain functions over the document and a small view interface, so
// the rules can be tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/document.h"
#include "driver/driver.h"

namespace qel::app {

struct SearchOptions {
    bool MatchCase = false;  // 区分大小写
    bool WholeWord = false;  // 全词匹配
};

struct SearchState {
    // The search text or an option changed since the last list-all search.
    bool SearchChanged = false;
    // Listed lines stepped through by FindNext without an occurrence.
    std::int32_t FindRound = 0;
    // The message list line for which HighlightInLine last ran.
    std::int32_t LastMessageIndex = 0;
};

// Every character from 1 to 126 except digits and ASCII letters ends a word: blanks, tabs,
// punctuation, "_" and brackets do; Chinese characters do not.
bool IsBoundaryCharacter(char16_t c);

// True when the occurrence of `length` characters at `column` of `line` stands as a word
// of its own: a boundary character (or the line's edge) on both sides.
bool IsWholeWordAt(std::u16string_view line, std::int32_t column, std::int32_t length);

// The first occurrence of `text`, taken literally, at or after `column`; -1 when none.
// Without MatchCase letters compare without regard to case. Whole words are not checked.
std::int32_t FindLiteral(std::u16string_view line, std::u16string_view text, std::int32_t column,
                         const SearchOptions& options);

// The occurrence a stepping search selects: from `column` on, an occurrence that is not a
// whole word (when WholeWord is set) is skipped and the search goes on one character after
// its end. -1 when none.
std::int32_t FindOccurrence(std::u16string_view line, std::u16string_view text, std::int32_t column,
                            const SearchOptions& options);

// Whether the line holds an occurrence the list-all search lists (any whole-word one when
// WholeWord is set).
bool LineHoldsOccurrence(std::u16string_view line, std::u16string_view text,
                         const SearchOptions& options);

// A line after 全部替换 and how many occurrences it replaced.
struct ReplacedLine {
    std::u16string Text;
    std::int32_t Count = 0;
};

// Replaces every occurrence of `text` in `line`, left to right, none overlapping another
// (with WholeWord only those standing as words). The replacement's own characters are not
// searched again. An empty `text` replaces nothing.
ReplacedLine ReplaceAllInLine(std::u16string_view line, std::u16string_view text,
                              std::u16string_view replacement, const SearchOptions& options);

// A line of the message list 信息框 and where it leads: the list shows Text; selecting it
// goes to Line, and a mouse released over it selects Highlight on that line.
struct ListEntry {
    std::u16string Text;
    // The document line it names, as a person counts (from 1); none for a heading, a
    // summary or "未找到内容".
    std::optional<std::int64_t> Line;
    // A compiler message's subject ("abc" of "12: abc 重复定义!"); none for a search's
    // line, where what the search box holds is selected.
    std::optional<std::u16string> Highlight;
};

// The message list of a compile: its lines, the problems among them leading to their lines.
std::vector<ListEntry> CompileListEntries(const CompileResult& result);

// The 0-based line the go-to-line box asks for: its number (blanks around it ignored)
// minus 1, rounded to the nearest integer, halves to even. None when the box holds no
// number; the caller clamps the line into the document.
std::optional<std::int32_t> GoToLineIndex(std::u16string_view box_text);

// What the search needs of the editor and of the message list 信息框.
class SearchView {
  public:
    virtual ~SearchView() = default;

    virtual const Document& SearchDocument() const = 0;
    // 0-based caret position.
    virtual std::int32_t CaretLine() const = 0;
    virtual std::int32_t CaretColumn() const = 0;
    virtual void SetCaretColumn(std::int32_t column) = 0;
    // Selects [start, end) on the caret line and puts the caret at its end.
    virtual void SelectOnCaretLine(std::int32_t start, std::int32_t end) = 0;
    // No selection (all positions 0); the text area is repainted.
    virtual void ClearSelection() = 0;
    // Repaints and places the caret by its column.
    virtual void RefreshCaretLine() = 0;
    virtual void FocusEditor() = 0;
    virtual void SetGoToLineText(const std::u16string& text) = 0;

    virtual void ClearList() = 0;
    virtual void AppendToList(const ListEntry& entry) = 0;
    void AppendToList(const std::u16string& text) { AppendToList(ListEntry{text, {}, {}}); }
    virtual std::int32_t ListCount() const = 0;
    // -1 when no line is selected.
    virtual std::int32_t SelectedListIndex() const = 0;
    // Selects a list line (-1: none) and runs the list's selection handler, which moves
    // the caret to the line the entry leads to.
    virtual void SelectListLine(std::int32_t index) = 0;
};

// The first search after the text or an option changed: lists every matching line as
// "n: text", selects the first listed line at or after the caret line and steps to the
// occurrence there. An empty text clears the list and lists nothing; no match lists
// "未找到内容".
void FindAll(SearchView& view, SearchState& state, std::u16string_view text,
             const SearchOptions& options);

// Every use of a declared name: each line whose code names it (comments do not count) is
// listed as "n: text", as the list-all search lists its lines; none gives "未找到内容". The
// caret stays where it is and no listed line is selected, so that the next stepping search
// starts at the first use. The caller has put the name into the search box with whole-word
// matching and without case, which is how a released list line selects it.
void ListUses(SearchView& view, SearchState& state, std::u16string_view name);

// Selects the next occurrence on the caret line, else walks the listed lines (wrapping to
// the first) until one holds an occurrence or every listed line was tried.
void FindNext(SearchView& view, SearchState& state, std::u16string_view text,
              const SearchOptions& options);

// Selects the next occurrence of text on the caret line for the list line `list_index`;
// a new list line starts from the line's beginning, and when nothing is left the selection
// is cleared.
void HighlightInLine(SearchView& view, SearchState& state, std::u16string_view text,
                     const SearchOptions& options, std::int32_t list_index);

}  // namespace qel::app

// Character cells: the editor lays every line out on a grid of equal cells, whatever the
// font. A character takes one cell, or two when it is wide (East Asian Wide and Fullwidth:
// CJK ideographs and punctuation, fullwidth forms, Hangul, kana, and everything outside the
// Basic Multilingual Plane, emoji included). A tab advances to the next multiple of the tab
// width counted from the line start. Every x the editor computes is a cell count times the
// character width, so Chinese takes exactly two columns in any font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

// Whether a code point takes two cells.
bool IsWideCodePoint(char32_t c);

// One character of line text: the UTF-16 units it spans and the cells it takes. A
// surrogate pair is one character of two cells; a lone surrogate (an invalid-byte stand-in
// U+DC80..U+DCFF among them) is a character of one cell. A tab counts one unit and zero
// cells here: where it ends depends on where it starts (NextTabCell).
struct CellCharacter {
    std::size_t Units = 1;
    std::int32_t Cells = 1;
    bool Tab = false;
};

// The character of `text` that starts at unit `at` (at < text.size()).
CellCharacter CharacterAt(std::u16string_view text, std::size_t at);

// The cell a tab at `cell` moves to: the next multiple of tabCells; a tab width of 0 or
// less makes a tab take no cell.
std::int64_t NextTabCell(std::int64_t cell, std::int32_t tabCells);

// The cells `text` takes from a line start, counting stopped once past `limit` (the result
// is then somewhere above limit).
std::int64_t TextCells(std::u16string_view text, std::int32_t tabCells,
                       std::int64_t limit = INT64_MAX);

}  // namespace qel

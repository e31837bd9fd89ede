#include "editor/cells.h"

#include <algorithm>
#include <iterator>

namespace qel {

namespace {

struct CodeRange {
    char32_t First;
    char32_t Last;
};

// The wide ranges of the Basic Multilingual Plane, in order (East Asian Width W and F;
// ambiguous characters take one cell, as in a Latin context).
constexpr CodeRange kWideRanges[] = {
    {0x1100, 0x115F},  // Hangul leading consonants
    // Two angle brackets and the symbols shown as emoji pictures:
    {0x231A, 0x231B},
    {0x2329, 0x232A},
    {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},
    {0x2614, 0x2615},
    {0x2648, 0x2653},
    {0x267F, 0x267F},
    {0x2693, 0x2693},
    {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},
    {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},
    {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},
    {0x26FD, 0x26FD},
    {0x2705, 0x2705},
    {0x270A, 0x270B},
    {0x2728, 0x2728},
    {0x274C, 0x274C},
    {0x274E, 0x274E},
    {0x2753, 0x2755},
    {0x2757, 0x2757},
    {0x2795, 0x2797},
    {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},
    {0x2E80, 0x303E},  // CJK radicals, ideographic description, CJK symbols and punctuation
    {0x3041, 0x33FF},  // kana, Bopomofo, Hangul letters, enclosed and compatibility CJK
    {0x3400, 0x4DBF},  // CJK ideographs extension A
    {0x4E00, 0x9FFF},  // CJK unified ideographs
    {0xA000, 0xA4CF},  // Yi
    {0xA960, 0xA97F},  // Hangul leading consonants extended
    {0xAC00, 0xD7A3},  // Hangul syllables
    {0xF900, 0xFAFF},  // CJK compatibility ideographs
    {0xFE10, 0xFE19},  // vertical forms
    {0xFE30, 0xFE6F},  // CJK compatibility forms, small form variants
    {0xFF00, 0xFF60},  // fullwidth forms
    {0xFFE0, 0xFFE6},  // fullwidth signs
};

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

bool IsWideCodePoint(char32_t c) {
    if (c >= 0x10000) return true;
    // The first range starting after c; the one before it is the only one c can lie in.
    const auto* after =
        std::upper_bound(std::begin(kWideRanges), std::end(kWideRanges), c,
                         [](char32_t value, const CodeRange& r) { return value < r.First; });
    return after != std::begin(kWideRanges) && c <= std::prev(after)->Last;
}

CellCharacter CharacterAt(std::u16string_view text, std::size_t at) {
    const char16_t u = text[at];
    if (u == u'\t') return {1, 0, true};
    if (IsHighSurrogate(u) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
        return {2, 2, false};  // outside the Basic Multilingual Plane: always wide
    }
    return {1, IsWideCodePoint(u) ? 2 : 1, false};
}

std::int64_t NextTabCell(std::int64_t cell, std::int32_t tabCells) {
    return tabCells > 0 ? (cell / tabCells + 1) * tabCells : cell;
}

std::int64_t TextCells(std::u16string_view text, std::int32_t tabCells, std::int64_t limit) {
    std::int64_t cells = 0;
    for (std::size_t i = 0; i < text.size() && cells <= limit;) {
        const CellCharacter c = CharacterAt(text, i);
        cells = c.Tab ? NextTabCell(cells, tabCells) : cells + c.Cells;
        i += c.Units;
    }
    return cells;
}

}  // namespace qel

// Character cells: which characters are wide, how a line's text counts in cells.
#include <gtest/gtest.h>

#include <string>

#include "editor/cells.h"

namespace {

TEST(Cells, WideCodePoints) {
    struct Case {
        char32_t CodePoint;
        bool Wide;
    };
    const Case cases[] = {
        {U'a', false},   {U'\t', false},  {0x00E9, false},  // é
        {0x00B7, false},                                    // middle dot (ambiguous)
        {0x1100, true},  {0x115F, true},  {0x1160, false},  // Hangul leading ends
        {0x2E7F, false}, {0x2E80, true},                    // CJK radicals begin
        {0x3000, true},  {0x3001, true},  {0x300C, true},   // ideographic space, 、, 「
        {0x303E, true},  {0x303F, false},                   // half fill space is narrow
        {0x3042, true},  {0x30A2, true},                    // hiragana, katakana
        {0x4DBF, true},  {0x4DC0, false},                   // hexagrams are narrow
        {0x4E00, true},  {0x4E2D, true},  {0x9FFF, true},   // 一 中 ...
        {0xA4CF, true},  {0xA4D0, false},                   // Yi ends
        {0xAC00, true},  {0xD7A3, true},  {0xD7A4, false},  // Hangul syllables
        {0xDC80, false},                                    // invalid-byte stand-in
        {0xF8FF, false}, {0xF900, true},  {0xFAFF, true},   // compatibility ideographs
        {0xFE10, true},  {0xFE1A, false}, {0xFE30, true},   // vertical and small forms
        {0xFF01, true},  {0xFF0C, true},  {0xFF60, true},   // fullwidth ！ ， ...
        {0xFF61, false}, {0xFF9E, false},                   // halfwidth katakana
        {0xFFE0, true},  {0xFFE6, true},  {0xFFE7, false},  // fullwidth signs
        {0x231A, true},  {0x2B50, true},  {0x2B51, false},  // emoji-style symbols
        {0x10000, true}, {0x1F600, true}, {0x20000, true},  // outside the BMP
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel::IsWideCodePoint(c.CodePoint), c.Wide)
            << std::hex << static_cast<unsigned>(c.CodePoint);
    }
}

TEST(Cells, CharactersOfLineText) {
    struct Case {
        std::u16string Text;
        std::size_t At;
        std::size_t Units;
        std::int32_t Cells;
        bool Tab;
    };
    const Case cases[] = {
        {u"a", 0, 1, 1, false},
        {u"\u4E2D", 0, 1, 2, false},
        {u"\t", 0, 1, 0, true},
        {u"\U0001F600x", 0, 2, 2, false},  // a surrogate pair is one character of two cells
        {u"\U0001F600x", 1, 1, 1, false},  // its low half alone counts as one
        {u"\xD83D"
         u"x",
         0, 1, 1, false},                   // lone high surrogate
        {u"\xD83D", 0, 1, 1, false},        // ... at the end of the text
        {u"\xDC80\xDCFF", 0, 1, 1, false},  // invalid-byte stand-ins
        {u"\xDCFF\xD83D", 1, 1, 1, false},
    };
    for (const Case& c : cases) {
        const qel::CellCharacter got = qel::CharacterAt(c.Text, c.At);
        EXPECT_EQ(got.Units, c.Units) << c.At;
        EXPECT_EQ(got.Cells, c.Cells) << c.At;
        EXPECT_EQ(got.Tab, c.Tab) << c.At;
    }
}

TEST(Cells, TextCellsWithTabs) {
    struct Case {
        std::u16string Text;
        std::int32_t TabCells;
        std::int64_t Cells;
    };
    const Case cases[] = {
        {u"", 4, 0},
        {u"abcdefgh", 4, 8},
        {u"\u4E2D\u6587\u6CE8\u91CA", 4, 8},  // four ideographs = eight ASCII characters
        {u"a\u4E2Db", 4, 4},
        {u"\tx", 4, 5},
        {u"ab\tc", 4, 5},
        {u"abcd\t", 4, 8},  // a tab on a stop goes to the next one
        {u"\u4E2D\u4E2D\t", 4, 8},
        {u"\u4E2Da\t", 4, 4},
        {u"\u4E2D\u4E2Da\t", 4, 8},  // a wide character may straddle a stop
        {u"a\tb", 0, 2},             // no tab stops: a tab takes no cell
        {u"a\tb", 1, 3},
        {u"\U0001F600\U0001F600", 4, 4},
        {u"\xD83D\xD83D", 4, 2},
        {u"\xDC80\xDC81\xDC82", 4, 3},
        {u"A = 1 ; \u6CE8\u91CA", 4, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qel::TextCells(c.Text, c.TabCells), c.Cells)
            << c.Text.size() << " units, tab " << c.TabCells;
    }
}

TEST(Cells, CountingStopsPastTheLimit) {
    const std::u16string huge(1'000'000, u'\u4E2D');
    const std::int64_t cells = qel::TextCells(huge, 4, 100);
    EXPECT_GT(cells, 100);
    EXPECT_LE(cells, 102);
    EXPECT_EQ(qel::TextCells(huge, 4), 2'000'000);
    EXPECT_EQ(qel::NextTabCell(7, 4), 8);
    EXPECT_EQ(qel::NextTabCell(8, 4), 12);
    EXPECT_EQ(qel::NextTabCell(8, 0), 8);
}

}  // namespace

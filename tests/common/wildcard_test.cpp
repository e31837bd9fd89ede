#include "common/wildcard.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <stdexcept>
#include <string>

namespace qel {
namespace {

struct Case {
    std::u16string text;
    std::u16string pattern;
    bool matches;
};

// The readings the compiler's grammar relies on, and the list rules behind them.
const Case kCases[] = {
    {u"", u"", true},
    {u"", u"*", true},
    {u"", u"?*", false},
    {u"", u"[!0-9]*", false},
    {u"", u"*[!,]", false},
    {u"x==5", u"*==*", true},
    {u"==5", u"*==*", true},
    {u"x=5", u"*==*", false},
    {u"!loop", u"[!]?*", true},
    {u"xloop", u"[!]?*", false},
    {u"!", u"[!]", true},
    {u"a", u"[Aa]", true},
    {u"A", u"[Aa]", true},
    {u"aa", u"[Aa]", false},
    {u"a", u"A", false},
    {u"FFH", u"#*H", false},
    {u"0FFH", u"#*H", true},
    {u"0H", u"#*H", true},
    {u"abc,", u"*[!,]", false},
    {u"abc", u"*[!,]", true},
    {u"9x", u"[!0-9]*", false},
    {u"x9", u"[!0-9]*", true},
    {u"buf*3", u"[!0-9]*[*]*", true},
    {u"*3", u"[!0-9]*[*]*", false},
    {u"0FGH", u"*[!0-9A-F]*?", true},
    {u"0FFH", u"*[!0-9A-F]*?", false},
    {u"#1", u"[#]?*", true},
    {u"#", u"[#]?*", false},
    {u"??R2<", u"[?][?]?*<", true},
    {u"??<", u"[?][?]?*<", false},
    {u"@@DP[R2]", u"@@[Dd][Pp][[]*]", true},
    {u"@@dp[#3]", u"@@[Dd][Pp][[]*]", true},
    {u"@@DP", u"@@[Dd][Pp][[]*]", false},
    {u"-", u"[{}~/<>#$!*+-]*", true},
    {u"+R0", u"[{}~/<>#$!*+-]*", true},
    {u"R0", u"[{}~/<>#$!*+-]*", false},
    {u"A+", u"[!*/&|^+-][*/&|^+-]", true},
    {u"+-", u"[!*/&|^+-][*/&|^+-]", false},
    // The bad-name test: any ASCII character other than "$", a digit or a letter.
    {u"my_var", u"*[ -#%-/:-@\\-`{-~[]*", true},
    {u"a.b", u"*[ -#%-/:-@\\-`{-~[]*", true},
    {u"a[b", u"*[ -#%-/:-@\\-`{-~[]*", true},
    {u"$temp9", u"*[ -#%-/:-@\\-`{-~[]*", false},
    {u"计数", u"*[ -#%-/:-@\\-`{-~[]*", false},
    // The bit-name variant allows ".".
    {u"P1.0", u"*[- -#%-,/:-@\\-`{-~[]*", false},
    {u"P1-0", u"*[- -#%-,/:-@\\-`{-~[]*", true},
    // Inside a list "[", "?", "#" and "*" are themselves; "-" first or last is itself;
    // "!" negates only in first place; the first "]" closes the list.
    {u"[", u"[[]", true},
    {u"?", u"[?]", true},
    {u"a", u"[?]", false},
    {u"#", u"[#]", true},
    {u"5", u"[#]", false},
    {u"*", u"[*]", true},
    {u"x", u"[*]", false},
    {u"-", u"[-a]", true},
    {u"-", u"[a-]", true},
    {u"b", u"[a-]", false},
    {u"-", u"[*/&|^+-]", true},
    {u"!", u"[a!]", true},
    {u"x", u"[!-]", true},
    {u"-", u"[!-]", false},
    {u"a]", u"[a]]", true},
    {u"]", u"]", true},
    {u"\\", u"\\", true},
    {u"~", u"[{-~]", true},
    {u"abcabd", u"*ab?", true},
    {u"a.b:c", u"*:*", true},
    {u"啊", u"[ -~]", false},
    // Malformed patterns never fail: an unclosed "[" is itself, a reversed range is empty.
    {u"[", u"[", true},
    {u"[ab", u"[ab", true},
    {u"a", u"[z-a]", false},
    {u"x", u"*[", false},
};

TEST(WildcardMatch, ReadingsOfTheGrammar) {
    for (const Case& c : kCases) {
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.matches)
            << "text '" << ToUtf8(c.text) << "' pattern '" << ToUtf8(c.pattern) << "'";
    }
}

TEST(WildcardMatch, BacktrackingStarsStayFastOnLongTexts) {
    std::u16string text(20000, u'a');
    EXPECT_FALSE(WildcardMatch(text, u"*a*a*a*b"));
    text += u'b';
    EXPECT_TRUE(WildcardMatch(text, u"*a*a*a*b"));
}

// A plain recursive matcher with the documented element rules, to check the fast scan
// (its star skipping included) on random texts and patterns.
bool ReferenceElement(std::u16string_view pattern, std::size_t p, char16_t c, std::size_t& next) {
    const char16_t e = pattern[p];
    next = p + 1;
    if (e == u'?') return true;
    if (e == u'#') return c >= u'0' && c <= u'9';
    if (e == u'[') {
        const std::size_t close = pattern.find(u']', p + 1);
        if (close != std::u16string_view::npos) {
            std::u16string_view list = pattern.substr(p + 1, close - p - 1);
            next = close + 1;
            bool negate = list.size() > 1 && list[0] == u'!';
            if (negate) list.remove_prefix(1);
            bool holds = false;
            for (std::size_t i = 0; i < list.size();) {
                if (i + 2 < list.size() && list[i + 1] == u'-') {
                    holds = holds || (list[i] <= c && c <= list[i + 2]);
                    i += 3;
                } else {
                    holds = holds || list[i] == c;
                    i += 1;
                }
            }
            return holds != negate;
        }
    }
    return c == e;
}

bool ReferenceMatch(std::u16string_view text, std::u16string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == u'*') {
        for (std::size_t k = 0; k <= text.size(); ++k) {
            if (ReferenceMatch(text.substr(k), pattern.substr(1))) return true;
        }
        return false;
    }
    std::size_t next = 0;
    return !text.empty() && ReferenceElement(pattern, 0, text[0], next) &&
           ReferenceMatch(text.substr(1), pattern.substr(next));
}

TEST(WildcardMatch, AgreesWithAPlainRecursiveMatcher) {
    std::mt19937 random(12345);
    const std::u16string pattern_alphabet = u"ab=:*?#[]!-1";
    const std::u16string text_alphabet = u"ab=:1[]!-*";
    auto pick = [&](const std::u16string& alphabet, int max_length) {
        std::u16string out;
        const int length = static_cast<int>(random() % static_cast<unsigned>(max_length + 1));
        for (int i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::u16string pattern = pick(pattern_alphabet, 7);
        const std::u16string text = pick(text_alphabet, 8);
        ASSERT_EQ(WildcardMatch(text, pattern), ReferenceMatch(text, pattern))
            << "text '" << ToUtf8(text) << "' pattern '" << ToUtf8(pattern) << "'";
    }
}

// --- Wildcard: the same patterns read in advance -------------------------------------

TEST(Wildcard, ReadingsOfTheGrammar) {
    for (const Case& c : kCases) {
        EXPECT_EQ(Wildcard(c.pattern).Matches(c.text), c.matches)
            << "text '" << ToUtf8(c.text) << "' pattern '" << ToUtf8(c.pattern) << "'";
    }
}

TEST(Wildcard, PatternsWrittenAtTheCallSite) {
    EXPECT_TRUE(Matches<u"[*]?*">(u"*L1"));
    EXPECT_FALSE(Matches<u"[*]?*">(u"*"));
    EXPECT_TRUE(Matches<u"[?][?]?*<">(u"??R2<"));
    EXPECT_FALSE(Matches<u"[?][?]?*<">(u"??<"));
    EXPECT_TRUE(Matches<u"">(u""));
    EXPECT_FALSE(Matches<u"">(u"x"));
    EXPECT_TRUE(Matches<u"**">(u""));
    EXPECT_TRUE(Matches<u"[!Aa]">(u"计"));
    EXPECT_FALSE(Matches<u"[Aa]">(u"计"));
    EXPECT_TRUE(Matches<u"?">(u"计"));
    constexpr Wildcard kTable[] = {u"+[!+]*", u"-[!-]*"};
    EXPECT_TRUE(kTable[0].Matches(u"+R0"));
    EXPECT_FALSE(kTable[0].Matches(u"++R0"));
    EXPECT_TRUE(kTable[1].Matches(u"-计"));
}

TEST(Wildcard, RefusesPatternsItCannotHold) {
    EXPECT_THROW(Wildcard(std::u16string_view(u"[计]")), std::invalid_argument);
    EXPECT_THROW(Wildcard(std::u16string_view(u"abcdefghijklm")), std::invalid_argument);
    EXPECT_NO_THROW(Wildcard(std::u16string_view(u"abcdefghijkl")));
    EXPECT_NO_THROW(
        Wildcard(std::u16string_view(u"a****************b")));  // the stars are one element
}

// The patterns the translators test statements and operands against, and texts made of
// their characters, digits, letters and a Chinese character: the pattern read in advance
// (its length, first- and last-character rejections and element-by-element shapes included) answers
// as WildcardMatch does.
TEST(Wildcard, AgreesWithWildcardMatchOnTheTranslatorsPatterns) {
    const std::u16string patterns[] = {
        u"[*]?*",
        u"[!]?*",
        u"+[!+]*",
        u"-[!-]*",
        u"/*",
        u"<[!>]*",
        u">?*",
        u"++?*",
        u"--?*",
        u"<>?*",
        u"$[Aa]",
        u"[#][#]?*",
        u"[#]?*",
        u"[Dd][Pp]*",
        u"[[]*]",
        u":*",
        u"@@[Dd][Pp][[]*]",
        u"[|&^*/+-]*",
        u"|*",
        u"&*",
        u"^*",
        u"++*",
        u"+*",
        u"--*",
        u"-*",
        u"[*]*",
        u"[*][Aa]",
        u"[*][Bb]",
        u"/[Aa]",
        u"[!Aa]",
        u"|?*",
        u"&?*",
        u"^?*",
        u"+?*",
        u"-?*",
        u"/?*",
        u"[<>]?*",
        u"[Cc]",
        u"#*",
        u"[#0-9]",
        u"[?][?]?*<",
        u"[?][?]?*>",
        u"[?]?*<>?*>",
        u"[?]?*<>?*<",
        u"[?]?*<>?*",
        u"[?]?*<=?*>",
        u"[?]?*<=?*<",
        u"[?]?*<=?*",
        u"[?]?*>=?*>",
        u"[?]?*>=?*<",
        u"[?]?*>=?*",
        u"[?]?*=?*>",
        u"[?]?*=?*<",
        u"[?]?*=?*",
        u"[?]?*<?*>",
        u"[?]?*<?*<",
        u"[?]?*<?*",
        u"[?]?*>?*>",
        u"[?]?*>?*<",
        u"[?]?*>?*",
        u"[?][Cc]<>0>",
        u"[?][Cc]=1<",
        u"[?]?*<>1",
        u"[?]?*=0>",
    };
    const std::u16string alphabet = u"*!+-/<>$#[]:@|&^?=01259AaBbCcDdPpRrX计";
    std::mt19937 random(20261214);
    std::size_t matched = 0;
    for (const std::u16string& pattern : patterns) {
        const Wildcard compiled(pattern);
        for (int i = 0; i < 4000; ++i) {
            std::u16string text;
            // Half the texts start with the pattern's own first character, half end with
            // its last (the two rejections).
            if (random() % 2 == 0 && pattern[0] != u'[') text += pattern[0];
            const int length = static_cast<int>(random() % 9);
            for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
            if (random() % 2 == 0 && pattern.back() != u']') text += pattern.back();
            const bool expected = WildcardMatch(text, pattern);
            matched += expected;
            ASSERT_EQ(compiled.Matches(text), expected)
                << "text '" << ToUtf8(text) << "' pattern '" << ToUtf8(pattern) << "'";
        }
    }
    EXPECT_GT(matched, 10000u);  // the texts reach the matches, not only the rejections
}

TEST(Wildcard, AgreesWithWildcardMatchOnRandomPatterns) {
    std::mt19937 random(54321);
    const std::u16string pattern_alphabet = u"ab=:*?#[]!-1";
    const std::u16string text_alphabet = u"ab=:1[]!-*计";
    auto pick = [&](const std::u16string& alphabet, int max_length) {
        std::u16string out;
        const int length = static_cast<int>(random() % static_cast<unsigned>(max_length + 1));
        for (int i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::u16string pattern = pick(pattern_alphabet, 10);
        const std::u16string text = pick(text_alphabet, 8);
        ASSERT_EQ(Wildcard(pattern).Matches(text), WildcardMatch(text, pattern))
            << "text '" << ToUtf8(text) << "' pattern '" << ToUtf8(pattern) << "'";
    }
}

}  // namespace
}  // namespace qel

#include "common/wildcard.h"

#include "common/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qel

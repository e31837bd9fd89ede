/*
 * Checks the harness itself. Declarations, labels and "==" constants must reach the statement's
 * translation, and messages must carry 1-based line numbers. A whole in-memory compile through
 * CompileProgram must report its problems.
 */
#include "support/translate.h"

#include <gtest/gtest.h>

namespace qeltest {
namespace {

// The harness itself: declarations, labels and "==" constants reach the translators.
TEST(TranslateHarness, DeclarationsAndConstants) {
    Translation t = Translate({u"$30H:x", u"start:"}, u"x==5");
    EXPECT_EQ(t.code, u"");
    EXPECT_EQ(t.bytes, 0);
    EXPECT_EQ(t.messages, (std::vector<std::u16string>{u"3: x 重复定义!"}));

    t = Translate({u"N==1"}, u"N==2");
    EXPECT_TRUE(t.messages.empty()) << "constants of earlier lines are not pass-1 declarations";

    // Without an open structure, a label from pass 1 still clashes with the statement's constant.
    t = Translate({u"start:"}, u"start==5", false);
    EXPECT_EQ(t.messages, (std::vector<std::u16string>{u"2: start 重复定义!"}));

    t = Translate({u"$:9x,"}, u"");
    EXPECT_EQ(t.messages, (std::vector<std::u16string>{u"1: 9x 变量命名错误!"}));
}

TEST(TranslateHarness, WholeProgram) {
    qel::CompileResult r = CompileProgram({u"N==300", u"M==N"});
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.Problems, (std::vector<std::u16string>{u"2: N 未定义或错误!"}));
}

}  // namespace
}  // namespace qeltest

// The compiler's symbol table held against a plain map on many seeded random names: it
// ignores ASCII case, keeps the first spelling and grows as names come.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "common/text.h"
#include "compiler/compilation.h"

namespace qel {
namespace {

// A random text from the given alphabet, up to max_length units.
std::u16string RandomText(std::mt19937& random, std::u16string_view alphabet, int max_length) {
    std::uniform_int_distribution<int> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u16string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    return text;
}

TEST(SymbolTable, AnswersAsAMapWithoutCase) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> action(0, 3);
    // Short names from a small alphabet, so that names meet again in other spellings.
    const std::u16string alphabet = u"aAbBrR01.$_\x00e0";
    SymbolTable<std::int64_t> table;
    // The plain form: the upper-case name -> (first spelling, value).
    std::map<std::u16string, std::pair<std::u16string, std::int64_t>> plain;
    for (int i = 0; i < 200000; ++i) {
        const std::u16string name = RandomText(random, alphabet, 4);
        const std::u16string key = ToUpperAscii(name);
        if (action(random) == 0) {
            table.Set(name, i);
            auto [it, added] = plain.try_emplace(key, name, i);
            if (!added) it->second.second = i;
        } else {
            const std::int64_t* found = table.Find(name);
            auto it = plain.find(key);
            ASSERT_EQ(found != nullptr, it != plain.end()) << ToUtf8(name);
            ASSERT_EQ(table.Contains(name), it != plain.end()) << ToUtf8(name);
            if (found != nullptr) {
                ASSERT_EQ(*found, it->second.second) << ToUtf8(name);
            }
        }
        ASSERT_EQ(table.Size(), plain.size());
    }
    EXPECT_GT(plain.size(), 1000u);  // the table grew many times over
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(u"a"));
}

}  // namespace
}  // namespace qel

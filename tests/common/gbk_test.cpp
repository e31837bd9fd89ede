/*
 * Checks GbkConverter against a reference table that plain::Gbk builds pair by pair from iconv's
 * code page 936. Encode and EncodeByConverter map one UTF-16 unit to its two-byte code, or 0 below
 * 0x80. Single and Pair decode a lead byte alone or with a trail byte. The converter learns its
 * tables as it is asked, so the same checks run in several orders of asking. The built-in
 * CompilerGbkCodes table must match the converter and hold every non-ASCII character in the
 * compiler's own string literals.
 */
#include "common/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "common/text.h"
#include "support/plain_codec.h"

namespace qel {
namespace {

// Everything the converter says, asked in the given order of characters, matches the
// reference table made pair by pair.
void ExpectEncodesAsReference(GbkConverter& gbk, const std::vector<char16_t>& order) {
    // Characters below 0x80 are expected to encode as 0; every other unit is compared with
    // reference.bytes. ASSERT stops at the first wrong unit, and the unary plus makes the unit
    // print as a number in hex.
    const plain::GbkTables& reference = plain::Gbk();
    for (char16_t c : order) {
        ASSERT_EQ(gbk.Encode(c), c < 0x80 ? 0 : reference.bytes[c]) << std::hex << +c;
    }
}

// Both reference tables start at lead 0x80. Lead 0x81 with trail 0x40 is pair entry
// (0x81-0x80)*256+0x40 = 320. All 256 trail bytes are tried for each lead, including ones that
// form no pair.
void ExpectDecodesAsReference(GbkConverter& gbk, const std::vector<int>& leads) {
    const plain::GbkTables& reference = plain::Gbk();
    for (int lead : leads) {
        ASSERT_EQ(gbk.Single(static_cast<unsigned char>(lead)), reference.single[lead - 0x80])
            << std::hex << lead;
        for (int trail = 0; trail < 256; ++trail) {
            ASSERT_EQ(gbk.Pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                      reference.pair[(lead - 0x80) * 256 + trail])
                << std::hex << lead << " " << trail;
        }
    }
}

// All 65536 UTF-16 units from 0 to 0xFFFF, lone surrogates included, in rising order.
std::vector<char16_t> AllCharacters() {
    std::vector<char16_t> all(0x10000);
    std::iota(all.begin(), all.end(), char16_t{0});
    return all;
}

TEST(GbkConverterTest, ReferenceConverterExists) {
    // Without iconv's code page 936 the comparisons below would prove nothing.
    ASSERT_TRUE(plain::Gbk().ok);
}

// The same answers whichever way the converter learns them: rows first, characters one by
// one in order, or in random order (rows are then converted whole partway through).
TEST(GbkConverterTest, LearnsTheSameTableAsThePairByPairWay) {
    // The 128 lead bytes 0x80 to 0xFF, one per row of the pair table.
    std::vector<int> leads(128);
    std::iota(leads.begin(), leads.end(), 0x80);
    {
        // Rows are decoded first, and then every character is encoded.
        GbkConverter gbk;
        ExpectDecodesAsReference(gbk, leads);
        ExpectEncodesAsReference(gbk, AllCharacters());
    }
    {
        // Every character is encoded first, and the rows are decoded afterwards.
        GbkConverter gbk;
        ExpectEncodesAsReference(gbk, AllCharacters());
        ExpectDecodesAsReference(gbk, leads);
    }
    // A fixed seed gives the same two shuffled orders on every run, so a failure can be repeated.
    std::mt19937 random(936);
    for (int round = 0; round < 2; ++round) {
        std::vector<char16_t> order = AllCharacters();
        std::shuffle(order.begin(), order.end(), random);
        std::shuffle(leads.begin(), leads.end(), random);
        GbkConverter gbk;
        // A few characters, then some rows, then everything.
        ExpectEncodesAsReference(gbk, std::vector<char16_t>(order.begin(), order.begin() + 500));
        ExpectDecodesAsReference(gbk, std::vector<int>(leads.begin(), leads.begin() + 20));
        ExpectEncodesAsReference(gbk, order);
        ExpectDecodesAsReference(gbk, leads);
    }
}

// EncodeByConverter is checked for every unit on one converter, against the same reference that
// Encode is held to.
TEST(GbkConverterTest, EncodeByConverterIsTheConvertersAnswer) {
    GbkConverter gbk;
    const plain::GbkTables& reference = plain::Gbk();
    for (char16_t c : AllCharacters()) {
        ASSERT_EQ(gbk.EncodeByConverter(c), c < 0x80 ? 0 : reference.bytes[c]) << std::hex << +c;
    }
}

// The table must be strictly rising by character, which rules out repeats. Each entry must equal
// the converter's code and decode back through Pair, with the high byte as lead and the low byte
// as trail: 0xD6D0 gives lead 0xD6 and trail 0xD0. A fresh converter per entry checks that Encode
// answers from the table before it has learned anything.
TEST(GbkConverterTest, CompilerCodesAreTheConvertersCodes) {
    const std::span<const GbkCode> codes = CompilerGbkCodes();
    ASSERT_FALSE(codes.empty());
    GbkConverter gbk;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const GbkCode& code = codes[i];
        if (i > 0) {
            EXPECT_LT(codes[i - 1].character, code.character) << "sorted, no repeats";
        }
        EXPECT_EQ(gbk.EncodeByConverter(code.character), code.bytes) << std::hex << +code.character;
        EXPECT_EQ(gbk.Pair(static_cast<unsigned char>(code.bytes >> 8),
                           static_cast<unsigned char>(code.bytes & 0xFF)),
                  code.character);
        GbkConverter fresh;
        EXPECT_EQ(fresh.Encode(code.character), code.bytes);
    }
}

// The quoted texts of a C++ source: string literals, without comments and character
// literals (a '"' is no string).
std::vector<std::string> StringLiterals(const std::string& source) {
    std::vector<std::string> literals;
    std::size_t i = 0;
    const std::size_t n = source.size();
    while (i < n) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            // A line comment with no newline after it ends the scan.
            if (i == std::string::npos) break;
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (source[i] == '\'' || source[i] == '"') {
            const char quote = source[i++];
            std::string text;
            while (i < n && source[i] != quote) {
                // Escapes stay as written, so a "\xE4" escape is ASCII text here; only characters
                // typed directly into a literal count as non-ASCII.
                if (source[i] == '\\' && i + 1 < n) text += source[i++];
                text += source[i++];
            }
            // Steps past the closing quote, or past the end when a literal is never closed, which
            // also ends the loop.
            ++i;
            if (quote == '"') literals.push_back(text);
        } else {
            ++i;
        }
    }
    return literals;
}

// Every character the compiler writes of its own is in the table, so that compiling any
// source whose text is ASCII never opens the converter.
TEST(GbkConverterTest, CompilerCodesCoverTheCompilersTexts) {
    const std::span<const GbkCode> codes = CompilerGbkCodes();
    std::set<char16_t> table;
    for (const GbkCode& code : codes) table.insert(code.character);
    std::map<char16_t, std::string> missing;
    std::size_t seen = 0;
    // QEL_SOURCE_DIR gives the source root, and each of the three folders is searched recursively
    // for .cpp and .h files.
    const std::filesystem::path root = QEL_SOURCE_DIR;
    for (const char* folder : {"src/compiler", "src/codegen", "src/driver"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            for (const std::string& literal : StringLiterals(text.str())) {
                for (char16_t c : FromUtf8(literal)) {
                    // The table only needs non-ASCII characters; ASCII encodes as 0 without it.
                    if (c < 0x80) continue;
                    ++seen;
                    // Keeps one file per missing character, the last one met, so each missing
                    // character is reported once.
                    if (!table.contains(c)) missing[c] = entry.path().filename().string();
                }
            }
        }
    }
    // A wrong root or folder would find no texts and pass trivially; more than 100 non-ASCII
    // characters shows the sources were actually read.
    EXPECT_GT(seen, 100u) << "the compiler's texts were not found";
    for (const auto& [c, file] : missing) {
        ADD_FAILURE() << "U+" << std::hex << +c << " (" << ToUtf8(std::u16string(1, c)) << ") of "
                      << file << " is missing from the compiler's GBK codes";
    }
}

}  // namespace
}  // namespace qel

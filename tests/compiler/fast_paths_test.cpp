// The compiler's quick ways held against plain ones on many seeded random inputs: line
// normalisation, the line text buffer, marker resolution, listing entries and HEX records.
// A divergence in any character fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "compiler/compilation.h"
#include "compiler/driver.h"
#include "compiler/output.h"
#include "compiler/structures.h"

namespace qel {
namespace {

// A random text from the given alphabet, up to max_length units.
std::u16string RandomText(std::mt19937& random, std::u16string_view alphabet, int max_length) {
    // The length is drawn from 0 to max_length inclusive, so empty texts occur too.
    std::uniform_int_distribution<int> length(0, max_length);
    // The alphabet must not be empty: for size 0, size minus one would wrap to the largest size_t.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::u16string text;
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    return text;
}

// ---- NormaliseLine ------------------------------------------------------------------------

// The rules one character at a time, as plainly as they can be written.
std::u16string PlainNormalise(std::u16string_view line) {
    // Everything from ";" onward is dropped, and blanks and tabs are removed. Each brace is
    // wrapped in commas, and a trailing comma is added. For example, "next: { ; x" becomes
    // "next:,{,".
    std::u16string out;
    for (char16_t ch : line) {
        if (ch == u';') break;
        if (ch == u' ' || ch == u'\t') continue;
        if (ch == u'{' || ch == u'}') {
            out += u',';
            out += ch;
            out += u',';
        } else {
            out += ch;
        }
    }
    // An empty result stays empty, so a comment-only line normalises to "". A result that already
    // ends in a comma gets no second one.
    if (!out.empty() && out.back() != u',') out += u',';
    return out;
}

// Checks both forms of NormaliseLine: the one that returns a string and the one that writes into a
// caller's buffer.
TEST(FastPaths, NormaliseLineMatchesThePlainRules) {
    std::mt19937 random(20261214);
    // Blanks, comments, braces, control characters, a lone surrogate and wide characters.
    const std::u16string alphabet = u" \t;{}{},,:=A1$.@#\r\x01\x7f\xd800中文a";
    std::u16string reused;  // the buffer the driver passes for every line
    for (int i = 0; i < 20000; ++i) {
        const std::u16string line = RandomText(random, alphabet, 24);
        const std::u16string expected = PlainNormalise(line);
        EXPECT_EQ(NormaliseLine(line), expected) << ToUtf8(line);
        // The same buffer is reused for every line, so leftovers from a longer earlier line would
        // show up as a mismatch.
        NormaliseLine(line, reused);
        ASSERT_EQ(reused, expected) << ToUtf8(line);
    }
}

// HasLabelColon must answer yes exactly when a ":" survives normalisation, that is, when one
// appears before the first ";".
TEST(FastPaths, HasLabelColonAgreesWithTheNormalisedText) {
    std::mt19937 random(1214);
    // ":" and ";" among their neighbours in the code table ("9", "<", "z", "{") and others.
    const std::u16string alphabet = u" \t;:;:9<z{}=A\x3a\x3b\xff3a\xff1a中";
    // Long lines where ":" and ";" are rare, anywhere in or after the first few words.
    const std::u16string sparse = u"ABCDEFGH12345678 ,=#9<z{}:中\xff1a;";
    int with_colon = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string line =
            i % 2 == 0 ? RandomText(random, alphabet, 12) : RandomText(random, sparse, 40);
        const bool expected = PlainNormalise(line).find(u':') != std::u16string::npos;
        ASSERT_EQ(HasLabelColon(line), expected) << ToUtf8(line);
        with_colon += expected ? 1 : 0;
    }
    // Both answers were tested often.
    EXPECT_GT(with_colon, 2000);
    // The bounds require at least a tenth of the 20000 lines to give each answer.
    EXPECT_LT(with_colon, 18000);
}

// ---- LineTexts -------------------------------------------------------------------------

TEST(FastPaths, LineTextsHoldWhatWasSetLast) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick_line(0, 39);
    std::uniform_int_distribution<int> action(0, 9);
    LineTexts texts;
    // Forty lines, matching the 0-39 range of pick_line.
    texts.Reset(40, 16);
    std::vector<std::u16string> expected(40);
    for (int i = 0; i < 20000; ++i) {
        const std::size_t line = pick_line(random);
        const int what = action(random);
        // Of the ten actions, 0-5 set a new text, 6-7 copy part of another line, and 8-9 shrink a
        // line.
        if (what < 6) {
            const std::u16string text = RandomText(random, u"0123456789ABCDEF:;!", 20);
            texts.Set(line, text);
            expected[line] = text;
        } else if (what < 8) {
            // A line set from (part of) another line's text, which lives in the same buffer.
            const std::size_t from = pick_line(random);
            const std::u16string_view source = texts[from];
            // Takes the first half plus one unit; a 5-unit source gives 3. An empty source gives
            // an empty part, since substr clamps the length.
            const std::u16string_view part = source.substr(0, source.size() / 2 + 1);
            // The expected copy is made before Set, so it holds the source as it was even when
            // from equals line.
            expected[line] = std::u16string(part);
            texts.Set(line, part);
        } else {
            // Shrinks the line to half its length, rounded down: 7 units become 3.
            const std::size_t size = expected[line].size() / 2;
            expected[line].resize(size);
            texts.Shrink(line, size);
        }
        // Checks only the line just touched. The final loop then checks every line, which catches
        // a write that spilled into a neighbour.
        ASSERT_EQ(texts[line], expected[line]);
    }
    for (std::size_t line = 0; line < expected.size(); ++line)
        EXPECT_EQ(texts[line], expected[line]);
}

// ---- SymbolTable -------------------------------------------------------------------------

TEST(FastPaths, SymbolTableAnswersAsAPlainMapWithoutCase) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> action(0, 3);
    // Short names from a small alphabet, so that names meet again in other spellings.
    const std::u16string alphabet = u"aAbBrR01.$_\x00e0";
    // Names are compared without ASCII case, as in the plain map keyed by ToUpperAscii.
    SymbolTable<std::int64_t> table;
    // The plain form: the upper-case name -> (first spelling, value).
    std::map<std::u16string, std::pair<std::u16string, std::int64_t>> plain;
    for (int i = 0; i < 200000; ++i) {
        const std::u16string name = RandomText(random, alphabet, 4);
        const std::u16string key = ToUpperAscii(name);
        // One action in four is a Set; the others are lookups.
        if (action(random) == 0) {
            table.Set(name, i);
            auto [it, added] = plain.try_emplace(key, name, i);
            // try_emplace leaves an existing entry unchanged, so a later Set under another
            // spelling must update the value here by hand.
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
        // Size is compared after every step, so setting a name again under another spelling must
        // never add an entry.
        ASSERT_EQ(table.Size(), plain.size());
    }
    EXPECT_GT(plain.size(), 1000u);  // the table grew many times over
    // Clear must empty the table completely.
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_FALSE(table.Contains(u"a"));
}

// ---- ResolveMarkers ----------------------------------------------------------------------

// A compile with structures 1-3 (4 and more are missing), labels on lines 1-40 and the
// line under test, 50, with the given code.
struct MarkerSetup {
    Document document;
    Compilation c{document};
    MarkerSetup(std::u16string_view code, std::int32_t line_address) {
        document.SetLines(std::vector<std::u16string>(60, u""));
        c.CodeLines.Reset(62);
        c.LineAddress.assign(62, 0);
        for (std::int32_t i = 1; i <= 40; ++i) c.LineAddress[i] = i * 0x123;
        c.CurrentLine = 1;
        OpenStructure(c, 0x10);
        OpenStructure(c, 0x300);
        CloseStructure(c, 0x320);
        CloseStructure(c, 0x40);
        OpenStructure(c, 0x8000);
        c.CurrentLine = 50;
        c.LineAddress[50] = line_address;
        c.CodeLines.Set(50, code);
    }
};

// Whole markers mostly, with now and then one cut short, garbled or run into another.
std::u16string RandomCode(std::mt19937& random) {
    // Out of 20 kinds, 0-2 give a label reference, 3-5 a ";" marker, 6-8 a "!" marker, 9 random
    // junk, and 10-19 a plain byte.
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> count(0, 8);
    std::uniform_int_distribution<int> label(0, 0x40);
    std::uniform_int_distribution<int> structure(1, 5);
    std::u16string code;
    for (int n = count(random); n > 0; --n) {
        switch (kind(random)) {
            case 0:
            case 1:
            case 2:
                // Label numbers run from 0 to 0x40, so many refer to lines past 40, where no
                // address was set.
                code += u':' + Hex(static_cast<std::uint32_t>(label(random)), 4);
                break;
            case 3:
            case 4:
            case 5:
                // A second draw picks the brace by parity. The structure number runs from 1 to 5.
                code += (kind(random) % 2 ? u";{" : u";}") +
                        Hex(static_cast<std::uint32_t>(structure(random)), 4);
                break;
            case 6:
            case 7:
            case 8:
                code += (kind(random) % 2 ? u"!{" : u"!}") +
                        Hex(static_cast<std::uint32_t>(structure(random)), 4);
                break;
            case 9:
                // Something malformed: a marker character among a few random ones.
                code += RandomText(random, u":;!{}0123456789aZ", 4);
                break;
            default:
                // Kinds 10 to 19 times 13 give two-digit hex bytes from 82 to F7.
                code += Hex(static_cast<std::uint32_t>(kind(random) * 13), 2);
                break;
        }
    }
    return code;
}

TEST(FastPaths, ResolveMarkersMatchesTheGeneralWay) {
    std::mt19937 random(99);
    std::uniform_int_distribution<std::int32_t> address(0, 0x9000);
    int reported = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::u16string code = RandomCode(random);
        // Odd rounds use any address up to 0x9000. Even rounds stay between 0x300 and 0x33F, close
        // to the addresses given to the structures.
        const std::int32_t line_address = i % 2 ? address(random) : 0x300 + i % 64;
        MarkerSetup quick(code, line_address);
        MarkerSetup general(code, line_address);
        // Two setups built from identical inputs, one resolved each way; both the rewritten line
        // and the messages must match.
        ResolveMarkers(quick.c);
        ResolveMarkersGeneral(general.c);
        ASSERT_EQ(quick.c.CodeLines[50], general.c.CodeLines[50]) << ToUtf8(code);
        ASSERT_EQ(quick.c.Messages, general.c.Messages) << ToUtf8(code);
        if (!general.c.Messages.empty()) {
            ++reported;
        }
    }
    // The inputs did reach the reports (missing structures, far jumps).
    EXPECT_GT(reported, 1000);
}

// ---- the listing -----------------------------------------------------------------------

std::u16string PlainListingLine(const Compilation& c, std::int32_t line) {
    // The line number in decimal, a tab, the source line and CRLF. Code, when present, follows on
    // its own line as two tabs, the address in four hex digits, " : ", the code, then a blank
    // line. For example: "7\t...\r\n\t\t001A : E8\r\n\r\n".
    std::u16string out = Decimal(line) + u"\t";
    out += c.Source.Line(line);
    out += u"\r\n";
    const std::u16string_view code = c.CodeLines[static_cast<std::size_t>(line)];
    if (!code.empty()) {
        out += u"\t\t" + Hex(static_cast<std::uint32_t>(c.LineAddress[line]), 4) + u" : ";
        out += code;
        out += u"\r\n\r\n";
    }
    return out;
}

TEST(FastPaths, ListingLinesMatchThePlainForm) {
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int32_t> address(0, 0x1FFFF);
    // Line numbers from 1 to 1200 cover widths of one to four digits.
    const std::int32_t count = 1200;  // line numbers of one to four digits
    std::vector<std::u16string> lines;
    for (std::int32_t i = 0; i < count; ++i) {
        lines.push_back(RandomText(random, u" \tA=R0;中{}", 30));
    }
    Document document;
    document.SetLines(lines);
    Compilation c(document);
    // Two slots more than the line count, so indexes 0 to count+1 exist.
    c.CodeLines.Reset(static_cast<std::size_t>(count) + 2);
    c.LineAddress.assign(static_cast<std::size_t>(count) + 2, 0);
    for (std::int32_t i = 1; i <= count; ++i) {
        c.CodeLines.Set(static_cast<std::size_t>(i), RandomText(random, u"0123456789ABCDEF", 12));
        c.LineAddress[i] = address(random);
    }
    std::u16string all;
    std::u16string expected_all;
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::u16string expected = PlainListingLine(c, i);
        ASSERT_EQ(ListingLine(c, i), expected);
        // ListingLineSize may overestimate, but it must never be smaller than the line it sizes.
        EXPECT_LE(expected.size(), ListingLineSize(c, i));
        // Appending every line into one growing string must give the same text as the lines
        // concatenated.
        AppendListingLine(all, c, i);
        expected_all += expected;
    }
    EXPECT_EQ(all, expected_all);
}

TEST(FastPaths, ListingLineNumbersOfEveryWidth) {
    // Around each power of ten up to line 100,000 (the last line asked for is 100,012).
    const std::int32_t count = 100020;
    Document document;
    document.SetLines(std::vector<std::u16string>(static_cast<std::size_t>(count), u"A=R0"));
    Compilation c(document);
    c.CodeLines.Reset(static_cast<std::size_t>(count) + 2);
    c.LineAddress.assign(static_cast<std::size_t>(count) + 2, 0);
    // Covers 12 lines on each side of 1, 10, ..., 100000, so every change of digit count is
    // crossed.
    for (std::int32_t power = 1; power <= 100000; power *= 10) {
        for (std::int32_t line = std::max(1, power - 12); line <= power + 12; ++line) {
            // Odd lines get code and even lines get none, so both shapes of entry appear at every
            // width.
            c.CodeLines.Set(static_cast<std::size_t>(line), line % 2 ? u"E8" : u"");
            ASSERT_EQ(ListingLine(c, line), PlainListingLine(c, line)) << line;
        }
    }
}

// ---- the HEX records -------------------------------------------------------------------

// The records as first written: pending text in one string, digits read one by one with
// HexDigitValue, every character appended on its own.
void PlainRecord(std::string& out, std::uint32_t address, std::u16string_view hex) {
    // Writes one byte as two upper-case hex digits.
    auto put = [&out](unsigned value) {
        out += "0123456789ABCDEF"[(value >> 4) & 0xF];
        out += "0123456789ABCDEF"[value & 0xF];
    };
    std::size_t count = hex.size() / 2;
    // The record's checksum covers the byte count, both address bytes and every data byte.
    unsigned sum = static_cast<unsigned>(count) + ((address >> 8) & 0xFF) + (address & 0xFF);
    out += ':';
    put(static_cast<unsigned>(count));
    put((address >> 8) & 0xFF);
    put(address & 0xFF);
    out += "00";
    // An odd last digit is dropped, and count already uses size/2, so "ABC" makes a one-byte
    // record. A digit HexDigitValue rejects counts as 0.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigitValue(hex[i]);
        int low = HexDigitValue(hex[i + 1]);
        unsigned byte = static_cast<unsigned>((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
        sum += byte;
        put(byte);
    }
    // The checksum is the two's complement of the sum's low byte. The end record ":00000001FF"
    // sums to 1 and gets FF; the outer &0xFF turns a sum of 0 into 00 rather than 100.
    put((0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
}

std::string PlainHexFileText(const Compilation& c) {
    std::string out;
    std::uint32_t address = static_cast<std::uint32_t>(c.LineAddress[1]);
    std::u16string pending;
    auto tail = [&out](std::uint32_t at, std::u16string_view hex) {
        // Up to 255 bytes fit in one record. Longer text is split into 16-byte records, so 300
        // bytes become 18 records of 16 and one of 12.
        if (hex.size() / 2 <= 255) return PlainRecord(out, at, hex);
        while (!hex.empty()) {
            std::u16string_view piece = hex.substr(0, 32);
            PlainRecord(out, at, piece);
            at += static_cast<std::uint32_t>(piece.size() / 2);
            hex.remove_prefix(piece.size());
        }
    };
    for (std::int32_t i = 1; i <= c.Source.LineCount(); ++i) {
        const std::u16string_view code = c.CodeLines[static_cast<std::size_t>(i)];
        pending += code;
        // A line runs on when its address plus its byte count equals the next line's address. The
        // sum is taken in 64 bits, and LineAddress needs a slot at LineCount()+1 for this read.
        if (static_cast<std::int64_t>(c.LineAddress[i]) +
                static_cast<std::int64_t>(code.size() / 2) ==
            c.LineAddress[i + 1]) {
            // Inside a run, every full 32 digits go out at once as a 16-byte record. Only a
            // remainder shorter than that waits in pending.
            while (pending.size() >= 32) {
                PlainRecord(out, address, std::u16string_view(pending).substr(0, 32));
                address += 16;
                pending.erase(0, 32);
            }
        } else {
            // A break in the run flushes the whole remainder through tail and restarts at the next
            // line's address.
            if (!pending.empty()) tail(address, pending);
            address = static_cast<std::uint32_t>(c.LineAddress[i + 1]);
            pending.clear();
        }
    }
    if (!pending.empty()) tail(address, pending);
    // Text left at the end is flushed, then the end-of-file record closes the output.
    return out + ":00000001FF\r\n";
}

TEST(FastPaths, HexFileTextMatchesThePlainForm) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> line_count(1, 60);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> big(0, 700);
    for (int round = 0; round < 400; ++round) {
        // Each round builds 1 to 60 lines.
        const std::int32_t count = line_count(random);
        Document document;
        document.SetLines(std::vector<std::u16string>(static_cast<std::size_t>(count), u"x"));
        Compilation c(document);
        c.CodeLines.Reset(static_cast<std::size_t>(count) + 2);
        c.LineAddress.assign(static_cast<std::size_t>(count) + 2, 0);
        std::int32_t address = 0;
        for (std::int32_t i = 1; i <= count; ++i) {
            std::u16string code;
            const int k = kind(random);
            if (k == 0) {
                // About one line in twenty is up to 1400 hex digits long, enough to reach the
                // split into 16-byte records.
                code = RandomText(random, u"0123456789ABCDEF", 2 * big(random));  // long lines
            } else if (k == 1) {
                code = RandomText(random, u"0123456789abcdefXZ:中", 9);  // odd, garbled
            } else {
                code = RandomText(random, u"0123456789ABCDEF", 24);
                // Ordinary lines are trimmed to an even number of digits.
                if (code.size() % 2) code.pop_back();
            }
            // About one line in twenty starts a new run by skipping up to 700 bytes, and about one
            // in twenty steps back 3 bytes so its code overlaps the line before.
            if (kind(random) == 0) address += big(random);       // an origin: a new run
            if (kind(random) == 0 && address > 3) address -= 3;  // overlapping code
            c.LineAddress[i] = address;
            c.CodeLines.Set(static_cast<std::size_t>(i), code);
            // Otherwise each line starts where the previous one ended, so most lines join one run.
            address += static_cast<std::int32_t>(code.size() / 2);
        }
        // The whole file text is compared, so any character that differs fails the round.
        ASSERT_EQ(HexFileText(c), PlainHexFileText(c)) << "round " << round;
    }
}

}  // namespace
}  // namespace qel

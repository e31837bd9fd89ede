/*
 * Checks the text outputs of the compiler: Intel HEX records built by HexFileText from a Program's
 * lines, and the listing header, stack line and per-line entries. TestProgram turns pairs of
 * address and hex digits into ProgramLines. Record builds each expected record with its own
 * checksum arithmetic, so HexFileText is never compared against itself. The expected HEX text is
 * the data records followed by kEnd.
 */
#include "compiler/output.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace qel {
namespace {

// The bytes of hex digits ("7401" -> 74H, 01H).
std::vector<std::uint8_t> BytesOf(std::u16string_view hex) {
    std::vector<std::uint8_t> bytes;
    // i + 1 < size drops a trailing odd digit instead of reading past the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1])));
    }
    return bytes;
}

// A compiled program given as (address, code in hex digits) per line.
struct TestProgram {
    Program c;
    explicit TestProgram(const std::vector<std::pair<std::int32_t, std::u16string>>& lines) {
        for (const auto& [address, hex] : lines)
            c.Lines.push_back(ProgramLine{address, BytesOf(hex)});
    }
};

// n bytes counting up from `first`.
std::u16string Bytes(int n, int first = 0) {
    std::u16string out;
    for (int i = 0; i < n; ++i) out += Hex(static_cast<std::uint32_t>(first + i), 2);
    return out;
}

// The record for the given bytes, checksum computed independently.
std::string Record(std::uint32_t address, const std::u16string& hex) {
    // The sum covers the count, both address bytes and the data; record type 00 adds nothing. For
    // ":02000000740189" it is 2+0+0+0x74+1 = 119, and 256-119 = 137 = 89H.
    unsigned sum = static_cast<unsigned>(hex.size() / 2) + (address >> 8) + (address & 0xFF);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        sum += static_cast<unsigned>(std::stoi(ToUtf8(hex.substr(i, 2)), nullptr, 16));
    }
    // The outer % 256 turns a sum divisible by 256 into checksum 00 rather than 100.
    std::string out = ":" + ToUtf8(Hex(static_cast<std::uint32_t>(hex.size() / 2), 2)) +
                      ToUtf8(Hex(address, 4)) + "00" + ToUtf8(hex) +
                      ToUtf8(Hex((256 - sum % 256) % 256, 2)) + "\r\n";
    return out;
}

// The Intel HEX end-of-file record: no data, type 01.
const std::string kEnd = ":00000001FF\r\n";

TEST(HexFileText, ChecksumOfTheDocumentedRecord) {
    TestProgram p({{0, u"7401"}});
    EXPECT_EQ(HexFileText(p.c), ":02000000740189\r\n" + kEnd);
}

TEST(HexFileText, NoCodeGivesOnlyTheEndRecord) {
    // Lines without bytes produce no data record, even at origin 100H.
    TestProgram p({{0, u""}, {0, u""}});
    EXPECT_EQ(HexFileText(p.c), kEnd);
    TestProgram origin({{0x100, u""}});
    EXPECT_EQ(HexFileText(origin.c), kEnd);
}

struct HexCase {
    const char* name;
    std::vector<std::pair<std::int32_t, std::u16string>> lines;
    std::vector<std::pair<std::uint32_t, std::u16string>> records;
};

// In each case, contiguous lines form one run that is cut from the run's start address, not from
// 16-byte boundaries. For example, 8+8+4 bytes from 0 give a 16-byte record at 0 and a 4-byte one
// at 10H. The 300-byte run gives 18 records of 16 bytes and one of 12 at 288; substr offsets count
// hex digits, so 32 digits make 16 bytes.
TEST(HexFileText, RecordsFollowRunsAndOrigins) {
    const std::u16string b20 = Bytes(20);
    const std::u16string b300 = Bytes(300);
    const std::u16string b250 = Bytes(250, 1);
    const HexCase cases[] = {
        {"20 bytes over consecutive lines",
         {{0, Bytes(8)}, {8, Bytes(8, 8)}, {16, u""}, {16, Bytes(4, 16)}},
         {{0, Bytes(16)}, {0x10, Bytes(4, 16)}}},
        {"code at 0 and after an origin",
         {{0, Bytes(3)}, {0x100, Bytes(2, 3)}},
         {{0, Bytes(3)}, {0x100, Bytes(2, 3)}}},
        {"one line of 20 bytes before an origin",
         {{0, b20}, {0x200, u"00"}},
         {{0, b20}, {0x200, u"00"}}},
        {"record addresses follow the run, not 16-byte boundaries",
         {{0x13, Bytes(10)}, {0x1D, Bytes(10, 10)}, {0x27, Bytes(1, 20)}},
         {{0x13, Bytes(16)}, {0x23, Bytes(5, 16)}}},
        {"lines without code do not break a run",
         {{0, Bytes(10)}, {10, u""}, {10, u""}, {10, Bytes(10, 10)}, {20, u""}},
         {{0, Bytes(16)}, {16, Bytes(4, 16)}}},
        {"the tail of a run carries up to 15 bytes plus the last line",
         {{0, Bytes(15)}, {15, Bytes(20, 15)}},
         {{0, Bytes(35)}}},
        {"255 bytes still fit one record", {{0, Bytes(255)}}, {{0, Bytes(255)}}},
        {"a longer tail is cut into 16-byte records",
         {{0, b300}},
         {{0, b300.substr(0, 32)},
          {16, b300.substr(32, 32)},
          {32, b300.substr(64, 32)},
          {48, b300.substr(96, 32)},
          {64, b300.substr(128, 32)},
          {80, b300.substr(160, 32)},
          {96, b300.substr(192, 32)},
          {112, b300.substr(224, 32)},
          {128, b300.substr(256, 32)},
          {144, b300.substr(288, 32)},
          {160, b300.substr(320, 32)},
          {176, b300.substr(352, 32)},
          {192, b300.substr(384, 32)},
          {208, b300.substr(416, 32)},
          {224, b300.substr(448, 32)},
          {240, b300.substr(480, 32)},
          {256, b300.substr(512, 32)},
          {272, b300.substr(544, 32)},
          {288, b300.substr(576, 24)}}},
        {"a tail of 10 + 250 bytes is cut as well",
         {{0x1000, Bytes(10)}, {0x100A, b250}, {0x3000, u"AA"}},
         {}},
    };
    for (const HexCase& k : cases) {
        TestProgram p(k.lines);
        std::string expected;
        // An empty records list marks the case whose expected records are computed below.
        if (k.records.empty()) {
            // 10 + 250 = 260 bytes in one run: 16 records of 16 bytes, then 4 bytes.
            std::u16string all = Bytes(10) + b250;
            for (std::size_t at = 0; at < all.size(); at += 32) {
                expected += Record(0x1000 + static_cast<std::uint32_t>(at / 2), all.substr(at, 32));
            }
            expected += Record(0x3000, u"AA");
        } else {
            for (const auto& [address, hex] : k.records) expected += Record(address, hex);
        }
        EXPECT_EQ(HexFileText(p.c), expected + kEnd) << k.name;
    }
}

TEST(HexFileText, NoRecordCarriesMoreThan255Bytes) {
    // 16+255+255 = 526 bytes at 0 give 32 records of 16 bytes plus one of 14. The 255 bytes at
    // 400H fit a single record, and the end record brings the count to 35.
    TestProgram p({{0, Bytes(16) + Bytes(255) + Bytes(255)}, {0x400, Bytes(255)}});
    std::string text = HexFileText(p.c);
    std::size_t records = 0;
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
        ++records;
        std::size_t count = std::stoul(text.substr(at + 1, 2), nullptr, 16);
        std::size_t line_end = text.find("\r\n", at);
        // A record is ":" plus 2 count, 4 address, 2 type and 2 checksum digits, that is 11
        // characters, plus 2 per data byte before the CRLF.
        EXPECT_EQ(line_end - at, 11 + 2 * count);
    }
    EXPECT_EQ(records, 526u / 16 + 1 + 1 + 1);
}

TEST(Listing, HeaderStackLineAndEntries) {
    // The path ends at "." and the header shows it with QEL appended.
    EXPECT_EQ(ListingHeader(u"D:\\work\\demo."),
              u"*********************************************\r\n"
              u"QEL编译器6.0  " +
                  std::u16string(kProductCredit) +
                  u"\r\n"
                  u"*********************************************\r\n"
                  u"\r\n"
                  u"D:\\work\\demo.QEL  列表文件:\r\n"
                  u"\r\n");
    // SP is shown in decimal, then as two hex digits: 48 is 30H.
    EXPECT_EQ(ListingStackLine(48), u"堆栈开始地址: SP = 48 [30H]\r\n\r\n");
    EXPECT_EQ(ListingStackLine(0), u"堆栈开始地址: SP = 0 [00H]\r\n\r\n");

    std::u16string out;
    // A line with code gets a second row: two tabs, a four-digit address, the bytes, then a blank
    // line. A line without code gets only its numbered text row.
    AppendListingLine(out, 7, u"  A = 1 ; load", 0x12, {0x74, 0x01});
    EXPECT_EQ(out, u"7\t  A = 1 ; load\r\n\t\t0012 : 7401\r\n\r\n");
    out.clear();
    AppendListingLine(out, 8, u"; note", 0x14, {});
    EXPECT_EQ(out, u"8\t; note\r\n");
    // Numbers of every width; the address shows its last four digits.
    out.clear();
    AppendListingLine(out, 65535, u"~", 0x1ABCD, {0x00, 0xFF});
    EXPECT_EQ(out, u"65535\t~\r\n\t\tABCD : 00FF\r\n\r\n");
}

}  // namespace
}  // namespace qel

// Whole programs through all three passes: structures, labels, origins and data bytes
// end to end, down to the listing and the HEX records.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "driver/driver.h"
#include "support/translate.h"

namespace qel {
namespace {

using qeltest::CompileProgram;
using Lines = std::vector<std::u16string>;

TEST(CompileProgram, StructuresLabelsAndCallsResolveInPassThree) {
    CompileResult r = CompileProgram({u"~", u"loop: {", u"  ~", u"  <", u"}", u"*loop ; again"});
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    // Eight code bytes in one record: 08H+02H+01H+12H+01H sum to 1EH, so the record's checksum is
    // E2H.
    EXPECT_EQ(r.CodeSize, 8);
    EXPECT_EQ(r.MessageLines[3], u"代码容量: 8 [00008H]");
    // 00 | 00 | 02 0001 (LJMP to the structure's begin) | 12 0001 (LCALL loop)
    EXPECT_EQ(r.Hex, ":080000000000020001120001E2\r\n:00000001FF\r\n");
    // Each source line appears numbered from 1 with a tab; each line that emits code adds an
    // indented address : bytes row and a blank line, while the lines holding only { or } add none.
    EXPECT_NE(r.Listing.find(u"2\tloop: {\r\n3\t  ~\r\n\t\t0001 : 00\r\n\r\n"
                             u"4\t  <\r\n\t\t0002 : 020001\r\n\r\n5\t}\r\n"
                             u"6\t*loop ; again\r\n\t\t0005 : 120001\r\n\r\n"),
              std::u16string::npos);
}

TEST(CompileProgram, ForwardReferencesAndBreaks) {
    CompileResult r = CompileProgram({u"{ >, ~ }", u"!end", u"##end", u"end: ~"});
    // The record's bytes 0AH+02H+04H+02H+09H+09H sum to 24H, so its checksum is DCH.
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    // 02 0004 (LJMP past "}") 00 | 02 0009 (LJMP end) | 0009 (data word) | 00
    EXPECT_EQ(r.Hex, ":0A00000002000400020009000900DC\r\n:00000001FF\r\n");
}

TEST(CompileProgram, TheProgramListsEachClosedStructure) {
    CompileResult r = CompileProgram(
        {u"~", u"loop: {", u"  { ~, >, }", u"  <", u"}", u"{ }", u"@0020H: { ~", u"}"});
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    // Inner first: it closes first. Lines are 0-based; End is the address after the "}".
    EXPECT_EQ(r.Code.Structures, (std::vector<ProgramStructure>{
                                     {2, 2, 0x0001, 0x0005},
                                     {1, 4, 0x0001, 0x0008},
                                     {5, 5, 0x0008, 0x0008},
                                     {6, 7, 0x0020, 0x0021},
                                 }));
}

TEST(CompileProgram, AnUnclosedStructureIsCountedWithoutALineNumber) {
    // Three { against one }: two stay open, yet the messages count a single problem, which gives
    // the number missing and no line prefix.
    CompileResult r = CompileProgram({u"{", u"~", u"{ {", u"}"});
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.MessageLines, (Lines{u"编译发现 1 处错误:", u"", u"缺少 2 个 匹配的 }"}));
}

TEST(CompileProgram, AClosingBraceWithoutAnOpeningOne) {
    CompileResult r = CompileProgram({u"}", u"<"});
    EXPECT_EQ(r.Problems, (Lines{u"1: } 缺少匹配的 { ", u"2: 结构不正确!"}));
}

TEST(CompileProgram, OriginsSplitTheHexRecords) {
    CompileResult r = CompileProgram({u"~", u"@0100H: ~ ; moved"});
    ASSERT_TRUE(r.Succeeded);
    // Each origin starts a new record: 01H alone at 0000H gives checksum FFH, 01H+01H at 0100H
    // gives FEH, then the end-of-file record.
    EXPECT_EQ(r.Hex, ":0100000000FF\r\n:0101000000FE\r\n:00000001FF\r\n");
    EXPECT_NE(r.Listing.find(u"2\t@0100H: ~ ; moved\r\n\t\t0100 : 00\r\n"), std::u16string::npos);

    r = CompileProgram({u"~", u"~", u"@1: ~"});
    EXPECT_EQ(r.Problems, (Lines{u"3: 绝对地址太小!"}));
}

TEST(CompileProgram, CodeMayFillButNotPassTheLastAddress) {
    // Two data bytes at 0FFFEH reach exactly 10000H, reported as 65536; 02H+FFH+FEH+12H+34H is
    // 245H, low byte 45H, so the checksum is BBH.
    CompileResult r = CompileProgram({u"@0FFFEH:", u"##1234H"});
    ASSERT_TRUE(r.Succeeded);
    EXPECT_EQ(r.MessageLines[3], u"代码容量: 65536 [10000H]");
    EXPECT_EQ(r.Hex, ":02FFFE001234BB\r\n:00000001FF\r\n");

    r = CompileProgram({u"@0FFFEH:", u"##1234H", u"~", u"~"});
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.Problems, (Lines{u"3: 代码地址超出 0FFFFH!"}));
}

TEST(CompileProgram, CommentsAndBlanksDoNotChangeTheCode) {
    // #v writes v's address 30H as a data byte and ~ writes 00H; 02H+30H is 32H, so the checksum
    // is CEH.
    CompileResult spaced = CompileProgram({u"$30H:v", u"  #v , ~ ; data"});
    CompileResult tight = CompileProgram({u"$30H:v", u"#v,~"});
    ASSERT_TRUE(spaced.Succeeded);
    EXPECT_EQ(spaced.Hex, tight.Hex);
    EXPECT_EQ(spaced.Hex, ":020000003000CE\r\n:00000001FF\r\n");
}

TEST(CompileProgram, AnAssignmentWithCommentAndBlanksIsTheSame) {
    CompileResult spaced = CompileProgram({u"$30H:a1", u"a1 = 1 ; note"});
    CompileResult tight = CompileProgram({u"$30H:a1", u"a1=1"});
    ASSERT_TRUE(spaced.Succeeded) << ToUtf8(spaced.Problems.empty() ? u"" : spaced.Problems[0]);
    EXPECT_EQ(spaced.Hex, tight.Hex);
    EXPECT_GT(spaced.CodeSize, 0);
}

TEST(CompileProgram, A65535LineProgramCompilesQuickly) {
    Lines lines;
    lines.reserve(65535);
    // Each block of eight lines is a label on ~ (1 byte), a call to it (3 bytes), a structure with
    // ~ and a loop (4 bytes) and five comments: 8 bytes a block, and 65535 lines make 8192 blocks,
    // the last one comment short, so 65536 bytes.
    for (int i = 0; i < 65535; ++i) {
        switch (i % 8) {
            case 0:
                lines.push_back(u"L" + Decimal(i) + u": ~");
                break;
            case 1:
                lines.push_back(u"*L" + Decimal(i - 1) + u" ; call the line before");
                break;
            case 2:
                lines.push_back(u"{ ~, < }");
                break;
            default:
                lines.push_back(u"; comment " + Decimal(i));
        }
    }
    auto start = std::chrono::steady_clock::now();
    CompileResult r = CompileProgram(lines);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.Problems.empty() ? u"" : r.Problems[0]);
    // Block 8190 at 0FFF0H emits 00, 12 FFF0, 00, 02 FFF4, and block 8191 at 0FFF8H begins the
    // same way, which is the record searched for.
    EXPECT_EQ(r.CodeSize, 8192 * 8);
    EXPECT_LT(seconds, 5.0);
    // The last lines: L65528 at 0FFF8H, its call, the structure with its loop.
    EXPECT_NE(r.Hex.find(":10FFF0000012FFF00002FFF40012FFF80002FFFC"), std::string::npos);
}

}  // namespace
}  // namespace qel

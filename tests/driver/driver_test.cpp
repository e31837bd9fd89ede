/*
 * Checks the driver from outside: how a source line is normalised, how output paths come from the
 * source path, what CompileProgram reports for whole documents, and what CompileFile leaves on
 * disk. Results are read through CompileResult: Succeeded, Problems, the MessageLines shown to the
 * user, Listing, Hex, CodeSize and StackAddress. The file tests share CompileFileTest, whose SetUp
 * gives each test its own empty temporary folder and whose TearDown deletes it.
 */
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/source_file.h"
#include "common/text.h"
#include "compiler/output.h"
#include "support/files.h"
#include "support/translate.h"

namespace qel {
namespace {

using qeltest::CompileProgram;
using Lines = std::vector<std::u16string>;

TEST(NormaliseLine, CommentsBlanksBracesAndTheFinalComma) {
    // A ; starts a comment to the end of the line, so a=1;b=2;c=3 keeps only a=1. Spaces and tabs
    // vanish but U+3000 stays, each brace is wrapped in commas, so {} becomes ,{,,},, and a comma
    // is added unless one already ends the line; a line with nothing left stays empty.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a = 1 ; note", u"a=1,"},
        {u"a=1", u"a=1,"},
        {u"loop: {", u"loop:,{,"},
        {u"; only a comment", u""},
        {u"   ", u""},
        {u"", u""},
        {u"\tA\t=\t1\t", u"A=1,"},
        {u"x=1,", u"x=1,"},
        {u"x=1,,", u"x=1,,"},
        {u"{}", u",{,,},"},
        {u"} ; end", u",},"},
        {u"a=1;b=2;c=3", u"a=1,"},
        {u"计数 = 1", u"计数=1,"},
        {u"a\u3000=1", u"a\u3000=1,"},
    };
    for (const auto& [line, normalised] : cases) {
        EXPECT_EQ(NormaliseLine(line), normalised) << ToUtf8(line);
    }
}

TEST(OutputBase, LosesExactlyThreeCharacters) {
    // Exactly three characters are cut whatever the extension: prog.Q gives /tmp/pro, prog.QELX
    // keeps .Q, and ab leaves nothing.
    EXPECT_EQ(OutputBase(u"D:\\work\\demo.QEL"), u"D:\\work\\demo.");
    EXPECT_EQ(OutputBase(u"/tmp/prog.qel"), u"/tmp/prog.");
    EXPECT_EQ(OutputBase(u"/tmp/prog.Q"), u"/tmp/pro");
    EXPECT_EQ(OutputBase(u"/tmp/prog.QELX"), u"/tmp/prog.Q");
    EXPECT_EQ(OutputBase(u"ab"), u"");
}

TEST(CompileDocument, EmptySourceSucceeds) {
    // With no lines only the end-of-file record is written; the timing line is matched by pattern
    // because its seconds, given to six decimals, vary between runs.
    CompileResult r = CompileProgram({});
    ASSERT_TRUE(r.Succeeded);
    EXPECT_TRUE(r.Problems.empty());
    EXPECT_EQ(r.Hex, ":00000001FF\r\n");
    ASSERT_EQ(r.MessageLines.size(), 6u);
    EXPECT_EQ(r.MessageLines[0], u"");
    EXPECT_TRUE(
        std::regex_match(ToUtf8(r.MessageLines[1]), std::regex("编译用时: [0-9]+\\.[0-9]{6} 秒")))
        << ToUtf8(r.MessageLines[1]);
    EXPECT_EQ(r.MessageLines[2], u"");
    EXPECT_EQ(r.MessageLines[3], u"代码容量: 0 [00000H]");
    EXPECT_EQ(r.MessageLines[4], u"");
    EXPECT_EQ(r.MessageLines[5], u"堆栈地址: SP = 0 [00H]");
    EXPECT_EQ(r.CodeSize, 0);
    EXPECT_EQ(r.StackAddress, 0);
}

TEST(CompileDocument, StackFollowsTheLastByte) {
    CompileResult r = CompileProgram({u"$30H:x,y,", u"$:buf*15,", u".:flag,"});
    ASSERT_TRUE(r.Succeeded);
    // x and y take 30H and 31H and buf fifteen bytes up to 40H; with the flag line the stack
    // starts at 42H, shown as 66 both in the messages and in the listing header.
    EXPECT_EQ(r.StackAddress, 0x42);
    EXPECT_EQ(r.MessageLines[5], u"堆栈地址: SP = 66 [42H]");
    EXPECT_NE(r.Listing.find(u"\r\n堆栈开始地址: SP = 66 [42H]\r\n\r\n1\t$30H:x,y,\r\n"),
              std::u16string::npos);
}

TEST(CompileDocument, ListingOfASourceWithoutCode) {
    CompileResult r = CompileProgram({u"$30H:x ; bytes", u"", u"; comment", u"N == 5"});
    ASSERT_TRUE(r.Succeeded);
    // One byte at 30H puts the stack at 31H, 49 decimal; with no code, the listing's source lines
    // get no address rows.
    std::u16string expected = u"*********************************************\r\n";
    expected += u"QEL编译器6.0  ";
    expected += kProductCredit;
    expected +=
        u"\r\n*********************************************\r\n\r\n"
        u"TEST.QEL  列表文件:\r\n\r\n"
        u"堆栈开始地址: SP = 49 [31H]\r\n\r\n"
        u"1\t$30H:x ; bytes\r\n"
        u"2\t\r\n"
        u"3\t; comment\r\n"
        u"4\tN == 5\r\n";
    EXPECT_EQ(r.Listing, expected);
}

TEST(CompileDocument, OriginsMoveTheCodeAddress) {
    // An origin alone moves the address without writing a byte: size 256, yet the HEX holds only
    // the end-of-file record.
    CompileResult r = CompileProgram({u"@0100H:"});
    ASSERT_TRUE(r.Succeeded);
    EXPECT_EQ(r.MessageLines[3], u"代码容量: 256 [00100H]");
    EXPECT_EQ(r.Hex, ":00000001FF\r\n");

    r = CompileProgram({u"@0:"});
    ASSERT_TRUE(r.Succeeded);
    EXPECT_EQ(r.CodeSize, 0);

    r = CompileProgram({u"@0FFFFH:"});
    ASSERT_TRUE(r.Succeeded);
    EXPECT_EQ(r.MessageLines[3], u"代码容量: 65535 [0FFFFH]");

    r = CompileProgram({u"@0100H:", u"", u"@0050H:", u"@0100H:"});
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.Problems, (Lines{u"3: 绝对地址太小!"}));
}

TEST(CompileDocument, FailureLinesCountTheMessagesInOrder) {
    CompileResult r = CompileProgram({u"$:9x,", u"$:a,", u"M==nothing", u"loop:", u"loop:"});
    EXPECT_FALSE(r.Succeeded);
    Lines expected_problems{u"1: 9x 变量命名错误!", u"2: a 重复定义!", u"5: loop 重复定义!",
                            u"3: nothing 未定义或错误!"};
    EXPECT_EQ(r.Problems, expected_problems);
    Lines expected{u"编译发现 4 处错误:", u""};
    expected.insert(expected.end(), expected_problems.begin(), expected_problems.end());
    EXPECT_EQ(r.MessageLines, expected);
}

TEST(CompileDocument, ConstantsExistFromTheirLineOn) {
    // A constant is no pass-1 declaration: defining it twice on later lines is the
    // duplicate, not the first definition.
    CompileResult r = CompileProgram({u"N==1", u"N==2"});
    EXPECT_EQ(r.Problems, (Lines{u"2: N 重复定义!"}));
}

TEST(CompileDocument, StackVariableOverflowIsReported) {
    CompileResult r = CompileProgram({u"$0FFH:last,"});
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.Problems, (Lines{u"2: $temp 变量地址溢出!"}));
}

TEST(CompileDocument, LabelsBeyondLine65535AreReported) {
    Lines lines(65537, u"");
    lines[65534] = u"ok:";
    lines[65535] = u"late:";
    lines[65536] = u"later: ; note";
    CompileResult r = CompileProgram(lines);
    EXPECT_FALSE(r.Succeeded);
    EXPECT_EQ(r.Problems,
              (Lines{u"65536: late 标号所在行超出 65535!", u"65537: later 标号所在行超出 65535!"}));
}

TEST(CompileDocument, LongSourcesCompileInLinearTime) {
    Lines lines;
    lines.reserve(65535);
    for (int i = 0; i < 65535; ++i) {
        // Every third line defines a new constant, 21845 in all, so none is a duplicate; the rest
        // are comments.
        lines.push_back(i % 3 == 0 ? u"x" + Decimal(i) + u"==" + Decimal(i)
                                   : u"; a comment line " + Decimal(i));
    }
    auto start = std::chrono::steady_clock::now();
    CompileResult r = CompileProgram(lines);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.Succeeded);
    EXPECT_LT(seconds, 5.0);
    // The last line, index 65534, leaves 2 when divided by 3, so it is a comment, and the listing
    // numbers it 65535.
    EXPECT_NE(r.Listing.find(u"65535\t; a comment line 65534\r\n"), std::u16string::npos);
}

// Files: a temporary folder per test.
class CompileFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Seed plus test name keeps tests out of each other's folders; leftovers are removed
        // before the folder is created.
        folder_ = std::filesystem::temp_directory_path() /
                  ("qel_compile_file_" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Raw bytes, so encoding checks compare exactly what was written.
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    std::filesystem::path folder_;
};

TEST_F(CompileFileTest, WritesListingAndHexBesideTheSource) {
    Document d;
    // The GBK listing must equal the listing text encoded as GBK and decode back to it; its header
    // names the full path base followed by QEL.
    d.SetLines({u"$30H:计数 ; 中文", u"@0100H:"});
    std::filesystem::path source = folder_ / "demo.QEL";
    CompileResult r = CompileFile(d, source, TextEncoding::Gbk);
    ASSERT_TRUE(r.Succeeded) << ToUtf8(r.OutputError);
    EXPECT_TRUE(r.OutputError.empty());
    EXPECT_EQ(Read(folder_ / "demo.HEX"), ":00000001FF\r\n");
    std::string listing = Read(folder_ / "demo.LIS");
    EXPECT_EQ(listing, EncodeText(r.Listing, TextEncoding::Gbk));
    EXPECT_EQ(DecodeText(listing, TextEncoding::Gbk), r.Listing);
    EXPECT_NE(r.Listing.find(FromUtf8((folder_ / "demo.").string()) + u"QEL  列表文件:"),
              std::u16string::npos);

    CompileResult utf8 = CompileFile(d, source, TextEncoding::Utf8);
    ASSERT_TRUE(utf8.Succeeded);
    EXPECT_EQ(Read(folder_ / "demo.LIS"), ToUtf8(utf8.Listing));
}

// Compiling leaves the source and its two outputs in the folder, and nothing else: no
// temporary file and no earlier version of an output, however often it runs.
TEST_F(CompileFileTest, CompilingTwiceLeavesOnlyTheSourceAndItsOutputs) {
    Document d;
    d.SetLines({u"$30H:x", u"loop: x=A, *loop"});
    std::string error;
    ASSERT_TRUE(WriteSourceFile(folder_ / "a.QEL", d, TextEncoding::Gbk, error)) << error;
    for (int round = 0; round < 2; ++round) {
        // No encoding is passed here; checking the folder after each of two rounds shows a repeat
        // compile leaves nothing extra either.
        CompileResult r = CompileFile(d, folder_ / "a.QEL");
        ASSERT_TRUE(r.Succeeded) << ToUtf8(r.OutputError);
        EXPECT_EQ(testing_files::FolderNames(folder_),
                  (std::vector<std::string>{"a.HEX", "a.LIS", "a.QEL"}))
            << round;
    }
    d.SetLines({u"$:9x,"});
    EXPECT_FALSE(CompileFile(d, folder_ / "a.QEL").Succeeded);
    EXPECT_EQ(testing_files::FolderNames(folder_), (std::vector<std::string>{"a.QEL"}));
}

TEST_F(CompileFileTest, ExtensionOfAnyLengthLosesThreeCharacters) {
    Document d;
    // Cutting three characters from prog.QELX leaves prog.Q, so the outputs are prog.QLIS and
    // prog.QHEX.
    CompileResult r = CompileFile(d, folder_ / "prog.QELX", TextEncoding::Utf8);
    ASSERT_TRUE(r.Succeeded);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "prog.QLIS"));
    EXPECT_TRUE(std::filesystem::exists(folder_ / "prog.QHEX"));
}

TEST_F(CompileFileTest, AFailedCompileRemovesBothFiles) {
    // Outputs planted beforehand are removed by the failed compile; OutputError stays empty
    // because no write failed.
    Write(folder_ / "demo.LIS", "old listing");
    Write(folder_ / "demo.HEX", ":00000001FF\r\n");
    Document d;
    d.SetLines({u"$:9x,"});
    CompileResult r = CompileFile(d, folder_ / "demo.QEL", TextEncoding::Gbk);
    EXPECT_FALSE(r.Succeeded);
    EXPECT_TRUE(r.OutputError.empty());
    EXPECT_EQ(r.MessageLines, (Lines{u"编译发现 1 处错误:", u"", u"1: 9x 变量命名错误!"}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "demo.LIS"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "demo.HEX"));
}

TEST_F(CompileFileTest, AnUnwritableOutputFailsTheCompile) {
    // The source's folder is a regular file: nothing can be created in it (also as root).
    Write(folder_ / "blocker", "not a folder");
    Document d;
    d.SetLines({u"$30H:x,"});
    CompileResult r = CompileFile(d, folder_ / "blocker" / "demo.QEL", TextEncoding::Gbk);
    EXPECT_FALSE(r.Succeeded);
    ASSERT_FALSE(r.OutputError.empty());
    EXPECT_NE(r.OutputError.find(u"demo.LIS"), std::u16string::npos) << ToUtf8(r.OutputError);
    // The write failure is the only problem: the count line, a blank line, then the OutputError
    // text; the blocking file keeps its bytes.
    ASSERT_EQ(r.MessageLines.size(), 3u);
    EXPECT_EQ(r.MessageLines[0], u"编译发现 1 处错误:");
    EXPECT_EQ(r.MessageLines[2], r.OutputError);
    EXPECT_EQ(Read(folder_ / "blocker"), "not a folder");
}

TEST_F(CompileFileTest, AnUnwritableHexKeepsNoListing) {
    // demo.HEX is a folder, so only the listing can be written; it is removed again.
    std::filesystem::create_directories(folder_ / "demo.HEX");
    Document d;
    CompileResult r = CompileFile(d, folder_ / "demo.QEL", TextEncoding::Gbk);
    EXPECT_FALSE(r.Succeeded);
    EXPECT_NE(r.OutputError.find(u"demo.HEX"), std::u16string::npos) << ToUtf8(r.OutputError);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "demo.LIS"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "demo.HEX"));
}

TEST_F(CompileFileTest, ASourceNamedLikeAnOutputIsNeverOverwrittenOrRemoved) {
    // The outputs are the path less three characters plus HEX and LIS: a source called
    // prog.HEX would be its own output, and "ab" would put them beside its folder.
    struct Case {
        std::string name;
        std::vector<std::string> bystanders;  // files that must survive untouched
    };
    const Case cases[] = {
        {"prog.HEX", {"prog.HEX", "prog.LIS"}},
        {"prog.LIS", {"prog.LIS", "prog.HEX"}},
        {"ab", {"ab"}},
    };
    for (const Case& c : cases) {
        // Bystanders are written before each pair of compiles and must keep their bytes after
        // both.
        for (const auto& f : c.bystanders) Write(folder_ / f, "keep " + f);
        Document d;
        d.SetLines({u"$30H:x,", u"x=1"});  // a clean program: it would be written...
        CompileResult good = CompileFile(d, folder_ / c.name, TextEncoding::Gbk);
        d.SetLines({u"$:9x,"});  // ...and a failing one: its outputs would be removed
        CompileResult bad = CompileFile(d, folder_ / c.name, TextEncoding::Gbk);
        for (const CompileResult* r : {&good, &bad}) {
            // Both the clean and the failing program must be refused with an OutputError, since
            // writing or removing the outputs would touch the source or a bystander.
            EXPECT_FALSE(r->Succeeded) << c.name;
            EXPECT_FALSE(r->OutputError.empty()) << c.name;
        }
        for (const auto& f : c.bystanders) EXPECT_EQ(Read(folder_ / f), "keep " + f) << c.name;
        // For ab, cutting three characters removes /ab, leaving the folder's own path, so the
        // outputs would land beside the folder as its name plus LIS and HEX; neither may exist.
        EXPECT_FALSE(std::filesystem::exists(folder_.string() + "LIS")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder_.string() + "HEX")) << c.name;
    }
}

}  // namespace
}  // namespace qel

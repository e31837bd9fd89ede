// qelc as users run it: the built program, in a folder of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qelc_command.h"
#include "common/source_file.h"
#include "common/text.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::FolderNames;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = text.find(end, start);
        if (at == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    return lines;
}

std::string Gbk(std::u16string_view text) {
    return EncodeText(text, TextEncoding::Gbk);
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class QelcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_qelc_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the built qelc in the test's folder with the arguments given (already quoted
    // for the shell where needed).
    Outcome Qelc(const std::string& args) {
        fs::path out = dir_ / ".out", err = dir_ / ".err";
        std::string command = "cd '" + dir_.string() + "' && '" + QEL_QELC + "' " + args + " >'" +
                              out.string() + "' 2>'" + err.string() + "'";
        int raw = std::system(command.c_str());
        Outcome run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    std::vector<std::string> Names() const { return FolderNames(dir_); }

    fs::path dir_;
};

// A program of declarations and an origin only: no code, so the HEX file holds just the
// end record, the code size is where the origin moved the address to, and the listing
// shows every line without code lines.
TEST_F(QelcTest, DeclarationsAndOriginsGiveTheSummaryAndBothFiles) {
    const std::u16string source[] = {
        u"; 只有声明",
        u"$30H:x,y,   ",
        u".0:f,",
        u"@0100H:",
    };
    std::string bytes;
    for (const auto& line : source) bytes += Gbk(line) + "\r\n";
    WriteBytes(dir_ / "decl.QEL", bytes);

    Outcome run = Qelc("decl.QEL");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = SplitLines(run.out, "\n");
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("编译用时: [0-9]+\\.[0-9]{6} 秒")))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "代码容量: 256 [00100H]");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "堆栈地址: SP = 50 [32H]");

    EXPECT_EQ(ReadBytes(dir_ / "decl.HEX"), ":00000001FF\r\n");
    std::vector<std::string> listing = SplitLines(ReadBytes(dir_ / "decl.LIS"), "\r\n");
    const std::string stars(45, '*');
    ASSERT_EQ(listing.size(), 12u);
    EXPECT_EQ(listing[0], stars);
    EXPECT_EQ(listing[1].rfind(Gbk(u"QEL编译器6.0  "), 0), 0u) << listing[1];
    EXPECT_EQ(listing[2], stars);
    EXPECT_EQ(listing[3], "");
    EXPECT_EQ(listing[4], Gbk(u"decl.QEL  列表文件:"));
    EXPECT_EQ(listing[5], "");
    EXPECT_EQ(listing[6], Gbk(u"堆栈开始地址: SP = 50 [32H]"));
    EXPECT_EQ(listing[7], "");
    EXPECT_EQ(listing[8], "1\t" + Gbk(source[0]));
    EXPECT_EQ(listing[9], "2\t$30H:x,y,");  // trimmed on reading, as the editor holds it
    EXPECT_EQ(listing[10], "3\t.0:f,");
    EXPECT_EQ(listing[11], "4\t@0100H:");
    // The source itself is not rewritten by compiling.
    EXPECT_EQ(ReadBytes(dir_ / "decl.QEL"), bytes);
}

TEST_F(QelcTest, ErrorsExitOneAndLeaveNoOutputFiles) {
    WriteBytes(dir_ / "bad.QEL", "$30H:x,x,\r\n$:9y,\r\n");
    // Outputs of an earlier, successful compile must not survive a failed one.
    WriteBytes(dir_ / "bad.HEX", ":00000001FF\r\n");
    WriteBytes(dir_ / "bad.LIS", "old\r\n");
    Outcome run = Qelc("bad.QEL");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "编译发现 2 处错误:\n\n1: x 重复定义!\n2: 9y 变量命名错误!\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"bad.QEL"});
}

// Compiling again and again leaves the source and its two outputs, always those of the last
// compile, and nothing else.
TEST_F(QelcTest, RecompilingLeavesOnlyTheSourceAndItsOutputs) {
    const std::string programs[] = {"A=1\r\n", "A=1\r\nB=2\r\nA=A+B\r\n", "~\r\n"};
    std::vector<std::string> outputs;
    for (const std::string& program : programs) {
        WriteBytes(dir_ / "p.QEL", program);
        Outcome run = Qelc("p.QEL");
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        outputs.push_back(ReadBytes(dir_ / "p.HEX") + ReadBytes(dir_ / "p.LIS"));
        EXPECT_NE(ReadBytes(dir_ / "p.LIS").find(program.substr(0, program.find('\r'))),
                  std::string::npos);
    }
    EXPECT_EQ(ReadBytes(dir_ / "p.HEX"), ":0100000000FF\r\n:00000001FF\r\n");
    EXPECT_NE(outputs[2], outputs[1]);
    EXPECT_EQ(Names(), (std::vector<std::string>{"p.HEX", "p.LIS", "p.QEL"}));
}

TEST_F(QelcTest, GnuFormatNamesTheFileInFrontOfEachProblem) {
    fs::create_directory(dir_ / "src");
    WriteBytes(dir_ / "src" / "demo.QEL", "\r\n$30H:x,x,\r\n");
    Outcome run = Qelc("--gnu src/demo.QEL");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "编译发现 1 处错误:\n\nsrc/demo.QEL:2: x 重复定义!\n");
    // The option may also follow the file.
    EXPECT_EQ(Qelc("src/demo.QEL --gnu").out, run.out);

    // A problem without a line number names the file alone; the summary stays as it is.
    WriteBytes(dir_ / "open.QEL", "{\r\n$:x,x,\r\n");
    Outcome open = Qelc("--gnu open.QEL");
    EXPECT_EQ(open.status, 1) << open.out << open.err;
    EXPECT_EQ(open.out,
              "编译发现 2 处错误:\n\nopen.QEL:2: x 重复定义!\nopen.QEL: 缺少 1 个 匹配的 }\n");
}

struct FailureCase {
    const char* name;
    std::string args;
    std::string words;  // the one line on stderr says this
};

TEST_F(QelcTest, CommandFailuresExitTwoWithOneLine) {
    WriteBytes(dir_ / "ok.QEL", "\r\n");
    WriteBytes(dir_ / "prog.HEX", "\r\n");
    fs::create_directory(dir_ / "folder.QEL");
    const FailureCase cases[] = {
        {"missing file", "missing.QEL", "找不到文件 \"missing.QEL\""},
        {"directory", "folder.QEL", "是文件夹"},
        {"no file", "", "没有给出源文件"},
        {"two files", "ok.QEL ok.QEL", "一次只能编译一个源文件"},
        {"unknown option", "--fast ok.QEL", "未知选项 \"--fast\""},
        {"source would be overwritten", "prog.HEX", "会被输出文件覆盖"},
        {"name too short", "ab", "太短"},
    };
    for (const auto& c : cases) {
        Outcome run = Qelc(c.args);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        std::vector<std::string> lines = SplitLines(run.err, "\n");
        ASSERT_EQ(lines.size(), 1u) << c.name << ": " << run.err;
        EXPECT_EQ(lines[0].rfind("qelc: ", 0), 0u) << c.name << ": " << run.err;
        EXPECT_NE(lines[0].find(c.words), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_EQ(ReadBytes(dir_ / "prog.HEX"), "\r\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.QEL", "ok.QEL", "prog.HEX"}));
}

TEST_F(QelcTest, UnwritableOutputExitsTwoAndLeavesNoOutput) {
    WriteBytes(dir_ / "out.QEL", "$30H:x,\r\n");
    fs::create_directory(dir_ / "out.HEX");  // the HEX file cannot be written over a folder
    Outcome run = Qelc("out.QEL");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    std::vector<std::string> lines = SplitLines(run.err, "\n");
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("out.HEX"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.LIS"));
    EXPECT_TRUE(fs::is_directory(dir_ / "out.HEX"));
}

TEST_F(QelcTest, HelpAndVersion) {
    Outcome help = Qelc("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word : {"--gnu", "--help", "--version", "退出状态", "  0 ", "  1 ", "  2 "}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    Outcome version = Qelc("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("qelc (QEL编译器6) ") + QEL_VERSION + "\n");
}

// The listing is written in the source's own encoding.
TEST_F(QelcTest, Utf8SourceGivesUtf8Listing) {
    WriteBytes(dir_ / "u.QEL", "; 中文\n$30H:x,\n");
    Outcome run = Qelc("u.QEL");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string listing = ReadBytes(dir_ / "u.LIS");
    EXPECT_NE(listing.find("1\t; 中文\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("u.QEL  列表文件:"), std::string::npos) << listing;
}

// The example in the repository compiles to exactly the HEX image and listing stored
// beside it (the HEX image was checked against an independent assembler), and the
// listing holds nothing that changes from one run to the next.
TEST_F(QelcTest, DemoCompilesToTheStoredHexAndListing) {
    const fs::path examples = fs::path(QEL_SOURCE_DIR) / "examples";
    fs::copy_file(examples / "demo.QEL", dir_ / "demo.QEL");
    Outcome first = Qelc("demo.QEL");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("代码容量: 46 [0002EH]\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("堆栈地址: SP = 51 [33H]\n"), std::string::npos) << first.out;
    const std::string hex = ReadBytes(dir_ / "demo.HEX");
    const std::string listing = ReadBytes(dir_ / "demo.LIS");
    EXPECT_EQ(hex, ReadBytes(examples / "demo.HEX"));
    EXPECT_EQ(listing, ReadBytes(examples / "demo.LIS"));

    Outcome second = Qelc("demo.QEL");
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(ReadBytes(dir_ / "demo.HEX"), hex);
    EXPECT_EQ(ReadBytes(dir_ / "demo.LIS"), listing);
}

// Messages that cannot be written are a failure of the command, not a clean compile.
TEST_F(QelcTest, UnwritableStandardOutputExitsTwo) {
    WriteBytes(dir_ / "ok.QEL", "$30H:x,\r\n");
    std::string command = "cd '" + dir_.string() + "' && '" + QEL_QELC + "' ok.QEL >/dev/full 2>'" +
                          (dir_ / "err").string() + "'";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    EXPECT_NE(ReadBytes(dir_ / "err").find("qelc: "), std::string::npos);
}

}  // namespace
}  // namespace qel

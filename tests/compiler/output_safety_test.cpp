// Compiling and saving never destroy the user's source: outputs that clash with the source
// are refused, and a full disk fails the save or the compile with a message while the old
// files stay as they were.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::FolderNames;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

Document MakeDocument(std::vector<std::u16string> lines) {
    Document d;
    d.SetLines(std::move(lines));
    return d;
}

class OutputSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qel_output_safety_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::vector<std::string> Names() const { return FolderNames(dir_); }
    fs::path dir_;
};

// An output name that is another name of the source file (a hard link or a symbolic
// link to it) is the source just the same.
TEST_F(OutputSafetyTest, ALinkToTheSourceIsNotAnOutputToOverwrite) {
    struct Case {
        const char* what;
        const char* output;
        bool symbolic;
        std::vector<std::u16string> program;
    };
    const Case cases[] = {
        {"hard link, clean compile", "prog.HEX", false, {u"$30H:x,"}},
        {"hard link, failed compile", "prog.LIS", false, {u"$:9x,"}},
        {"symbolic link, clean compile", "prog.LIS", true, {u"$30H:x,"}},
        {"symbolic link, failed compile", "prog.HEX", true, {u"$:9x,"}},
    };
    for (const auto& c : cases) {
        const fs::path source = dir_ / "prog.QEL";
        WriteBytes(source, "A=1\r\n");
        if (c.symbolic) {
            fs::create_symlink("prog.QEL", dir_ / c.output);
        } else {
            fs::create_hard_link(source, dir_ / c.output);
        }
        CompileResult r = CompileFile(MakeDocument(c.program), source, TextEncoding::Gbk);
        EXPECT_FALSE(r.Succeeded) << c.what;
        EXPECT_NE(r.OutputError.find(FromUtf8(c.output)), std::u16string::npos)
            << c.what << ": " << ToUtf8(r.OutputError);
        EXPECT_EQ(ReadBytes(source), "A=1\r\n") << c.what;
        EXPECT_EQ(ReadBytes(dir_ / c.output), "A=1\r\n") << c.what;
        fs::remove_all(dir_);
        fs::create_directory(dir_);
    }
}

// Runs body in a child process with a private mount namespace in which folder is a tmpfs
// of 64 KB. The child's exit code is body's result; 77 means the system does not allow
// the namespace (no administrator rights, or a container without them).
int RunOnTinyDisk(const fs::path& folder, const std::function<std::string()>& body,
                  std::string& failure) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            _exit(77);
        }
        std::string result = body();
        if (!result.empty()) {
            if (write(pipe_fds[1], result.data(), result.size()) < 0) _exit(2);
        }
        _exit(result.empty() ? 0 : 1);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) failure.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string Expect(bool condition, const std::string& what) {
    return condition ? std::string() : what + "\n";
}

TEST_F(OutputSafetyTest, AFullDiskFailsTheSaveAndKeepsTheOldFile) {
    std::string failure;
    int code = RunOnTinyDisk(
        dir_,
        [&] {
            const fs::path path = dir_ / "demo.QEL";
            WriteBytes(path, "old\r\n");
            // 200 KB of program does not fit into 64 KB.
            std::vector<std::u16string> lines(10000, u"A=R0+5 ; a line of some length");
            std::string error;
            bool saved = WriteSourceFile(path, MakeDocument(lines), TextEncoding::Gbk, error);
            std::string out;
            out += Expect(!saved, "the save succeeded");
            out += Expect(error.find("磁盘空间不足") != std::string::npos, "error: " + error);
            out += Expect(ReadBytes(path) == "old\r\n", "the old file changed");
            out += Expect(Names() == std::vector<std::string>{"demo.QEL"}, "files were left");
            return out;
        },
        failure);
    if (code == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(code, 0) << failure;
}

TEST_F(OutputSafetyTest, AFullDiskFailsTheCompileWithAMessage) {
    std::string failure;
    int code = RunOnTinyDisk(
        dir_,
        [&] {
            const fs::path source = dir_ / "demo.QEL";
            WriteBytes(source, "; the program\r\n");
            WriteBytes(dir_ / "demo.HEX", ":00000001FF\r\n");
            // A clean program whose listing (about 150 KB) does not fit.
            std::vector<std::u16string> lines(6000, u"; a comment line of the program");
            CompileResult r = CompileFile(MakeDocument(lines), source, TextEncoding::Gbk);
            std::string out;
            out += Expect(!r.Succeeded, "the compile succeeded");
            out += Expect(r.OutputError.find(u"demo.LIS") != std::u16string::npos &&
                              r.OutputError.find(u"磁盘空间不足") != std::u16string::npos,
                          "output error: " + ToUtf8(r.OutputError));
            out += Expect(!r.MessageLines.empty() && r.MessageLines.back() == r.OutputError,
                          "the message list does not show the output error");
            out += Expect(ReadBytes(source) == "; the program\r\n", "the source changed");
            out += Expect(Names() == std::vector<std::string>{"demo.QEL"},
                          "outputs or temporary files were left");
            return out;
        },
        failure);
    if (code == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(code, 0) << failure;
}

}  // namespace
}  // namespace qel

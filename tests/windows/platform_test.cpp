// The Windows parts of the core: names in Chinese through the wide file APIs, replacing a
// file another program holds open, and text written to files as UTF-8 bytes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/atomic_file.h"
#include "common/platform/console.h"
#include "common/platform/path_text.h"
#include "common/source_file.h"
#include "driver/driver.h"
#include "support/files.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_files::FolderNames;
using testing_files::ReadBytes;
using testing_files::WriteBytes;

class WindowsPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qel-" + std::to_string(GetCurrentProcessId())) /
                  PathFromUtf8("程序");
        fs::remove_all(folder_.parent_path());
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_.parent_path(), ec);
    }
    fs::path folder_;
};

TEST_F(WindowsPlatformTest, ASourceWithAChineseNameInAChineseFolderCompiles) {
    const fs::path examples = fs::path(QEL_SOURCE_DIR) / "examples";
    const fs::path source = folder_ / PathFromUtf8("演示.QEL");
    WriteBytes(source, ReadBytes(examples / "demo.QEL"));
    SourceText text;
    std::string error;
    ASSERT_TRUE(ReadSourceText(source, text, error)) << error;
    const CompileResult result = CompileFile(text, source, text.Encoding());
    ASSERT_TRUE(result.Succeeded);
    EXPECT_EQ(ReadBytes(folder_ / PathFromUtf8("演示.HEX")), ReadBytes(examples / "demo.HEX"));
    EXPECT_EQ(Utf8OfPath(source.filename()), "演示.QEL");
}

TEST_F(WindowsPlatformTest, ReplacesAFileAndLeavesNothingElse) {
    const fs::path file = folder_ / PathFromUtf8("输出.HEX");
    WriteBytes(file, "old");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(file, "new\r\nbytes\n", error)) << error;
    EXPECT_EQ(ReadBytes(file), "new\r\nbytes\n");
    EXPECT_EQ(FolderNames(folder_).size(), 1u);
}

// Another program has the file open without letting it be deleted or replaced (as an
// editor or a programmer's tool may): the save is refused with a reason, the old file stays.
TEST_F(WindowsPlatformTest, AFileHeldOpenIsReportedAndKept) {
    const fs::path file = folder_ / PathFromUtf8("输出.HEX");
    WriteBytes(file, "old");
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string error;
    const bool saved = WriteFileAtomically(file, "new", error);
    CloseHandle(held);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("输出.HEX"), std::string::npos) << error;
    EXPECT_NE(error.find("另一个程序"), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(file), "old");
    EXPECT_EQ(FolderNames(folder_).size(), 1u) << "a temporary file was left behind";
}

TEST_F(WindowsPlatformTest, AReadOnlyFileIsNotReplaced) {
    const fs::path file = folder_ / "kept.LIS";
    WriteBytes(file, "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(file, "new", error));
    EXPECT_NE(error.find("只读"), std::string::npos) << error;
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(file), "old");
}

TEST_F(WindowsPlatformTest, MissingFilesAndFoldersAreNamedInTheirOwnWords) {
    SourceText text;
    std::string error;
    EXPECT_FALSE(ReadSourceText(folder_ / PathFromUtf8("没有.QEL"), text, error));
    EXPECT_NE(error.find("找不到文件"), std::string::npos) << error;
    EXPECT_NE(error.find("程序"), std::string::npos) << error;
    EXPECT_FALSE(ReadSourceText(folder_, text, error));
    EXPECT_NE(error.find("是文件夹"), std::string::npos) << error;
}

// Into a file (or a pipe) text goes as its UTF-8 bytes, line ends untouched.
TEST_F(WindowsPlatformTest, TextIntoAFileIsItsUtf8Bytes) {
    const fs::path file = folder_ / "out.txt";
    std::FILE* stream = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(platform::WriteText(stream, "编译用时: 1\n"));
    std::fclose(stream);
    EXPECT_EQ(ReadBytes(file), "编译用时: 1\n");
}

}  // namespace
}  // namespace qel

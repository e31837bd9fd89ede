// The README's qelsim examples as a user copies them: the interrupt handler saved as the file
// it names, then the CI lines run by the shell with qelsim on the PATH; every report they
// leave is read as XML and must show a clean run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/xml.h"

namespace qeltest {
namespace {

namespace fs = std::filesystem;
using qel::testing_files::ReadBytes;
using qel::testing_files::WriteBytes;

// The fenced block that follows the marker line in the README, without its fences.
std::string BlockAfter(const std::string& readme, const std::string& marker) {
    const std::size_t at = readme.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t fence = readme.find("```", at);
    const std::size_t start = readme.find('\n', fence);
    const std::size_t end = readme.find("\n```", start);
    if (fence == std::string::npos || start == std::string::npos || end == std::string::npos) {
        return "";
    }
    return readme.substr(start + 1, end - start);
}

class ReadmeCi : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel_readme_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        readme_ = ReadBytes(fs::path(QEL_SOURCE_DIR) / "README.md");
        ASSERT_FALSE(readme_.empty());
        fs::create_directory_symlink(fs::path(QEL_SOURCE_DIR) / "examples", dir_ / "examples");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the script in the folder with the built qelsim first on the PATH; its status.
    int RunScript(const std::string& script) {
        WriteBytes(dir_ / "ci.sh", script);
        const std::string bin = fs::path(QEL_QELSIM).parent_path().string();
        const std::string command =
            "cd '" + dir_.string() + "' && PATH='" + bin + "':\"$PATH\" sh ci.sh > ci.log 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string readme_;
};

TEST_F(ReadmeCi, TheCiExampleRunsAsWrittenAndReportsCleanRuns) {
    const std::string source = BlockAfter(readme_, "<!-- file: timer0.QEL -->");
    const std::string script = BlockAfter(readme_, "<!-- run: ci -->");
    ASSERT_NE(source.find("@000BH:"), std::string::npos);
    ASSERT_NE(script.find("--junit"), std::string::npos);
    WriteBytes(dir_ / "timer0.QEL", source);
    EXPECT_EQ(RunScript(script), 0) << ReadBytes(dir_ / "ci.log");
    int reports = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "reports")) {
        ++reports;
        std::string error;
        const auto xml = ParseXml(ReadBytes(entry.path()), error);
        ASSERT_TRUE(xml) << entry.path() << ": " << error;
        const XmlElement* suite = xml->Child("testsuite");
        ASSERT_NE(suite, nullptr) << entry.path();
        EXPECT_EQ(suite->Attr("failures"), "0") << entry.path();
        EXPECT_EQ(suite->Attr("errors"), "0") << entry.path();
        EXPECT_GE(suite->ChildrenNamed("testcase").size(), 2u) << entry.path();
        EXPECT_EQ(suite->Attr("name") + ".xml", entry.path().filename().string());
    }
    EXPECT_EQ(reports, 4);
}

// The script with the delay check made to fail as well: what it ends with.
std::string WithFailingDelay(const std::string& script) {
    std::string failing = script;
    const std::size_t at = failing.find("cycles=5045");
    if (at != std::string::npos) failing.replace(at, 11, "cycles=5046");
    return failing;
}

// The same lines with a handler that never returns: the script fails and the report says so.
// The cycle limit (3) comes before the failed delay check (1): the script ends with 3.
TEST_F(ReadmeCi, TheCiExampleFailsWhenTheFirmwareIsWrong) {
    std::string source = BlockAfter(readme_, "<!-- file: timer0.QEL -->");
    const std::size_t at = source.find("+ticks");
    ASSERT_NE(at, std::string::npos);
    source.replace(at, 6, "~     ");  // no count: the main loop waits for ever
    WriteBytes(dir_ / "timer0.QEL", source);
    const std::string script = WithFailingDelay(BlockAfter(readme_, "<!-- run: ci -->"));
    ASSERT_NE(script.find("cycles=5046"), std::string::npos);
    EXPECT_EQ(RunScript(script), 3) << ReadBytes(dir_ / "ci.log");
    std::string error;
    const auto xml = ParseXml(ReadBytes(dir_ / "reports" / "timer0.xml"), error);
    ASSERT_TRUE(xml) << error;
    ASSERT_NE(xml->Child("testsuite"), nullptr);
    EXPECT_NE(xml->Child("testsuite")->Attr("failures") + xml->Child("testsuite")->Attr("errors"),
              "00");
}

// A compile error (2) followed by a failed expectation (1): the script keeps the 2.
TEST_F(ReadmeCi, TheCiExampleKeepsTheMostSeriousStatus) {
    const std::string source = BlockAfter(readme_, "<!-- file: timer0.QEL -->");
    WriteBytes(dir_ / "timer0.QEL", source + "x = \n");
    const std::string script = WithFailingDelay(BlockAfter(readme_, "<!-- run: ci -->"));
    ASSERT_NE(script.find("cycles=5046"), std::string::npos);
    EXPECT_EQ(RunScript(script), 2) << ReadBytes(dir_ / "ci.log");
    std::string error;
    const auto delay = ParseXml(ReadBytes(dir_ / "reports" / "delay.xml"), error);
    ASSERT_TRUE(delay) << error;
    ASSERT_NE(delay->Child("testsuite"), nullptr);
    EXPECT_EQ(delay->Child("testsuite")->Attr("failures"), "1");
}

}  // namespace
}  // namespace qeltest

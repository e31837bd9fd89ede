// The fuzz targets' properties, replayed without libFuzzer: on every seed of the corpora,
// on every input that once broke a property (fuzz/regressions/<target>/, one file each,
// named after what went wrong), and on a few inputs written out here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dap_properties.h"
#include "properties.h"
#include "sim_properties.h"
#include "support/files.h"

namespace qelfuzz {
namespace {

namespace fs = std::filesystem;
using qel::testing_files::ReadBytes;

struct Target {
    const char* name;
    std::string (*check)(std::string_view);
};

const Target kTargets[] = {
    {"wildcard", CheckWildcard},        {"compiler", CheckCompiler},
    {"program", CheckGeneratedProgram}, {"source_file", CheckSourceFileRoundTrip},
    {"editor", CheckEditorSession},     {"hex", CheckHexLoader},
    {"sim", CheckSimulatorRun},         {"qelsim", CheckQelsimArguments},
    {"view_edit", CheckViewEdits},      {"dap", CheckDapSession},
};

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(FuzzCorpus, EverySeedKeepsItsProperties) {
    for (const Target& t : kTargets) {
        std::vector<fs::path> seeds = FilesIn(fs::path(QEL_SOURCE_DIR) / "fuzz/corpus" / t.name);
        EXPECT_FALSE(seeds.empty()) << t.name << " has no seed corpus";
        for (const fs::path& seed : seeds) {
            EXPECT_EQ(t.check(ReadBytes(seed)), "") << seed;
        }
    }
}

TEST(FuzzCorpus, EveryInputThatOnceFailedNowPasses) {
    for (const Target& t : kTargets) {
        for (const fs::path& input :
             FilesIn(fs::path(QEL_SOURCE_DIR) / "fuzz/regressions" / t.name)) {
            EXPECT_EQ(t.check(ReadBytes(input)), "") << input;
        }
    }
}

struct InputCase {
    const char* what;
    std::string (*check)(std::string_view);
    std::string bytes;
};

TEST(FuzzCorpus, InputsThatOnceBrokeAProperty) {
    const InputCase cases[] = {
        // Shift+Right at the end of the document leaves a collapsed selection at the
        // caret; Backspace then joins the last line away under it.
        {"collapsed selection below the last line", CheckEditorSession,
         std::string("\x41\x04\x04\x29\x33\x33\xd6", 7)},
        // "x \t" loses its tab and keeps the blank in front of it, so a second load
        // trims once more.
        {"blank before a trailing tab", CheckSourceFileRoundTrip, std::string(" \t")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(c.bytes), "") << c.what;
}

// The HEX check must catch what a broken writer could produce.
TEST(CheckHexText, AcceptsWhatTheWriterWritesAndRejectsTheRest) {
    struct Case {
        const char* what;
        std::string hex;
        bool valid;
    };
    const Case cases[] = {
        {"end record only", ":00000001FF\r\n", true},
        {"one record", ":02000000740189\r\n:00000001FF\r\n", true},
        {"wrong checksum", ":02000000740188\r\n:00000001FF\r\n", false},
        {"count too large", ":03000000740189\r\n:00000001FF\r\n", false},
        {"no end record", ":02000000740189\r\n", false},
        {"lower-case digits", ":020000007401a9\r\n:00000001FF\r\n", false},
        {"LF only", ":00000001FF\n", false},
        {"empty data record", ":0000000000\r\n:00000001FF\r\n", false},
        {"same address twice", ":02000000740189\r\n:02000000740189\r\n:00000001FF\r\n", false},
        {"beyond FFFFH", ":02FFFF00740190\r\n:00000001FF\r\n", false},
        {"record after the end", ":00000001FF\r\n:02000000740189\r\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckHexText(c.hex).empty(), c.valid) << c.what << ": " << CheckHexText(c.hex);
    }
}

}  // namespace
}  // namespace qelfuzz

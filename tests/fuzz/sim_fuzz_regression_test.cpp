// The simulator's fuzz properties replayed without libFuzzer: every seed of their corpora,
// every input that once broke one (fuzz/regressions/<target>/), and inputs written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

const Target kSimTargets[] = {
    {"hex", CheckHexLoader}, {"sim", CheckSimulatorRun}, {"qelsim", CheckQelsimArguments}};

std::vector<fs::path> Inputs(const char* kind, const char* target) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / kind / target, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(SimFuzzCorpus, EverySeedAndEveryOnceFailingInputKeepsItsProperties) {
    for (const Target& t : kSimTargets) {
        const std::vector<fs::path> seeds = Inputs("fuzz/corpus", t.name);
        EXPECT_GE(seeds.size(), 3u) << t.name << " has too small a seed corpus";
        for (const fs::path& seed : seeds) EXPECT_EQ(t.check(ReadBytes(seed)), "") << seed;
        for (const fs::path& input : Inputs("fuzz/regressions", t.name)) {
            EXPECT_EQ(t.check(ReadBytes(input)), "") << input;
        }
    }
}

TEST(SimFuzzCorpus, InputsWrittenOut) {
    const struct {
        const char* what;
        std::string (*check)(std::string_view);
        std::string bytes;
    } cases[] = {
        {"empty HEX text", CheckHexLoader, ""},
        {"a record at the top of memory", CheckHexLoader, ":01FFFF00AA57\n:00000001FF\n"},
        {"linear address beyond 64 KB", CheckHexLoader,
         ":020000040001F9\r\n:0100000000FF\r\n:00000001FF\r\n"},
        {"bad checksum after good lines", CheckHexLoader, ":0100000000FF\n:0100010000FF\n"},
        {"no code at all: FFH everywhere", CheckSimulatorRun, std::string(14, '\0')},
        {"undefined instruction at once", CheckSimulatorRun, std::string(14, '\0') + "\xA5"},
        {"jump to itself with interrupts", CheckSimulatorRun,
         std::string("\x00\x10\xFF\x00\x22\x00\xFF\x00\xF0\xFD\x00\x80\x00\x00", 14) + "\x80\xFE"},
        {"no arguments", CheckQelsimArguments, ""},
        {"a value missing", CheckQelsimArguments, std::string("@0\0--chip", 9)},
        {"JSON of a good program", CheckQelsimArguments, std::string("--json\0@0", 9)},
        {"a bad HEX file", CheckQelsimArguments, std::string("@1", 2)},
        {"a file that is not there", CheckQelsimArguments, std::string("@2", 2)},
        {"a report next to the program", CheckQelsimArguments,
         std::string("@0\0--junit\0--expect=A=1", 23)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.check(c.bytes), "") << c.what;
}

}  // namespace
}  // namespace qelfuzz

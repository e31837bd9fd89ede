// The flasher's fuzz properties, replayed on the seed corpus, on every input that once broke
// them, and on a few inputs written out here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "flash_properties.h"
#include "support/files.h"

namespace qelfuzz {
namespace {

namespace fs = std::filesystem;

void ReplayFolder(const fs::path& folder, bool mustExist) {
    std::error_code ec;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        ++seen;
        EXPECT_EQ(CheckFlash(qel::testing_files::ReadBytes(entry.path())), "") << entry.path();
    }
    if (mustExist) {
        EXPECT_GT(seen, 0) << folder << " has no inputs";
    }
}

TEST(FlashFuzzCorpus, EverySeedKeepsItsProperties) {
    ReplayFolder(fs::path(QEL_SOURCE_DIR) / "fuzz/corpus/flash", true);
}

TEST(FlashFuzzCorpus, EveryInputThatOnceFailedNowPasses) {
    ReplayFolder(fs::path(QEL_SOURCE_DIR) / "fuzz/regressions/flash", false);
}

TEST(FlashFuzzCorpus, HandWrittenInputsKeepTheProperties) {
    const std::string inputs[] = {
        "",
        std::string(1, '\0'),
        std::string("\x01\x00\x17", 3) + std::string(200, '\xFF'),
        std::string("\x00\x03", 2) + std::string("\x46\xB9\x68\xFF\xFF", 5),
        std::string("\x01\x02\x00", 3) + std::string(100, '\x68'),
    };
    for (const std::string& input : inputs) EXPECT_EQ(CheckFlash(input), "") << input.size();
}

}  // namespace
}  // namespace qelfuzz

// The language server fuzz target's property on its seed corpus and on every input that
// once broke it (fuzz/regressions/lsp), so that a regression fails the ordinary tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lsp_properties.h"

namespace {

namespace fs = std::filesystem;

TEST(LspFuzzReplay, SeedsAndRegressionsKeepTheProperty) {
    int replayed = 0;
    for (const char* folder : {"fuzz/corpus/lsp", "fuzz/regressions/lsp"}) {
        const fs::path dir = fs::path(QEL_SOURCE_DIR) / folder;
        if (!fs::exists(dir)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(qelfuzz::CheckServerSession(bytes), "") << entry.path();
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 5);
}

TEST(LspFuzzReplay, NothingAnsweredAfterExitAndNoiseIsHarmless) {
    // Input after exit is read but never answered; a session that is only noise is fine.
    EXPECT_EQ(
        qelfuzz::CheckServerSession(std::string("F{\"jsonrpc\":\"2.0\",\"method\":\"exit\"}\0"
                                                "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\"}",
                                                70)),
        "");
    EXPECT_EQ(qelfuzz::CheckServerSession("\xff\xfe garbage \r\n\r\n"), "");
}

}  // namespace

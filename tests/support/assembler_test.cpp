/*
 * Checks AssembleRows against as31, and skips when it was not found at configure time. Rows keep
 * separate bytes, an empty row gives "", more than 1024 rows span two runs, and rejected source
 * throws.
 */
#include "support/assembler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qeltest {
namespace {

TEST(Assembler, RowsKeepTheirOwnBytes) {
    if (!AssemblerAvailable()) GTEST_SKIP() << "as31 not installed";
    const std::vector<std::string> bytes =
        AssembleRows({"mov a,r0; inc a", "", "nop", "mov a,82h; jnz *+4; dec 83h; dec 82h"});
    ASSERT_EQ(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], "E804");
    EXPECT_EQ(bytes[1], "");
    EXPECT_EQ(bytes[2], "00");
    // "jnz *+4" aims 4 bytes past its own address, so its offset from the next instruction, 2
    // bytes on, is 02.
    EXPECT_EQ(bytes[3], "E582700215831582");
}

TEST(Assembler, ManyRowsTakeSeveralRuns) {
    if (!AssemblerAvailable()) GTEST_SKIP() << "as31 not installed";
    std::vector<std::string> rows;
    for (int k = 0; k < 1100; ++k) rows.push_back("mov a,#" + std::to_string(k % 256));
    const std::vector<std::string> bytes = AssembleRows(rows);
    ASSERT_EQ(bytes.size(), rows.size());
    EXPECT_EQ(bytes[0], "7400");
    // 1023 % 256 = 255 gives 74FF; row 1024 opens the second run at origin 0 and 1024 % 256 = 0
    // gives 7400; 1099 % 256 = 75 = 4BH.
    EXPECT_EQ(bytes[1023], "74FF");
    EXPECT_EQ(bytes[1024], "7400");
    EXPECT_EQ(bytes[1099], "744B");
}

TEST(Assembler, RejectedSourceThrows) {
    if (!AssemblerAvailable()) GTEST_SKIP() << "as31 not installed";
    EXPECT_THROW(Assemble("frobnicate a,r9"), std::runtime_error);
}

}  // namespace
}  // namespace qeltest

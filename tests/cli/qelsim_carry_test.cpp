// qelsim's expectations name the carry as the listing and the machine both do: C and CY are
// PSW.7 after an addition that carried.
#include <gtest/gtest.h>

#include "cli/qelsim_run.h"

namespace qeltest {
namespace {

TEST(QelsimCarry, CAndCyAreTheCarryAfterAnAdditionThatSetsIt) {
    const TempFile source("carry.QEL", "A=#0FFH, A=+1\r\n{,<,}\r\n");
    const QelsimRun held = Qelsim({"--expect", "C=1", "--expect", "CY=1", "--expect", "PSW.7=1",
                                   "--expect", "A=0", source.Path()});
    EXPECT_EQ(held.status, 0) << held.out << held.err;
    const QelsimRun failed = Qelsim({"--expect", "C=0", source.Path()});
    EXPECT_NE(failed.status, 0) << failed.out;
}

}  // namespace
}  // namespace qeltest

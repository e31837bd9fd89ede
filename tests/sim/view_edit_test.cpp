/*
 * Tests of the view editor on a fresh Machine per chip. ApplyViewEdit returns an empty string when
 * it writes a value and a non-empty message when it refuses. ReadViewLocation reads a location
 * back, and its result tests false for an address the chip does not have. One test round-trips
 * accepted edits, one checks that refused edits leave both the saved state and the history
 * untouched, and one reads addresses that do not exist.
 */
#include "sim/view_edit.h"

#include <gtest/gtest.h>

namespace qel::sim {
namespace {

// The cases sit at each location's edges: Iram 7FH is accepted on an 8051 and FFH on an 8052,
// while 80H on an 8051 is refused below; PC and Xram take FFFFH, the largest 16-bit value.
TEST(ViewEdit, WritesWhatTheLocationHoldsAndReadsItBack) {
    const struct {
        Chip chip;
        ViewLocation location;
        std::uint32_t address;
        std::uint32_t value;
    } cases[] = {
        {Chip::I8051, ViewLocation::A, 0, 0x5A},
        {Chip::I8051, ViewLocation::Sp, 0, 0x60},
        {Chip::I8052, ViewLocation::Dptr, 0, 0xBEEF},
        {Chip::I8052, ViewLocation::Pc, 0, 0xFFFF},
        {Chip::I8051, ViewLocation::R, 7, 0x99},
        {Chip::I8051, ViewLocation::Iram, 0x7F, 0x01},
        {Chip::I8052, ViewLocation::Iram, 0xFF, 0x02},
        {Chip::I8052, ViewLocation::Direct, 0x90, 0x0F},
        {Chip::I8051, ViewLocation::Sfr, 0xF0, 0x33},
        {Chip::I8051, ViewLocation::Bit, 0x07, 1},
        {Chip::I8052, ViewLocation::Xram, 0xFFFF, 0x44},
    };
    for (const auto& c : cases) {
        // A fresh Machine per case, so the read-back can only see this case's edit.
        Machine m(c.chip);
        EXPECT_EQ(ApplyViewEdit(m, {c.location, c.address, c.value}), "")
            << static_cast<int>(c.location);
        EXPECT_EQ(ReadViewLocation(m, c.location, c.address), c.value)
            << static_cast<int>(c.location);
    }
}

TEST(ViewEdit, RefusesWhatCannotBeEditedAndChangesNothing) {
    const struct {
        const char* what;
        Chip chip;
        ViewLocation location;
        std::uint32_t address;
        std::uint32_t value;
    } cases[] = {
        {"upper RAM of an 8051", Chip::I8051, ViewLocation::Iram, 0x80, 1},
        {"RAM past FFH", Chip::I8052, ViewLocation::Iram, 0x100, 1},
        {"R8", Chip::I8052, ViewLocation::R, 8, 1},
        {"SFR below 80H", Chip::I8052, ViewLocation::Sfr, 0x7F, 1},
        {"byte too large", Chip::I8052, ViewLocation::A, 0, 0x100},
        {"word too large", Chip::I8052, ViewLocation::Pc, 0, 0x10000},
        {"bit of 2", Chip::I8052, ViewLocation::Bit, 0x00, 2},
        {"parity flag", Chip::I8052, ViewLocation::Bit, 0xD0, 1},
        {"external RAM past 64 KB", Chip::I8051, ViewLocation::Xram, 0x10000, 1},
        {"code memory", Chip::I8051, ViewLocation::Code, 0x10, 0},
    };
    for (const auto& c : cases) {
        Machine m(c.chip);
        // With history on, one Step leaves exactly one history entry, so a refused edit that
        // recorded anything would raise HistorySize above 1.
        m.SetHistory(true);
        ASSERT_EQ(m.Step().Reason, StopReason::None);
        const Snapshot before = m.Save();
        EXPECT_NE(ApplyViewEdit(m, {c.location, c.address, c.value}), "") << c.what;
        // The whole snapshot is compared, so a refused edit may not change any register or memory,
        // not just the addressed one.
        EXPECT_TRUE(m.Save() == before) << c.what;
        EXPECT_EQ(m.HistorySize(), 1U) << c.what;
    }
}

TEST(ViewEdit, UnknownAddressesReadNothing) {
    Machine m(Chip::I8051);
    EXPECT_FALSE(ReadViewLocation(m, ViewLocation::Iram, 0x80));
    EXPECT_FALSE(ReadViewLocation(m, ViewLocation::Sfr, 0x20));
    // Code memory has no refusal on reading: a fresh machine's code at 1234H reads FFH.
    EXPECT_EQ(ReadViewLocation(m, ViewLocation::Code, 0x1234), 0xFFU);
}

}  // namespace
}  // namespace qel::sim

// The disassemble request's window, by the protocol's rules: exactly instructionCount
// entries, the reference's instruction at index -instructionOffset, places outside code
// memory as invalid entries.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dap/disassembly.h"

namespace qel::dap {
namespace {

// Instructions of 1, 2 and 3 bytes in turn over all of code memory.
std::vector<std::uint16_t> MixedStarts() {
    std::vector<std::uint16_t> starts;
    std::uint32_t width = 1;
    for (std::uint32_t a = 0; a < 0x10000;) {
        starts.push_back(static_cast<std::uint16_t>(a));
        a += width;
        width = width % 3 + 1;
    }
    return starts;
}

// The start of the instruction that covers address.
std::int64_t Covering(const std::vector<std::uint16_t>& starts, std::int64_t address) {
    std::int64_t found = 0;
    for (const std::uint16_t s : starts) {
        if (s > address) break;
        found = s;
    }
    return found;
}

TEST(InstructionWindow, TheProtocolsCases) {
    const std::vector<std::uint16_t> starts = MixedStarts();  // 0, 1, 3, 6, 7, 9, 12, ...
    const struct {
        std::int64_t Reference, Offset, Count;
        std::vector<std::int64_t> Addresses;  // -1: invalid before 0000H
    } cases[] = {
        {0x0000, 0, 3, {0, 1, 3}},
        {0x0004, 0, 2, {3, 6}},           // unaligned: the instruction that covers it
        {0x0005, -2, 4, {0, 1, 3, 6}},    // backwards from there
        {0x0001, -3, 4, {-1, -1, 0, 1}},  // before 0000H
        {0xFFFF, 0, 3, {Covering(starts, 0xFFFF), 0x10000, 0x10001}},
        {0x10002, -1, 2, {0x10001, 0x10002}},
        {0x0003, 2, 2, {7, 9}},
        {0x0003, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const std::vector<InstructionSlot> window =
            InstructionWindow(starts, c.Reference, c.Offset, c.Count);
        std::vector<std::int64_t> addresses;
        for (const InstructionSlot& slot : window) {
            addresses.push_back(slot.Address < 0 ? -1 : slot.Address);
            EXPECT_EQ(slot.Valid, slot.Address >= 0 && slot.Address <= 0xFFFF);
        }
        EXPECT_EQ(addresses, c.Addresses) << c.Reference << " " << c.Offset << " " << c.Count;
    }
}

TEST(InstructionWindow, AnyRequestGetsExactlyItsCountAroundItsReference) {
    const std::vector<std::uint16_t> starts = MixedStarts();
    std::mt19937 random(37);
    for (int i = 0; i < 300; ++i) {
        const std::int64_t reference = static_cast<std::int64_t>(random() % 0x10000);
        const std::int64_t offset = static_cast<std::int64_t>(random() % 401) - 200;
        const std::int64_t count = static_cast<std::int64_t>(random() % 300);
        const std::vector<InstructionSlot> window =
            InstructionWindow(starts, reference, offset, count);
        ASSERT_EQ(static_cast<std::int64_t>(window.size()), count);
        // The reference's own instruction sits -offset entries in.
        if (-offset >= 0 && -offset < count) {
            EXPECT_EQ(window[static_cast<std::size_t>(-offset)].Address,
                      Covering(starts, reference));
        }
        // Invalid ones only before or after the valid ones, which are consecutive starts.
        for (std::size_t k = 1; k < window.size(); ++k) {
            const InstructionSlot& a = window[k - 1];
            const InstructionSlot& b = window[k];
            if (a.Valid && b.Valid) {
                EXPECT_LT(a.Address, b.Address);
            }
            if (!a.Valid && a.Address > 0xFFFF) {
                EXPECT_FALSE(b.Valid);
            }
            if (a.Valid) {
                EXPECT_FALSE(!b.Valid && b.Address < 0);
            }
        }
    }
}

TEST(InstructionWindow, AddressesAsTheResponseWritesThem) {
    EXPECT_EQ(SlotAddress({0x0123, true}), "0x0123");
    EXPECT_EQ(SlotAddress({0x10000, false}), "0x10000");
    EXPECT_EQ(SlotAddress({-5, false}), "-1");
}

}  // namespace
}  // namespace qel::dap

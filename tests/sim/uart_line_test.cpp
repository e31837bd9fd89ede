// The far side's receiver at a rate of its own: frames timed from the start bit's edge, each
// bit taken at its middle, a stop bit of 0 a framing error.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/uart_line.h"

namespace qel::sim {
namespace {

// The line of 8N1 frames sent back to back from cycle 100, each bit `bit` cycles long (the
// edges rounded to whole cycles, as the machine records them).
std::vector<LineEdge> Frames(const std::vector<std::uint8_t>& bytes, double bit) {
    std::vector<LineEdge> edges;
    bool level = true;
    std::size_t index = 0;
    for (const std::uint8_t byte : bytes) {
        for (int k = 0; k < 10; ++k) {
            const bool next = k == 0 ? false : k == 9 ? true : ((byte >> (k - 1)) & 1) != 0;
            if (next != level) {
                edges.push_back({100 + static_cast<std::uint64_t>(std::lround(index * bit)), next});
                level = next;
            }
            ++index;
        }
    }
    return edges;
}

std::vector<std::uint8_t> AllBytes() {
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

// Every byte, sender against a receiver at 100 cycles a bit: within about 5 % each bit's
// middle, the stop bit's included, stays inside the bit the sender put there.
TEST(FarSideReceiver, EveryByteWithinTheTolerance) {
    for (const double sender : {100.0, 95.5, 104.5}) {
        const std::vector<FarFrame> got = ReceiveAtRate(Frames(AllBytes(), sender), 100.0, 8);
        ASSERT_EQ(got.size(), 256u) << sender;
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(got[b].Value, b) << sender;
            EXPECT_FALSE(got[b].FramingError) << sender << " " << b;
        }
    }
}

// 9600-baud firmware at 12 MHz runs 8,929 baud: its bits are 7.5 % longer than the far side's.
// The far side's middle of the stop bit, 9.5 of its bits on, is 8.84 of the sender's: still
// in data bit 7. So a byte whose bit 7 is 0 arrives with a framing error, and the data bits
// from bit 6 on are taken one bit early (bit 6 is read from bit 5, bit 7 from bit 6).
TEST(FarSideReceiver, AnEightThousandNineHundredBaudSenderAtNineThousandSixHundred) {
    const double far = 1e6 / 9600;            // machine cycles a bit at 12 MHz
    const double sender_baud = 2e6 / 32 / 7;  // SMOD = 1, TH1 = 0F9H
    ASSERT_NEAR(sender_baud, 8928.6, 0.1);
    const std::vector<FarFrame> got = ReceiveAtRate(Frames(AllBytes(), 1e6 / sender_baud), far, 8);
    ASSERT_EQ(got.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(got[b].FramingError, (b & 0x80) == 0) << b;
        const int early = (b & 0x3F) | ((b >> 5) & 1) << 6 | ((b >> 6) & 1) << 7;
        EXPECT_EQ(got[b].Value, early) << b;
    }
}

// Where the tolerance ends: a sender 6 % slow puts the stop bit's middle into data bit 7, a
// framing error wherever bit 7 is 0 (the data bits still read right); 6 % fast puts it into
// the next frame's start bit and data bit 7 into the stop bit, and the frames after an error
// start at the wrong edges.
TEST(FarSideReceiver, BeyondTheToleranceFramesBreak) {
    struct Case {
        double sender;
        bool slow;
    };
    for (const Case c : {Case{106.0, true}, Case{94.0, false}}) {
        const std::vector<FarFrame> got = ReceiveAtRate(Frames(AllBytes(), c.sender), 100.0, 8);
        std::size_t errors = 0, wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            errors += got[i].FramingError ? 1 : 0;
            wrong += i >= 256 || got[i].Value != i ? 1 : 0;
            if (c.slow) {
                EXPECT_EQ(got[i].FramingError, (i & 0x80) == 0) << i;
            }
        }
        if (c.slow) {
            EXPECT_EQ(got.size(), 256u);
            EXPECT_EQ(errors, 128u);
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_GT(errors, 64u);
            EXPECT_GT(wrong, 64u);
        }
    }
}

// 9,600-baud frames taken at 1,200: the receiver's bit spans eight of the sender's, and none
// of the text comes through.
TEST(FarSideReceiver, NineThousandSixHundredAtTwelveHundredLosesEveryByte) {
    const std::string text = "Hello, world\r\n";
    const std::vector<FarFrame> got = ReceiveAtRate(
        Frames(std::vector<std::uint8_t>(text.begin(), text.end()), 1e6 / 9600), 1e6 / 1200, 8);
    EXPECT_LT(got.size(), text.size() / 4);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NE(got[i].Value, static_cast<unsigned char>(text[i])) << i;
    }
}

// A glitch shorter than half a bit is no start bit; a nine-bit frame carries its ninth bit.
TEST(FarSideReceiver, GlitchesAndNineBitFrames) {
    const std::vector<LineEdge> glitch = {{100, false}, {120, true}};
    EXPECT_TRUE(ReceiveAtRate(glitch, 100.0, 8).empty());
    // Start, 55H, ninth bit 1, stop; then start, 0AAH, ninth bit 0, stop, each bit 100 cycles.
    const std::vector<LineEdge> nine = {{0, false},    {100, true},  {200, false},  {300, true},
                                        {400, false},  {500, true},  {600, false},  {700, true},
                                        {800, false},  {900, true},  {1100, false}, {1300, true},
                                        {1400, false}, {1500, true}, {1600, false}, {1700, true},
                                        {1800, false}, {1900, true}, {2000, false}, {2100, true}};
    const std::vector<FarFrame> got = ReceiveAtRate(nine, 100.0, 9);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Value, 0x155);
    EXPECT_EQ(got[1].Value, 0x0AA);
    EXPECT_FALSE(got[0].FramingError);
    EXPECT_FALSE(got[1].FramingError);
    EXPECT_EQ(got[1].Cycle, 1100u);
}

// A record that ends inside a frame: 'A' (41H) from cycle 100 at 100 cycles a bit has its
// data sampled at 250..950 (bit 7, a 0, at 950) and its stop bit, high from 1000, at 1050.
TEST(FarSideReceiver, AFrameTheRecordEndsInIsCutOff) {
    const std::vector<LineEdge> line = Frames({'A'}, 100.0);
    struct Case {
        std::uint64_t end;
        bool cut_off;
    };
    const Case cases[] = {
        {120, true},    // the start bit only
        {600, true},    // data bits after the end
        {1020, false},  // the stop bit has begun: it lasts, and the line is high
        {990, true},    // all data sampled, but the line is still low in bit 7
        {1100, false},
    };
    for (const Case& c : cases) {
        const std::vector<FarFrame> got = ReceiveAtRate(line, 100.0, 8, c.end);
        ASSERT_EQ(got.size(), 1u) << c.end;
        EXPECT_EQ(got[0].CutOff, c.cut_off) << c.end;
        if (c.cut_off) continue;
        EXPECT_EQ(got[0].Value, 'A') << c.end;
        EXPECT_FALSE(got[0].FramingError) << c.end;
    }
}

}  // namespace
}  // namespace qel::sim

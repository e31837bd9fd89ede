// The frame codec against frames copied from recorded sessions, and the status packet's
// framing telling the generations apart.
#include <gtest/gtest.h>

#include "flash/frame.h"
#include "flash/generations.h"
#include "flash/models.h"
#include "recorded_status.h"

namespace qel::flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Recorded pairs a payload with the exact bytes a host put on the line for it, under the given sum
// width. In the first entry the sum byte B5 is the low byte of 6A+00+0C plus the payload bytes
// (949), and the length byte 0C is the frame's 14 bytes less the 46 B9 start.
struct Recorded {
    const char* what;
    SumWidth sum;
    Bytes payload;
    Bytes frame;
};

// Host frames as they appear on the line in the published session dumps.
const Recorded kHostFrames[] = {
    {"stc89 baud test",
     SumWidth::One,
     {0x8F, 0xFD, 0xF8, 0x02, 0x10, 0x28, 0x81},
     {0x46, 0xB9, 0x6A, 0x00, 0x0C, 0x8F, 0xFD, 0xF8, 0x02, 0x10, 0x28, 0x81, 0xB5, 0x16}},
    {"stc12a ping",
     SumWidth::One,
     {0x80, 0x00, 0x00, 0x36, 0x01, 0xF2, 0x12},
     {0x46, 0xB9, 0x6A, 0x00, 0x0C, 0x80, 0x00, 0x00, 0x36, 0x01, 0xF2, 0x12, 0x31, 0x16}},
    {"stc12 handshake",
     SumWidth::Two,
     {0x50, 0x00, 0x00, 0x36, 0x01, 0xD1, 0x7E},
     {0x46, 0xB9, 0x6A, 0x00, 0x0D, 0x50, 0x00, 0x00, 0x36, 0x01, 0xD1, 0x7E, 0x02, 0x4D, 0x16}},
    {"stc89a baud switch",
     SumWidth::Two,
     {0x01, 0xFF, 0xFD, 0x82},
     {0x46, 0xB9, 0x6A, 0x00, 0x0A, 0x01, 0xFF, 0xFD, 0x82, 0x02, 0xF3, 0x16}},
    {"stc15a ack", SumWidth::Two, {0x80}, {0x46, 0xB9, 0x6A, 0x00, 0x07, 0x80, 0x00, 0xF1, 0x16}},
};

TEST(FlashFrame, EncodesExactlyWhatTheRecordedHostsSent) {
    for (const Recorded& r : kHostFrames) {
        EXPECT_EQ(EncodeFrame(r.payload, r.sum), r.frame) << r.what;
        // FrameSize must predict the encoded length from the payload size alone: 7 bytes with a
        // one-byte sum give 14, and with a two-byte sum 15.
        EXPECT_EQ(FrameSize(r.payload.size(), r.sum), r.frame.size()) << r.what;
    }
}

TEST(FlashFrame, DecodesByteByByteAfterNoise) {
    for (const Recorded& r : kHostFrames) {
        // The second field says whether a 46 B9 start is expected (the start-less test passes
        // false). The third picks the direction; host frames carry 6A after the start, chip frames
        // 68.
        FrameDecoder decoder({r.sum, true, kToChip});
        // The noise holds a lone 46 and a partial start 46 B9 00, so the decoder has to give up on
        // false starts before it finds the real one.
        Bytes line = {'O', 'K', 0x46, 0x46, 0xB9, 0x00};  // a running program's chatter
        line.insert(line.end(), r.frame.begin(), r.frame.end());
        Bytes payload;
        DecodeStatus last = DecodeStatus::Incomplete;
        for (std::size_t i = 0; i < line.size(); ++i) {
            decoder.Feed(std::span(&line[i], 1));
            last = decoder.Next(payload);
            // No frame may be reported before the last byte of the real frame arrives.
            if (i + 1 < line.size()) {
                EXPECT_NE(last, DecodeStatus::Frame) << r.what << " at " << i;
            }
            while (last == DecodeStatus::Corrupt) last = decoder.Next(payload);
        }
        EXPECT_EQ(last, DecodeStatus::Frame) << r.what;
        EXPECT_EQ(payload, r.payload) << r.what;
    }
}

TEST(FlashFrame, ABadSumOrEndIsCorruptAndTheNextFrameStillComes) {
    Bytes good = kHostFrames[2].frame;
    // The flips hit a payload byte at index 6, so the sum no longer matches, then the low sum
    // byte, then the closing 16.
    for (std::size_t flip : {std::size_t{6}, good.size() - 2, good.size() - 1}) {
        Bytes line = good;
        line[flip] ^= 0x01;
        // A good copy follows the damaged one to show the decoder recovers in the same buffer.
        line.insert(line.end(), good.begin(), good.end());
        FrameDecoder decoder({SumWidth::Two, true, kToChip});
        decoder.Feed(line);
        Bytes payload;
        EXPECT_EQ(decoder.Next(payload), DecodeStatus::Corrupt) << flip;
        DecodeStatus s;
        while ((s = decoder.Next(payload)) == DecodeStatus::Corrupt) {
        }
        EXPECT_EQ(s, DecodeStatus::Frame);
        EXPECT_EQ(payload, kHostFrames[2].payload);
    }
}

// Read with a two-byte sum, the one-byte frame's last two bytes would be taken as the sum and no
// end byte would follow, so it must not come out as a Frame.
TEST(FlashFrame, AOneByteSumFrameIsNotTakenForATwoByteOne) {
    FrameDecoder decoder({SumWidth::Two, true, kToChip});
    decoder.Feed(kHostFrames[0].frame);
    Bytes payload;
    EXPECT_NE(decoder.Next(payload), DecodeStatus::Frame);
}

// The oldest loader's status, as recorded: no 46 B9, then 68 00 3B ...
TEST(FlashFrame, TheStc89StatusWithoutStartDecodes) {
    // 7F 03 is leading noise before a status frame whose 46 B9 start has been cut off.
    Bytes line = {0x7F, 0x03};
    Bytes frame = EncodeFrame(recorded::kStc89c52rc, SumWidth::One, kFromChip);
    ASSERT_EQ(frame[2], 0x68);
    ASSERT_EQ(frame[4], 0x3B);
    ASSERT_EQ(frame[frame.size() - 2], 0xED);  // the sum the dump shows
    line.insert(line.end(), frame.begin() + 2, frame.end());
    // false: this decoder must find a frame with no start marker.
    FrameDecoder decoder({SumWidth::One, false, kFromChip});
    decoder.Feed(line);
    Bytes payload;
    DecodeStatus s;
    while ((s = decoder.Next(payload)) == DecodeStatus::Corrupt) {
    }
    ASSERT_EQ(s, DecodeStatus::Frame);
    EXPECT_EQ(payload, recorded::kStc89c52rc);
}

// marker says whether the recorded loader sent its status with the 46 B9 start; gen and version
// are what identification and parsing must yield.
struct StatusCase {
    const char* what;
    const Bytes* payload;
    SumWidth sum;
    bool marker;
    Generation gen;
    const char* version;
};

TEST(FlashStatus, TheFramingAndVersionTellTheGeneration) {
    const StatusCase cases[] = {
        {"STC89C52RC 4.3C", &recorded::kStc89c52rc, SumWidth::One, false, Generation::Stc89,
         "4.3C"},
        {"STC89C52RC 7.2.5C", &recorded::kStc89aC52rc, SumWidth::Two, true, Generation::Stc89A,
         "7.2.5C"},
        {"STC12C2052AD", &recorded::kStc12c2052ad, SumWidth::One, true, Generation::Stc12A, "5.8D"},
        {"STC12C5A60S2", &recorded::kStc12c5a60s2, SumWidth::Two, true, Generation::Stc12, "6.2I"},
        {"STC15F104E", &recorded::kStc15f104e, SumWidth::Two, true, Generation::Stc15A, "6.7Q"},
        {"STC15L104W", &recorded::kStc15l104w, SumWidth::Two, true, Generation::Stc15, "7.1.4Q"},
        {"STC8A8K64S4A12", &recorded::kStc8a8k64s4a12, SumWidth::Two, true, Generation::Stc8,
         "7.3.9U"},
    };
    for (const StatusCase& c : cases) {
        Bytes frame = EncodeFrame(*c.payload, c.sum, kFromChip);
        if (!c.marker) frame.erase(frame.begin(), frame.begin() + 2);
        // The noise ends in a lone 46 that could be mistaken for the first start byte.
        Bytes line = {0x7F, 'x', 0x46};
        line.insert(line.end(), frame.begin(), frame.end());
        Detected d = DetectStatus(line);
        ASSERT_EQ(d.What, Detected::Kind::Status) << c.what;
        EXPECT_EQ(d.Payload, *c.payload) << c.what;
        // With std::nullopt as the second argument, the generation has to come from the detected
        // packet itself.
        Identified id = Identify(d, std::nullopt);
        ASSERT_TRUE(id.Gen.has_value()) << c.what << ": " << id.Refusal;
        EXPECT_EQ(*id.Gen, c.gen) << c.what;
        // 2400 is the baud rate the status was received at, which the clock calculation depends
        // on.
        std::optional<ChipStatus> s = ReadStatus(*id.Gen, d.Payload, 2400);
        ASSERT_TRUE(s.has_value()) << c.what;
        EXPECT_EQ(s->Version, c.version) << c.what;
        // A truncated packet is refused, never read past its end.
        Bytes shortPacket(c.payload->begin(), c.payload->begin() + 22);
        EXPECT_FALSE(ReadStatus(c.gen, shortPacket, 2400).has_value()) << c.what;
    }
}

TEST(FlashStatus, ClocksComeOutAsTheNotesWorkThemOut) {
    // 383 counts at 2400 baud, times 12: the 11.0592 MHz crystal of the recorded session.
    std::optional<ChipStatus> a = ReadStatus(Generation::Stc89A, recorded::kStc89aC52rc, 2400);
    ASSERT_TRUE(a);
    // 383 × 2400 × 12 = 11,030,400 Hz, close to the 11.0592 MHz crystal.
    EXPECT_DOUBLE_EQ(a->ClockHz, 12.0 * 383 * 2400);
    std::optional<ChipStatus> s8 = ReadStatus(Generation::Stc8, recorded::kStc8a8k64s4a12, 2400);
    ASSERT_TRUE(s8);
    // 0x016E0BD0 is 23,989,200 Hz, read straight from the packet rather than scaled from the baud
    // rate.
    EXPECT_DOUBLE_EQ(s8->ClockHz, 0x016E0BD0);  // 23.99 MHz, as reported
    EXPECT_TRUE(s8->InternalRc);
}

TEST(FlashModels, TheTableNamesAndSizesModels) {
    // Models are looked up by a 16-bit id; 0xF002 is the STC89C52RC.
    std::optional<Model> c52 = FindModel(0xF002);
    ASSERT_TRUE(c52);
    EXPECT_EQ(c52->Name, "STC89C52RC/LE52RC");
    EXPECT_EQ(c52->Gen, Generation::Stc89);
    EXPECT_EQ(c52->FlashBytes, 8192u);
    std::optional<Model> a60 = FindModel(0xD17E);
    ASSERT_TRUE(a60);
    EXPECT_EQ(a60->Gen, Generation::Stc12);
    EXPECT_EQ(a60->FlashBytes, 61440u);
    EXPECT_EQ(a60->EepromBytes, 2048u);
    EXPECT_FALSE(FindModel(0x0000));
    // 0xF721 is in the table, but its generation is not one the flasher supports.
    EXPECT_FALSE(IsSupported(FindModel(0xF721)->Gen));
    // Every supported generation name must parse and print back unchanged.
    for (const char* name : {"stc89", "stc89a", "stc12a", "stc12", "stc15a", "stc15", "stc8"}) {
        std::optional<Generation> g = ParseGeneration(name);
        ASSERT_TRUE(g) << name;
        EXPECT_EQ(GenerationName(*g), name);
        EXPECT_TRUE(IsSupported(*g));
    }
    // "auto" is not a generation name, so ParseGeneration rejects it.
    EXPECT_FALSE(ParseGeneration("auto"));
}

}  // namespace
}  // namespace qel::flash

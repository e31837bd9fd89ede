// A whole download against the in-memory chip for every generation, and each way it can go
// wrong, with the exit status and message the user would see.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_chip.h"
#include "flash/memory_port.h"
#include "flash/session.h"
#include "recorded_status.h"

namespace qel::flash {
namespace {

using testing::FakeChip;
using testing::FakeClock;
using Bytes = std::vector<std::uint8_t>;

// Runs RunSession end to end against FakeChip over MemoryPort, with a FakeClock so timeouts and
// waits cost no real time. Rig wires up SessionIo: each open makes a new MemoryPort that the Rig
// keeps, attaches the fake chip to it and hands the session a BorrowedPort around it, so the test
// can inspect the port after the session lets go; progress reports are recorded, and cancellation
// is decided from them. Each test arranges the chip, port or options, calls Run, then checks the
// exit status, the message, the Erased and Verified flags and the chip's own state. Program gives
// repeatable pseudo-random image bytes.
Bytes Program(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t x = 12345;
    // A linear congruential generator from a fixed seed; unsigned overflow wraps, and taking bits
    // 16 to 23 avoids the low bits, which repeat with short periods in this kind of generator.
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Holds one fake chip and every port opened for it; fields set before Run change what Open,
// Cancelled and each new port do.
struct Rig {
    FakeClock clock;
    FakeChip chip;
    std::vector<std::unique_ptr<MemoryPort>> ports;  // every port the session opened
    MemoryPort* port = nullptr;                      // the last one
    int failedOpens = 0;                             // the first opens find no port
    // Sees all progress reported so far each time the session asks about cancelling; left empty,
    // the run is never cancelled.
    std::function<bool(const std::vector<Progress>&)> cancelWhen;
    std::vector<Progress> progress;
    // Runs on each new port after the chip is attached, so a test can make the port refuse modem
    // lines or parity.
    std::function<void(MemoryPort&)> preparePort;

    Rig(Generation gen, Bytes status) : chip(gen, std::move(status)) {}

    SessionResult Run(const Bytes& image, SessionOptions options = {}) {
        // The port name is fixed here; Open ignores it, but the session is given one to open.
        options.PortName = "/dev/ttyUSB0";
        SessionIo io;
        io.Time = &clock;
        io.Open = [this](const std::string&) -> OpenedPort {
            // Each failed open counts down, so failedOpens = 3 makes the fourth open succeed.
            if (failedOpens > 0) {
                --failedOpens;
                return {nullptr, {PortErrorKind::NotFound, "找不到串口"}};
            }
            ports.push_back(std::make_unique<MemoryPort>(clock));
            port = ports.back().get();
            // Every new port is attached to the same chip, so a reopened port meets the chip in
            // the state the earlier port left it.
            chip.Attach(*port);
            if (preparePort) preparePort(*port);
            return {std::make_unique<testing::BorrowedPort>(*port), {}};
        };
        io.OnProgress = [this](const Progress& p) { progress.push_back(p); };
        // Reading the recorded progress lets a test cancel at a chosen step.
        io.Cancelled = [this] { return cancelWhen && cancelWhen(progress); };
        return RunSession(options, FlashImage{image}, io);
    }

    bool Saw(Step step) const {
        return std::any_of(progress.begin(), progress.end(),
                           [step](const Progress& p) { return p.Now == step; });
    }
};

// A failed or cancelled run must not use any of the wording that tells the user a download
// succeeded.
void ExpectNoSuccessClaim(const SessionResult& r) {
    EXPECT_FALSE(Contains(r.Message, "完成")) << r.Message;
    EXPECT_FALSE(Contains(r.Message, "已校验")) << r.Message;
    EXPECT_FALSE(Contains(r.Message, "已确认")) << r.Message;
}

struct HappyCase {
    const char* name;
    Generation gen;
    const Bytes* status;
    std::uint32_t baud;  // the rate the session should settle on
    Verification verified;
};

class EveryGeneration : public ::testing::TestWithParam<HappyCase> {};

TEST_P(EveryGeneration, WritesTheProgramAndResetsTheChip) {
    const HappyCase& c = GetParam();
    Rig rig(c.gen, *c.status);
    // The fault cases below use the same 1500-byte size and point at write blocks up to index 3.
    Bytes image = Program(1500);
    SessionResult r = rig.Run(image);

    ASSERT_EQ(r.Exit, ExitStatus::Ok) << r.Message;
    EXPECT_EQ(r.Verified, c.verified);
    // The wording follows how the write was verified, summed or only acknowledged, and never uses
    // the other kind's wording.
    EXPECT_TRUE(Contains(r.Message, c.verified == Verification::Summed ? "已校验" : "已确认"));
    EXPECT_FALSE(Contains(r.Message, c.verified == Verification::Summed ? "已确认" : "已校验"));
    EXPECT_EQ(r.Baud, c.baud);
    EXPECT_EQ(r.BytesWritten, image.size());
    // Erased stays false after a successful run; it is set only when a run ends with the chip
    // erased but not written.
    EXPECT_FALSE(r.Erased);
    ASSERT_TRUE(r.Chip.has_value());
    EXPECT_EQ(r.Chip->Gen, c.gen);

    const Bytes& flash = rig.chip.Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Every byte past the image must still read 0xFF, showing nothing was written beyond the
    // program.
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(image.size()), flash.end(),
                            [](std::uint8_t b) { return b == 0xFF; }))
        << "the chip holds something beyond the program";
    EXPECT_TRUE(rig.chip.Reset);
    EXPECT_FALSE(rig.chip.Options.empty());
    for (Step s : {Step::Waiting, Step::Connected, Step::Erasing, Step::Writing, Step::Done}) {
        EXPECT_TRUE(rig.Saw(s)) << static_cast<int>(s);
    }
    // Even parity wherever the generation frames with it, from the first command on.
    bool even = c.gen != Generation::Stc89 && c.gen != Generation::Stc12A;
    // The framing checked is that of the last port opened, the one the download ran over.
    EXPECT_EQ(rig.port->Framing(), even ? Parity::Even : Parity::None);
}

// Each generation is paired with a recorded status packet, the rate expected to be settled on and
// the kind of verification expected; the test name comes from the name field.
INSTANTIATE_TEST_SUITE_P(
    Flash, EveryGeneration,
    ::testing::Values(
        HappyCase{"stc89", Generation::Stc89, &recorded::kStc89c52rc, 115200, Verification::Summed},
        HappyCase{"stc89a", Generation::Stc89A, &recorded::kStc89aC52rc, 115200,
                  Verification::Acknowledged},
        // 5.2 MHz: 115200 to 38400 miss by more than 3 %, 19200 is the first that fits.
        HappyCase{"stc12a", Generation::Stc12A, &recorded::kStc12c2052ad, 19200,
                  Verification::Summed},
        HappyCase{"stc12", Generation::Stc12, &recorded::kStc12c5a60s2, 38400,
                  Verification::Summed},
        HappyCase{"stc15a", Generation::Stc15A, &recorded::kStc15f104e, 115200,
                  Verification::Summed},
        HappyCase{"stc15", Generation::Stc15, &recorded::kStc15l104w, 115200,
                  Verification::Acknowledged},
        HappyCase{"stc8", Generation::Stc8, &recorded::kStc8a8k64s4a12, 115200,
                  Verification::Acknowledged}),
    [](const ::testing::TestParamInfo<HappyCase>& info) { return std::string(info.param.name); });

// The option bytes written back must carry the values the status packet held: element 19 of the
// first packet and element 1 of the second appear unchanged among them.
TEST(FlashSession, OptionBytesGoBackAsTheyWereRead) {
    Rig old(Generation::Stc89, recorded::kStc89c52rc);
    ASSERT_TRUE(old.Run(Program(600)).Ok());
    EXPECT_EQ(old.chip.Options, (Bytes{0x8D, recorded::kStc89c52rc[19], 0xFF, 0xFF, 0xFF}));

    Rig fresh(Generation::Stc89A, recorded::kStc89aC52rc);
    ASSERT_TRUE(fresh.Run(Program(600)).Ok());
    EXPECT_EQ(fresh.chip.Options, (Bytes{0x04, 0x00, 0x00, 0x46, 0xB9, recorded::kStc89aC52rc[1]}));
}

struct FaultCase {
    const char* name;
    Generation gen;
    const Bytes* status;
    void (*arrange)(FakeChip&);
    const char* says;
};

class WriteFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteFaults, EndWithTheErasedWarningAndExitOne) {
    const FaultCase& c = GetParam();
    Rig rig(c.gen, *c.status);
    // arrange puts one fault into the fake chip before the run starts.
    c.arrange(rig.chip);
    SessionResult r = rig.Run(Program(1500));
    // Every one of these faults comes after the erase, so each must end as ChipFailed with Erased
    // set and Verified left at None.
    EXPECT_EQ(r.Exit, ExitStatus::ChipFailed) << r.Message;
    EXPECT_TRUE(r.Erased);
    EXPECT_EQ(r.Verified, Verification::None);
    EXPECT_TRUE(Contains(r.Message, kErasedNotWritten)) << r.Message;
    EXPECT_TRUE(Contains(r.Message, c.says)) << r.Message;
    EXPECT_FALSE(rig.chip.Reset) << "a half-written chip must not be started";
    EXPECT_FALSE(rig.Saw(Step::Done));
    ExpectNoSuccessClaim(r);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, WriteFaults,
    ::testing::Values(FaultCase{"wrong_sum", Generation::Stc89, &recorded::kStc89c52rc,
                                [](FakeChip& c) { c.WrongSumAtBlock = 2; }, "校验和与数据不符"},
                      FaultCase{"wrong_sum_stc12", Generation::Stc12, &recorded::kStc12c5a60s2,
                                [](FakeChip& c) { c.WrongSumAtBlock = 0; }, "校验和与数据不符"},
                      FaultCase{"missing_ack", Generation::Stc15, &recorded::kStc15l104w,
                                [](FakeChip& c) { c.NoAckAtBlock = 1; }, "没有应答"},
                      FaultCase{"silent_mid_write", Generation::Stc8, &recorded::kStc8a8k64s4a12,
                                [](FakeChip& c) { c.SilentFromBlock = 3; }, "没有应答"},
                      FaultCase{"silent_stc89a", Generation::Stc89A, &recorded::kStc89aC52rc,
                                [](FakeChip& c) { c.SilentFromBlock = 1; }, "没有应答"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(FlashSession, ImageTooBigIsRefusedBeforeTheErase) {
    Rig rig(Generation::Stc12A, recorded::kStc12c2052ad);  // 2 KB of flash
    // 4096 bytes do not fit, so the size check must happen before the erase, and the message
    // quotes the size.
    SessionResult r = rig.Run(Program(4096));
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "4096")) << r.Message;
    EXPECT_TRUE(Contains(r.Message, "芯片未改动")) << r.Message;
    EXPECT_FALSE(r.Erased);
    EXPECT_FALSE(rig.chip.Erased);
    ExpectNoSuccessClaim(r);
}

TEST(FlashSession, UnsupportedModelsAreRefusedBeforeAnythingChanges) {
    struct Case {
        std::uint16_t id;
        const char* says;
    };
    for (Case c : {Case{0xF721, "stc8g"}, Case{0xE101, "stc12b"}, Case{0xF7EE, "USB"},
                   Case{0x0001, "不在型号表中"}}) {
        Bytes status = recorded::kStc8a8k64s4a12;
        // Each ID replaces bytes 20 and 21 of an otherwise valid packet, high byte first.
        status[20] = static_cast<std::uint8_t>(c.id >> 8);
        status[21] = static_cast<std::uint8_t>(c.id);
        Rig rig(Generation::Stc8, status);
        SessionResult r = rig.Run(Program(600));
        EXPECT_EQ(r.Exit, ExitStatus::Unusable) << c.id << ": " << r.Message;
        EXPECT_TRUE(Contains(r.Message, c.says)) << r.Message;
        EXPECT_FALSE(rig.chip.Erased);
        EXPECT_EQ(rig.chip.CommandRates.size(), 0u) << "no command may reach a refused chip";
        // A model in the table is still named.
        EXPECT_EQ(r.Chip.has_value(), c.id != 0x0001);
    }
}

TEST(FlashSession, CancelBeforeTheEraseLeavesTheChipAlone) {
    Rig rig(Generation::Stc12, recorded::kStc12c5a60s2);
    // Cancels once Connected has been reported twice, which this test expects to happen before any
    // erase.
    rig.cancelWhen = [](const std::vector<Progress>& p) {
        return std::count_if(p.begin(), p.end(),
                             [](const Progress& x) { return x.Now == Step::Connected; }) >= 2;
    };
    SessionResult r = rig.Run(Program(1500));
    EXPECT_EQ(r.Exit, ExitStatus::Cancelled);
    EXPECT_FALSE(r.Erased);
    EXPECT_FALSE(rig.chip.Erased);
    EXPECT_TRUE(Contains(r.Message, "芯片未改动")) << r.Message;
    EXPECT_FALSE(Contains(r.Message, kErasedNotWritten));
}

TEST(FlashSession, CancelAfterTheEraseSaysTheChipIsErased) {
    Rig rig(Generation::Stc15, recorded::kStc15l104w);
    // Cancels as soon as the latest report is Writing.
    rig.cancelWhen = [](const std::vector<Progress>& p) {
        return !p.empty() && p.back().Now == Step::Writing;
    };
    SessionResult r = rig.Run(Program(1500));
    EXPECT_EQ(r.Exit, ExitStatus::Cancelled);
    EXPECT_TRUE(r.Erased);
    EXPECT_TRUE(rig.chip.Erased);
    EXPECT_EQ(rig.chip.Blocks, 1) << "cancel is looked at before every block";
    EXPECT_TRUE(Contains(r.Message, kErasedNotWritten)) << r.Message;
    ExpectNoSuccessClaim(r);
}

TEST(FlashSession, FailedBaudTestsFallBackToTheNextStandardRate) {
    Rig rig(Generation::Stc89, recorded::kStc89c52rc);
    // The first two rates are dead, so the session falls back to the next standard rate, 38400.
    rig.chip.DeadRates = {115200, 57600};
    SessionResult r = rig.Run(Program(1500));
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(r.Baud, 38400u);
    EXPECT_TRUE(Contains(r.Message, "38400"));
    // Every write went at the rate agreed on.
    EXPECT_EQ(rig.chip.CommandRates.back(), 38400);
}

TEST(FlashSession, WhenNoRateWorksTheChipIsNotErased) {
    Rig rig(Generation::Stc12, recorded::kStc12c5a60s2);
    // Each rate the session tries for this chip fails, so it gives up before erasing.
    rig.chip.DeadRates = {38400, 19200, 9600};
    SessionResult r = rig.Run(Program(1500));
    EXPECT_EQ(r.Exit, ExitStatus::ChipFailed);
    EXPECT_FALSE(rig.chip.Erased);
    EXPECT_FALSE(r.Erased);
    ExpectNoSuccessClaim(r);
}

TEST(FlashSession, NoChipWithinTheTimeoutIsExitThree) {
    FakeClock clock;
    MemoryPort port(clock);
    // The port answers only with bytes that never make a usable reply, so the chip is never
    // recognized.
    port.Answer(Bytes{'n', 'o', 'i', 's', 'e', 0x46, 0xB9, 0x68});
    SessionIo io;
    io.Time = &clock;
    // The same port is handed out on every open, so all waiting traffic lands in one record.
    io.Open = [&](const std::string&) -> OpenedPort {
        return {std::make_unique<testing::BorrowedPort>(port), {}};
    };
    SessionOptions options;
    options.Timeout = std::chrono::seconds(5);
    auto start = clock.Now();
    SessionResult r = RunSession(options, FlashImage{Program(100)}, io);
    EXPECT_EQ(r.Exit, ExitStatus::NoChip);
    // The wait ends after the 5 s timeout and before 6 s of fake time.
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(5));
    EXPECT_LT(clock.Now() - start, std::chrono::seconds(6));
    Bytes sent = port.AllWritten();
    EXPECT_GT(sent.size(), 100u);
    // While waiting, only 0x7F bytes are sent, more than 100 of them.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](std::uint8_t b) { return b == 0x7F; }));
    EXPECT_FALSE(r.Erased);
}

TEST(FlashSession, APortThatComesBackWithThePowerIsWaitedFor) {
    Rig rig(Generation::Stc89, recorded::kStc89c52rc);
    rig.failedOpens = 3;
    EXPECT_TRUE(rig.Run(Program(300)).Ok());

    Rig never(Generation::Stc89, recorded::kStc89c52rc);
    // With 1 << 30 failing opens the port never appears; the 2 s timeout ends the wait as
    // Unusable, and the open error shows in the message.
    never.failedOpens = 1 << 30;
    SessionOptions options;
    options.Timeout = std::chrono::seconds(2);
    SessionResult r = never.Run(Program(300), options);
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "找不到串口")) << r.Message;
}

TEST(FlashSession, PowerIsCycledThroughTheChosenLine) {
    for (bool invert : {false, true}) {
        Rig rig(Generation::Stc89, recorded::kStc89c52rc);
        SessionOptions options;
        options.Power = PowerLine::Rts;
        options.PowerInvert = invert;
        ASSERT_TRUE(rig.Run(Program(300), options).Ok());
        const auto& changes = rig.port->LineChanges();
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0].Line, ModemLine::Rts);
        // The chosen line goes on first and off after, or the reverse when inverted, with at least
        // 300 ms between the two changes.
        EXPECT_EQ(changes[0].On, !invert);
        EXPECT_EQ(changes[1].On, invert);
        EXPECT_GE(changes[1].At - changes[0].At, std::chrono::milliseconds(300));
    }
    Rig bare(Generation::Stc89, recorded::kStc89c52rc);
    // A port that refuses modem lines makes a power cycle impossible; that is reported as Unusable
    // with the line named.
    bare.preparePort = [](MemoryPort& p) { p.RefuseLines(); };
    SessionOptions options;
    options.Power = PowerLine::Dtr;
    SessionResult r = bare.Run(Program(300), options);
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "DTR")) << r.Message;
}

TEST(FlashSession, UntrimmedChipsNeedATrimAndGetIt) {
    Bytes status = recorded::kStc8a8k64s4a12;
    // Filling bytes 1 to 4 of the status packet with 0xFF makes the chip untrimmed, and it is
    // refused until a trim frequency is given.
    std::fill(status.begin() + 1, status.begin() + 5, 0xFF);
    Rig without(Generation::Stc8, status);
    SessionResult r = without.Run(Program(600));
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "--trim")) << r.Message;
    EXPECT_FALSE(without.chip.Erased);

    Rig with(Generation::Stc8, status);
    SessionOptions options;
    // 11059 kHz is asked for; the chip's clock must come out within 1 % of 11059200 Hz.
    options.TrimKhz = 11059;
    r = with.Run(Program(600), options);
    ASSERT_TRUE(r.Ok()) << r.Message;
    ASSERT_TRUE(r.Chip.has_value());
    EXPECT_NEAR(r.Chip->ClockHz, 11059200, 11059200 * 0.01);
    // The clock written into the option block is the one calibrated.
    const Bytes& o = with.chip.Options;
    // The clock sits big-endian in bytes 29 to 32 of the option block.
    std::uint32_t written = (o[5 + 24] << 24) | (o[5 + 25] << 16) | (o[5 + 26] << 8) | o[5 + 27];
    EXPECT_EQ(written, r.Chip->ClockHz);
}

TEST(FlashSession, EepromEraseIsRefusedWhereTheLoaderCannotDoIt) {
    Rig rig(Generation::Stc89, recorded::kStc89c52rc);
    SessionOptions options;
    options.EraseEeprom = true;
    // Erasing EEPROM is refused for this generation before anything is erased.
    SessionResult r = rig.Run(Program(600), options);
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "EEPROM")) << r.Message;
    EXPECT_FALSE(rig.chip.Erased);

    Rig modern(Generation::Stc8, recorded::kStc8a8k64s4a12);
    ASSERT_TRUE(modern.Run(Program(600), options).Ok());
    EXPECT_TRUE(modern.chip.ErasedEeprom);
    Rig legacy(Generation::Stc12, recorded::kStc12c5a60s2);
    ASSERT_TRUE(legacy.Run(Program(600), options).Ok());
    EXPECT_TRUE(legacy.chip.ErasedEeprom);
    Rig plain(Generation::Stc12, recorded::kStc12c5a60s2);
    // Without the option, EEPROM is left alone.
    ASSERT_TRUE(plain.Run(Program(600)).Ok());
    EXPECT_FALSE(plain.chip.ErasedEeprom);
}

TEST(FlashSession, InfoOnlyIdentifiesAndWritesNothing) {
    Rig rig(Generation::Stc15, recorded::kStc15l104w);
    SessionOptions options;
    options.InfoOnly = true;
    // An info-only run takes an empty image: it identifies the chip, then neither erases nor
    // writes a block.
    SessionResult r = rig.Run({}, options);
    ASSERT_TRUE(r.Ok()) << r.Message;
    ASSERT_TRUE(r.Chip.has_value());
    EXPECT_EQ(r.Chip->ModelName, "STC15L104E/STC15L104W");
    EXPECT_EQ(r.Chip->BootLoaderVersion, "7.1.4Q");
    EXPECT_EQ(r.Chip->ClockHz, 5990400u);
    EXPECT_FALSE(rig.chip.Erased);
    EXPECT_EQ(rig.chip.Blocks, 0);
    EXPECT_FALSE(r.Erased);
}

TEST(FlashSession, ForcedGenerationContradictingThePacketIsRefused) {
    Rig rig(Generation::Stc12, recorded::kStc12c5a60s2);
    SessionOptions options;
    options.ForcedGeneration = Generation::Stc15;
    // Forcing a generation that the status packet contradicts is refused, and the message quotes
    // the forced option.
    SessionResult r = rig.Run(Program(600), options);
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_TRUE(Contains(r.Message, "-P stc15")) << r.Message;
    EXPECT_FALSE(rig.chip.Erased);
}

TEST(FlashSession, APortThatDropsEvenParityIsAPortErrorBeforeTheErase) {
    Rig rig(Generation::Stc12, recorded::kStc12c5a60s2);
    // This port silently drops even parity; the session must notice before erasing and blame the
    // parity in its message.
    rig.preparePort = [](MemoryPort& p) { p.RefuseParity(Parity::Even); };
    SessionResult r = rig.Run(Program(600));
    EXPECT_EQ(r.Exit, ExitStatus::Unusable);
    EXPECT_FALSE(rig.chip.Erased);
    EXPECT_TRUE(Contains(r.Message, "偶校验")) << r.Message;
}

}  // namespace
}  // namespace qel::flash

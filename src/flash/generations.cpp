/*
 * Turns a chip's status packet into a protocol object for its boot loader generation, which then
 * drives connect, erase, block writes, finish and reset over a Link. DetectStatus tries three
 * frame formats on the received bytes, and Identify maps model ID, framing and version byte to a
 * generation. ReadStatus copies the payload and derives clock, version and option words;
 * MakeProtocol picks the class. Connect stores the transfer plan and, where it calibrates, the
 * trim and clock that Erase and Finish later send, so Connect has to run before them.
 */
#include "flash/generations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace qel::flash {

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// The timeout for every ordinary answer; only the erase commands wait for kErase.
constexpr milliseconds kAnswer{2000};
// Erasing a whole 64 KB part took 2.9 s on the slowest chip seen; leave room.
constexpr milliseconds kErase{15000};
constexpr double kProgramHz = 22118400.0;  // the RC clock stc15a/stc15 program at
// The fixed programming clock of stc8; its baud divider and reload come from this, not from the
// status clock.
constexpr double kStc8ProgramHz = 24000000.0;

// Reads big-endian: bytes 12 34 at `at` give 0x1234. There is no bounds check, so at + 1 must lie
// inside the span.
std::uint16_t U16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
}

// Four big-endian bytes, high pair first.
std::uint32_t U32(std::span<const std::uint8_t> p, std::size_t at) {
    return (std::uint32_t{U16(p, at)} << 16) | U16(p, at + 2);
}

// Appends the high byte, then the low byte; only the low 16 bits of value are sent.
void PutU16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void PutU32(Bytes& out, std::uint32_t value) {
    PutU16(out, value >> 16);
    PutU16(out, value & 0xFFFF);
}

// Uppercase two-digit hex with single spaces between bytes: {0x0A, 0xFF} gives "0A FF", and an
// empty span gives "". buf holds a space, two digits and the terminator.
std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
        text += buf;
    }
    return text;
}

// Averages `count` big-endian 16-bit counts starting at payload offset 1. Count 8 reads offsets 1
// to 16, so the payload needs 2 * count + 1 bytes.
double MeanCounter(std::span<const std::uint8_t> p, std::size_t count) {
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) total += U16(p, 1 + 2 * i);
    return total / static_cast<double>(count);
}

// Picks a byte by clock band: below 10 MHz 0x83, below 30 MHz 0x82, below 50 MHz 0x81, otherwise
// 0x80. 22.1184 MHz gives 0x82.
std::uint8_t IapDelay(double hz) {
    if (hz < 10e6) return 0x83;
    if (hz < 30e6) return 0x82;
    if (hz < 50e6) return 0x81;
    return 0x80;
}

// The low 8 bits of the byte sum; CheckSummedAck compares it with the second byte of the chip's
// write answer.
std::uint8_t LowSum(std::span<const std::uint8_t> data) {
    unsigned total = 0;
    for (std::uint8_t b : data) total += b;
    return static_cast<std::uint8_t>(total);
}

StepResult Refused(std::string detail) {
    return {Outcome::Refused, std::move(detail)};
}

// The block was written and the chip's sum of it matches ours.
StepResult CheckSummedAck(const Bytes& answer, std::span<const std::uint8_t> block) {
    // Byte 1 of the answer carries the chip's sum of the block.
    if (answer.size() < 2) return Refused("芯片的写入应答缺少校验和");
    if (answer[1] != LowSum(block)) return Refused("芯片算出的块校验和与数据不符");
    return {};
}

// Rounds up to whole 512-byte pieces and counts two units per piece: 1000 bytes gives 2 pieces and
// 4 units, and 0 bytes gives 0.
std::size_t EraseUnits(std::size_t bytes) {
    return (bytes + 511) / 512 * 2;
}

// Saturates at 255: a 64 KB part is 256 units and goes out as 0xFF.
std::uint8_t ClampByte(std::size_t value) {
    return static_cast<std::uint8_t>(std::min<std::size_t>(value, 0xFF));
}

// ---------------------------------------------------------------------------------------
// Generations with a baud test (8F, answered at the new rate) before the switch (8E).

class TestedProtocol : public Protocol {
  public:
    explicit TestedProtocol(ChipStatus status) : status_(std::move(status)) {}
    // Each write carries 128 data bytes; Stc15A overrides this with 64.
    std::size_t BlockSize() const override { return 128; }
    bool ChecksBlocks() const override { return true; }

    // Rates are tried in CandidateBauds order, the wanted rate first. A refused test moves on to
    // the next rate, while a port failure or cancel stops at once. If every rate is refused, the
    // last refusal is returned; with no candidates, the initial "no usable baud rate" refusal is
    // returned. This does not store the plan: the subclasses' Connect does that before calling it.
    StepResult Connect(Link& link, const TransferPlan& plan) override {
        if (StepResult start = StartHandshake(link); !start.ok()) return start;
        StepResult last = {Outcome::Refused, "没有可用的波特率"};
        for (std::uint32_t baud : CandidateBauds(*this, plan.TransferBaud)) {
            last = TestBaud(link, baud, plan.HandshakeBaud);
            if (last.ok()) return SwitchBaud(link, baud);
            if (last.Result == Outcome::PortFailed || last.Result == Outcome::Cancelled)
                return last;
        }
        return last;
    }

    // Sent without waiting for any answer.
    StepResult Reset(Link& link) override {
        const std::uint8_t reset[] = {0x82};
        return link.Send(reset);
    }

    StepResult WriteBlock(Link& link, std::uint32_t address,
                          std::span<const std::uint8_t> block) override {
        Bytes answer;
        // Exchange expects the answer to start with the subclass's AckType; the sum check follows
        // only when the exchange succeeded.
        StepResult r = link.Exchange(LegacyWrite(address, block), AckType(), answer, kAnswer);
        return r.ok() ? CheckSummedAck(answer, block) : r;
    }

  protected:
    // The first byte of the chip's answer to an erase or a write.
    virtual std::uint8_t AckType() const = 0;

    // Builds from plan_, so it relies on Connect having stored the plan. `last` ends the
    // countdown: 0x0E adds 115 bytes (0x80 down to 0x0E), 0x5F adds 34.
    StepResult EraseCounting(Link& link, std::size_t imageBytes, std::uint8_t last) {
        Bytes answer;
        return link.Exchange(CountdownErase(imageBytes, plan_, last), AckType(), answer, kErase);
    }

    virtual StepResult StartHandshake(Link&) { return {}; }
    // The bytes that follow the command byte in both the 8F test and the 8E switch.
    virtual Bytes RateFields(std::uint32_t baud) const = 0;
    virtual std::uint8_t SwitchAnswer() const { return 0x8E; }
    virtual bool PingsAfterSwitch() const { return true; }

    // Sends the test at the handshake rate and listens at `baud`. The port is set back to the
    // handshake rate before the answer is judged, so the next rate is tried at the rate the chip
    // is listening on even after a failed receive.
    StepResult TestBaud(Link& link, std::uint32_t baud, std::uint32_t handshake) {
        Bytes test{0x8F};
        Bytes fields = RateFields(baud);
        test.insert(test.end(), fields.begin(), fields.end());
        // Only the test carries the IAP byte; SwitchBaud sends the rate fields alone.
        test.push_back(IapByte());
        if (StepResult sent = link.Send(test); !sent.ok()) return sent;
        // The chip answers the test at the new rate, then listens at the old one again.
        if (StepResult set = link.SetBaud(baud); !set.ok()) return set;
        Bytes answer;
        StepResult got = link.Receive(answer, kAnswer);
        if (StepResult back = link.SetBaud(handshake); !back.ok()) return back;
        if (!got.ok()) return got;
        if (answer.empty() || answer[0] != 0x8F) return Refused("芯片拒绝了波特率测试");
        return {};
    }

    // The switch is answered at the new rate. Unless a subclass turns pings off, four ID commands
    // of type 0x80 must then each be answered with type 0x80, and the first failure is returned.
    StepResult SwitchBaud(Link& link, std::uint32_t baud) {
        Bytes command{0x8E};
        Bytes fields = RateFields(baud);
        command.insert(command.end(), fields.begin(), fields.end());
        if (StepResult sent = link.Send(command); !sent.ok()) return sent;
        if (StepResult set = link.SetBaud(baud); !set.ok()) return set;
        Bytes answer;
        if (StepResult got = link.Receive(answer, kAnswer); !got.ok()) return got;
        if (answer.empty() || answer[0] != SwitchAnswer()) return Refused("芯片拒绝切换波特率");
        if (!PingsAfterSwitch()) return {};
        for (int i = 0; i < 4; ++i) {
            if (StepResult ping = link.Exchange(IdCommand(0x80), 0x80, answer, kAnswer);
                !ping.ok()) {
                return ping;
            }
        }
        return {};
    }

    // Type byte, four fixed bytes sent as they stand, then the model ID high byte first.
    Bytes IdCommand(std::uint8_t type) const {
        Bytes command{type, 0x00, 0x00, 0x36, 0x01};
        PutU16(command, status_.ModelId);
        return command;
    }

    // Three zero bytes, the address and the block length as 16 bits each, then the data.
    Bytes LegacyWrite(std::uint32_t address, std::span<const std::uint8_t> block) const {
        Bytes command{0x00, 0x00, 0x00};
        PutU16(command, address);
        PutU16(command, static_cast<std::uint32_t>(block.size()));
        command.insert(command.end(), block.begin(), block.end());
        return command;
    }

    // The long erase of stc12a/stc12/stc15a: block counts, padding and a countdown.
    Bytes CountdownErase(std::size_t imageBytes, const TransferPlan& plan,
                         std::uint8_t last) const {
        // flash counts the whole part; blocks covers the image, or flash plus EEPROM when the plan
        // erases EEPROM as well. With 8 KB of flash and a 3000-byte image: flash 32, blocks 12.
        std::size_t flash = EraseUnits(plan.FlashBytes);
        std::size_t blocks = EraseUnits(imageBytes);
        if (plan.EraseEeprom) blocks = EraseUnits(std::size_t{plan.FlashBytes} + plan.EepromBytes);
        Bytes command{0x84, 0xFF, 0x00, ClampByte(blocks), 0x00, 0x00, ClampByte(flash)};
        // Twelve zero bytes, then the countdown from 0x80 down to `last` inclusive.
        command.insert(command.end(), 12, 0x00);
        for (int v = 0x80; v >= last; --v) command.push_back(static_cast<std::uint8_t>(v));
        return command;
    }

    // Clock bands from IapDelay applied to the status clock; Stc89 uses lower bands of its own.
    virtual std::uint8_t IapByte() const { return IapDelay(status_.ClockHz); }

    ChipStatus status_;
    // Left at its default until a subclass's Connect copies the plan in.
    TransferPlan plan_;
};

class Stc89 final : public TestedProtocol {
  public:
    explicit Stc89(ChipStatus status) : TestedProtocol(std::move(status)) {}
    // Stc89 uses one-byte sums, no parity and 0x80 acknowledgements.
    SumWidth Sum() const override { return SumWidth::One; }
    Parity Framing() const override { return Parity::None; }
    std::uint8_t AckType() const override { return 0x80; }

    // Samples 16 per bit in 6T mode and 32 otherwise. At 11.0592 MHz in 12T mode, 9600 baud gives
    // divider 36 and exactly 9600. A divider outside 1..65535 returns 0, which CandidateBauds
    // rejects.
    double ActualBaud(std::uint32_t baud) const override {
        double sample = SixT() ? 16 : 32;
        double divider = std::round(status_.ClockHz / (baud * sample));
        if (divider < 1 || divider > 65535) return 0;
        return status_.ClockHz / (sample * divider);
    }

    StepResult Connect(Link& link, const TransferPlan& plan) override {
        plan_ = plan;
        return TestedProtocol::Connect(link, plan);
    }

    StepResult Erase(Link& link, std::size_t imageBytes) override {
        // The image's erase units, capped at 255, then six 0x33 bytes. The plan is not consulted.
        Bytes command{0x84, ClampByte(EraseUnits(imageBytes)), 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};
        Bytes answer;
        return link.Exchange(command, 0x80, answer, kErase);
    }

    StepResult Finish(Link& link) override {
        // Sends the option byte read from the status packet back unchanged, followed by three
        // 0xFF.
        Bytes command{0x8D, Msr(), 0xFF, 0xFF, 0xFF};
        Bytes answer;
        return link.Exchange(command, 0x8D, answer, kAnswer);
    }

  private:
    // Status byte 19; bit 0 clear selects 6T mode.
    std::uint8_t Msr() const { return status_.Payload[19]; }
    bool SixT() const { return (Msr() & 1) == 0; }
    // Bands at 5, 10 and 20 MHz, lower than IapDelay's.
    std::uint8_t IapByte() const override {
        double hz = status_.ClockHz;
        if (hz < 5e6) return 0x83;
        if (hz < 10e6) return 0x82;
        if (hz < 20e6) return 0x81;
        return 0x80;
    }
    // The reload is 65536 minus the divider. At 11.0592 MHz in 12T mode, 9600 baud: divider 36,
    // reload 0xFFDC, so the fields are FF DC 00 48 A0 (0xFF - 0xFF, then 2 * (256 - 0xDC) = 72).
    Bytes RateFields(std::uint32_t baud) const override {
        double sample = SixT() ? 16 : 32;
        auto brt =
            static_cast<std::uint32_t>(65536 - std::round(status_.ClockHz / (baud * sample)));
        Bytes fields;
        PutU16(fields, brt);
        fields.push_back(static_cast<std::uint8_t>(0xFF - (brt >> 8)));
        fields.push_back(static_cast<std::uint8_t>(2 * (256 - (brt & 0xFF))));
        fields.push_back(0xA0);
        return fields;
    }
};

// stc12a and stc12 share the 8-bit baud generator and the option block's neighbourhood.
class Stc12Family : public TestedProtocol {
  public:
    explicit Stc12Family(ChipStatus status) : TestedProtocol(std::move(status)) {}

    // An 8-bit divider at 16 samples per bit: 11.0592 MHz and 115200 baud give divider 6 and an
    // exact rate. Dividers outside 1..254 return 0.
    double ActualBaud(std::uint32_t baud) const override {
        double divider = std::round(status_.ClockHz / (baud * 16.0));
        if (divider < 1 || divider > 254) return 0;
        return status_.ClockHz / (16.0 * divider);
    }

    StepResult Connect(Link& link, const TransferPlan& plan) override {
        plan_ = plan;
        return TestedProtocol::Connect(link, plan);
    }

  protected:
    // For divider 6 the fields are C0 FA 3F 0C 80: 256 - 6, then twice the divider.
    Bytes RateFields(std::uint32_t baud) const override {
        auto divider = static_cast<std::uint32_t>(std::round(status_.ClockHz / (baud * 16.0)));
        auto brt = static_cast<std::uint8_t>(256 - divider);
        return {0xC0, brt, 0x3F, static_cast<std::uint8_t>(2 * divider), 0x80};
    }
    // The status clock truncated to whole Hz, sent as 32 bits.
    std::uint32_t ClockField() const { return static_cast<std::uint32_t>(status_.ClockHz); }
};

class Stc12A final : public Stc12Family {
  public:
    explicit Stc12A(ChipStatus status) : Stc12Family(std::move(status)) {}
    // Stc12A uses one-byte sums, no parity and 0x80 acknowledgements.
    SumWidth Sum() const override { return SumWidth::One; }
    Parity Framing() const override { return Parity::None; }
    std::uint8_t AckType() const override { return 0x80; }

    StepResult Erase(Link& link, std::size_t imageBytes) override {
        return EraseCounting(link, imageBytes, 0x0E);
    }

    // Option bytes from status offsets 23, 24, 25 and 29 are laid out with the clock twice, 33
    // bytes in all; MinimumStatus's 30 bytes cover offset 29. Boot loaders from version byte 0x66
    // up also need a 0x50 command answered with type 0x10.
    StepResult Finish(Link& link) override {
        const Bytes& p = status_.Payload;
        std::uint8_t m0 = p[23], m1 = p[24], m2 = p[25], m3 = p[29];
        Bytes command{0x8D, m0, m1, m2, 0xFF, m3};
        PutU32(command, ClockField());
        command.insert(command.end(), {m3, 0xFF, m0, m1, 0xFF, 0xFF, 0xFF, 0xFF, m2});
        command.insert(command.end(), 7, 0xFF);
        PutU32(command, ClockField());
        command.insert(command.end(), 3, 0xFF);
        Bytes answer;
        if (StepResult r = link.Exchange(command, 0x80, answer, kAnswer); !r.ok()) return r;
        if (status_.Bsl < 0x66) return {};
        const std::uint8_t done[] = {0x50};
        return link.Exchange(done, 0x10, answer, kAnswer);
    }
};

class Stc12 final : public Stc12Family {
  public:
    explicit Stc12(ChipStatus status) : Stc12Family(std::move(status)) {}
    // Stc12 uses two-byte sums, even parity and 0x00 acknowledgements.
    SumWidth Sum() const override { return SumWidth::Two; }
    Parity Framing() const override { return Parity::Even; }
    std::uint8_t AckType() const override { return 0x00; }

    StepResult Erase(Link& link, std::size_t imageBytes) override {
        return EraseCounting(link, imageBytes, 0x0E);
    }

    // An ID command of type 0x69 answered with 0x8D comes first; the option command is then
    // answered with type 0x50. Offset 27 lies inside MinimumStatus's 28 bytes.
    StepResult Finish(Link& link) override {
        Bytes answer;
        if (StepResult r = link.Exchange(IdCommand(0x69), 0x8D, answer, kAnswer); !r.ok()) return r;
        const Bytes& p = status_.Payload;
        std::uint8_t m3 = p[27];
        Bytes command{0x8D, p[23], p[24], p[25], m3, 0xFF, 0xFF, 0xFF, 0xFF, m3};
        command.insert(command.end(), 7, 0xFF);
        PutU32(command, ClockField());
        return link.Exchange(command, 0x50, answer, kAnswer);
    }

  protected:
    // Before any baud test, an ID command of type 0x50 must be answered with type 0x8F.
    StepResult StartHandshake(Link& link) override {
        Bytes answer;
        return link.Exchange(IdCommand(0x50), 0x8F, answer, kAnswer);
    }
    std::uint8_t SwitchAnswer() const override { return 0x84; }
    bool PingsAfterSwitch() const override { return false; }
};

// ---------------------------------------------------------------------------------------
// RC calibration: the chip runs its oscillator at each trim asked for while the host sends
// pulses, and answers how many counts each pulse took; counts are proportional to the clock.

struct Trim {
    // The value InterpolateTrim moves along; Range stays fixed within each pair it uses.
    std::uint8_t Adjust = 0;
    std::uint8_t Range = 0;
};

// The trim between two neighbouring challenges of one range whose counts bracket the target.
std::optional<Trim> InterpolateTrim(const std::vector<Trim>& trims,
                                    const std::vector<std::uint16_t>& counts, double target) {
    // Takes the first adjacent pair sharing a range whose counts bracket the target, and
    // interpolates Adjust linearly between them. Adjust 0x00 at count 1000 and 0x80 at 1256, with
    // target 1128, give slope 0.5 and Adjust 0x40. Equal counts are skipped, which also avoids
    // dividing by zero. Returns nullopt when no pair brackets the target.
    for (std::size_t i = 0; i + 1 < trims.size() && i + 1 < counts.size(); ++i) {
        if (trims[i].Range != trims[i + 1].Range) continue;
        double a = counts[i], b = counts[i + 1];
        if (a == b || target < std::min(a, b) || target > std::max(a, b)) continue;
        double slope = (trims[i + 1].Adjust - trims[i].Adjust) / (b - a);
        double trim = std::round(trims[i].Adjust + slope * (target - a));
        return Trim{static_cast<std::uint8_t>(std::clamp(trim, 0.0, 255.0)), trims[i].Range};
    }
    return std::nullopt;
}

struct Choice {
    Trim Chosen;
    std::uint16_t Count = 0;
};

// Picks the smallest absolute count error in [from, to), keeping the earlier entry on a tie. An
// empty range returns Trim{0, 0} with count 0.
Choice ClosestTrim(const std::vector<Trim>& trims, const std::vector<std::uint16_t>& counts,
                   std::size_t from, std::size_t to, double target) {
    Choice best;
    double bestError = 1e18;
    for (std::size_t i = from; i < to && i < counts.size(); ++i) {
        double error = std::abs(counts[i] - target);
        if (error < bestError) {
            bestError = error;
            best = {trims[i], counts[i]};
        }
    }
    return best;
}

// 0x00, the number of trims, then one Adjust and Range pair per trim; callers send 12 trims.
Bytes ChallengeFrame(const std::vector<Trim>& trims) {
    Bytes command{0x00, static_cast<std::uint8_t>(trims.size())};
    for (const Trim& t : trims) command.insert(command.end(), {t.Adjust, t.Range});
    return command;
}

// The count for each trim comes back once link.PulseUntilAnswer, sending 0xFE, sees an answer.
StepResult RunChallenges(Link& link, const std::vector<Trim>& trims,
                         std::vector<std::uint16_t>& counts) {
    if (StepResult sent = link.Send(ChallengeFrame(trims)); !sent.ok()) return sent;
    Bytes answer;
    if (StepResult got = link.PulseUntilAnswer(0xFE, answer, kAnswer); !got.ok()) return got;
    // The answer must start with 0x00 and hold two header bytes plus two count bytes per trim.
    // Counts are read from offset 2 and replace the previous contents.
    if (answer.size() < 2 + 2 * trims.size() || answer[0] != 0x00) {
        return Refused("芯片的时钟校准应答不完整");
    }
    counts.clear();
    for (std::size_t i = 0; i < trims.size(); ++i) counts.push_back(U16(answer, 2 + 2 * i));
    return {};
}

// Always returns below + above + 1 trims, all in the centre's range, with Adjust clamped to
// 0..255, so duplicates appear at the edges: centre 0x01 with 3 and 2 gives 00 00 00 01 02 03.
std::vector<Trim> Around(Trim centre, int below, int above) {
    std::vector<Trim> trims;
    for (int d = -below; d <= above; ++d) {
        trims.push_back(
            {static_cast<std::uint8_t>(std::clamp(centre.Adjust + d, 0, 255)), centre.Range});
    }
    return trims;
}

// stc15 and stc8: BSL 7 frames with 5A A5 guards, 03 erase, 22/02 writes, 04 options.
class ModernProtocol : public Protocol {
  public:
    explicit ModernProtocol(ChipStatus status) : status_(std::move(status)) {}
    SumWidth Sum() const override { return SumWidth::Two; }
    Parity Framing() const override { return Parity::Even; }
    std::size_t BlockSize() const override { return 64; }
    bool ChecksBlocks() const override { return false; }
    // Zero until Connect's calibration has run.
    std::uint32_t CalibratedHz() const override { return userHz_; }

    // Uses only the first candidate rate, with no baud test. Calibration sends its 0x01 command at
    // the handshake rate; the port switches afterwards, and a 0x05 prepare must be answered with
    // 0x05. If that exchange fails and left an answer starting with 0x0F, a refusal saying the
    // chip is locked replaces the failure.
    StepResult Connect(Link& link, const TransferPlan& plan) override {
        plan_ = plan;
        std::vector<std::uint32_t> bauds = CandidateBauds(*this, plan.TransferBaud);
        if (bauds.empty()) return Refused("没有可用的波特率");
        baud_ = bauds.front();
        if (StepResult set = SetUpClockAndBaud(link); !set.ok()) return set;
        if (StepResult set = link.SetBaud(baud_); !set.ok()) return set;
        Bytes prepare{0x05};
        AppendGuard(prepare, true);
        Bytes answer;
        if (StepResult r = link.Exchange(prepare, 0x05, answer, kAnswer); !r.ok()) {
            if (!answer.empty() && answer[0] == 0x0F) return Refused("芯片已加密锁定, 无法下载");
            return r;
        }
        return {};
    }

    StepResult Erase(Link& link, std::size_t) override {
        // One flag byte, set when the plan erases EEPROM. The image size is ignored.
        Bytes command{0x03, static_cast<std::uint8_t>(plan_.EraseEeprom ? 0x01 : 0x00)};
        if (Guarded()) command.insert(command.end(), {0x00, 0x5A, 0xA5});
        Bytes answer;
        return link.Exchange(command, 0x03, answer, kErase);
    }

    StepResult WriteBlock(Link& link, std::uint32_t address,
                          std::span<const std::uint8_t> block) override {
        // 0x22 for the write at address 0 and 0x02 for later ones, both answered with type 0x02
        // whose second byte must be 0x54.
        Bytes command{static_cast<std::uint8_t>(address == 0 ? 0x22 : 0x02)};
        PutU16(command, address);
        if (Guarded()) command.insert(command.end(), {0x5A, 0xA5});
        command.insert(command.end(), block.begin(), block.end());
        Bytes answer;
        if (StepResult r = link.Exchange(command, 0x02, answer, kAnswer); !r.ok()) return r;
        if (answer.size() < 2 || answer[1] != 0x54) return Refused("芯片的写入应答不对");
        return {};
    }

    StepResult Finish(Link& link) override {
        Bytes answer;
        // Guarded loaders first need a 0x07 command answered with 0x07; the options then go in a
        // 0x04 command.
        if (Guarded()) {
            const std::uint8_t finish[] = {0x07, 0x00, 0x00, 0x5A, 0xA5};
            if (StepResult r = link.Exchange(finish, 0x07, answer, kAnswer); !r.ok()) return r;
        }
        Bytes command{0x04, 0x00, 0x00};
        if (Guarded()) command.insert(command.end(), {0x5A, 0xA5});
        Bytes block = OptionBlock();
        command.insert(command.end(), block.begin(), block.end());
        if (StepResult r = link.Exchange(command, 0x04, answer, kAnswer); !r.ok()) return r;
        if (answer.size() < 2 || answer[1] != 0x54) return Refused("芯片拒绝了选项字节");
        return {};
    }

    StepResult Reset(Link& link) override {
        // 0x82 by default; Stc8 sends 0xFF.
        const std::uint8_t reset[] = {ResetByte()};
        return link.Send(reset);
    }

  protected:
    virtual StepResult SetUpClockAndBaud(Link& link) = 0;
    virtual Bytes OptionBlock() const = 0;
    virtual std::uint8_t ResetByte() const { return 0x82; }
    // Status byte 17 (the version byte) at 0x72 or above.
    bool Guarded() const { return status_.Bsl >= 0x72; }
    void AppendGuard(Bytes& command, bool withZeros) const {
        if (!Guarded()) return;
        // Only the 0x05 prepare asks for the two zero bytes before 5A A5.
        if (withZeros) command.insert(command.end(), {0x00, 0x00});
        command.insert(command.end(), {0x5A, 0xA5});
    }
    // The plan's TrimHz when it is set, otherwise the clock read from the status packet.
    double TargetHz() const {
        return plan_.TrimHz ? static_cast<double>(*plan_.TrimHz) : status_.ClockHz;
    }
    // The count a pulse takes at `hz`: hz divided by half the handshake baud, rounded. At a
    // handshake rate of 2400, 22118400 Hz gives 18432.
    double CountFor(double hz) const { return std::round(hz / (plan_.HandshakeBaud / 2.0)); }

    ChipStatus status_;
    TransferPlan plan_;
    // The first candidate rate, chosen in Connect before the clock setup that reloads it.
    std::uint32_t baud_ = 0;
    // The calibrated user clock in Hz; OptionBlock writes it into the options.
    std::uint32_t userHz_ = 0;
    // The trim OptionBlock sends for the user clock.
    Trim userTrim_;
};

class Stc15 final : public ModernProtocol {
  public:
    explicit Stc15(ChipStatus status) : ModernProtocol(std::move(status)) {}
    // On a crystal the program runs at the crystal's clock; the RC value kept in the options
    // only matters if the chip is switched back to its RC oscillator.
    std::uint32_t CalibratedHz() const override { return External() ? 0 : userHz_; }

    // At the RC programming clock with a hardware UART, 115200 baud gives divider 48 and the exact
    // rate. Dividers outside 1..65535 return 0.
    double ActualBaud(std::uint32_t baud) const override {
        double divider = Divider(baud);
        if (divider < 1 || divider > 65535) return 0;
        return UartHz() / (divider * Ticks());
    }

  private:
    // Status byte 7 with bit 0 clear means an external clock.
    bool External() const { return (status_.Payload[7] & 1) == 0; }
    // The F2xx parts have no UART: the boot loader times bits in software.
    bool SoftwareUart() const { return (status_.ModelId >> 8) == 0xF2; }
    // The clock the boot loader's timer runs from while programming, and its ticks per bit
    // unit: a hardware UART divides by four, the software one (and any external clock) not.
    double UartHz() const { return External() ? status_.ClockHz : kProgramHz; }
    double Ticks() const { return SoftwareUart() && !External() ? 1.0 : 4.0; }
    double Divider(std::uint32_t baud) const { return std::round(UartHz() / (baud * Ticks())); }
    // 65536 minus the divider: divider 48 gives 0xFFD0.
    std::uint32_t Reload(std::uint32_t baud) const {
        return static_cast<std::uint32_t>(65536 - Divider(baud));
    }

    StepResult SetUpClockAndBaud(Link& link) override {
        return External() ? SwitchExternal(link) : Calibrate(link);
    }

    // Sends 0x01, status byte 4, 0x40, the reload, two zero bytes and the IAP byte for the status
    // clock, answered with 0x01. The stored trim is then status byte 4 with range 0x40, and
    // userHz_ is set to 24000000.
    StepResult SwitchExternal(Link& link) {
        Bytes command{0x01, status_.Payload[4], 0x40};
        PutU16(command, Reload(baud_));
        command.insert(command.end(), {0x00, 0x00, IapDelay(status_.ClockHz)});
        Bytes answer;
        if (StepResult r = link.Exchange(command, 0x01, answer, kAnswer); !r.ok()) return r;
        userTrim_ = {status_.Payload[4], 0x40};
        userHz_ = 24000000;
        return {};
    }

    // Twelve coarse challenges cover Adjust 00, 80 and FF in ranges C0, 80 and 40, and 00, 80 and
    // C0 in range 00. Two targets are needed: the user clock, and kProgramHz for the programming
    // run. Both must be bracketed by some pair, or the whole calibration is refused.
    StepResult Calibrate(Link& link) {
        const std::vector<Trim> coarse = {{0x00, 0xC0}, {0x80, 0xC0}, {0xFF, 0xC0}, {0x00, 0x80},
                                          {0x80, 0x80}, {0xFF, 0x80}, {0x00, 0x40}, {0x80, 0x40},
                                          {0xFF, 0x40}, {0x00, 0x00}, {0x80, 0x00}, {0xC0, 0x00}};
        std::vector<std::uint16_t> counts;
        if (StepResult r = RunChallenges(link, coarse, counts); !r.ok()) return r;
        double userCount = CountFor(TargetHz());
        double programCount = CountFor(kProgramHz);
        std::optional<Trim> user = InterpolateTrim(coarse, counts, userCount);
        std::optional<Trim> program = InterpolateTrim(coarse, counts, programCount);
        if (!user || !program) return Refused("时钟校准失败: 芯片的振荡器调不到所需频率");

        // Six trims around each target, three below and two above: user first, then program, which
        // is why ClosestTrim reads 0..6 and 6..12.
        std::vector<Trim> fine = Around(*user, 3, 2);
        std::vector<Trim> fineProgram = Around(*program, 3, 2);
        fine.insert(fine.end(), fineProgram.begin(), fineProgram.end());
        if (StepResult r = RunChallenges(link, fine, counts); !r.ok()) return r;
        Choice userChoice = ClosestTrim(fine, counts, 0, 6, userCount);
        Choice programChoice = ClosestTrim(fine, counts, 6, 12, programCount);
        userTrim_ = userChoice.Chosen;
        // Turns the chosen count back into Hz: 18432 counts at a 2400 handshake give 22118400.
        userHz_ =
            static_cast<std::uint32_t>(std::lround(userChoice.Count * (plan_.HandshakeBaud / 2.0)));

        // The program trim goes first. A software UART gets a second reload computed from
        // kProgramHz / 2 * 3 / baud_. A hardware UART gets the user trim, range before adjust. The
        // IAP byte always follows for the programming clock.
        Bytes command{0x01, programChoice.Chosen.Adjust, programChoice.Chosen.Range};
        if (SoftwareUart()) {
            PutU16(command, Reload(baud_));
            PutU16(command,
                   static_cast<std::uint32_t>(65536 - std::round(kProgramHz / 2 * 3 / baud_)));
        } else {
            PutU16(command, Reload(baud_));
            command.insert(command.end(), {userTrim_.Range, userTrim_.Adjust});
        }
        command.push_back(IapDelay(kProgramHz));
        Bytes answer;
        return link.Exchange(command, 0x01, answer, kAnswer);
    }

    // Sixty-four bytes: 23 of 0xFF, userHz_ high byte first with 0xFF after each byte, status byte
    // 12, 23 of 0xFF, status byte 37 (0xFF when the payload is 37 bytes or shorter), 3 of 0xFF,
    // the user trim, then status bytes 5 to 7.
    Bytes OptionBlock() const override {
        const Bytes& p = status_.Payload;
        Bytes block(23, 0xFF);
        for (int shift = 24; shift >= 0; shift -= 8) {
            block.push_back(static_cast<std::uint8_t>(userHz_ >> shift));
            block.push_back(0xFF);
        }
        block.push_back(p[12]);
        block.insert(block.end(), 23, 0xFF);
        block.push_back(p.size() > 37 ? p[37] : 0xFF);
        block.insert(block.end(), 3, 0xFF);
        block.push_back(userTrim_.Adjust);
        // The range is sent raised by 0x3F: range 0x40 goes out as 0x7F.
        block.push_back(static_cast<std::uint8_t>(userTrim_.Range + 0x3F));
        block.insert(block.end(), {p[5], p[6], p[7]});
        return block;
    }
};

class Stc8 final : public ModernProtocol {
  public:
    explicit Stc8(ChipStatus status) : ModernProtocol(std::move(status)) {}

    // 115200 baud gives divider round(52.08) = 52 and about 115385 baud, 0.16% off, within
    // CandidateBauds's 3%.
    double ActualBaud(std::uint32_t baud) const override {
        double divider = std::round(kStc8ProgramHz / (4.0 * baud));
        if (divider < 1 || divider > 65535) return 0;
        return kStc8ProgramHz / (4.0 * divider);
    }

  private:
    std::uint8_t ResetByte() const override { return 0xFF; }

    StepResult SetUpClockAndBaud(Link& link) override {
        std::vector<Trim> coarse;
        // Adjust 0, 23, ..., 230 in range 0, then 255 on the next line: twelve coarse trims.
        for (int i = 0; i <= 10; ++i) coarse.push_back({static_cast<std::uint8_t>(23 * i), 0x00});
        coarse.push_back({0xFF, 0x00});
        std::vector<std::uint16_t> counts;
        if (StepResult r = RunChallenges(link, coarse, counts); !r.ok()) return r;
        double target = CountFor(TargetHz());
        std::optional<Trim> user;
        // Tries the target count times 1 to 5 and stops at the first multiple a pair brackets. The
        // loop steps once past that multiple, so the decrement below restores it: success at 3
        // leaves divider_ at 4, then 3.
        for (divider_ = 1; divider_ <= 5 && !user; ++divider_) {
            user = InterpolateTrim(coarse, counts, target * divider_);
        }
        --divider_;
        if (!user) return Refused("时钟校准失败: 芯片的振荡器调不到所需频率");

        std::vector<Trim> fine;
        // Adjust plus or minus one in each of ranges 0 to 3, twelve trims; ClosestTrim then
        // compares them across all ranges.
        for (std::uint8_t range = 0; range < 4; ++range) {
            std::vector<Trim> around = Around({user->Adjust, range}, 1, 1);
            fine.insert(fine.end(), around.begin(), around.end());
        }
        if (StepResult r = RunChallenges(link, fine, counts); !r.ok()) return r;
        Choice choice = ClosestTrim(fine, counts, 0, fine.size(), target * divider_);
        userTrim_ = choice.Chosen;
        // The measured count is divided back down by divider_.
        userHz_ = static_cast<std::uint32_t>(
            std::lround(choice.Count * (plan_.HandshakeBaud / 2.0) / divider_));

        Bytes command{0x01, 0x00, 0x00};
        // The reload for the fixed 24 MHz clock: 115200 baud gives round(65536 - 52.08) = 65484,
        // or 0xFFCC.
        PutU16(command,
               static_cast<std::uint32_t>(std::round(65536 - kStc8ProgramHz / (4.0 * baud_))));
        command.insert(command.end(),
                       {userTrim_.Range, userTrim_.Adjust, IapDelay(kStc8ProgramHz)});
        Bytes answer;
        return link.Exchange(command, 0x01, answer, kAnswer);
    }

    // Forty bytes of 0xFF with zeros at 3, 6 and 22. userHz_ sits at 24 to 27 high byte first, the
    // trim at 28 and 29 and divider_ at 30. Status bytes 9, 10, 11, 15 and 16 go to 32 and 36 to
    // 39.
    Bytes OptionBlock() const override {
        const Bytes& p = status_.Payload;
        Bytes block(40, 0xFF);
        block[3] = 0;
        block[6] = 0;
        block[22] = 0;
        for (int i = 0; i < 4; ++i)
            block[24 + i] = static_cast<std::uint8_t>(userHz_ >> (24 - 8 * i));
        block[28] = userTrim_.Adjust;
        block[29] = userTrim_.Range;
        block[30] = static_cast<std::uint8_t>(divider_);
        block[32] = p[9];
        block[36] = p[10];
        block[37] = p[11];
        block[38] = p[15];
        block[39] = p[16];
        return block;
    }

    // Set in SetUpClockAndBaud; OptionBlock reads it, so Finish depends on Connect having run.
    int divider_ = 1;
};

// ---------------------------------------------------------------------------------------

class Stc89A final : public Protocol {
  public:
    explicit Stc89A(ChipStatus status) : status_(std::move(status)) {}
    // Stc89A uses two-byte sums, even parity, 128-byte blocks and no per-block sum check.
    SumWidth Sum() const override { return SumWidth::Two; }
    Parity Framing() const override { return Parity::Even; }
    std::size_t BlockSize() const override { return 128; }
    bool ChecksBlocks() const override { return false; }

    // Thirty-two samples per bit; dividers outside 1..65535 return 0.
    double ActualBaud(std::uint32_t baud) const override {
        double divider = std::round(status_.ClockHz / (32.0 * baud));
        if (divider < 1 || divider > 65535) return 0;
        return status_.ClockHz / (32.0 * divider);
    }

    // Uses the first candidate rate without a test. The 0x01 command carries reload 65536 - clock
    // / (32 * baud) and the IAP byte; after the port switches, a ping must be answered with 0x05.
    StepResult Connect(Link& link, const TransferPlan& plan) override {
        std::vector<std::uint32_t> bauds = CandidateBauds(*this, plan.TransferBaud);
        if (bauds.empty()) return Refused("没有可用的波特率");
        std::uint32_t baud = bauds.front();
        Bytes command{0x01};
        PutU16(command,
               static_cast<std::uint32_t>(65536 - std::round(status_.ClockHz / (32.0 * baud))));
        command.push_back(IapDelay(status_.ClockHz));
        Bytes answer;
        // Answered at the old rate; both sides switch after.
        if (StepResult r = link.Exchange(command, 0x01, answer, kAnswer); !r.ok()) return r;
        if (StepResult set = link.SetBaud(baud); !set.ok()) return set;
        const std::uint8_t ping[] = {0x05, 0x00, 0x00, 0x46, 0xB9};
        return link.Exchange(ping, 0x05, answer, kAnswer);
    }

    // Erases without regard to the image size, answered with 0x03 within kErase.
    StepResult Erase(Link& link, std::size_t) override {
        const std::uint8_t erase[] = {0x03, 0x00, 0x00, 0x46, 0xB9};
        Bytes answer;
        return link.Exchange(erase, 0x03, answer, kErase);
    }

    StepResult WriteBlock(Link& link, std::uint32_t address,
                          std::span<const std::uint8_t> block) override {
        Bytes command{static_cast<std::uint8_t>(address == 0 ? 0x22 : 0x02)};
        PutU16(command, address);
        command.insert(command.end(), {0x46, 0xB9});
        command.insert(command.end(), block.begin(), block.end());
        Bytes answer;
        // Only the answer type 0x02 is checked; ChecksBlocks is false.
        return link.Exchange(command, 0x02, answer, kAnswer);
    }

    StepResult Finish(Link& link) override {
        // Sends status byte 1, the option byte the status words report, back unchanged.
        const std::uint8_t options[] = {0x04, 0x00, 0x00, 0x46, 0xB9, status_.Payload[1]};
        Bytes answer;
        return link.Exchange(options, 0x04, answer, kAnswer);
    }

    StepResult Reset(Link& link) override {
        const std::uint8_t reset[] = {0xFF};
        return link.Send(reset);
    }

  private:
    ChipStatus status_;
};

// ---------------------------------------------------------------------------------------
// stc15a: the RC calibration of the 6.x boot loader (0x65 rounds) and the stc12 frames.

class Stc15A final : public TestedProtocol {
  public:
    // counter_ is the mean of the four counts at offsets 1 to 8. msr_ holds the 13 option bytes at
    // offsets 23 to 35. The payload must be at least 58 bytes, as ReadStatus requires, since Round
    // also reads offsets 51 to 57.
    explicit Stc15A(ChipStatus status) : TestedProtocol(std::move(status)) {
        counter_ = MeanCounter(status_.Payload, 4);
        msr_.assign(status_.Payload.begin() + 23, status_.Payload.begin() + 36);
    }
    SumWidth Sum() const override { return SumWidth::Two; }
    Parity Framing() const override { return Parity::Even; }
    std::uint8_t AckType() const override { return 0x00; }
    // Sixty-four-byte blocks, still written with the sum-checked legacy command.
    std::size_t BlockSize() const override { return 64; }
    std::uint32_t CalibratedHz() const override { return userHz_; }

    // 230400 divided by the rate in whole numbers: 115200 gives divider 2 and the exact rate,
    // while 100000 also gives 2 and so 115200, 15% off and rejected.
    double ActualBaud(std::uint32_t baud) const override {
        std::uint32_t divider = 230400 / baud;
        if (divider < 1 || divider > 255) return 0;
        return 230400.0 / divider;
    }

    // Replaces the tested switch. An ID command of type 0x50 answered with 0x8F comes first, then
    // calibration. Then an 8E command carries the program trim, the divider 230400 / rate, fixed
    // bytes and the IAP byte for the programming clock. It is sent at the handshake rate, and the
    // 0x84 answer is awaited at the new rate.
    StepResult Connect(Link& link, const TransferPlan& plan) override {
        plan_ = plan;
        std::vector<std::uint32_t> bauds = CandidateBauds(*this, plan.TransferBaud);
        if (bauds.empty()) return Refused("没有可用的波特率");
        Bytes answer;
        if (StepResult r = link.Exchange(IdCommand(0x50), 0x8F, answer, kAnswer); !r.ok()) return r;
        if (StepResult r = Calibrate(link); !r.ok()) return r;
        Bytes command{0x8E};
        PutU16(command, programTrim_);
        command.insert(command.end(), {static_cast<std::uint8_t>(230400 / bauds.front()), 0xA1,
                                       0x64, 0xB8, 0x00, IapDelay(kProgramHz), 0x20, 0xFF, 0x00});
        if (StepResult sent = link.Send(command); !sent.ok()) return sent;
        if (StepResult set = link.SetBaud(bauds.front()); !set.ok()) return set;
        if (StepResult got = link.Receive(answer, kAnswer); !got.ok()) return got;
        if (answer.empty() || answer[0] != 0x84) return Refused("芯片拒绝切换波特率");
        return {};
    }

    StepResult Erase(Link& link, std::size_t imageBytes) override {
        return EraseCounting(link, imageBytes, 0x5F);
    }

    // An ID command of type 0x69 answered with 0x8D comes first. Then 8D, the 13 option bytes
    // carrying the calibrated trim at msr_[3] and msr_[4], and six 0xFF are answered with type
    // 0x50.
    StepResult Finish(Link& link) override {
        Bytes answer;
        if (StepResult r = link.Exchange(IdCommand(0x69), 0x8D, answer, kAnswer); !r.ok()) return r;
        Bytes command{0x8D};
        command.insert(command.end(), msr_.begin(), msr_.end());
        command.insert(command.end(), 6, 0xFF);
        return link.Exchange(command, 0x50, answer, kAnswer);
    }

  private:
    Bytes RateFields(std::uint32_t) const override { return {}; }

    // 0x65, status bytes 51 to 57, FF FF 06, the trim count, then each 16-bit trim followed by 02
    // 00.
    Bytes Round(std::uint8_t count, const std::vector<std::uint16_t>& trims) const {
        Bytes command{0x65};
        command.insert(command.end(), status_.Payload.begin() + 51, status_.Payload.begin() + 58);
        command.insert(command.end(), {0xFF, 0xFF, 0x06, count});
        for (std::uint16_t t : trims) {
            PutU16(command, t);
            command.insert(command.end(), {0x02, 0x00});
        }
        return command;
    }

    // The answer must start with 0x65 and hold 12 bytes plus 4 per trim; each count is at offset
    // 14 + 4 * i.
    StepResult RunRound(Link& link, const std::vector<std::uint16_t>& trims,
                        std::vector<std::uint16_t>& counts, std::uint8_t count) {
        if (StepResult sent = link.Send(Round(count, trims)); !sent.ok()) return sent;
        Bytes answer;
        if (StepResult got = link.PulseUntilAnswer(0x7F, answer, kAnswer); !got.ok()) return got;
        if (answer.size() < 12 + 4 * trims.size() || answer[0] != 0x65) {
            return Refused("芯片的时钟校准应答不完整");
        }
        counts.clear();
        for (std::size_t i = 0; i < trims.size(); ++i) counts.push_back(U16(answer, 14 + 4 * i));
        return {};
    }

    // Four trims for the wanted clock's band, used as a lower pair (0 and 1) and an upper pair (2
    // and 3).
    static std::vector<std::uint16_t> CoarseFor(double hz) {
        if (hz < 7.5e6) return {0x1800, 0x1880, 0x1880, 0x18FF};
        if (hz < 10e6) return {0x1880, 0x18FF, 0x5800, 0x58FF};
        if (hz < 15e6) return {0x5800, 0x5880, 0x5880, 0x58FF};
        if (hz < 21e6) return {0x5880, 0x58FF, 0x9800, 0x9880};
        if (hz < 31e6) return {0x9800, 0x9880, 0x9880, 0x98FF};
        return {0xD800, 0xD880, 0xD880, 0xD8B4};
    }

    // A straight line through two points: trims 0x9800 at count 1000 and 0x9880 at 1128, with
    // target 1064, give 0x9840. Equal counts give nullopt.
    static std::optional<double> Line(double trimA, double countA, double trimB, double countB,
                                      double target) {
        if (countA == countB) return std::nullopt;
        return trimA + (trimB - trimA) / (countB - countA) * (target - countA);
    }

    StepResult Calibrate(Link& link) {
        double clock = status_.ClockHz;
        double wanted = plan_.TrimHz ? *plan_.TrimHz : clock;
        // Scales the status packet's mean count by the clock ratio: mean 1000 at a measured 11
        // MHz, wanting 22 MHz, gives 2000.
        double userCount = counter_ * wanted / clock;
        double programCount = counter_ * kProgramHz / clock;
        std::vector<std::uint16_t> trims = CoarseFor(wanted);
        // Trims 4 and 5 form the pair the programming clock is interpolated on.
        trims.insert(trims.end(), {0x9800, 0x9880});
        std::vector<std::uint16_t> counts;
        if (StepResult r = RunRound(link, trims, counts, 0x06); !r.ok()) return r;

        std::optional<double> program =
            Line(trims[4], counts[4], trims[5], counts[5], programCount);
        // The upper pair is used only when it brackets the user count; otherwise the lower pair is
        // used, and Line extrapolates if the count lies outside it.
        bool upper = counts[2] <= userCount && userCount <= counts[3];
        std::size_t a = upper ? 2 : 0;
        std::optional<double> user =
            Line(trims[a], counts[a], trims[a + 1], counts[a + 1], userCount);
        // The program trim must fit 16 bits; the user trim is instead kept in range by clamping
        // the fine start.
        if (!program || !user || *program < 0 || *program > 65535) {
            return Refused("时钟校准失败: 芯片的振荡器调不到所需频率");
        }
        programTrim_ = static_cast<std::uint16_t>(std::lround(*program));
        // The fine round is 11 consecutive trims starting 5 below the estimate, clamped to the
        // pair's trims: an estimate of 0x9840 gives 0x983B to 0x9845.
        double start = std::clamp(std::round(*user) - 5, static_cast<double>(trims[a]),
                                  static_cast<double>(trims[a + 1]));
        std::vector<std::uint16_t> fine;
        for (int i = 0; i < 11; ++i)
            fine.push_back(static_cast<std::uint16_t>(std::min(start + i, 65535.0)));
        if (StepResult r = RunRound(link, fine, counts, 0x0B); !r.ok()) return r;

        // The closest count wins, and a tie keeps the earlier trim.
        std::size_t best = 0;
        for (std::size_t i = 1; i < fine.size(); ++i) {
            if (std::abs(counts[i] - userCount) < std::abs(counts[best] - userCount)) best = i;
        }
        // The chosen trim goes into option bytes 3 and 4, high byte first, for Finish to send.
        msr_[3] = static_cast<std::uint8_t>(fine[best] >> 8);
        msr_[4] = static_cast<std::uint8_t>(fine[best]);
        // Turns the count back into Hz through the status packet's count-to-clock ratio.
        userHz_ = static_cast<std::uint32_t>(std::lround(counts[best] / counter_ * clock));
        return {};
    }

    // Replaced in the constructor; never used as 1 by Calibrate.
    double counter_ = 1;
    Bytes msr_;
    std::uint16_t programTrim_ = 0;
    std::uint32_t userHz_ = 0;
};

// ---------------------------------------------------------------------------------------
// Reading the status packet.

std::size_t MinimumStatus(Generation gen) {
    // The payload length ReadStatus demands for each generation. Each covers the fixed offsets
    // read for that generation; stc15's byte 37 is read only when present.
    switch (gen) {
        case Generation::Stc89:
            return 23;
        case Generation::Stc89A:
            return 23;
        case Generation::Stc12A:
            return 30;
        case Generation::Stc12:
            return 28;
        case Generation::Stc15A:
            return 58;
        case Generation::Stc15:
            return 23;
        case Generation::Stc8:
            return 40;
        default:
            return 23;
    }
}

// Byte 17 gives major and minor from its two nibbles, byte 22's low nibble the third part, and
// byte 18 a stepping letter when it is printable ASCII, else '?'. Byte 17 0x72, byte 22 0x05 and
// 'C' give "7.2.5C".
std::string VersionText(std::span<const std::uint8_t> p, bool withMinor) {
    char buf[32];
    char stepping = (p[18] >= 0x20 && p[18] < 0x7F) ? static_cast<char>(p[18]) : '?';
    if (withMinor) {
        std::snprintf(buf, sizeof buf, "%d.%d.%d%c", p[17] >> 4, p[17] & 0x0F, p[22] & 0x0F,
                      stepping);
    } else {
        std::snprintf(buf, sizeof buf, "%d.%d%c", p[17] >> 4, p[17] & 0x0F, stepping);
    }
    return buf;
}

// The older generations derive the clock from the handshake rate and mean counts: for stc12, 2400
// baud and a mean of 1000 give 2400 * 1000 * 12 / 7, about 4.11 MHz. stc15 on RC and stc8 carry
// the clock as 32 bits, where all ones means unknown and is stored as 0.
void ReadClockAndWords(ChipStatus& s, std::uint32_t hs) {
    std::span<const std::uint8_t> p = s.Payload;
    switch (s.Gen) {
        case Generation::Stc89: {
            bool sixT = (p[19] & 1) == 0;
            s.ClockHz = hs * MeanCounter(p, 8) * (sixT ? 6 : 12) / 7.0;
            s.Words = {sixT ? "6T 双倍速模式" : "12T 普通模式",
                       "选项字节 " + Hex(p.subspan(19, 1))};
            break;
        }
        case Generation::Stc89A: {
            bool sixT = (p[1] & 1) == 0;
            s.ClockHz = 12.0 * U16(p, 13) * hs;
            s.Words = {sixT ? "6T 双倍速模式" : "12T 普通模式", "选项字节 " + Hex(p.subspan(1, 1))};
            break;
        }
        case Generation::Stc12A:
            s.ClockHz = hs * MeanCounter(p, 8) * 12 / 7.0;
            s.Words = {"外部晶振",
                       "选项字节 " + Hex(p.subspan(23, 3)) + " " + Hex(p.subspan(29, 1))};
            break;
        case Generation::Stc12:
            s.ClockHz = hs * MeanCounter(p, 8) * 12 / 7.0;
            s.Words = {"选项字节 " + Hex(p.subspan(23, 3)) + " " + Hex(p.subspan(27, 1))};
            break;
        case Generation::Stc15A:
            s.ClockHz = hs * MeanCounter(p, 4) * 12 / 7.0;
            s.InternalRc = true;
            s.Words = {"内部 RC 振荡器", "选项字节 " + Hex(p.subspan(23, 13))};
            break;
        case Generation::Stc15: {
            bool external = (p[7] & 1) == 0;
            std::uint32_t hz = U32(p, 8);
            s.InternalRc = !external;
            // An external clock on stc15 is the handshake rate times the 16-bit count at offset
            // 13.
            s.ClockHz =
                external ? static_cast<double>(hs) * U16(p, 13) : (hz == 0xFFFFFFFF ? 0 : hz);
            s.Words = {external ? "外部晶振" : "内部 RC 振荡器",
                       "选项字节 " + Hex(p.subspan(5, 3)) + " " + Hex(p.subspan(12, 1))};
            break;
        }
        case Generation::Stc8: {
            std::uint32_t hz = U32(p, 1);
            s.InternalRc = true;
            s.ClockHz = hz == 0xFFFFFFFF ? 0 : hz;
            s.Words = {"内部 RC 振荡器",
                       "选项字节 " + Hex(p.subspan(9, 3)) + " " + Hex(p.subspan(15, 2))};
            break;
        }
        default:
            break;
    }
}

}  // namespace

std::optional<ChipStatus> ReadStatus(Generation gen, std::span<const std::uint8_t> payload,
                                     std::uint32_t handshakeBaud) {
    // A short payload gives nullopt, before any fixed offset is read.
    if (payload.size() < MinimumStatus(gen)) return std::nullopt;
    ChipStatus s;
    s.Gen = gen;
    s.Payload.assign(payload.begin(), payload.end());
    // The same bytes Identify reads as the model ID.
    s.ModelId = U16(payload, 20);
    s.Bsl = payload[17];
    // Only these three generations show the third version part.
    bool minor = gen == Generation::Stc15 || gen == Generation::Stc8 || gen == Generation::Stc89A;
    s.Version = VersionText(payload, minor);
    ReadClockAndWords(s, handshakeBaud);
    return s;
}

// Returns nullptr for any generation without a class here.
std::unique_ptr<Protocol> MakeProtocol(const ChipStatus& status) {
    switch (status.Gen) {
        case Generation::Stc89:
            return std::make_unique<Stc89>(status);
        case Generation::Stc89A:
            return std::make_unique<Stc89A>(status);
        case Generation::Stc12A:
            return std::make_unique<Stc12A>(status);
        case Generation::Stc12:
            return std::make_unique<Stc12>(status);
        case Generation::Stc15A:
            return std::make_unique<Stc15A>(status);
        case Generation::Stc15:
            return std::make_unique<Stc15>(status);
        case Generation::Stc8:
            return std::make_unique<Stc8>(status);
        default:
            return nullptr;
    }
}

// The wanted rate first, then the standard rates below it in kStandardBauds order. Each is kept
// only when ActualBaud is positive and within 3% of it, so even the wanted rate can be dropped and
// the result can be empty.
std::vector<std::uint32_t> CandidateBauds(const Protocol& protocol, std::uint32_t wanted) {
    std::vector<std::uint32_t> rates{wanted};
    for (std::uint32_t rate : kStandardBauds) {
        if (rate < wanted) rates.push_back(rate);
    }
    std::vector<std::uint32_t> usable;
    for (std::uint32_t rate : rates) {
        double actual = protocol.ActualBaud(rate);
        if (actual > 0 && std::abs(actual - rate) / rate <= 0.03) usable.push_back(rate);
    }
    return usable;
}

}  // namespace qel::flash

namespace qel::flash {

namespace {

// No generation's status packet is shorter than this.
constexpr std::size_t kStatusMinimum = 23;

// Returns the first payload that passes the checks in this format, skipping Corrupt starts. The
// loop ends because each Corrupt drops a byte, until Incomplete gives nullopt.
std::optional<std::vector<std::uint8_t>> FirstFrame(std::span<const std::uint8_t> received,
                                                    FrameFormat format) {
    FrameDecoder decoder(format);
    decoder.Feed(received);
    std::vector<std::uint8_t> payload;
    for (;;) {
        DecodeStatus status = decoder.Next(payload);
        if (status == DecodeStatus::Incomplete) return std::nullopt;
        if (status == DecodeStatus::Frame) return payload;
    }
}

// The table name when the model is known, else the ID as two hex bytes in the message.
std::string ModelLabel(std::uint16_t id, const std::optional<Model>& model) {
    if (model) return std::string(model->Name);
    char buf[40];
    std::snprintf(buf, sizeof buf, "未知型号 (%02X %02X)", id >> 8, id & 0xFF);
    return buf;
}

}  // namespace

// Two-byte sums with the marker are tried first, then one-byte sums with it, then one-byte sums
// without it. A status must be at least 23 bytes and start with 0x50 (two-byte sums) or 0x00
// (one-byte sums). Nothing plausible returns a default Detected.
Detected DetectStatus(std::span<const std::uint8_t> received) {
    const FrameFormat formats[] = {{SumWidth::Two, true, kFromChip},
                                   {SumWidth::One, true, kFromChip},
                                   {SumWidth::One, false, kFromChip}};
    for (const FrameFormat& format : formats) {
        std::optional<std::vector<std::uint8_t>> payload = FirstFrame(received, format);
        if (!payload) continue;
        // A payload of the single byte 0x80 counts as an acknowledgement, only in the two-byte
        // format.
        if (format.Sum == SumWidth::Two && *payload == std::vector<std::uint8_t>{0x80}) {
            return {Detected::Kind::Ack, format, *payload};
        }
        if (payload->size() < kStatusMinimum) continue;
        std::uint8_t first = (*payload)[0];
        bool plausible = format.Sum == SumWidth::Two ? first == 0x50 : first == 0x00;
        if (plausible) return {Detected::Kind::Status, format, std::move(*payload)};
    }
    return {};
}

// One-byte framing decides between Stc12A and Stc89 without the table. Otherwise a known model
// gives the table's generation, with stc89 and the stc15 pair remapped; an unknown model falls
// back on the forced one. A missing generation, a forced one that disagrees, or an unsupported one
// each give a refusal and leave Gen unset.
Identified Identify(const Detected& status, std::optional<Generation> forced) {
    Identified out;
    if (status.What != Detected::Kind::Status || status.Payload.size() < kStatusMinimum) {
        out.Refusal = "芯片的状态包不完整";
        return out;
    }
    const std::vector<std::uint8_t>& p = status.Payload;
    std::uint16_t id = static_cast<std::uint16_t>((p[20] << 8) | p[21]);
    out.Known = FindModel(id);
    std::optional<Generation> gen;
    if (status.Format.Sum == SumWidth::One) {
        // Only these two boot loaders use one-byte sums; the start marker tells them apart.
        gen = status.Format.StartMarker ? Generation::Stc12A : Generation::Stc89;
    } else if (out.Known) {
        gen = out.Known->Gen;
        // The new STC89 boot loader shares its model IDs with the old one; its framing is
        // what gives it away. The 6.x and 7.x STC15 loaders share IDs too.
        if (gen == Generation::Stc89) gen = Generation::Stc89A;
        if (gen == Generation::Stc15 || gen == Generation::Stc15A) {
            // Version byte 0x68 gives Stc15A, 0x72 gives Stc15.
            gen = p[17] < 0x70 ? Generation::Stc15A : Generation::Stc15;
        }
    } else {
        gen = forced;
    }
    std::string label = ModelLabel(id, out.Known);
    if (!gen) {
        out.Refusal = label + " 不在型号表中, 无法判断它的下载协议; 可用 -P 指定";
        return out;
    }
    // For an unknown model gen came from forced, so this check passes.
    if (forced && *forced != *gen) {
        out.Refusal = label + " 使用 " + std::string(GenerationName(*gen)) + " 协议, 与 -P " +
                      std::string(GenerationName(*forced)) + " 不符";
        return out;
    }
    // USB parts get their own message; other unsupported generations are named.
    if (!IsSupported(*gen)) {
        out.Refusal = *gen == Generation::Usb15
                          ? label + " 使用 USB 下载, qelflash 不支持"
                          : label + " 使用 " + std::string(GenerationName(*gen)) +
                                " 协议, qelflash 暂不支持这一系列";
        return out;
    }
    out.Gen = gen;
    return out;
}

}  // namespace qel::flash

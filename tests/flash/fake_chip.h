// An in-memory stand-in for an STC boot loader, enough to run a whole download against: it
// answers the status packet after a few pulses, decodes every frame the host sends, keeps a
// flash image, models the RC oscillator for calibration and answers at the rate its
// dividers really make (a host listening at another rate reads garbage).
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flash/clock.h"
#include "flash/frame.h"
#include "flash/memory_port.h"
#include "flash/models.h"

namespace qel::flash::testing {

// Time moves only when SleepFor is called, so a session's waits take no real time and come out the
// same on every run.
class FakeClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point Now() const override { return now_; }
    void SleepFor(std::chrono::milliseconds d) override { now_ += d; }

  private:
    std::chrono::steady_clock::time_point now_{};
};

// Lends a port the test keeps to a session that closes and destroys what it opened, so the
// test can still look at the line afterwards.
class BorrowedPort final : public Port {
  public:
    // Holds only a reference, so the MemoryPort must outlive this object. Every call, Close
    // included, goes straight to the referenced port.
    explicit BorrowedPort(MemoryPort& port) : port_(port) {}
    PortError Configure(std::uint32_t baud, Parity parity) override {
        return port_.Configure(baud, parity);
    }
    PortError Read(std::vector<std::uint8_t>& out, std::chrono::milliseconds deadline) override {
        return port_.Read(out, deadline);
    }
    PortError Write(std::span<const std::uint8_t> bytes) override { return port_.Write(bytes); }
    PortError Drain() override { return port_.Drain(); }
    PortError Flush() override { return port_.Flush(); }
    PortError SetLine(ModemLine line, bool on) override { return port_.SetLine(line, on); }
    void Close() override { port_.Close(); }

  private:
    MemoryPort& port_;
};

class FakeChip {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // The flash starts as 0xA5 rather than 0xFF, so bytes written without an erase stand out. The
    // receive rate starts at the handshake rate.
    FakeChip(Generation gen, Bytes status, std::uint32_t handshake = 2400)
        : gen_(gen),
          status_(std::move(status)),
          handshake_(handshake),
          rate_(handshake),
          flash_(65536, 0xA5) {
        // Replaces the member's default decoder with one that uses this generation's checksum
        // width.
        decoder_ = FrameDecoder(FrameFormat{Sum(), true, kToChip});
    }

    // Faults.
    int WrongSumAtBlock = -1;           // the write answer carries a wrong sum for this block
    // Unlike SilentFromBlock, only this one block goes unanswered. Later blocks are answered
    // again.
    int NoAckAtBlock = -1;              // this block gets no answer at all
    int SilentFromBlock = -1;           // from this block on, nothing more is answered
    std::set<std::uint32_t> DeadRates;  // baud tests at these rates never come back
    // The status packet goes out on this pulse: with 5, the fifth pulse, because the counter is
    // incremented before the comparison.
    int PulsesBeforeStatus = 5;
    Bytes Noise = {'h', 'e', 'l', 'l', 'o', '\r', '\n', 0x46};  // what the old program prints

    // What happened.
    bool Erased = false;
    bool ErasedEeprom = false;
    bool Reset = false;
    int Blocks = 0;
    Bytes Options;
    std::vector<double> CommandRates;  // the host's rate at each command frame
    const Bytes& Flash() const { return flash_; }

    // Every host write on the port reaches OnWrite. The responder captures this, so the chip must
    // outlive the port's use of it.
    void Attach(MemoryPort& port) {
        port.SetResponder(
            [this](MemoryPort& p, std::span<const std::uint8_t> bytes) { OnWrite(p, bytes); });
    }

  private:
    // These three generations use the command set in OnModern; every other generation uses the
    // table in OnCommand.
    bool Modern() const {
        return gen_ == Generation::Stc15 || gen_ == Generation::Stc8 || gen_ == Generation::Stc89A;
    }
    // One-byte checksums for Stc89 and Stc12A, two-byte checksums for all others.
    SumWidth Sum() const {
        return gen_ == Generation::Stc89 || gen_ == Generation::Stc12A ? SumWidth::One
                                                                       : SumWidth::Two;
    }
    // Reads a big-endian 16-bit value at `at`. The caller must make sure both bytes exist.
    static std::uint16_t U16(std::span<const std::uint8_t> p, std::size_t at) {
        return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]);
    }
    // For the three older generations the status packet holds eight 16-bit counts from offset 1.
    // Their mean, times the handshake rate, times 12 (6 for Stc89 when bit 0 of status byte 19 is
    // clear), over 7 gives the clock. Example: a mean of 1000 at 2400 baud with factor 12 gives
    // 2400 × 1000 × 12 / 7 ≈ 4.11 MHz. Stc89A uses a single count at offset 13; the other
    // generations get 0 here.
    double ClockHz() const {
        double mean = 0;
        switch (gen_) {
            case Generation::Stc89:
            case Generation::Stc12A:
            case Generation::Stc12:
                for (int i = 0; i < 8; ++i) mean += U16(status_, 1 + 2 * i) / 8.0;
                return handshake_ * mean *
                       ((gen_ == Generation::Stc89 && !(status_[19] & 1)) ? 6 : 12) / 7.0;
            case Generation::Stc89A:
                return 12.0 * U16(status_, 13) * handshake_;
            default:
                return 0;
        }
    }

    // The frame goes out at `rate`, and a host listening at another rate reads garbage. For Stc89
    // the status frame loses its first two bytes.
    void Send(MemoryPort& port, const Bytes& payload, double rate) {
        Bytes frame = EncodeFrame(payload, Sum(), kFromChip);
        if (gen_ == Generation::Stc89 && payload == status_)
            frame.erase(frame.begin(), frame.begin() + 2);
        port.AnswerAt(frame, rate);
    }

    // Any 0x7F or 0xFE byte counts as a pulse, and is handled before the bytes are decoded. One
    // write may finish several frames, so decoding loops until the decoder needs more bytes. Other
    // decode results and empty payloads are skipped.
    void OnWrite(MemoryPort& port, std::span<const std::uint8_t> bytes) {
        if (silent_) return;
        for (std::uint8_t b : bytes) {
            if (b == 0x7F || b == 0xFE) OnPulse(port);
        }
        decoder_.Feed(bytes);
        Bytes payload;
        for (;;) {
            DecodeStatus st = decoder_.Next(payload);
            if (st == DecodeStatus::Incomplete) break;
            if (st == DecodeStatus::Frame && !payload.empty()) {
                CommandRates.push_back(port.Baud());
                // A frame sent at a rate the chip is not listening at arrives garbled.
                if (std::abs(port.Baud() - rate_) > 0.03 * rate_) continue;
                OnCommand(port, payload);
                // A command can make the chip silent, for example a silent block. Then no further
                // frame in this write is handled.
                if (silent_) return;
            }
        }
    }

    // A stored challenge is answered on the very next pulse and then cleared. Otherwise pulses are
    // counted until PulsesBeforeStatus, and the noise and status are sent once. Stc15A first sends
    // a single 0x80 and waits for the host's greeting; OnCommand then resets the count, so the
    // status needs a fresh run of pulses.
    void OnPulse(MemoryPort& port) {
        if (challenge_.size()) {
            Send(port, AnswerChallenge(), rate_);
            challenge_.clear();
            return;
        }
        if (connected_ || ++pulses_ < PulsesBeforeStatus) return;
        if (gen_ == Generation::Stc15A && !greeted_) {
            if (!ackSent_) Send(port, {0x80}, rate_);
            ackSent_ = true;
            return;
        }
        connected_ = true;
        port.Answer(Noise);
        Send(port, status_, rate_);
    }

    // --- RC oscillator models: frequency for a trim, counts as the chip reports them.
    double Stc15Hz(std::uint8_t adjust, std::uint8_t range) const {
        // The range byte picks a base frequency, and adjust raises it by up to twice that base.
        // For example, range 0x80 with adjust 255 gives 15 MHz.
        double base = range == 0xC0 ? 4e6 : range == 0x80 ? 7.5e6 : range == 0x40 ? 14e6 : 26e6;
        return base * (1 + adjust / 255.0);
    }
    double Stc8Hz(std::uint8_t adjust, std::uint8_t fine) const {
        // 16 MHz, plus up to 14 MHz from adjust, plus 20 kHz per fine step. For example, adjust
        // 255 with fine 0 gives 30 MHz.
        return 16e6 + adjust * (14e6 / 255) + fine * 20e3;
    }
    double Stc15AHz(std::uint16_t trim) const {
        // The high byte of the trim picks the base frequency, and the low byte scales it the same
        // way as Stc15Hz.
        int hi = trim >> 8;
        double base = hi == 0x18 ? 2e6 : hi == 0x58 ? 7e6 : hi == 0x98 ? 14e6 : 25e6;
        return base * (1 + (trim & 0xFF) / 255.0);
    }
    // Stc15A echoes the challenge, filling each four-byte entry from offset 12 with a count
    // derived from the trim in its first two bytes. The others answer 0x00, then the challenge's
    // second byte, then one 16-bit count for each trim pair. Example: 24 MHz at a 2400 handshake
    // gives 24e6 / 1200 = 20000.
    Bytes AnswerChallenge() const {
        Bytes answer(challenge_);
        if (gen_ == Generation::Stc15A) {
            for (std::size_t i = 12; i + 3 < answer.size(); i += 4) {
                auto count =
                    static_cast<std::uint16_t>(Stc15AHz(U16(answer, i)) * 7 / (12.0 * handshake_));
                answer[i + 2] = static_cast<std::uint8_t>(count >> 8);
                answer[i + 3] = static_cast<std::uint8_t>(count);
            }
            return answer;
        }
        Bytes counts{0x00, challenge_[1]};
        for (std::size_t i = 2; i + 1 < challenge_.size(); i += 2) {
            double hz = gen_ == Generation::Stc8 ? Stc8Hz(challenge_[i], challenge_[i + 1])
                                                 : Stc15Hz(challenge_[i], challenge_[i + 1]);
            auto count = static_cast<std::uint16_t>(hz / (handshake_ / 2.0));
            counts.push_back(static_cast<std::uint8_t>(count >> 8));
            counts.push_back(static_cast<std::uint8_t>(count));
        }
        return counts;
    }

    // --- The commands.
    void OnCommand(MemoryPort& port, const Bytes& p) {
        std::uint8_t type = p[0];
        // The Stc15A greeting is consumed here, not dispatched. It also restarts the pulse count
        // that leads to the status packet.
        if (gen_ == Generation::Stc15A && !greeted_ && p == Bytes{0x80}) {
            greeted_ = true;
            pulses_ = 0;
            return;
        }
        if (Modern()) return OnModern(port, p);
        switch (type) {
            case 0x50:
                // 0x50 gets 0x8F until options have been received, and 0x10 0x00 afterwards.
                if (Options.empty()) return Send(port, {0x8F}, rate_);
                return Send(port, {0x10, 0x00}, rate_);
            case 0x65:
                // Only stored here; OnPulse answers it on the next pulse.
                challenge_ = p;
                return;
            case 0x8F:
                return OnTest(port, p);
            case 0x8E:
                return OnSwitch(port, p);
            case 0x80:
                return Send(port, {0x80}, rate_);
            case 0x84:
                return OnErase(port, p);
            case 0x00:
                return OnLegacyWrite(port, p);
            case 0x69:
                return Send(port, {0x8D}, rate_);
            case 0x8D:
                Options = p;
                // Stc89 echoes the options back. The other older generations give a two-byte
                // acknowledgement whose first byte depends on the generation.
                if (gen_ == Generation::Stc89) return Send(port, p, rate_);
                return Send(
                    port,
                    {static_cast<std::uint8_t>(gen_ == Generation::Stc12A ? 0x80 : 0x50), 0x00},
                    rate_);
            case 0x82:
                Reset = true;
                return;
            default:
                return;
        }
    }

    // The rate a test or switch frame proposes. Stc89 divides the clock by the sample count (32 or
    // 16) times 65536 minus the reload at bytes 1-2. Stc15A uses 230400 / p[3]. The rest use clock
    // / (16 × (256 − p[2])). For example, at 11059200 Hz with p[2] = 253, that is 11059200 / 48 =
    // 230400.
    double RateOf(const Bytes& p) const {
        if (gen_ == Generation::Stc89) {
            double sample = (status_[19] & 1) ? 32 : 16;
            return ClockHz() / (sample * (65536 - U16(p, 1)));
        }
        if (gen_ == Generation::Stc15A) return 230400.0 / p[3];
        return ClockHz() / (16.0 * (256 - p[2]));
    }

    void OnTest(MemoryPort& port, const Bytes& p) {
        double rate = RateOf(p);
        // A dead rate gets no echo, so the host's test runs into its deadline and must fall back.
        // A live rate is echoed at the tested rate, not at rate_.
        if (Dead(rate)) return;
        Bytes echo(p);
        if (gen_ == Generation::Stc12) echo.push_back(0x04);
        Send(port, echo, rate);
    }

    bool Dead(double rate) const {
        for (std::uint32_t dead : DeadRates) {
            if (std::abs(rate - dead) < 0.03 * dead) return true;
        }
        return false;
    }

    void OnSwitch(MemoryPort& port, const Bytes& p) {
        rate_ = RateOf(p);
        Bytes echo(p);
        // rate_ changes before the echo, so the echo already goes out at the new rate. A Stc15A
        // switched to a dead rate still echoes, then falls silent for good.
        if (gen_ == Generation::Stc12 || gen_ == Generation::Stc15A) echo[0] = 0x84;
        Send(port, echo, rate_);
        if (gen_ == Generation::Stc15A && Dead(rate_)) silent_ = true;
    }

    void OnErase(MemoryPort& port, const Bytes& p) {
        EraseAll();
        // The EEPROM counts as erased when byte 3 of the command exceeds byte 6; Stc89 never sets
        // this flag.
        if (gen_ != Generation::Stc89 && p[3] > p[6]) ErasedEeprom = true;
        std::uint8_t ack = gen_ == Generation::Stc89 || gen_ == Generation::Stc12A ? 0x80 : 0x00;
        Send(port, {ack, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, rate_);
    }

    void EraseAll() {
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        Erased = true;
    }

    bool BlockFault() {
        // Every block is counted, including those that fail. Reaching SilentFromBlock makes
        // silent_ stick, so this block and all later ones fail.
        int block = Blocks++;
        if (block == SilentFromBlock) silent_ = true;
        return silent_ || block == NoAckAtBlock;
    }

    // The AND models flash. Before any erase nothing is written, and bytes past the 64 KiB image
    // are dropped.
    void Program(std::uint32_t address, std::span<const std::uint8_t> data) {
        for (std::size_t i = 0; i < data.size() && address + i < flash_.size(); ++i) {
            if (!Erased) return;
            flash_[address + i] &= data[i];  // flash bits only go from 1 to 0
        }
    }

    void OnLegacyWrite(MemoryPort& port, const Bytes& p) {
        // Address at bytes 3-4, data from byte 7 on. block is taken before BlockFault increments
        // Blocks, so WrongSumAtBlock compares against this block's index.
        std::uint32_t address = U16(p, 3);
        std::span<const std::uint8_t> data(p.data() + 7, p.size() - 7);
        int block = Blocks;
        if (BlockFault()) return;
        Program(address, data);
        unsigned sum = 0;
        // The sum of the data bytes, sent as its low 8 bits.
        for (std::uint8_t b : data) sum += b;
        if (block == WrongSumAtBlock) sum += 1;
        std::uint8_t ack = gen_ == Generation::Stc89 || gen_ == Generation::Stc12A ? 0x80 : 0x00;
        Send(port, {ack, static_cast<std::uint8_t>(sum)}, rate_);
    }

    // Write frames carry five header bytes instead of three for Stc89A, or when status byte 17 is
    // at least 0x72.
    bool Guarded() const { return gen_ == Generation::Stc89A || status_[17] >= 0x72; }

    void OnModern(MemoryPort& port, const Bytes& p) {
        switch (p[0]) {
            case 0x00:
                challenge_ = p;
                return;
            case 0x01: {
                // Only after this acknowledgement does rate_ change, so the host must still be at
                // the old rate to read it. Stc89A takes the reload from bytes 1-2, the others from
                // bytes 3-4. When the high byte of status bytes 20-21 is 0xF2, the Stc15 divider
                // is 1 instead of 4. Example for Stc8: a value of 65510 gives 24e6 / 104 ≈ 230769
                // baud.
                Send(port, {0x01}, rate_);  // answered at the old rate
                std::uint16_t value = U16(p, gen_ == Generation::Stc89A ? 1 : 3);
                if (gen_ == Generation::Stc89A)
                    rate_ = ClockHz() / (32.0 * (65536 - value));
                else if (gen_ == Generation::Stc8)
                    rate_ = 24e6 / (4.0 * (65536 - value));
                else if ((U16(status_, 20) >> 8) == 0xF2)
                    rate_ = Stc15Hz(p[1], p[2]) / (65536 - value);
                else
                    rate_ = Stc15Hz(p[1], p[2]) / (4.0 * (65536 - value));
                return;
            }
            case 0x05:
                return Send(port, {0x05}, rate_);
            case 0x03:
                EraseAll();
                // Set on every erase, so a later erase without the EEPROM flag clears it again.
                ErasedEeprom = p[1] == 0x01 && gen_ != Generation::Stc89A;
                return Send(port, {0x03, 0xF0, 0x51, 0xC5, 0xF2, 0x06, 0x7C, 0x14}, rate_);
            case 0x22:
            case 0x02: {
                // Both write commands take the address from bytes 1-2. A faulty block is not
                // programmed and gets no answer.
                std::size_t skip = Guarded() ? 5 : 3;
                if (BlockFault()) return;
                Program(U16(p, 1), std::span(p.data() + skip, p.size() - skip));
                return Send(port, {0x02, 0x54}, rate_);
            }
            case 0x07:
                return Send(port, {0x07, 0x54}, rate_);
            case 0x04:
                Options = p;
                return Send(port, {0x04, 0x54}, rate_);
            case 0x82:
            case 0xFF:
                Reset = true;
                return;
            default:
                return;
        }
    }

    Generation gen_;
    Bytes status_;
    double handshake_;
    double rate_;
    Bytes flash_;
    // A placeholder: the constructor replaces it with the generation's checksum width.
    FrameDecoder decoder_{FrameFormat{SumWidth::Two, true, kToChip}};
    // Non-empty means a challenge is waiting for the next pulse.
    Bytes challenge_;
    int pulses_ = 0;
    bool connected_ = false;
    bool ackSent_ = false;
    bool greeted_ = false;
    // Once set, it is never cleared, and OnWrite ignores everything from then on.
    bool silent_ = false;
};

}  // namespace qel::flash::testing

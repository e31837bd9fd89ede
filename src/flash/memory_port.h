// A serial port that lives in memory, for tests and fuzzing: what the host writes is recorded
// with the rate and framing it was sent at, and a responder standing in for the chip decides
// what comes back. Reads that find nothing wait on the given clock, so a fake clock makes
// every wait instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "flash/clock.h"
#include "flash/port.h"

namespace qel::flash {

class MemoryPort final : public Port {
  public:
    struct Sent {
        std::vector<std::uint8_t> Bytes;
        std::uint32_t Baud = 0;
        Parity Framing = Parity::None;
    };
    struct LineChange {
        ModemLine Line = ModemLine::Dtr;
        bool On = false;
        std::chrono::steady_clock::time_point At;
    };
    // Called after every write with the bytes written; answers through port.Answer().
    using Responder = std::function<void(MemoryPort& port, std::span<const std::uint8_t>)>;

    explicit MemoryPort(Clock& clock) : clock_(clock) {}

    void SetResponder(Responder responder) { responder_ = std::move(responder); }
    // Queues bytes for the host to read.
    void Answer(std::span<const std::uint8_t> bytes);
    // Queues bytes sent at `baud`: a host listening at a rate more than 3 % away reads
    // them garbled, as a real UART would.
    void AnswerAt(std::span<const std::uint8_t> bytes, double baud);
    // From now on every operation fails with this error (a port unplugged: NotFound).
    void FailWith(PortError error) { failure_ = std::move(error); }
    // Configure() with this parity reports it cannot keep it.
    void RefuseParity(Parity parity) { refusedParity_ = parity; }
    void RefuseLines() { refuseLines_ = true; }

    const std::vector<Sent>& Writes() const { return writes_; }
    std::vector<std::uint8_t> AllWritten() const;
    std::size_t BytesRead() const { return bytesRead_; }
    std::uint32_t Baud() const { return baud_; }
    Parity Framing() const { return parity_; }
    bool LineState(ModemLine line) const { return line == ModemLine::Dtr ? dtr_ : rts_; }
    const std::vector<LineChange>& LineChanges() const { return lineChanges_; }
    bool Closed() const { return closed_; }

    PortError Configure(std::uint32_t baud, Parity parity) override;
    PortError Read(std::vector<std::uint8_t>& out, std::chrono::milliseconds deadline) override;
    PortError Write(std::span<const std::uint8_t> bytes) override;
    PortError Drain() override { return failure_; }
    PortError Flush() override;
    PortError SetLine(ModemLine line, bool on) override;
    void Close() override { closed_ = true; }

  private:
    Clock& clock_;
    Responder responder_;
    struct Pending {
        std::uint8_t Byte = 0;
        double Baud = 0;  // 0: whatever the host listens at
    };
    std::deque<Pending> pending_;
    std::vector<Sent> writes_;
    std::vector<LineChange> lineChanges_;
    PortError failure_;
    std::optional<Parity> refusedParity_;
    bool refuseLines_ = false;
    std::uint32_t baud_ = 9600;
    Parity parity_ = Parity::None;
    bool dtr_ = false;
    bool rts_ = false;
    bool closed_ = false;
    std::size_t bytesRead_ = 0;
};

}  // namespace qel::flash

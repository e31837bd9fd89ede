// The session's side of the serial line: frames out, frames back within a deadline, the rate
// and framing switched, and the user's cancel looked at between frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "flash/clock.h"
#include "flash/frame.h"
#include "flash/port.h"

namespace qel::flash {

enum class Outcome {
    Ok,
    Silent,   // nothing (whole) came back in time
    Corrupt,  // a frame failed its sum or framing
    Refused,  // a frame came back, but not the expected answer
    PortFailed,
    Cancelled,
};

struct StepResult {
    Outcome Result = Outcome::Ok;
    std::string Detail;  // Chinese, what went wrong
    bool ok() const { return Result == Outcome::Ok; }
};

class Link {
  public:
    Link(Port& port, Clock& clock, std::function<bool()> cancelled)
        : port_(port), clock_(clock), cancelled_(std::move(cancelled)) {}

    void SetSum(SumWidth sum) { sum_ = sum; }
    SumWidth Sum() const { return sum_; }
    std::uint32_t Baud() const { return baud_; }
    Parity Framing() const { return parity_; }
    Clock& Time() { return clock_; }
    Port& Line() { return port_; }

    StepResult Configure(std::uint32_t baud, Parity parity);
    StepResult SetBaud(std::uint32_t baud) { return Configure(baud, parity_); }
    StepResult Send(std::span<const std::uint8_t> payload);
    StepResult SendRaw(std::span<const std::uint8_t> bytes);
    StepResult Receive(std::vector<std::uint8_t>& payload, std::chrono::milliseconds timeout);
    // Sends, then waits for an answer whose first byte is `expect`.
    StepResult Exchange(std::span<const std::uint8_t> payload, std::uint8_t expect,
                        std::vector<std::uint8_t>& answer, std::chrono::milliseconds timeout);
    // Sends `pulse` bytes every 30 ms until something arrives (the chip measuring the line),
    // then reads the answer frame.
    StepResult PulseUntilAnswer(std::uint8_t pulse, std::vector<std::uint8_t>& answer,
                                std::chrono::milliseconds timeout);
    bool CancelRequested() const { return cancelled_ && cancelled_(); }
    std::size_t BytesSent() const { return bytesSent_; }
    std::size_t BytesReceived() const { return bytesReceived_; }

  private:
    StepResult PortFailure(const PortError& error);
    StepResult ReadSome(std::chrono::steady_clock::time_point end);

    Port& port_;
    Clock& clock_;
    std::function<bool()> cancelled_;
    SumWidth sum_ = SumWidth::Two;
    std::uint32_t baud_ = 0;
    Parity parity_ = Parity::None;
    FrameDecoder decoder_{FrameFormat{}};
    std::size_t bytesSent_ = 0;
    std::size_t bytesReceived_ = 0;
};

// The standard rates a transfer may fall back to, highest first.
inline constexpr std::uint32_t kStandardBauds[] = {115200, 57600, 38400, 19200, 9600};

}  // namespace qel::flash

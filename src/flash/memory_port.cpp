/*
 * Implements the in-memory port. Written bytes are logged with the rate and parity in force and
 * passed to the responder, which queues answers that Read hands out all at once. An injected
 * failure makes every operation return it, and a read with nothing queued advances the given clock
 * by the whole deadline instead of returning early.
 */
#include "flash/memory_port.h"

#include <cmath>

namespace qel::flash {

void MemoryPort::Answer(std::span<const std::uint8_t> bytes) {
    // A rate of 0 marks bytes that are read unchanged at any host rate.
    AnswerAt(bytes, 0);
}

void MemoryPort::AnswerAt(std::span<const std::uint8_t> bytes, double baud) {
    for (std::uint8_t b : bytes) pending_.push_back({b, baud});
}

std::vector<std::uint8_t> MemoryPort::AllWritten() const {
    std::vector<std::uint8_t> all;
    for (const Sent& sent : writes_) all.insert(all.end(), sent.Bytes.begin(), sent.Bytes.end());
    return all;
}

PortError MemoryPort::Configure(std::uint32_t baud, Parity parity) {
    if (failure_) return failure_;
    if (refusedParity_ && *refusedParity_ == parity) {
        return {PortErrorKind::Unsupported, "串口不支持偶校验"};
    }
    baud_ = baud;
    parity_ = parity;
    return {};
}

PortError MemoryPort::Read(std::vector<std::uint8_t>& out, std::chrono::milliseconds deadline) {
    if (failure_) return failure_;
    if (pending_.empty()) {
        // Sleeping the full deadline on the clock lets the caller's deadline arithmetic run out.
        clock_.SleepFor(deadline);
        return {};
    }
    bytesRead_ += pending_.size();
    for (const Pending& p : pending_) {
        // A byte is garbled when the host's rate is more than 3 % away from the sending rate: sent
        // at 9600, a host at 9800 (2 %) reads it intact, while a host at 19200 reads it XORed with
        // 0x5A.
        bool garbled = p.Baud > 0 && std::abs(p.Baud - baud_) > 0.03 * p.Baud;
        out.push_back(garbled ? static_cast<std::uint8_t>(p.Byte ^ 0x5A) : p.Byte);
    }
    pending_.clear();
    return {};
}

PortError MemoryPort::Write(std::span<const std::uint8_t> bytes) {
    if (failure_) return failure_;
    writes_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), baud_, parity_});
    // The responder runs after the write is logged, so it can answer through Answer() and the next
    // Read sees the reply.
    if (responder_) responder_(*this, bytes);
    return {};
}

PortError MemoryPort::Flush() {
    if (failure_) return failure_;
    pending_.clear();
    return {};
}

PortError MemoryPort::SetLine(ModemLine line, bool on) {
    if (failure_) return failure_;
    if (refuseLines_) return {PortErrorKind::Unsupported, "串口没有 DTR/RTS 控制线"};
    (line == ModemLine::Dtr ? dtr_ : rts_) = on;
    lineChanges_.push_back({line, on, clock_.Now()});
    return {};
}

}  // namespace qel::flash

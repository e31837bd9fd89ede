/*
 * Carries the session's frames over a Port. Send resets the decoder for the chip's answer and
 * writes an encoded frame. Receive feeds the decoder with short reads until it holds a whole frame
 * or a bad one, or the deadline passes, and Exchange joins the two and checks the answer's first
 * byte. PulseUntilAnswer writes single bytes until anything is buffered, then hands over to
 * Receive. Configure records the rate and parity only once the port has accepted them, and every
 * write and read adds to the byte counters.
 */
#include "flash/link.h"

#include <algorithm>

namespace qel::flash {

namespace {

constexpr std::chrono::milliseconds kPulseInterval{30};
constexpr std::chrono::milliseconds kReadSlice{20};

}  // namespace

StepResult Link::PortFailure(const PortError& error) {
    // Keeps the port's own message after a prefix, so the user still sees why the line failed.
    return {Outcome::PortFailed, "串口出错: " + error.Message};
}

StepResult Link::Configure(std::uint32_t baud, Parity parity) {
    if (PortError error = port_.Configure(baud, parity)) return PortFailure(error);
    baud_ = baud;
    parity_ = parity;
    return {};
}

StepResult Link::SendRaw(std::span<const std::uint8_t> bytes) {
    if (PortError error = port_.Write(bytes)) return PortFailure(error);
    bytesSent_ += bytes.size();
    return {};
}

StepResult Link::Send(std::span<const std::uint8_t> payload) {
    if (CancelRequested()) return {Outcome::Cancelled, "已取消"};
    // The decoder is replaced before each frame goes out, so bytes left over from an earlier
    // answer cannot be taken as the reply to this one; it is built with the current sum width and
    // kFromChip.
    decoder_ = FrameDecoder(FrameFormat{sum_, true, kFromChip});
    std::vector<std::uint8_t> frame = EncodeFrame(payload, sum_);
    return SendRaw(frame);
}

StepResult Link::ReadSome(std::chrono::steady_clock::time_point end) {
    std::vector<std::uint8_t> bytes;
    // Each read waits at most kReadSlice and at least 1 ms. With 5 ms left it waits 5 ms, with 200
    // ms left it waits 20 ms, and past the deadline (a negative value) it still waits 1 ms, so
    // Receive's loop keeps coming back to check its own end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_.Now());
    if (PortError error =
            port_.Read(bytes, std::clamp(left, std::chrono::milliseconds{1}, kReadSlice))) {
        return PortFailure(error);
    }
    bytesReceived_ += bytes.size();
    decoder_.Feed(bytes);
    return {};
}

StepResult Link::Receive(std::vector<std::uint8_t>& payload, std::chrono::milliseconds timeout) {
    auto end = clock_.Now() + timeout;
    for (;;) {
        // The decoder is asked before any read, so a frame already buffered, as PulseUntilAnswer
        // can leave one, returns at once without waiting.
        DecodeStatus status = decoder_.Next(payload);
        if (status == DecodeStatus::Frame) return {};
        if (status == DecodeStatus::Corrupt) return {Outcome::Corrupt, "芯片的应答校验和不对"};
        // The deadline is checked only after the decoder, so a frame completed by the last read is
        // still accepted even if it arrived right at the end.
        if (clock_.Now() >= end) return {Outcome::Silent, "芯片没有应答"};
        if (StepResult read = ReadSome(end); !read.ok()) return read;
    }
}

StepResult Link::Exchange(std::span<const std::uint8_t> payload, std::uint8_t expect,
                          std::vector<std::uint8_t>& answer, std::chrono::milliseconds timeout) {
    if (StepResult sent = Send(payload); !sent.ok()) return sent;
    if (StepResult got = Receive(answer, timeout); !got.ok()) return got;
    // An empty answer counts as refused, not silent, because a frame did arrive.
    if (answer.empty() || answer[0] != expect) return {Outcome::Refused, "芯片拒绝了命令"};
    return {};
}

StepResult Link::PulseUntilAnswer(std::uint8_t pulse, std::vector<std::uint8_t>& answer,
                                  std::chrono::milliseconds timeout) {
    auto end = clock_.Now() + timeout;
    const std::uint8_t one[] = {pulse};
    // Pulsing stops as soon as the decoder holds any byte, even if those bytes do not yet make a
    // frame.
    while (decoder_.Buffered() == 0) {
        if (clock_.Now() >= end) return {Outcome::Silent, "芯片没有应答"};
        if (StepResult sent = SendRaw(one); !sent.ok()) return sent;
        // Each pulse is followed by up to kPulseInterval of listening, cut short at the overall
        // deadline.
        auto slice = std::min(end, clock_.Now() + kPulseInterval);
        if (StepResult read = ReadSome(slice); !read.ok()) return read;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_.Now());
    // The answer gets whatever is left of the timeout but at least 500 ms, so a reply that begins
    // just before the deadline can still finish: with 100 ms left it still gets 500 ms.
    return Receive(answer, std::max(left, std::chrono::milliseconds{500}));
}

}  // namespace qel::flash

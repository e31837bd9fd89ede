/*
 * Builds boot loader frames and takes checked payloads out of received bytes. FrameDecoder keeps
 * every fed byte in buffer_. Each Next first discards whatever precedes the first possible start.
 * It then waits for more bytes, removes one whole frame, or drops a single start byte on a bad
 * length, end byte or sum, so the next call resynchronises.
 */
#include "flash/frame.h"

#include <numeric>

namespace qel::flash {

namespace {

constexpr std::uint8_t kStart0 = 0x46;
constexpr std::uint8_t kStart1 = 0xB9;
constexpr std::uint8_t kEnd = 0x16;
// No frame of any boot loader comes near this; a longer length is noise, not a frame.
constexpr std::size_t kMaxLength = 600;

std::size_t SumBytes(SumWidth sum) {
    return sum == SumWidth::Two ? 2 : 1;
}

// Summed in 32 bits, so 600 bytes of 0xFF never wrap; callers keep only the low byte or two.
std::uint32_t SumOf(std::span<const std::uint8_t> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

}  // namespace

// Marker, direction, two length bytes, payload, sum and end byte. A 3-byte payload with a two-byte
// sum takes 11 bytes, and its length field, which counts everything after the marker, is 9.
std::size_t FrameSize(std::size_t payloadSize, SumWidth sum) {
    return 2 + 1 + 2 + payloadSize + SumBytes(sum) + 1;
}

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload, SumWidth sum,
                                      std::uint8_t direction) {
    std::size_t length = FrameSize(payload.size(), sum) - 2;
    std::vector<std::uint8_t> frame{kStart0, kStart1, direction,
                                    static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Taken before the sum bytes are appended, so it covers direction, length and payload, the
    // same span Next checks.
    std::uint32_t total = SumOf(std::span(frame).subspan(2));
    // The high byte goes first, then the low byte on the next line.
    if (sum == SumWidth::Two) frame.push_back(static_cast<std::uint8_t>(total >> 8));
    frame.push_back(static_cast<std::uint8_t>(total));
    frame.push_back(kEnd);
    return frame;
}

void FrameDecoder::Feed(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// Without a marker, the first direction byte counts as a start. With one, a lone trailing 46 or 46
// B9 also counts, so a marker split across two reads is kept. Finding no start returns the buffer
// size, so Next discards everything.
std::size_t FrameDecoder::FindStart() const {
    for (std::size_t i = 0; i < buffer_.size(); ++i) {
        if (!format_.StartMarker) {
            if (buffer_[i] == format_.Direction) return i;
            continue;
        }
        if (buffer_[i] != kStart0) continue;
        if (i + 1 == buffer_.size()) return i;  // maybe the start of a marker
        if (buffer_[i + 1] != kStart1) continue;
        if (i + 2 == buffer_.size() || buffer_[i + 2] == format_.Direction) return i;
    }
    return buffer_.size();
}

DecodeStatus FrameDecoder::DropStart(std::size_t start) {
    // Drops only the start byte itself; the next FindStart searches again from the byte after it.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start) + 1);
    return DecodeStatus::Corrupt;
}

DecodeStatus FrameDecoder::Next(std::vector<std::uint8_t>& payload) {
    std::size_t start = FindStart();
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
    std::size_t marker = format_.StartMarker ? 2 : 0;
    if (buffer_.size() < marker + 3) return DecodeStatus::Incomplete;
    std::size_t length = (std::size_t{buffer_[marker + 1]} << 8) | buffer_[marker + 2];
    std::size_t sumBytes = SumBytes(format_.Sum);
    // A frame needs at least one payload byte; a shorter or oversized length drops the start byte.
    if (length < 3 + sumBytes + 1 + 1 || length > kMaxLength) return DropStart(0);
    if (buffer_.size() < marker + length) return DecodeStatus::Incomplete;

    std::span<const std::uint8_t> frame(buffer_.data() + marker, length);
    if (frame.back() != kEnd) return DropStart(0);
    // For 46 B9 68 00 09, three payload bytes, two sum bytes and 16: length 9, payloadSize 9-3-2-1
    // = 3.
    std::size_t payloadSize = length - 3 - sumBytes - 1;
    std::uint32_t total = SumOf(frame.first(3 + payloadSize));
    std::uint32_t sent = frame[3 + payloadSize];
    if (format_.Sum == SumWidth::Two) sent = (sent << 8) | frame[4 + payloadSize];
    std::uint32_t mask = format_.Sum == SumWidth::Two ? 0xFFFF : 0xFF;
    if ((total & mask) != sent) return DropStart(0);

    payload.assign(frame.begin() + 3, frame.begin() + 3 + static_cast<std::ptrdiff_t>(payloadSize));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(marker + length));
    return DecodeStatus::Frame;
}

}  // namespace qel::flash

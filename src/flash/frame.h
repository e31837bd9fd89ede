// The boot loader's frames: 46 B9, a direction byte, a 16-bit length, the payload, a one- or
// two-byte sum and 16. The decoder is fed bytes as they arrive and skips anything before a
// frame start, since a program still running on the chip may be talking on the same line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qel::flash {

enum class SumWidth { One, Two };

inline constexpr std::uint8_t kToChip = 0x6A;
inline constexpr std::uint8_t kFromChip = 0x68;

struct FrameFormat {
    SumWidth Sum = SumWidth::Two;
    // The oldest boot loader sends its status packet without the 46 B9 start.
    bool StartMarker = true;
    std::uint8_t Direction = kFromChip;  // the direction byte the decoder accepts
};

std::vector<std::uint8_t> EncodeFrame(std::span<const std::uint8_t> payload, SumWidth sum,
                                      std::uint8_t direction = kToChip);

// How many bytes a frame with this payload size takes on the line.
std::size_t FrameSize(std::size_t payloadSize, SumWidth sum);

enum class DecodeStatus {
    Incomplete,  // no whole frame yet: feed more
    Frame,       // a frame was taken out of the buffer
    Corrupt,     // something framed like a frame failed its length, end byte or sum
};

class FrameDecoder {
  public:
    explicit FrameDecoder(FrameFormat format) : format_(format) {}

    void Feed(std::span<const std::uint8_t> bytes);
    // Takes the next frame's payload out of the buffer. After Corrupt the bad start is
    // dropped, so calling again looks for the next frame.
    DecodeStatus Next(std::vector<std::uint8_t>& payload);
    void Clear() { buffer_.clear(); }
    std::size_t Buffered() const { return buffer_.size(); }
    const FrameFormat& Format() const { return format_; }

  private:
    std::size_t FindStart() const;
    DecodeStatus DropStart(std::size_t start);

    FrameFormat format_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace qel::flash

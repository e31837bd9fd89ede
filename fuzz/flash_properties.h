// The flasher's properties, shared by the fuzz target and the regression tests: the frame
// decoder on any bytes, and a whole download session against a chip that answers whatever
// the input says. Header-only so both link it without a library of their own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flash/frame.h"
#include "flash/memory_port.h"
#include "flash/session.h"
#include "property_support.h"

namespace qelfuzz {

namespace flash_detail {

class InstantClock final : public qel::flash::Clock {
  public:
    std::chrono::steady_clock::time_point Now() const override { return now_; }
    void SleepFor(std::chrono::milliseconds d) override { now_ += d; }

  private:
    std::chrono::steady_clock::time_point now_{};
};

inline bool Contains(const std::vector<std::uint8_t>& hay,
                     const std::vector<std::uint8_t>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace flash_detail

// Bytes in random chunks: every frame the decoder returns was on the line byte for byte, and
// it never holds more than it was given.
inline std::string CheckFrameDecoder(std::string_view data) {
    using namespace qel::flash;
    Reader in(data);
    unsigned mode = in.Byte();
    FrameFormat format{(mode & 1) ? SumWidth::Two : SumWidth::One, (mode & 2) == 0,
                       (mode & 4) ? kToChip : kFromChip};
    FrameDecoder decoder(format);
    std::vector<std::uint8_t> line;
    std::size_t fed = 0;
    while (!in.AtEnd()) {
        std::size_t chunk = in.Small(40);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < chunk && !in.AtEnd(); ++i)
            bytes.push_back(static_cast<std::uint8_t>(in.Byte()));
        line.insert(line.end(), bytes.begin(), bytes.end());
        fed += bytes.size();
        decoder.Feed(bytes);
        std::vector<std::uint8_t> payload;
        for (int guard = 0; guard < 10000; ++guard) {
            DecodeStatus s = decoder.Next(payload);
            if (s == DecodeStatus::Incomplete) break;
            if (s != DecodeStatus::Frame) continue;
            std::vector<std::uint8_t> frame = EncodeFrame(payload, format.Sum, format.Direction);
            if (!format.StartMarker) frame.erase(frame.begin(), frame.begin() + 2);
            if (!flash_detail::Contains(line, frame))
                return "decoded a frame that was not on the line";
        }
        if (decoder.Buffered() > fed) return "the decoder holds more than it was fed";
    }
    return "";
}

// A session against a chip whose status packet and every answer come from the input. Whatever
// it says, the session ends within its timeout with an exit status from the list, never claims
// success it did not get, and after an erase never fails without saying so.
inline std::string CheckFlashSession(std::string_view data) {
    using namespace qel::flash;
    Reader in(data);
    // A status packet that reaches deep: a supported model's ID, the right first byte.
    static const std::uint16_t kIds[] = {0xF002, 0xF051, 0xF212, 0xD17E,
                                         0xF294, 0xF2D4, 0xF628, 0xF721};
    unsigned framing = in.Byte() % 3;
    std::vector<std::uint8_t> status(23 + in.Small(40));
    for (auto& b : status) b = static_cast<std::uint8_t>(in.Byte());
    status[0] = framing == 0 ? 0x50 : 0x00;
    std::uint16_t id = kIds[in.Byte() % (sizeof kIds / sizeof kIds[0])];
    status[20] = static_cast<std::uint8_t>(id >> 8);
    status[21] = static_cast<std::uint8_t>(id);
    SumWidth sum = framing == 0 ? SumWidth::Two : SumWidth::One;
    std::vector<std::uint8_t> statusFrame = EncodeFrame(status, sum, kFromChip);
    if (framing == 2) statusFrame.erase(statusFrame.begin(), statusFrame.begin() + 2);
    std::size_t imageSize = 1 + in.Range(0, 3000);
    unsigned flags = in.Byte();

    flash_detail::InstantClock clock;
    SessionOptions options;
    options.Timeout = std::chrono::seconds(3);
    if (flags & 1) options.TrimKhz = 11059;
    if (flags & 2) options.EraseEeprom = true;
    if (flags & 4) options.TransferBaud = 19200;
    bool sentStatus = false;
    std::string answers(
        data.substr(std::min(data.size(), static_cast<std::size_t>(40 + status.size()))));
    std::size_t at = 0;
    SessionIo io;
    io.Time = &clock;
    io.Open = [&](const std::string&) -> OpenedPort {
        auto port = std::make_unique<MemoryPort>(clock);
        port->SetResponder([&](MemoryPort& p, std::span<const std::uint8_t>) {
            if (!sentStatus) {
                sentStatus = true;
                p.Answer(statusFrame);
                return;
            }
            // Each write is answered by a length-prefixed piece of the input, framed or raw.
            if (at >= answers.size()) return;
            std::size_t n = static_cast<unsigned char>(answers[at++]) % 48;
            std::vector<std::uint8_t> piece(
                answers.begin() + static_cast<long>(at),
                answers.begin() + static_cast<long>(std::min(answers.size(), at + n)));
            at += piece.size();
            if (!piece.empty() && (piece[0] & 1)) {
                piece.erase(piece.begin());
                p.Answer(EncodeFrame(piece, sum, kFromChip));
            } else {
                p.Answer(piece);
            }
        });
        return {std::move(port), {}};
    };
    SessionResult r =
        RunSession(options, FlashImage{std::vector<std::uint8_t>(imageSize, 0x5A)}, io);

    int exit = static_cast<int>(r.Exit);
    if (exit != 0 && exit != 1 && exit != 2 && exit != 3 && exit != 130)
        return "unknown exit status";
    if (clock.Now() - std::chrono::steady_clock::time_point{} > std::chrono::minutes(10)) {
        return "the session ran far past its timeout";
    }
    bool claims = r.Message.find("完成") != std::string::npos ||
                  r.Message.find("已校验") != std::string::npos ||
                  r.Message.find("已确认") != std::string::npos;
    if (!r.Ok() && claims) return "a failed session claims success: " + r.Message;
    if (r.Ok() && (r.BytesWritten != imageSize || r.Verified == Verification::None)) {
        return "success without every byte acknowledged";
    }
    if (!r.Ok() && r.Erased && r.Message.find(kErasedNotWritten) == std::string::npos) {
        return "a failure after the erase does not say the chip is erased: " + r.Message;
    }
    if (r.Message.empty()) return "no message";
    return "";
}

inline std::string CheckFlash(std::string_view data) {
    if (data.empty()) return "";
    std::string_view rest = data.substr(1);
    return (data[0] & 1) ? CheckFlashSession(rest) : CheckFrameDecoder(rest);
}

}  // namespace qelfuzz

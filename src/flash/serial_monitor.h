// A serial terminal on the real board's port: what arrives is shown as text (GBK or UTF-8,
// as the firmware writes it), with the bytes that are no text shown in hex; typed lines are
// sent. The IDE's monitor dock and `qelflash --monitor` both run it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "flash/port.h"

namespace qel {
class GbkConverter;
}

namespace qel::flash {

enum class MonitorEncoding { Gbk, Utf8 };

// Received bytes to UTF-8 display text. A character split across two reads is held until
// its rest arrives. Line ends CR, LF and CR LF all become one "\n"; tab stays; every other
// control byte, and every byte that starts no character of the encoding, is shown as
// "[1B]" (two hex digits in brackets).
class MonitorDecoder {
  public:
    explicit MonitorDecoder(MonitorEncoding encoding);
    ~MonitorDecoder();
    MonitorDecoder(const MonitorDecoder&) = delete;
    MonitorDecoder& operator=(const MonitorDecoder&) = delete;

    std::string Feed(std::span<const std::uint8_t> bytes);
    // The held bytes of an unfinished character, in hex: the line went quiet, so they will
    // not become one.
    std::string Finish();

  private:
    // Length of the character at pending_[i] (its UTF-8 appended to out), 0 when the bytes
    // there start none, -1 when more bytes are needed to tell.
    int Character(std::size_t i, std::string& out);
    int Utf8Character(std::size_t i, std::string& out) const;
    int GbkCharacter(std::size_t i, std::string& out);

    MonitorEncoding encoding_;
    std::unique_ptr<GbkConverter> gbk_;
    std::string pending_;
    bool afterCr_ = false;
};

// A typed line (UTF-8) as the bytes the board expects, with the line ending. A character
// GBK has no code for is sent as '?'.
std::string EncodeTyped(std::string_view line, MonitorEncoding encoding,
                        std::string_view lineEnding);

struct MonitorSettings {
    std::uint32_t Baud = 9600;
    MonitorEncoding Encoding = MonitorEncoding::Gbk;
    std::string LineEnding = "\r\n";
};

// What the terminal is connected to: where text goes, where typed lines come from (nothing
// when none is waiting), and when to stop (Ctrl+C, the window closed).
struct MonitorHooks {
    std::function<void(std::string_view)> Show;
    std::function<std::optional<std::string>()> NextLine;
    std::function<bool()> Stop;
};

// Runs the terminal until Stop says so (no error then) or the port fails (its error: the
// adapter unplugged is NotFound). The port is set to the baud without parity first.
PortError RunMonitor(Port& port, const MonitorSettings& settings, const MonitorHooks& hooks);

}  // namespace qel::flash

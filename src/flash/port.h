// The serial line the flasher talks through. The session only ever sees this interface, so
// tests drive it with an in-memory port and never open a device or wait on a real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qel::flash {

enum class Parity { None, Even };

// Why an operation on a port failed; the message is the Chinese line a user reads.
enum class PortErrorKind {
    None,
    NotFound,     // no such device (or it went away: a USB adapter unplugged)
    Busy,         // another program holds it ("串口正被占用")
    Permission,   // not allowed; the message names the group to join
    Unsupported,  // the port cannot do what was asked (a parity, a modem line)
    Io,           // anything else the system reported
};

struct PortError {
    PortErrorKind Kind = PortErrorKind::None;
    std::string Message;  // UTF-8, Chinese
    explicit operator bool() const { return Kind != PortErrorKind::None; }
};

enum class ModemLine { Dtr, Rts };

class Port {
  public:
    virtual ~Port() = default;

    // Sets the line's rate and framing (8 data bits, one stop bit). A parity the port
    // accepted but does not keep (a pseudo-terminal drops even parity) is an Unsupported
    // error: the setting is read back, not trusted.
    virtual PortError Configure(std::uint32_t baud, Parity parity) = 0;

    // Appends to out what arrives before the deadline, returning as soon as at least one
    // byte is there (callers loop until their frame is complete). Reaching the deadline
    // with nothing is not an error; out is unchanged then.
    virtual PortError Read(std::vector<std::uint8_t>& out, std::chrono::milliseconds deadline) = 0;
    virtual PortError Write(std::span<const std::uint8_t> bytes) = 0;
    // Waits until everything written has left the port.
    virtual PortError Drain() = 0;
    // Drops what arrived and was not read yet.
    virtual PortError Flush() = 0;
    virtual PortError SetLine(ModemLine line, bool on) = 0;
    virtual void Close() = 0;
};

}  // namespace qel::flash

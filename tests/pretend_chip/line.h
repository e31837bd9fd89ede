// The chip's end of a pseudo-terminal. The kernel keeps the slave's settings where the master
// can read them, so the chip sees at any moment which baud the host has set, and answers
// garbled, as a UART at the wrong rate would be heard, when the host is not where it should be.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pretend {

class Line {
  public:
    Line() = default;
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Opens the pair; the error in words, or nothing.
    std::optional<std::string> open();
    const std::string& slavePath() const { return slavePath_; }

    // The host's current baud (0 when the setting is not a plain rate).
    int hostBaud() const;
    // Bytes the host sent, waiting at most timeoutMs for the first.
    std::vector<std::uint8_t> read(int timeoutMs);
    // Sends bytes at `baud`: garbled when the host listens at a rate more than 4 % away.
    void send(const std::vector<std::uint8_t>& bytes, int baud);
    // Waits up to timeoutMs for the host to set a rate near `baud`.
    bool waitForBaud(int baud, int timeoutMs) const;
    // How many bytes the host has not read yet.
    int pendingForHost() const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

bool nearBaud(int actual, int expected);

}  // namespace pretend

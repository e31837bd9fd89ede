/*
 * Gives the pretend chip its end of a pseudo-terminal pair: open creates the master and keeps the
 * slave open, and the host program opens the slave by the path open reports. hostBaud reads the
 * terminal settings through the master to learn the rate the host has set. send compares that rate
 * with the rate the chip means to talk at, using nearBaud, and changes the bytes when the two
 * differ. open must succeed before any other call, because every call uses the descriptors it
 * stores.
 */
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pretend {
namespace {

// Pairs a termios speed constant with its rate in baud; a speed missing from kSpeeds makes
// hostBaud report 0.
struct SpeedEntry {
    speed_t speed;
    int baud;
};

constexpr SpeedEntry kSpeeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
    {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B500000, 500000}, {B921600, 921600},
};

int baudOf(speed_t speed) {
    for (const auto& entry : kSpeeds) {
        if (entry.speed == speed) return entry.baud;
    }
    return 0;
}

}  // namespace

// Relative error against the expected rate, kept strictly within 4 %: 9600 against 9800 is about
// -2 % and passes, 115200 against 110000 is about +4.7 % and fails. A rate of 0, which hostBaud
// gives for an unlisted speed, never passes.
bool nearBaud(int actual, int expected) {
    if (actual <= 0 || expected <= 0) return false;
    const double error = static_cast<double>(actual - expected) / expected;
    return error < 0.04 && error > -0.04;
}

Line::~Line() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

std::optional<std::string> Line::open() {
    // Non-blocking, so a write into a full buffer returns at once and send sleeps and retries
    // instead of stalling.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0) return std::string("posix_openpt: ") + std::strerror(errno);
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return std::string("unlockpt: ") + std::strerror(errno);
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) return std::string("ptsname: ") + std::strerror(errno);
    slavePath_ = name;
    // Held open by the chip itself so that the host closing and reopening the port (a monitor
    // after a download) is not a hang-up on this side, and the settings stay between them.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return std::string("open ") + name + ": " + std::strerror(errno);
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B9600);
    ::tcsetattr(slave_, TCSANOW, &settings);
    return std::nullopt;
}

int Line::hostBaud() const {
    termios settings{};
    if (::tcgetattr(master_, &settings) != 0) return 0;
    return baudOf(::cfgetospeed(&settings));
}

std::vector<std::uint8_t> Line::read(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    std::vector<std::uint8_t> bytes;
    // Waits at most timeoutMs; a timeout or a poll error gives an empty vector, and one call
    // returns at most 512 bytes however many are waiting.
    if (::poll(&fd, 1, timeoutMs) <= 0) return bytes;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) bytes.assign(buffer, buffer + n);
    return bytes;
}

void Line::send(const std::vector<std::uint8_t>& bytes, int baud) {
    std::vector<std::uint8_t> heard = bytes;
    // At the wrong rate every byte is changed, so the host reads something other than what was
    // sent, as it would from a UART running at another speed.
    if (!nearBaud(hostBaud(), baud)) {
        for (auto& b : heard) b = static_cast<std::uint8_t>((b ^ 0xA5) + 0x11);
    }
    std::size_t done = 0;
    // At most 200 write calls, sleeping 5 ms after each one that writes nothing; bytes still
    // unwritten after that are dropped.
    for (int tries = 0; done < heard.size() && tries < 200; ++tries) {
        const ssize_t n = ::write(master_, heard.data() + done, heard.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Line::waitForBaud(int baud, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls the host's rate once a millisecond until it is near or the deadline passes.
    while (!nearBaud(hostBaud(), baud)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int Line::pendingForHost() const {
    int count = 0;
    // Counts bytes queued on the slave side that the host has not read yet; a failed ioctl counts
    // as 0.
    if (::ioctl(slave_, FIONREAD, &count) != 0) return 0;
    return count;
}

}  // namespace pretend

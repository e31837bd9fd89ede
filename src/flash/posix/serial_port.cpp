// A serial port through termios. Taken exclusively twice over: TIOCEXCL keeps other
// programs from opening the device at all (root excepted), and an flock on it catches the
// programs, root's among them, that honour locks. Settings are read back after every
// change, since drivers (and pseudo-terminals) accept what they then do not do.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flash/open_port.h"
#include "flash/port_errors.h"

namespace qel::flash {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

PortError Error(PortErrorKind kind, std::string message) {
    return PortError{kind, std::move(message)};
}

std::string SystemText(int error) {
    return std::strerror(error);
}

// Maps an errno from opening to a kind: missing-device errors become NotFound, permission errors
// get the group hint from PermissionMessage, EBUSY becomes Busy, and anything else becomes Io with
// the system's text.
PortError OpenError(const std::string& name, int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return PortNotFound(name);
        case EACCES:
        case EPERM:
            return Error(PortErrorKind::Permission, PermissionMessage(name));
        case EBUSY:
            return PortBusy(name);
        default:
            return Error(PortErrorKind::Io, name + ": 无法打开串口: " + SystemText(error));
    }
}

// Only these standard rates have termios constants; any other rate returns B0, which Configure
// treats as unsupported.
speed_t SpeedOf(std::uint32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
#ifdef B460800
        case 460800:
            return B460800;
#endif
#ifdef B921600
        case 921600:
            return B921600;
#endif
        default:
            return B0;
    }
}

// Owns one open descriptor. fd_ is -1 after Close, and every operation then reports the port as
// gone.
class PosixPort final : public Port {
  public:
    PosixPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    // Closing in the destructor releases the exclusive hold and the lock even when the session
    // ends on an error.
    ~PosixPort() override { Close(); }
    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    PortError Configure(std::uint32_t baud, Parity parity) override;
    PortError Read(std::vector<std::uint8_t>& out, milliseconds deadline) override;
    PortError Write(std::span<const std::uint8_t> bytes) override;
    PortError Drain() override;
    PortError Flush() override;
    PortError SetLine(ModemLine line, bool on) override;
    void Close() override;

  private:
    PortError Gone() const;
    PortError Failed(const char* what, int error) const;

    int fd_;
    std::string name_;
};

PortError PosixPort::Gone() const {
    return PortGone(name_);
}

PortError PosixPort::Failed(const char* what, int error) const {
    // EIO, ENXIO and ENODEV are treated as the device having gone away rather than as a plain I/O
    // error.
    if (error == EIO || error == ENXIO || error == ENODEV) return Gone();
    return Error(PortErrorKind::Io, name_ + ": " + what + ": " + SystemText(error));
}

PortError PosixPort::Configure(std::uint32_t baud, Parity parity) {
    if (fd_ < 0) return Gone();
    const speed_t speed = SpeedOf(baud);
    if (speed == B0) {
        return Error(PortErrorKind::Unsupported,
                     name_ + ": 不支持波特率 " + std::to_string(baud) + " (只能用标准波特率)");
    }
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return Failed("读取串口设置失败", errno);
    ::cfmakeraw(&settings);
    // Sets 8 data bits, one stop bit and no hardware flow control on top of raw mode; CLOCAL makes
    // the line ignore modem status signals.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | PARENB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (parity == Parity::Even) settings.c_cflag |= PARENB;
    // Software flow control is off because binary frames may contain the XON/XOFF bytes. INPCK is
    // off so bytes with bad parity still arrive and the frame checksum judges them.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // With VMIN and VTIME at zero, read returns at once with whatever is there; all waiting is
    // done by poll in Read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    if (::tcsetattr(fd_, TCSANOW, &settings) != 0) {
        // Some kernels refuse parity on a pseudo-terminal outright instead of dropping it.
        if (errno == EINVAL && parity == Parity::Even) {
            // Reported as parity not kept, the same message the read-back path gives.
            return CheckKeptSettings(name_, baud, parity, true, false);
        }
        return Failed("设置串口失败", errno);
    }
    termios kept{};
    if (::tcgetattr(fd_, &kept) != 0) return Failed("读取串口设置失败", errno);
    // Even parity counts as kept only with PARENB set and PARODD clear.
    const bool even = (kept.c_cflag & PARENB) != 0 && (kept.c_cflag & PARODD) == 0;
    // The output speed read back decides whether the rate was kept.
    return CheckKeptSettings(name_, baud, parity, ::cfgetospeed(&kept) == speed, even);
}

PortError PosixPort::Read(std::vector<std::uint8_t>& out, milliseconds deadline) {
    if (fd_ < 0) return Gone();
    // The deadline is fixed once, so retries after EINTR or EAGAIN wait only for the time that
    // remains.
    const auto end = Clock::now() + deadline;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        pollfd wait{fd_, POLLIN, 0};
        // A negative remainder is clamped to zero, so poll only checks and returns.
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno != EINTR) return Failed("读串口失败", errno);
        if (ready > 0 && (wait.revents & POLLIN) != 0) {
            std::uint8_t buffer[512];
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got > 0) {
                out.insert(out.end(), buffer, buffer + got);
                return {};
            }
            // A read of zero bytes after poll reported the port readable is end of file, which is
            // treated as the device being gone.
            if (got == 0) return Gone();
            if (errno != EAGAIN && errno != EINTR) return Failed("读串口失败", errno);
        } else if (ready > 0 && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return Gone();
        }
        // Time running out with out unchanged is not an error, as the Port contract allows.
        if (Clock::now() >= end) return {};
    }
}

PortError PosixPort::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return Gone();
    // Generous: a full frame at the slowest rate the protocol uses leaves in well under this.
    constexpr int kStallMs = 5000;
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        if (put > 0) {
            // Partial writes are normal on a nonblocking descriptor; the rest goes out in the next
            // pass.
            bytes = bytes.subspan(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return Failed("写串口失败", errno);
        pollfd wait{fd_, POLLOUT, 0};
        // EAGAIN or a zero-byte write waits until the port can take more; five seconds with no
        // room counts as a stalled write.
        const int ready = ::poll(&wait, 1, kStallMs);
        if (ready == 0) return PortWriteStalled(name_);
        if (ready > 0 && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Gone();
    }
    return {};
}

PortError PosixPort::Drain() {
    if (fd_ < 0) return Gone();
    // tcdrain blocks until the output queue is empty and is retried on EINTR.
    while (::tcdrain(fd_) != 0) {
        if (errno != EINTR) return Failed("等待串口发送完毕失败", errno);
    }
    return {};
}

PortError PosixPort::Flush() {
    if (fd_ < 0) return Gone();
    // TCIFLUSH discards only input that was received and not yet read; bytes still being sent are
    // kept.
    if (::tcflush(fd_, TCIFLUSH) != 0) return Failed("清空串口接收缓冲失败", errno);
    return {};
}

PortError PosixPort::SetLine(ModemLine line, bool on) {
    if (fd_ < 0) return Gone();
    int bits = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return {};
    const int error = errno;
    // These errors mean the device has no modem lines, and they are reported as Unsupported rather
    // than Io.
    if (error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        return PortWithoutLine(name_, line, "");
    }
    return Failed(on ? "置位控制线失败" : "清除控制线失败", error);
}

void PosixPort::Close() {
    // A second call does nothing, so the destructor running after an explicit Close is harmless.
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace

std::string PermissionMessage(const std::string& name) {
    std::string text = name + ": 没有权限打开串口";
    struct stat info {};
    // If the device cannot be examined, the bare message is all there is to say.
    if (::stat(name.c_str(), &info) != 0) return text;
    const struct group* owner = ::getgrgid(info.st_gid);
    if (owner == nullptr || owner->gr_name == nullptr) return text;
    const std::string group = owner->gr_name;
    // Joining a group cannot open a root-only device, so the hint points at the udev rules
    // instead.
    if (group == "root") return text + " (它只属于 root; 请检查设备的 udev 规则)";
    return text + ". 它属于用户组 " + group + ", 请把自己加入该组: sudo usermod -aG " + group +
           " $USER, 然后注销并重新登录";
}

std::unique_ptr<Port> OpenSerialPort(const std::string& name, PortError& error) {
    error = {};
    if (name.empty()) {
        error = Error(PortErrorKind::NotFound, "没有给出串口名");
        return nullptr;
    }
    // O_NONBLOCK keeps open from waiting on modem lines and leaves all later waiting to poll;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenError(name, errno);
        return nullptr;
    }
    // A file that opens but is not a terminal is reported as not found.
    if (!::isatty(fd)) {
        ::close(fd);
        error = Error(PortErrorKind::NotFound, name + ": 不是串口");
        return nullptr;
    }
    // A nonblocking exclusive flock fails at once if another process holds it, and EWOULDBLOCK is
    // reported as busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        error = OpenError(name, why == EWOULDBLOCK ? EBUSY : why);
        return nullptr;
    }
    // TIOCEXCL makes later opens of the device by other programs fail with EBUSY. If it fails, the
    // lock taken above is released before the descriptor is closed.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int why = errno;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        error = OpenError(name, why);
        return nullptr;
    }
    return std::make_unique<PosixPort>(fd, name);
}

}  // namespace qel::flash

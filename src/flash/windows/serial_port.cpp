// A COM port through the Win32 communications API. COM10 and above only open through the
// device namespace, so "\\.\" is put in front of a bare name. Reads poll in short slices:
// Wine's serial driver ignores "return as soon as a byte arrives" and would hold a read
// for its whole deadline, making every frame of the protocol as slow as its timeout.
#include <windows.h>

#include <algorithm>

#include "common/platform/path_text.h"
#include "flash/open_port.h"
#include "flash/port_errors.h"

namespace qel::flash {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

PortError Error(PortErrorKind kind, std::string message) {
    return PortError{kind, std::move(message)};
}

// A name already in the device namespace, in either slash style, is kept as given. Otherwise
// "COM12" becomes "\\.\COM12", which is the form COM10 and above require.
std::string DevicePath(const std::string& name) {
    if (name.starts_with("\\\\.\\") || name.starts_with("//./")) return name;
    return "\\\\.\\" + name;
}

// Maps the error code from CreateFileW or SetCommTimeouts to a port error. Name-shaped failures
// mean the port does not exist, and access or sharing refusals mean another program holds it.
// Every other code becomes an Io error that carries the number.
PortError OpenError(const std::string& name, DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            return PortNotFound(name);
        // A COM port is opened by one program at a time; the second is denied access.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortBusy(name);
        default:
            return Error(PortErrorKind::Io,
                         name + ": 无法打开串口 (错误 " + std::to_string(error) + ")");
    }
}

// Owns one handle opened by OpenSerialPort. The destructor closes it, and copying is deleted so
// the handle is closed exactly once. After Close, every method returns Gone() instead of touching
// the handle.
class WindowsPort final : public Port {
  public:
    WindowsPort(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
    ~WindowsPort() override { Close(); }
    WindowsPort(const WindowsPort&) = delete;
    WindowsPort& operator=(const WindowsPort&) = delete;

    PortError Configure(std::uint32_t baud, Parity parity) override;
    PortError Read(std::vector<std::uint8_t>& out, milliseconds deadline) override;
    PortError Write(std::span<const std::uint8_t> bytes) override;
    PortError Drain() override;
    PortError Flush() override;
    PortError SetLine(ModemLine line, bool on) override;
    void Close() override;

  private:
    // Reads GetLastError, so it must be called immediately after the failing API call. The four
    // listed codes mean the device vanished, for example when a USB adapter is unplugged, and they
    // are reported as a gone port rather than an I/O error.
    PortError Failed(const char* what) const {
        const DWORD error = GetLastError();
        if (error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
            error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) {
            return PortGone(name_);
        }
        return Error(PortErrorKind::Io,
                     name_ + ": " + what + " (错误 " + std::to_string(error) + ")");
    }
    PortError Gone() const { return Error(PortErrorKind::NotFound, name_ + ": 串口已关闭"); }

    HANDLE handle_;
    std::string name_;
};

// Starts from the port's current DCB, so fields not set here keep the driver's values. It sets 8
// data bits, one stop bit, even or no parity, and turns off all hardware and software flow control
// and error-abort handling.
PortError WindowsPort::Configure(std::uint32_t baud, Parity parity) {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return Failed("读取串口设置失败");
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = parity == Parity::Even ? EVENPARITY : NOPARITY;
    dcb.fParity = parity == Parity::Even ? TRUE : FALSE;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fErrorChar = FALSE;
    if (!SetCommState(handle_, &dcb)) return Failed("设置串口失败");
    // The DCB is read back because a driver may accept SetCommState yet keep a different baud or
    // parity. CheckKeptSettings compares what stuck against the request and decides whether that
    // is an error.
    DCB kept{};
    kept.DCBlength = sizeof kept;
    if (!GetCommState(handle_, &kept)) return Failed("读取串口设置失败");
    const bool even = kept.fParity && kept.Parity == EVENPARITY;
    if (PortError error = CheckKeptSettings(name_, baud, parity, kept.BaudRate == baud, even)) {
        return error;
    }
    return {};
}

// Appends the first non-empty chunk and returns success, or returns success with nothing appended
// once the deadline passes. Because the port's timeouts make ReadFile return at once, this loop
// does the waiting by polling.
PortError WindowsPort::Read(std::vector<std::uint8_t>& out, milliseconds deadline) {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    const auto end = Clock::now() + deadline;
    for (;;) {
        std::uint8_t buffer[512];
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, sizeof buffer, &got, nullptr)) return Failed("读串口失败");
        if (got > 0) {
            out.insert(out.end(), buffer, buffer + got);
            return {};
        }
        const auto now = Clock::now();
        if (now >= end) return {};
        const auto left = std::chrono::duration_cast<milliseconds>(end - now).count();
        // Sleeps between 1 and 2 ms, never past the deadline by much. With 7 ms left it sleeps 2
        // ms; with 0.4 ms left the count truncates to 0 and the clamp raises it to 1.
        Sleep(static_cast<DWORD>(std::clamp<long long>(left, 1, 2)));
    }
}

// Writes in chunks of at most 65536 bytes and continues with whatever part was not taken. For
// example, 100000 bytes go out as 65536 and then 34464, or in more calls if a write is partial.
PortError WindowsPort::Write(std::span<const std::uint8_t> bytes) {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    while (!bytes.empty()) {
        DWORD put = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 16));
        if (!WriteFile(handle_, bytes.data(), size, &put, nullptr)) return Failed("写串口失败");
        // A write that takes no bytes before the 5-second write timeout is reported as a stall
        // instead of looping forever.
        if (put == 0) return PortWriteStalled(name_);
        bytes = bytes.subspan(put);
    }
    return {};
}

PortError WindowsPort::Drain() {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    // FlushFileBuffers on a COM handle blocks until the driver has transmitted everything queued
    // for sending.
    if (!FlushFileBuffers(handle_)) return Failed("等待串口发送完毕失败");
    return {};
}

PortError WindowsPort::Flush() {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    // Discards only bytes already received. Queued output is left alone.
    if (!PurgeComm(handle_, PURGE_RXCLEAR)) return Failed("清空串口接收缓冲失败");
    return {};
}

PortError WindowsPort::SetLine(ModemLine line, bool on) {
    if (handle_ == INVALID_HANDLE_VALUE) return Gone();
    // Any line other than DTR is treated as RTS.
    const DWORD function = line == ModemLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (EscapeCommFunction(handle_, function)) return {};
    return PortWithoutLine(name_, line, "错误 " + std::to_string(GetLastError()));
}

// Calling Close again, including from the destructor, does nothing once the handle has been marked
// invalid.
void WindowsPort::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace

// On failure, returns null with error set. On success, error is left cleared.
std::unique_ptr<Port> OpenSerialPort(const std::string& name, PortError& error) {
    error = {};
    if (name.empty()) {
        error = Error(PortErrorKind::NotFound, "没有给出串口名");
        return nullptr;
    }
    const std::wstring path = PathFromUtf8(DevicePath(name)).wstring();
    // A share mode of 0 opens the port exclusively, and flags of 0 mean synchronous
    // (non-overlapped) I/O, so each ReadFile and WriteFile blocks only as long as the timeouts
    // allow.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = OpenError(name, GetLastError());
        return nullptr;
    }
    // Every read returns at once with what is there; Read does the waiting. Writes give up
    // after a few seconds rather than hang on a port that stopped taking bytes.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 5000;
    // A port whose timeouts cannot be set is closed before returning, so no handle leaks. The
    // error code is saved before CloseHandle can overwrite it.
    if (!SetCommTimeouts(handle, &timeouts)) {
        const DWORD why = GetLastError();
        CloseHandle(handle);
        error = OpenError(name, why);
        return nullptr;
    }
    return std::make_unique<WindowsPort>(handle, name);
}

}  // namespace qel::flash

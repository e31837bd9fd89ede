// The real serial port on a pseudo-terminal: taken exclusively, parity confirmed by reading
// it back, reads that return as soon as bytes are there, clear errors for what a pty lacks.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "flash/open_port.h"

namespace {

using namespace std::chrono_literals;
using qel::flash::ModemLine;
using qel::flash::OpenSerialPort;
using qel::flash::Parity;
using qel::flash::PortError;
using qel::flash::PortErrorKind;

// A pseudo-terminal pair: the port opens the slave by its name, the test plays the far end
// on the master.
class Pty {
  public:
    // Exercises OpenSerialPort on a POSIX pseudo-terminal: Pty opens a master with posix_openpt
    // and exposes the slave's name, the port under test opens that name, and the test plays the
    // far end through Send, Received and CloseMaster. SerialPortOnPty opens the port in SetUp and
    // stops the test there if the pty or the port could not be had. ReadAtLeast gathers bytes
    // across several reads, since one Read may hand back only part of what the far end sent. The
    // whole file is built only where _WIN32 is not defined.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        // If any step fails, name_ stays empty; callers check Name().empty() rather than the
        // descriptor.
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        // ptsname may return static storage, so the name is copied into name_ straight away.
        name_ = ::ptsname(master_);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& Name() const { return name_; }
    void Send(const std::string& bytes) {
        // A failed ASSERT in a void helper returns only from Send; the calling test keeps running.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the port wrote, waiting up to a second for it.
    std::string Received(std::size_t count) {
        std::string bytes;
        // The loop ends when count bytes have arrived, after a quiet second, or when read reports
        // end or error, so the result may be shorter than count.
        while (bytes.size() < count) {
            pollfd wait{master_, POLLIN, 0};
            // poll returns 0 after 1000 ms with nothing to read and a negative value on error;
            // both end the wait with what has arrived so far.
            if (::poll(&wait, 1, 1000) <= 0) break;
            char buffer[256];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        // Resetting to -1 makes a second call, such as the destructor after a test closed the
        // master early, do nothing.
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string name_;
};

// A pseudo-terminal with the port opened on its slave.
class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp marks the test failed and skips its body, so no test runs with
        // a null port.
        ASSERT_FALSE(pty.Name().empty());
        PortError error;
        port = OpenSerialPort(pty.Name(), error);
        ASSERT_TRUE(port) << error.Message;
    }

    Pty pty;
    std::unique_ptr<qel::flash::Port> port;
};

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads until count bytes are there, an error, or a quiet second.
void ReadAtLeast(qel::flash::Port& port, std::size_t count, std::vector<std::uint8_t>& got) {
    while (got.size() < count) {
        const std::size_t before = got.size();
        // Read returns a PortError that is true on failure and appends to got; stopping on an
        // error or on a read that added nothing bounds the loop to one quiet second after the last
        // byte.
        if (port.Read(got, 1s) || got.size() == before) return;
    }
}

TEST(SerialPort, ASecondOpenOfTheSamePortIsBusy) {
    Pty pty;
    ASSERT_FALSE(pty.Name().empty());
    PortError first;
    auto port = OpenSerialPort(pty.Name(), first);
    ASSERT_TRUE(port) << first.Message;
    PortError second;
    auto again = OpenSerialPort(pty.Name(), second);
    // The first port still holds the pty, so the second open is refused as Busy and its message
    // names the device.
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(second.Kind, PortErrorKind::Busy);
    EXPECT_NE(second.Message.find("串口正被占用"), std::string::npos) << second.Message;
    EXPECT_NE(second.Message.find(pty.Name()), std::string::npos);
    // Closed, it can be taken again.
    port->Close();
    // The same PortError is reused as the output for the third open.
    auto third = OpenSerialPort(pty.Name(), second);
    EXPECT_TRUE(third) << second.Message;
}

TEST(SerialPort, AMissingDeviceIsNotFound) {
    PortError error;
    EXPECT_EQ(OpenSerialPort("/dev/qel-no-such-port", error), nullptr);
    EXPECT_EQ(error.Kind, PortErrorKind::NotFound);
    EXPECT_EQ(error.Message, "/dev/qel-no-such-port: 串口不存在");
    // An empty name is reported as NotFound too, not as a different kind.
    EXPECT_EQ(OpenSerialPort("", error), nullptr);
    EXPECT_EQ(error.Kind, PortErrorKind::NotFound);
}

TEST(SerialPort, AFileThatIsNoTerminalIsRefused) {
    PortError error;
    // /dev/null opens but is no terminal; it is refused as NotFound with a message of its own.
    EXPECT_EQ(OpenSerialPort("/dev/null", error), nullptr);
    EXPECT_EQ(error.Kind, PortErrorKind::NotFound);
    EXPECT_EQ(error.Message, "/dev/null: 不是串口");
}

TEST_F(SerialPortOnPty, EvenParityThatDoesNotStickIsUnsupported) {
    // A pty accepts the request but does not keep even parity; the port reads its settings back,
    // finds the parity gone and reports Unsupported, naming the parity in the message.
    const PortError even = port->Configure(2400, Parity::Even);
    EXPECT_EQ(even.Kind, PortErrorKind::Unsupported) << even.Message;
    EXPECT_NE(even.Message.find("偶校验"), std::string::npos) << even.Message;
    EXPECT_FALSE(port->Configure(115200, Parity::None)) << "no parity is what a pty does";
    // A rate of 12345 is refused as Unsupported as well.
    const PortError odd = port->Configure(12345, Parity::None);
    EXPECT_EQ(odd.Kind, PortErrorKind::Unsupported);
}

TEST_F(SerialPortOnPty, AReadReturnsAsSoonAsBytesArrive) {
    ASSERT_FALSE(port->Configure(9600, Parity::None));
    // The far end writes after 20 ms, so the Read below starts on a quiet line and must wake when
    // the bytes come.
    std::thread far([this] {
        std::this_thread::sleep_for(20ms);
        pty.Send("hi");
    });
    std::vector<std::uint8_t> got;
    const auto start = std::chrono::steady_clock::now();
    // A deadline no test machine reaches: returning before it proves the early return.
    EXPECT_FALSE(port->Read(got, 60s));
    const auto took = std::chrono::steady_clock::now() - start;
    far.join();
    // Returning in well under the 60 s deadline shows Read came back on arrival rather than at the
    // timeout.
    EXPECT_LT(took, 30s);
    // The first Read may have returned only one of the two bytes; ReadAtLeast collects the rest.
    ReadAtLeast(*port, 2, got);
    EXPECT_EQ(Text(got), "hi");
}

TEST_F(SerialPortOnPty, AQuietLineReadsNothingAndNoError) {
    ASSERT_FALSE(port->Configure(9600, Parity::None));
    std::vector<std::uint8_t> got = {0x55};
    // A quiet 10 ms is no error.
    EXPECT_FALSE(port->Read(got, 10ms));
    EXPECT_EQ(got, std::vector<std::uint8_t>{0x55}) << "what was there is kept, nothing added";
}

TEST_F(SerialPortOnPty, WrittenBytesReachTheFarEndAndFlushDropsUnread) {
    ASSERT_FALSE(port->Configure(115200, Parity::None));
    const std::vector<std::uint8_t> frame = {0x46, 0xB9, 0x6A, 0x00, 0x0A, 0x7F, 0x00, 0x00, 0x16};
    ASSERT_FALSE(port->Write(frame));
    // Drain waits until the written bytes have left, so the master can then read the whole frame.
    ASSERT_FALSE(port->Drain());
    EXPECT_EQ(pty.Received(frame.size()), Text(frame));
    pty.Send("old");
    // The pause lets the stale bytes reach the slave's input before Flush discards them; if Flush
    // ran first they would survive and be read ahead of the fresh ones.
    std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(port->Flush());
    pty.Send("new");
    std::vector<std::uint8_t> got;
    ReadAtLeast(*port, 3, got);
    EXPECT_EQ(Text(got), "new");
}

TEST_F(SerialPortOnPty, APtyHasNoModemLinesAndSaysSo) {
    // Both modem lines fail on a pty with Unsupported, and each message names the line that was
    // asked for.
    for (const ModemLine line : {ModemLine::Dtr, ModemLine::Rts}) {
        const PortError set = port->SetLine(line, true);
        EXPECT_EQ(set.Kind, PortErrorKind::Unsupported) << set.Message;
        EXPECT_NE(set.Message.find(line == ModemLine::Dtr ? "DTR" : "RTS"), std::string::npos);
    }
}

TEST_F(SerialPortOnPty, TheFarEndClosingIsAPortThatWentAway) {
    // With the master closed, reading the slave reports the port as gone instead of waiting out
    // the 5 s.
    pty.CloseMaster();
    std::vector<std::uint8_t> got;
    const PortError read = port->Read(got, 5s);
    EXPECT_EQ(read.Kind, PortErrorKind::NotFound) << read.Message;
    EXPECT_NE(read.Message.find("串口已断开"), std::string::npos);
    // After Close, a write fails with the same NotFound kind.
    port->Close();
    EXPECT_EQ(port->Write(std::vector<std::uint8_t>{1}).Kind, PortErrorKind::NotFound);
}

}  // namespace

#endif

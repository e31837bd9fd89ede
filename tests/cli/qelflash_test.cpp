// qelflash around the session: the JSON lines the IDE and VS Code read, cancelling through
// standard input, the choice of a port, the program files it takes, and the serial terminal.
// Ports are in memory; the clock advances by itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cli/qelflash_image.h"

#include "flash/memory_port.h"
#include "flash/sysfs_fixture.h"
#include "qelflash_run.h"
#include "qelsim_run.h"

namespace qeltest {
namespace {

using namespace std::chrono_literals;
using qel::flash::MemoryPort;
using qel::flash::OpenedPort;

// Time that passes as fast as it is waited on; each wait also lets a real millisecond go by,
// so that the thread reading standard input gets its turn however long the wait.
class QuickClock final : public qel::flash::Clock {
  public:
    // Returns the virtual time, which only SleepFor moves.
    std::chrono::steady_clock::time_point Now() const override { return now_; }
    // Adds the whole duration at once, so a 3600 second timeout passes after as many calls as it
    // takes. Each call still costs one real millisecond.
    void SleepFor(std::chrono::milliseconds duration) override {
        now_ += duration;
        std::this_thread::sleep_for(1ms);
    }

  private:
    std::chrono::steady_clock::time_point now_{};
};

// MOV P1,#0; SJMP $.
const char* const kHex = ":0500000075900080FE78\n:00000001FF\n";

// Records each port name that Open is asked for and every byte written to any opened port. answer
// must be set before the run, because it is copied into each port at the moment it opens.
struct Rig {
    QuickClock clock;
    std::vector<std::string> opened;  // the names asked for
    std::vector<std::uint8_t> written;
    std::string answer;  // what the port has for the reader once opened
    qel::FlashEnvironment Env() {
        qel::FlashEnvironment env;
        env.Time = &clock;
        // Each Open call appends the name, then builds a new MemoryPort on the shared clock with
        // answer queued as incoming bytes. The lambdas capture this, so the Rig must outlive the
        // run.
        env.Open = [this](const std::string& name) {
            opened.push_back(name);
            auto port = std::make_unique<MemoryPort>(clock);
            port->SetResponder([this](MemoryPort&, std::span<const std::uint8_t> bytes) {
                written.insert(written.end(), bytes.begin(), bytes.end());
            });
            const std::vector<std::uint8_t> bytes(answer.begin(), answer.end());
            port->Answer(bytes);
            OpenedPort result;
            result.Opened = std::move(port);
            return result;
        };
        return env;
    }
};

// Splits standard output into lines and fails the test for any line that does not start with { and
// end with }. This checks only the shape of each line; it does not parse the JSON.
std::vector<std::string> JsonLines(const QelflashRun& run) {
    const std::vector<std::string> lines = Lines(run.out);
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
    }
    return lines;
}

// The first JSON line expected when COM9 is given with --timeout 3600.
const std::string kWaiting =
    R"({"event":"waiting","port":"COM9","timeout":3600,"message":"请给单片机重新上电 (断电后再通电)…"})";

// Three inputs: "cancel" at once, an unrelated line before "cancel", and empty input, whose end
// also cancels. Each must end with status 130 and three JSON lines, with at most one port opened.
TEST(Qelflash, ACancelLineOrInputClosingStopsTheWaitAndTheChipIsUntouched) {
    const TempFile hex("cancel.hex", kHex);
    for (const char* input : {"cancel\n", "status\ncancel\n", ""}) {
        Rig rig;
        const QelflashRun run =
            Qelflash({"--json", "-p", "COM9", "--timeout", "3600", hex.Path()}, rig.Env(), input);
        EXPECT_EQ(run.status, 130) << input;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> lines = JsonLines(run);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_EQ(lines[0], kWaiting);
        EXPECT_EQ(lines[1], R"({"event":"error","message":"已取消, 芯片未改动"})");
        EXPECT_EQ(lines[2], R"({"ok":false,"exit":130,"message":"已取消, 芯片未改动"})");
        EXPECT_LE(rig.opened.size(), 1u);
        // At most the pulses that wake the boot loader went out: nothing was erased.
        for (const std::uint8_t b : rig.written) ASSERT_EQ(b, 0x7F);
    }
}

// Without --json the "cancel" line on standard input is not taken as a command, so the 2 second
// wait runs out. That gives status 3, the waiting line on stdout, a timeout message on stderr, and
// no "完成".
TEST(Qelflash, WithoutJsonStandardInputIsLeftAloneAndTheWaitTimesOut) {
    const TempFile hex("timeout.hex", kHex);
    Rig rig;
    const QelflashRun run =
        Qelflash({"-p", "COM9", "--timeout", "2", hex.Path()}, rig.Env(), "cancel\n");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "串口 COM9: 请给单片机重新上电 (断电后再通电)… (最多等 2 秒)\n");
    EXPECT_TRUE(run.err.starts_with("qelflash: 2 秒内没有芯片应答")) << run.err;
    EXPECT_EQ(run.err.find("完成"), std::string::npos);
}

TEST(Qelflash, CtrlCCancels) {
    const TempFile hex("ctrlc.hex", kHex);
    Rig rig;
    // The flag is already set before the run starts, so the command finds it set at its first
    // check. Without --json, the cancellation is one plain line on stderr.
    std::atomic<bool> interrupted{true};
    qel::FlashEnvironment env = rig.Env();
    env.Interrupted = &interrupted;
    const QelflashRun run = Qelflash({"-p", "COM9", hex.Path()}, env);
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "qelflash: 已取消, 芯片未改动\n");
}

// ttyS0 is an 8250 board port, so the single USB port, /dev/ttyUSB0, is the one opened. With a 1
// second timeout and no answer from the chip, the status is 3.
TEST(Qelflash, WithoutAPortTheOnlyUsbSerialPortIsTaken) {
    const TempFile hex("choose.hex", kHex);
    SysfsFixture sys;
    sys.AddSerial8250("ttyS0", 4);
    sys.AddUsbSerial("ttyUSB0", "1-1", 0x1a86, 0x7523, "USB Serial", "");
    Rig rig;
    qel::FlashEnvironment env = rig.Env();
    env.SysfsRoot = sys.Root();
    const QelflashRun run = Qelflash({"--timeout", "1", hex.Path()}, env);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(rig.opened.front(), "/dev/ttyUSB0");
}

// With only a board port there is no USB port to take, so the command gives status 2 and lists the
// existing ports. With two USB adapters it cannot choose between them, so it gives status 2 again
// and lists both with their vendor:product ids. No port is opened in either case.
TEST(Qelflash, NoneOrSeveralUsbPortsIsStatusTwoWithTheList) {
    const TempFile hex("several.hex", kHex);
    SysfsFixture sys;
    sys.AddSerial8250("ttyS0", 4);
    Rig rig;
    qel::FlashEnvironment env = rig.Env();
    env.SysfsRoot = sys.Root();
    QelflashRun run = Qelflash({hex.Path()}, env);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "qelflash: 没有找到 USB 串口, 请插上下载线, 或用 -p 指定串口. 现有的串口:\n"
              "/dev/ttyS0  主板串口\n");
    // env still points at this fixture's root, so the second run sees the devices added here.
    sys.AddUsbSerial("ttyUSB0", "1-1", 0x1a86, 0x7523, "USB Serial", "");
    sys.AddUsbSerial("ttyUSB1", "1-2", 0x0403, 0x6001, "FT232R USB UART", "FTDI");
    run = Qelflash({hex.Path()}, env);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "qelflash: 有 2 个 USB 串口, 请用 -p 指定其中一个:\n"
              "/dev/ttyUSB0  CH340 USB 串口 (1a86:7523)\n"
              "/dev/ttyUSB1  FT232R USB 串口 (FTDI) (0403:6001)\n");
    EXPECT_TRUE(rig.opened.empty());
}

// The virtual tty0 is left out of the list. In JSON each port is one event, followed by a result
// that counts them. An empty sysfs still exits 0, with "没有找到串口".
TEST(Qelflash, ListsPortsAsTextAndAsJson) {
    SysfsFixture sys;
    sys.AddUsbSerial("ttyUSB0", "1-1", 0x1a86, 0x7523, "USB Serial", "");
    sys.AddVirtual("tty0");
    qel::FlashEnvironment env;
    env.SysfsRoot = sys.Root();
    QelflashRun run = Qelflash({"--list-ports"}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "/dev/ttyUSB0  CH340 USB 串口 (1a86:7523)\n");
    run = Qelflash({"--list-ports", "--json"}, env);
    EXPECT_EQ(run.out,
              R"({"event":"port","port":"/dev/ttyUSB0","description":"CH340 USB 串口","usb":true})"
              "\n"
              R"({"ok":true,"exit":0,"message":"1 个串口"})"
              "\n");
    SysfsFixture empty;
    env.SysfsRoot = empty.Root();
    run = Qelflash({"--list-ports"}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "没有找到串口\n");
}

TEST(Qelflash, AProgramThatCannotBeReadStopsBeforeThePortIsOpened) {
    const TempFile bad("bad.hex", ":0500000075900080FE00\n:00000001FF\n");
    const TempFile empty("empty.bin", "");
    Rig rig;
    QelflashRun run = Qelflash({"-p", "COM9", bad.Path()}, rig.Env());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qelflash: " + bad.Path() + ":1: 校验和不对\n");
    run = Qelflash({"-p", "COM9", empty.Path()}, rig.Env());
    EXPECT_EQ(run.err, "qelflash: " + empty.Path() + ": 文件是空的, 没有程序可写入\n");
    run = Qelflash({"-p", "COM9", "/no/such/file.QEL"}, rig.Env());
    EXPECT_EQ(run.err, "qelflash: /no/such/file.QEL: 找不到文件\n");
    EXPECT_TRUE(rig.opened.empty());
}

TEST(Qelflash, TheTerminalShowsWhatArrivesAndSendsTypedLines) {
    Rig rig;
    // These are the UTF-8 bytes that the test expects to be shown as 你好. The CR LF comes out as
    // one newline, and the byte 01H comes out as "[01]".
    rig.answer = "\xE4\xBD\xA0\xE5\xA5\xBD\r\n\x01";
    const QelflashRun run = Qelflash(
        {"-p", "COM5", "--monitor", "9600", "--monitor-encoding", "utf-8"}, rig.Env(), "LED 1\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "你好\n[01]");
    EXPECT_EQ(run.err, "串口终端: COM5, 9600 波特, UTF-8. 输入的行发给单片机, Ctrl+C 退出\n");
    // The typed line's LF ending is sent to the board as CR LF.
    EXPECT_EQ(std::string(rig.written.begin(), rig.written.end()), "LED 1\r\n");
}

TEST(Qelflash, TheTerminalInJsonIsSerialEvents) {
    Rig rig;
    // These two bytes are shown as 你 under the default GBK terminal encoding.
    rig.answer = "\xC4\xE3";
    const QelflashRun run =
        Qelflash({"--json", "-p", "COM5", "--monitor", "115200"}, rig.Env(), "cancel\n");
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = JsonLines(run);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(
        lines[0].starts_with(R"({"event":"notice","message":"串口终端: COM5, 115200 波特, GBK)"));
    EXPECT_EQ(lines[1], R"({"event":"serial","text":"你"})");
    EXPECT_EQ(lines[2], R"({"ok":true,"exit":0,"message":"串口终端已关闭"})");
    EXPECT_TRUE(rig.written.empty()) << "cancel is no line for the board";
}

// A program from demo.HEX and from compiling demo.QEL must give the same bytes. kHex must give its
// five data bytes, and a .BIN file is taken byte for byte, including trailing FFH. A HEX file
// holding only the end record is refused with a message.
TEST(QelflashImage, HexQelAndBinaryGiveTheBytesFromAddressZero) {
    using qel::qelflash::LoadFlashImage;
    const std::string examples = std::string(QEL_SOURCE_DIR) + "/examples/";
    qel::flash::FlashImage fromHex;
    ASSERT_EQ(LoadFlashImage(examples + "demo.HEX", fromHex), "");
    qel::flash::FlashImage fromSource;
    ASSERT_EQ(LoadFlashImage(examples + "demo.QEL", fromSource), "");
    EXPECT_GT(fromHex.Bytes.size(), 16u);
    EXPECT_EQ(fromSource.Bytes, fromHex.Bytes) << "compiled in memory as qelc compiles it";
    EXPECT_NE(fromHex.Bytes.back(), 0xFF) << "erased flash reads FFH: no need to write it";

    const TempFile hex("small.hex", kHex);
    qel::flash::FlashImage small;
    ASSERT_EQ(LoadFlashImage(hex.Path(), small), "");
    EXPECT_EQ(small.Bytes, (std::vector<std::uint8_t>{0x75, 0x90, 0x00, 0x80, 0xFE}));
    const TempFile bin("raw.BIN", std::string("\x02\x00\x30\xFF\xFF", 5));
    qel::flash::FlashImage raw;
    ASSERT_EQ(LoadFlashImage(bin.Path(), raw), "");
    EXPECT_EQ(raw.Bytes, (std::vector<std::uint8_t>{0x02, 0x00, 0x30, 0xFF, 0xFF}))
        << "a binary image is taken as it is";
    const TempFile noData("nodata.hex", ":00000001FF\n");
    EXPECT_EQ(LoadFlashImage(noData.Path(), raw),
              noData.Path() + ": HEX 文件里没有数据记录, 没有程序可写入");
}

}  // namespace
}  // namespace qeltest

// qelflash's command line: a table of good lines and what they set, a table of bad ones and
// what they say; bad arguments are exit status 2 with one line in Chinese, or the JSON error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qelflash_options.h"
#include "qelflash_run.h"

namespace {

using qel::flash::Generation;
using qel::flash::MonitorEncoding;
using qel::flash::PowerLine;
using qel::qelflash::Options;
using qel::qelflash::ParseOptions;

// Parses args into a fresh Options and fails the test, naming the arguments, when ParseOptions
// returns a message; an empty string means the line was accepted. The Options are returned even on
// failure, so the checks that follow still show what was set.
Options Parsed(const std::vector<std::string>& args) {
    Options o;
    const std::string error = ParseOptions(args, o);
    EXPECT_EQ(error, "") << testing::PrintToString(args);
    return o;
}

// One file argument and nothing else shows the defaults ParseOptions leaves: no port, 115200
// transfer baud, 2400 handshake baud, a 30 second timeout, no forced chip generation, no power
// line and no trim.
TEST(QelflashOptions, DefaultsForAPlainWrite) {
    const Options o = Parsed({"blink.hex"});
    EXPECT_EQ(o.File, "blink.hex");
    EXPECT_EQ(o.Port, "");
    EXPECT_EQ(o.Session.TransferBaud, 115200u);
    EXPECT_EQ(o.Session.HandshakeBaud, 2400u);
    EXPECT_EQ(o.Session.Timeout, std::chrono::seconds(30));
    EXPECT_FALSE(o.Session.ForcedGeneration);
    EXPECT_EQ(o.Session.Power, PowerLine::None);
    EXPECT_FALSE(o.Session.TrimKhz);
    // The flags and MonitorBaud are tested in one expression, so a MonitorBaud that converts to
    // true fails it just as a set flag would.
    EXPECT_FALSE(o.Json || o.NoParity || o.ListPorts || o.Session.InfoOnly ||
                 o.Session.EraseEeprom || o.MonitorBaud);
    EXPECT_EQ(o.MonitorEncoding, MonitorEncoding::Gbk);
}

TEST(QelflashOptions, EveryOptionInLongAndShortForm) {
    // The "--" ends option parsing, so "-odd.hex" after it becomes the file instead of an unknown
    // short option. The timeout "2.5" is read as seconds, giving 2500 ms.
    Options o = Parsed({"-p",
                        "/dev/ttyUSB1",
                        "-b",
                        "57600",
                        "-l",
                        "4800",
                        "--timeout",
                        "2.5",
                        "-P",
                        "stc89a",
                        "--power",
                        "rts",
                        "--power-invert",
                        "--trim",
                        "11059",
                        "--erase-eeprom",
                        "--json",
                        "--no-parity",
                        "--monitor",
                        "9600",
                        "--monitor-encoding",
                        "utf-8",
                        "--",
                        "-odd.hex"});
    EXPECT_EQ(o.Port, "/dev/ttyUSB1");
    EXPECT_EQ(o.Session.TransferBaud, 57600u);
    EXPECT_EQ(o.Session.HandshakeBaud, 4800u);
    EXPECT_EQ(o.Session.Timeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(o.Session.ForcedGeneration, Generation::Stc89A);
    EXPECT_EQ(o.Session.Power, PowerLine::Rts);
    EXPECT_TRUE(o.Session.PowerInvert);
    EXPECT_EQ(o.Session.TrimKhz, 11059u);
    EXPECT_TRUE(o.Session.EraseEeprom && o.Json && o.NoParity);
    EXPECT_EQ(o.MonitorBaud, 9600u);
    EXPECT_EQ(o.MonitorEncoding, MonitorEncoding::Utf8);
    EXPECT_EQ(o.File, "-odd.hex");

    // Values can also be joined to a short option ("-pCOM10") or given after "=" ("--port=COM3"),
    // and a timeout can carry an "ms" unit. The port is given twice, and only the later value is
    // kept.
    o = Parsed({"-pCOM10", "-b9600", "--port=COM3", "--timeout=500ms", "--power=dtr", "x.qel"});
    EXPECT_EQ(o.Port, "COM3") << "the last one counts";
    EXPECT_EQ(o.Session.TransferBaud, 9600u);
    EXPECT_EQ(o.Session.Timeout, std::chrono::milliseconds(500));
    EXPECT_EQ(o.Session.Power, PowerLine::Dtr);

    EXPECT_TRUE(Parsed({"--list-ports"}).ListPorts);
    EXPECT_TRUE(Parsed({"--info", "-p", "COM3"}).Session.InfoOnly);
    // --monitor with a port and no program is accepted, and File stays empty.
    EXPECT_EQ(Parsed({"-p", "COM3", "--monitor", "115200"}).File, "") << "a terminal only";
    EXPECT_TRUE(Parsed({"-h"}).Help);
    // "--no-such" after -V is not reported, because parsing stops at the version request.
    EXPECT_TRUE(Parsed({"-V", "--no-such"}).Version) << "stops at --version";
}

// One rejected command line and the exact message ParseOptions returns for it.
struct Bad {
    std::vector<std::string> Args;
    std::string Message;
};

TEST(QelflashOptions, BadLinesSayWhatIsWrong) {
    // Together the cases cover: a missing or second program, unknown options (including the joined
    // short flags "-jp"), a missing value, a value on a flag, baud rates outside the standard set,
    // timeouts outside 0.001 to 3600 seconds, trims outside 1000 to 100000 kHz, an option that
    // needs or excludes another, and an empty port.
    const Bad kBad[] = {
        {{}, "没有给出程序"},
        {{"-p", "COM3"}, "没有给出程序"},
        {{"a.hex", "b.hex"}, "只能写入一个程序, 却给出了 a.hex 和 b.hex"},
        {{"--bogus", "a.hex"}, "未知选项 \"--bogus\""},
        {{"-x", "a.hex"}, "未知选项 \"-x\""},
        {{"-jp", "a.hex"}, "未知选项 \"-jp\""},
        {{"a.hex", "-p"}, "-p 后面缺少值"},
        {{"--json=1", "a.hex"}, "--json 不带值"},
        {{"-b", "1234", "a.hex"},
         "-b 要一个标准波特率 (1200 2400 4800 9600 19200 38400 57600 115200), 不能是 \"1234\""},
        {{"-l", "fast", "a.hex"},
         "-l 要一个标准波特率 (1200 2400 4800 9600 19200 38400 57600 115200), 不能是 \"fast\""},
        {{"--monitor", "0"},
         "--monitor 要一个标准波特率 (1200 2400 4800 9600 19200 38400 57600 115200), 不能是 "
         "\"0\""},
        {{"--timeout", "0", "a.hex"}, "--timeout 要 0.001 到 3600 之间的秒数, 不能是 \"0\""},
        {{"--timeout", "1.2.3", "a.hex"},
         "--timeout 要 0.001 到 3600 之间的秒数, 不能是 \"1.2.3\""},
        {{"--timeout", "-1", "a.hex"}, "--timeout 要 0.001 到 3600 之间的秒数, 不能是 \"-1\""},
        {{"-P", "stc99", "a.hex"},
         "-P 只能是 stc89 stc89a stc12a stc12 stc15a stc15 stc8 之一, 不能是 \"stc99\""},
        {{"--power", "vcc", "a.hex"}, "--power 只能是 dtr 或 rts, 不能是 \"vcc\""},
        {{"--power-invert", "a.hex"}, "--power-invert 要和 --power 一起用"},
        {{"--trim", "500", "a.hex"}, "--trim 要 1000 到 100000 之间的 kHz 数, 不能是 \"500\""},
        {{"--trim", "", "a.hex"}, "--trim 要 1000 到 100000 之间的 kHz 数, 不能是 \"\""},
        {{"--monitor-encoding", "latin1", "a.hex"},
         "--monitor-encoding 只能是 gbk 或 utf-8, 不能是 \"latin1\""},
        {{"--info", "a.hex"}, "--info 只读取芯片信息, 不能同时给出程序"},
        {{"-p", "", "a.hex"}, "-p 要一个串口名"},
    };
    // Each case is checked twice. It is checked against ParseOptions directly, and then through
    // the whole command, where it must give status 2, nothing on standard output, and one stderr
    // line of the form "qelflash: <message>. <usage hint>".
    for (const Bad& bad : kBad) {
        Options o;
        EXPECT_EQ(ParseOptions(bad.Args, o), bad.Message) << testing::PrintToString(bad.Args);
        const qeltest::QelflashRun run = qeltest::Qelflash(bad.Args);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(bad.Args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qelflash: " + bad.Message + ". " + qel::qelflash::kUsageHint + "\n");
    }
}

TEST(QelflashOptions, ABadLineWithJsonIsAnErrorEventAndAFailedResult) {
    // With --json the same kind of error goes to standard output as two lines: an error event,
    // then a final result with ok false and exit 2. Stderr stays empty. "7" is not in the standard
    // baud set.
    const qeltest::QelflashRun run = qeltest::Qelflash({"--json", "-b", "7", "a.hex"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = qeltest::Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The event line is matched only on its start, but the result line is compared whole,
    // including the escaped quotes around "7".
    EXPECT_TRUE(lines[0].starts_with(R"({"event":"error","message":"-b 要一个标准波特率)"))
        << lines[0];
    EXPECT_EQ(
        lines[1],
        R"({"ok":false,"exit":2,"message":"-b 要一个标准波特率 (1200 2400 4800 9600 19200 38400 57600 115200), 不能是 \"7\""})");
}

// --help must print exactly kHelp, and -V must print a line starting "qelflash ". Both exit with
// status 0.
TEST(QelflashOptions, HelpAndVersion) {
    const qeltest::QelflashRun help = qeltest::Qelflash({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, qel::qelflash::kHelp);
    const qeltest::QelflashRun version = qeltest::Qelflash({"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("qelflash ")) << version.out;
    EXPECT_EQ(version.err, "");
}

}  // namespace

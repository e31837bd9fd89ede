// qelsim's word on a run as a script reads it: the halt after the last frame, frames the end
// of the run cut off, the JSON object's shape, expected stops, JUnit when the run could not
// start, the waveform's end and serial text in the firmware's encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/qelsim_run.h"
#include "sim/s51_batch.h"
#include "support/files.h"

namespace qeltest {
namespace {

using Json = nlohmann::json;

// Mode 1 from Timer 1 (TH1 = FDH: 9600 baud at 11.0592 MHz), then each byte: MOV SBUF,#b;
// JNB TI,$; CLR TI (8 bytes from 0EH on). With `wait_last` false the last byte is written
// and the program goes straight on to SJMP $.
std::vector<std::uint8_t> Sender(const std::string& bytes, bool wait_last = true) {
    std::vector<std::uint8_t> code = {0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75,
                                      0x8B, 0xFD, 0xD2, 0x8E, 0x75, 0x98, 0x40};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        code.insert(code.end(), {0x75, 0x99, static_cast<std::uint8_t>(bytes[i])});
        if (wait_last || i + 1 < bytes.size())
            code.insert(code.end(), {0x30, 0x99, 0xFD, 0xC2, 0x99});
    }
    code.insert(code.end(), {0x80, 0xFE});
    return code;
}

// MOV 30H,#5; INC 30H; SJMP $: halts at 0005H after 5 machine cycles.
const char* const kHex = ":07000000753005053080FE9C\n:00000001FF\n";

Json ParseOut(const QelsimRun& run) {
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    return Json::parse(run.out, nullptr, false);
}

// A program that writes its last byte and loops on itself still sends the whole frame.
TEST(QelsimTruth, AHaltWaitsForTheLastFrame) {
    const TempFile hex("hi.HEX", HexText(Sender("Hi", false)));
    const QelsimRun run = Qelsim({"--expect", "UART=\"Hi\"", hex.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    // The far side at the program's own rate takes both, the second one whole.
    const QelsimRun far = Qelsim(
        {"--xtal", "11059200", "--uart-baud", "9600", "--expect", "UART=\"Hi\"", hex.Path()});
    EXPECT_EQ(far.status, 0) << far.err;
}

// The run ends in the middle of 'C': --until the hundredth time round JNB TI,$ after its
// write, 200 cycles on, some two bits into its frame.
TEST(QelsimTruth, AFrameCutOffByTheEndIsNotReceived) {
    const TempFile hex("abc.HEX", HexText(Sender("ABC")));
    const std::vector<std::string> args = {"--xtal",  "11059200", "--uart-baud", "9600",
                                           "--until", "21H#100",  hex.Path()};
    std::vector<std::string> with_expect = {"--expect", "UART=\"AB\"", "--expect", "UART^=\"AB\""};
    with_expect.insert(with_expect.end(), args.begin(), args.end());
    const QelsimRun run = Qelsim(with_expect);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("帧错误:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("UART: 第 3 个字节在 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("运行结束时还没发完, 不算收到"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("UART: 实际是 \"AB\" (第 3 个字节被运行结束截断), 期望 \"AB\""),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("对方收到 2 个字节, 0 个帧错误, 1 个被运行结束截断"), std::string::npos)
        << run.out;
    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), args.begin(), args.end());
    const Json json = ParseOut(Qelsim(json_args));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["uart_far"], "AB");
    EXPECT_TRUE(json["framing_errors"].empty()) << json["framing_errors"];
    EXPECT_EQ(json["cut_off"]["index"], 2);
}

// Every expectation has one shape, {what, op, want, got, ok}, numbers as numbers.
TEST(QelsimTruth, JsonExpectationsHaveOneShape) {
    const TempFile hex("shape.HEX", kHex);
    const QelsimRun run =
        Qelsim({"--json", "--expect", "30H=6", "--expect", "CY=0", "--expect", "cycles=5",
                "--expect", "cycles<=4", "--expect", "time<=1ms", "--expect", "stop=halt",
                "--expect", "UART=\"\"", "--expect", "UART^=\"x\"", hex.Path()});
    EXPECT_EQ(run.status, 1);
    const Json json = ParseOut(run);
    ASSERT_TRUE(json.is_object()) << run.out;
    struct Want {
        const char* what;
        const char* op;
        Json want;
        Json got;
        bool ok;
    };
    const Want wants[] = {
        {"30H", "=", 6, 6, true},          {"CY", "=", 0, 0, true},
        {"cycles", "=", 5, 5, true},       {"cycles", "<=", 4, 5, false},
        {"time", "<=", 0.001, 5e-6, true}, {"stop", "=", "halt", "halt", true},
        {"UART", "=", "", "", true},       {"UART", "^=", "x", "", false},
    };
    const Json& expect = json["expect"];
    ASSERT_EQ(expect.size(), std::size(wants));
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const Json& e = expect[i];
        EXPECT_EQ(e.size(), 5u) << e;
        EXPECT_EQ(e["what"], wants[i].what) << e;
        EXPECT_EQ(e["op"], wants[i].op) << e;
        EXPECT_EQ(e["want"], wants[i].want) << e;
        EXPECT_EQ(e["got"], wants[i].got) << e;
        EXPECT_EQ(e["ok"], wants[i].ok) << e;
    }
    EXPECT_EQ(json["file"], hex.Path());
    EXPECT_EQ(json["chip"], "8052");
    EXPECT_EQ(json["xtal_hz"], 12000000);
    EXPECT_EQ(json["stop"], "halt");
    EXPECT_EQ(json["pc"], 5);
    EXPECT_TRUE(json["line"].is_null());
    EXPECT_EQ(json["status"], 1);
    EXPECT_EQ(json["ok"], false);
}

TEST(QelsimTruth, JsonNamesTheStopsLineAndLabel) {
    const TempFile source("where.QEL",
                          "$30H:count,\n"
                          "start:  count=R7\n"
                          "again:  +count\n"
                          "        { < }\n");
    const Json json = ParseOut(Qelsim({"--json", "--until", "again", source.Path()}));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["stop"], "until");
    EXPECT_EQ(json["line"], 3);
    EXPECT_EQ(json["label"], "again");
    EXPECT_EQ(json["status"], 0);
    EXPECT_EQ(json["ok"], true);
}

// A run that cannot start still gives one JSON object, with the error.
TEST(QelsimTruth, JsonWhenTheRunCannotStart) {
    const TempFile bad("bad.HEX", ":07000000753005053080FE9D\n:00000001FF\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "--expect", "30H=1", bad.Path()},
          std::vector<std::string>{"--json", "--chip", "8053", bad.Path()}}) {
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, 2);
        const Json json = ParseOut(run);
        ASSERT_TRUE(json.is_object()) << run.out;
        EXPECT_EQ(json["file"], bad.Path());
        EXPECT_EQ(json["status"], 2);
        EXPECT_EQ(json["ok"], false);
        EXPECT_TRUE(json["error"].is_string());
        EXPECT_FALSE(json.contains("stop"));
    }
}

// An expectation that names how the run must end makes that end the expected one.
TEST(QelsimTruth, ExpectedStopsPass) {
    const TempFile hex("loop.HEX", kHex);
    const TempFile undefined("a5.HEX", ":0300000000A50058\n:00000001FF\n");
    const TempFile bad("bad.HEX", ":07000000753005053080FE9D\n:00000001FF\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* run_case;
        bool run_case_passes;
    };
    const Case cases[] = {
        // IE=82H: Timer 0 may interrupt, so SJMP $ is no halt and the cycle limit ends it.
        {{"--set", "IE=82H", "--max-cycles", "100", "--expect", "stop=cycles", hex.Path()},
         0,
         "stop=cycles",
         true},
        {{"--expect", "stop=error", undefined.Path()}, 0, "stop=error", true},
        {{"--expect", "stop=halt", undefined.Path()}, 2, "stop=halt", false},
        {{"--expect", "stop=cycles", hex.Path()}, 1, "stop=cycles", true},
        // stop=error is the undefined instruction, never a file that could not be run.
        {{"--expect", "stop=error", bad.Path()}, 2, "stop=error", false},
    };
    for (const Case& c : cases) {
        const TempPath report("stops.xml");
        std::vector<std::string> args = {"--junit", report.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.err;
        const XmlElement xml = ReadJunit(report.Path());
        const XmlElement* suite = xml.Child("testsuite");
        ASSERT_NE(suite, nullptr);
        const auto cases_xml = suite->ChildrenNamed("testcase");
        ASSERT_EQ(cases_xml.size(), 2u);
        EXPECT_EQ(cases_xml[0]->Attr("name"), c.run_case);
        EXPECT_EQ(cases_xml[0]->Children.empty(), c.run_case_passes) << c.args[1];
    }
}

// After a compile error or a bad argument every case is still there, the expectations
// skipped and the run's case named after --until.
TEST(QelsimTruth, JunitKeepsEveryCaseWhenTheRunCannotStart) {
    const TempFile bad_qel("bad.QEL", "x = \n");
    const TempFile hex("ok.HEX", kHex);
    struct Case {
        std::vector<std::string> args;
        const char* run_case;
    };
    const Case cases[] = {
        {{"--until", "done", "--expect", "30H=1", "--expect", "stop=until", bad_qel.Path()},
         "done"},
        {{"--until", "0100H", "--expect", "30H=1", "--chip", "8053", "--expect", "A=1", hex.Path()},
         "0100H"},
        {{"--expect", "stop=cycles", "--expect", "A=1", "--max-cycles", "x", hex.Path()},
         "stop=cycles"},
    };
    for (const Case& c : cases) {
        const TempPath report("skipped.xml");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--junit", report.Path()});
        EXPECT_EQ(Qelsim(args).status, 2);
        const XmlElement xml = ReadJunit(report.Path());
        const XmlElement* suite = xml.Child("testsuite");
        ASSERT_NE(suite, nullptr);
        EXPECT_EQ(suite->Attr("tests"), "3") << c.run_case;
        EXPECT_EQ(suite->Attr("errors"), "1");
        EXPECT_EQ(suite->Attr("skipped"), "2");
        EXPECT_EQ(suite->Attr("failures"), "0");
        const auto cases_xml = suite->ChildrenNamed("testcase");
        ASSERT_EQ(cases_xml.size(), 3u);
        EXPECT_EQ(cases_xml[0]->Attr("name"), c.run_case);
        ASSERT_NE(cases_xml[0]->Child("error"), nullptr);
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_NE(cases_xml[i]->Child("skipped"), nullptr) << c.run_case << " " << i;
        }
    }
}

// The waveform ends at the stop, not at the last change: 5 cycles at 12 MHz are 5000 ns.
TEST(QelsimTruth, TheWaveformEndsAtTheStop) {
    const TempFile hex("quiet.HEX", kHex);
    const TempPath vcd("quiet.vcd");
    ASSERT_EQ(Qelsim({"--vcd", vcd.Path(), hex.Path()}).status, 0);
    const std::string text = qel::testing_files::ReadBytes(vcd.Path());
    const std::size_t last = text.rfind("\n#");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last + 1), "#5000\n");
}

// "中文\r\n" as firmware built from a GBK source sends it: D6 D0 CE C4 0D 0A.
TEST(QelsimTruth, UartTextIsInTheFirmwaresEncoding) {
    const TempFile hex("gbk.HEX", HexText(Sender("\xD6\xD0\xCE\xC4\r\n")));
    const std::string expect = "UART=\"中文\\r\\n\"";
    const QelsimRun gbk = Qelsim({"--expect", expect, "--expect", "UART^=\"中\"", hex.Path()});
    EXPECT_EQ(gbk.status, 0) << gbk.err;
    const QelsimRun utf8 = Qelsim({"--uart-encoding", "utf-8", "--expect", expect, hex.Path()});
    EXPECT_EQ(utf8.status, 1);
    // The text as each encoding reads it, and the bytes the text does not show.
    EXPECT_NE(utf8.err.find("UART: 实际是 \"\\xD6\\xD0\\xCE\\xC4\\r\\n\" (字节 D6 D0 CE C4 0D "
                            "0A), 期望 \"中文\\r\\n\" (字节 E4 B8 AD E6 96 87 0D 0A)"),
              std::string::npos)
        << utf8.err;
    // JSON carries the text once encoded, and the bytes beside it.
    const Json json = ParseOut(Qelsim({"--json", "--expect", expect, hex.Path()}));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["uart_out"], "中文\r\n");
    EXPECT_EQ(json["uart_out_bytes"], "D6 D0 CE C4 0D 0A");
    EXPECT_EQ(json["expect"][0]["want"], "中文\r\n");
    EXPECT_EQ(json["expect"][0]["ok"], true);
    // A character GBK has no bytes for cannot be expected from GBK firmware.
    const QelsimRun emoji = Qelsim({"--expect", "UART=\"\xF0\x9F\x98\x80\"", hex.Path()});
    EXPECT_EQ(emoji.status, 2);
    EXPECT_NE(emoji.err.find("在 GBK 里没有编码"), std::string::npos) << emoji.err;
}

// Every message in the user's language, the summary line included.
TEST(QelsimTruth, MessagesAreChinese) {
    const TempFile hex("zh.HEX", kHex);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--expect", "nosuch=1"}, "qelsim: --expect nosuch=1: 未知的位置 nosuch\n"},
        {{"--expect", "A=0x5A"}, "qelsim: --expect A=0x5A: 值 0x5A 不对: 要一个不超过 0FFH 的数\n"},
        {{"--expect", "CY=2"}, "qelsim: --expect CY=2: 值 2 不对: 要 0 或 1\n"},
        {{"--chip", "8051", "--expect", "90H=1"},
         "qelsim: --expect 90H=1: 90H 超出了内部 RAM (最后一个地址是 7FH)\n"},
        {{"--expect", "X:10000H=1"},
         "qelsim: --expect X:10000H=1: X:10000H 的地址不对 (要一个不超过 0FFFFH 的数)\n"},
        {{"--uart-in", "a\\"}, "qelsim: --uart-in: 文本以单独的反斜杠结尾\n"},
        {{"--uart-in", "\\q"},
         "qelsim: --uart-in: 未知的转义 \\q (可用的有 \\n \\r \\t \\\\ \\\" \\xNN)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(hex.Path());
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
    const QelsimRun halt = Qelsim({hex.Path()});
    EXPECT_EQ(halt.out, "停机于 0005H: 3 条指令, 5 个机器周期, 0.000005 秒\n");
    const QelsimRun until = Qelsim({"--until", "3", hex.Path()});
    EXPECT_EQ(until.out.rfind("到达 --until 0003H: ", 0), 0u) << until.out;
}

// The help, the manual page and the README say what the program does: the debug adapter,
// the crystal's part in --uart-baud, 90H on the 8052, the overshoot past --max-cycles, the
// summary line, the trace's header line.
TEST(QelsimTruth, TheDocumentsSayWhatItDoes) {
    const std::string help = Qelsim({"--help"}).out;
    const std::filesystem::path root(QEL_SOURCE_DIR);
    const std::string man = qel::testing_files::ReadBytes(root / "packaging" / "qelsim.1");
    const std::string readme = qel::testing_files::ReadBytes(root / "README.md");
    for (const char* text : {"--dap", "--uart-encoding", "最多超出 5 个周期", "90H 不是 P1",
                             "也决定程序的波特率", "停机于 0005H", "# 周期 地址 行 指令"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    for (const char* text : {".B \\-\\-dap", "up to five cycles", "90H is that RAM, not P1",
                             "depends on it", "停机于 0005H", "# 周期 地址 行 指令"}) {
        EXPECT_NE(man.find(text), std::string::npos) << text;
    }
    for (const char* text : {"| `--dap` |", "up to five cycles", "`90H` is RAM, not",
                             "whether a `--uart-baud` far side", "停机于 0005H", "# 周期\t地址"}) {
        EXPECT_NE(readme.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qeltest

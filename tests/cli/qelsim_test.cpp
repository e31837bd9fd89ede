// qelsim end to end, in-process: the example programs' expected states, the stops, exit
// statuses, values, failure lines, JSON and JUnit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/qelsim_run.h"
#include "sim/s51_batch.h"

namespace qeltest {
namespace {

// The examples' expected states (worked out by hand: see tests/codegen/examples_run_test).
TEST(Qelsim, ExamplesReachTheirExpectedStates) {
    struct Case {
        const char* file;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"delay.QEL",
         {"--expect", "30H=0", "--expect", "31H=2", "--expect", "R6=0", "--expect", "R7=0",
          "--expect", "SP=32H"}},
        {"counter16.QEL",
         {"--expect", "countL=44", "--expect", "countH=1", "--expect", "DPTR=800", "--expect",
          "CY=0", "--expect", "R7=0"}},
        {"lookup.QEL",
         {"--expect", "31H=2", "--expect", "32H=0", "--expect", "33H=2", "--expect", "34H=5",
          "--expect", "40H=5BH", "--expect", "43H=6DH", "--expect", "P1=7FH", "--expect", "R0=44H",
          "--expect", "R1=35H"}},
        {"keys.QEL",
         {"--pin", "P1.0=0", "--pin", "P1.1=0", "--pin", "P1.3=0", "--pin", "P1.7=0", "--expect",
          "30H=3", "--expect", "P2=83H", "--expect", "20H.0=1"}},
        {"muldiv.QEL",
         {"--expect", "30H=234", "--expect", "31H=" + std::to_string(234 * 20 % 256), "--expect",
          "32H=" + std::to_string(234 * 20 / 256), "--expect", "33H=2", "--expect", "34H=3",
          "--expect", "35H=4", "--expect", "R5=49", "--expect", "R6=14", "--expect", "B=2"}},
        {"sort.QEL",
         {"--expect", "40H=1", "--expect", "41H=3", "--expect", "42H=5", "--expect", "43H=7",
          "--expect", "44H=9", "--expect", "33H=5", "--expect", "30H=0"}},
        {"search.QEL",
         {"--expect", "30H=3", "--expect", "31H=4", "--expect", "32H=1", "--expect", "A=0"}},
        {"xram.QEL",
         {"--expect", "X:0100H=0", "--expect", "X:0105H=15", "--expect", "X:010FH=45", "--expect",
          "X:0110H=0", "--expect", "32H=104", "--expect", "33H=1", "--expect", "DPTR=0110H"}},
    };
    // Each example runs with its own options and its path last. Status 0 means every expectation
    // held, and the output must open with the halt line.
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(Example(c.file));
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, 0) << c.file << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("停机于 ", 0), 0u) << c.file << ": " << run.out;
    }
}

TEST(Qelsim, DelayExampleTakesItsCountedCycles) {
    // MOV SP; MOV calls; two calls of 3 and 2 ms at 1005 cycles a ms; the final SJMP $.
    const unsigned cycles = 2 + 2 + (2 + 2 + 3 * 1005 + 2 + 1) + (2 + 2 + 2 * 1005 + 2 + 1) + 2;
    const QelsimRun run = Qelsim({"--json", "--xtal", "6000000", Example("delay.QEL")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"stop\":\"halt\""), std::string::npos) << run.out;
    // The trailing comma keeps a longer number that merely starts with 5045 from matching.
    EXPECT_NE(run.out.find("\"cycles\":" + std::to_string(cycles) + ","), std::string::npos);
    EXPECT_NE(run.out.find("\"seconds\":0.01009"), std::string::npos) << run.out;  // 24 clocks
    EXPECT_EQ(run.err, "");
}

// MOV 30H,#5; INC 30H; SJMP $
const char* const kHex = ":07000000753005053080FE9C\n:00000001FF\n";

TEST(Qelsim, ExitStatusesAndFailureLines) {
    const TempFile hex("p.HEX", kHex);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 0 when all expectations hold, 1 when one fails, 2 for a bad option or value, and 3
    // when the cycle limit ends the run. "--until 3" stops before the INC at 0003H, so 30H still
    // holds 5. "--set PC=3" starts at the INC, so 30H goes from 0 to 1.
    const Case cases[] = {
        {{"--expect", "30H=6"}, 0, ""},
        {{"--expect", "30H=7", "--expect", "PC=5"}, 1, "@: 30H: 实际是 06H, 期望 07H\n"},
        {{"--expect", "DPTR=256"}, 1, "@: DPTR: 实际是 0000H, 期望 0100H\n"},
        {{"--expect", "CY=1"}, 1, "@: CY: 实际是 0, 期望 1\n"},
        {{"--expect", "UART=\"hi\\n\""}, 1, "@: UART: 实际是 \"\", 期望 \"hi\\n\"\n"},
        {{"--until", "3", "--expect", "30H=5"}, 0, ""},
        // Timer 0's interrupt enabled: SJMP $ is no halt, the cycle limit ends the run (checked
        // between instructions: the SJMP that crosses 50 completes).
        {{"--set", "IE=82H", "--until", "0", "--max-cycles", "50", "--expect", "30H=7"},
         3,
         "@: 到了周期上限 50: 运行了 51 个机器周期 (在指令之间检查), 停在 0005H\n"
         "@: 30H: 实际是 06H, 期望 07H\n"},
        {{"--set", "R7=9", "--set", "PC=3", "--expect", "R7=9", "--expect", "30H=1"}, 0, ""},
        {{"--expect", "30H=256"},
         2,
         "qelsim: --expect 30H=256: 值 256 不对: 要一个不超过 0FFH 的数\n"},
        {{"--expect", "nothing=1"}, 2, "qelsim: --expect nothing=1: 未知的位置 nothing\n"},
        {{"--chip", "8053"}, 2, "qelsim: --chip 只能是 8051 或 8052, 不能是 \"8053\". 用法: "},
        {{"--until", "start"},
         2,
         "qelsim: --until start: 不是地址 (0100H 或十进制; HEX 程序没有标号)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(hex.Path());
        const QelsimRun run = Qelsim(args);
        // Every case has at least one option and the path is appended, so args[0] and args[1]
        // always exist.
        EXPECT_EQ(run.status, c.status) << args[0] << " " << args[1] << "\n" << run.err;
        std::string err = c.err;
        // The first '@' stands for the program's path. A second '@' at the start of a line is
        // replaced next; only the cycle-limit case has one.
        if (const std::size_t at = err.find('@'); at != std::string::npos) {
            err.replace(at, 1, hex.Path());
        }
        if (const std::size_t at = err.find("\n@"); at != std::string::npos) {
            err.replace(at + 1, 1, hex.Path());
        }
        // The --chip error is followed by the usage text, so only its start is compared.
        if (c.status == 2 && c.err.rfind("qelsim: --chip", 0) == 0) {
            EXPECT_EQ(run.err.rfind(err, 0), 0u) << run.err;  // then the usage
        } else {
            EXPECT_EQ(run.err, err) << args[0] << " " << args[1];
        }
    }
}

TEST(Qelsim, BadProgramsCannotRun) {
    const TempFile bad_hex("bad.HEX", ":07000000753005053080FE9D\n:00000001FF\n");
    const TempFile undefined("a5.HEX", ":0300000000A50058\n:00000001FF\n");
    const TempFile bad_qel("bad.QEL", "x = \n");
    const QelsimRun hex = Qelsim({bad_hex.Path()});
    EXPECT_EQ(hex.status, 2);
    EXPECT_EQ(hex.err, bad_hex.Path() + ":1: 校验和不对\n");
    // Even when the program stops on an undefined instruction, --json still writes the state, with
    // the stop given as "error".
    const QelsimRun a5 = Qelsim({"--json", undefined.Path()});
    EXPECT_EQ(a5.status, 2);
    EXPECT_NE(a5.out.find("\"stop\":\"error\""), std::string::npos) << a5.out;
    EXPECT_EQ(a5.err, undefined.Path() + ": 未定义的指令 0A5H, 在 0001H\n");
    const QelsimRun qel = Qelsim({bad_qel.Path()});
    EXPECT_EQ(qel.status, 2);
    // Only the file name and line prefix of the QEL parse error are checked, not its wording.
    EXPECT_EQ(qel.err.rfind(bad_qel.Path() + ":1: ", 0), 0u) << qel.err;
    EXPECT_EQ(Qelsim({"/nonexistent/x.HEX"}).status, 2);
    // A missing file and a run with no arguments are both refused with status 2.
    EXPECT_EQ(Qelsim({}).status, 2);
}

// An echo over the serial port: mode 1, 9600 baud from Timer 1; each byte received is sent
// back. "--uart-in" feeds it, "UART" checks what went out. 80H is a character of its own in
// GBK (the euro sign): the JSON shows it as text and the bytes beside it.
TEST(Qelsim, SerialEchoWithUartInAndOut) {
    const TempFile echo("echo.HEX", HexText(EchoProgram()));
    const QelsimRun run =
        Qelsim({"--uart-in", "a\\x80\\n", "--expect", "UART=\"a\\x80\\n\"", "--json", echo.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << run.out;
    EXPECT_EQ(json["uart_out"], "a\u20AC\n");
    // The output is shown twice: as text, where 80H becomes the euro sign, and as the raw hex
    // bytes.
    EXPECT_EQ(json["uart_out_bytes"], "61 80 0A");
    EXPECT_EQ(json["expect"][0],
              nlohmann::json::parse(R"({"what":"UART","op":"=","want":"a\u20AC\n",
        "want_bytes":"61 80 0A","got":"a\u20AC\n","got_bytes":"61 80 0A","ok":true})"));
}

TEST(Qelsim, JsonHoldsTheWholeStateForEitherChip) {
    const TempFile hex("j.HEX", kHex);
    for (const char* chip : {"8051", "8052"}) {
        const QelsimRun run = Qelsim({"--json", "--chip", chip, "--expect", "30H=6", hex.Path()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.back(), '\n');
        // Exactly one line: the only newline is the last character.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
        const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_object()) << run.out;
        const bool big = std::string(chip) == "8052";
        EXPECT_EQ(json["chip"], chip);
        // The 8052's iram text is twice as long as the 8051's.
        EXPECT_EQ(json["iram"].get<std::string>().size(), big ? 512u : 256u);
        // TH2 appears only for the 8052, which has Timer 2.
        EXPECT_EQ(json["sfr"].contains("TH2"), big);
        EXPECT_EQ(json["sfr"]["P0"], 255);
        EXPECT_EQ(json["sfr"]["SP"], 7);
        // MOV 30H,#5 takes 3 bytes and 2 cycles, INC 30H takes 2 bytes and 1 cycle, and SJMP $ at
        // 0005H takes 2 cycles. That gives pc 5, 3 instructions and 5 cycles.
        EXPECT_EQ(json["pc"], 5);
        EXPECT_EQ(json["instructions"], 3);
        EXPECT_EQ(json["cycles"], 5);
        EXPECT_EQ(json["expect"],
                  nlohmann::json::parse(R"([{"what":"30H","op":"=","want":6,"got":6,"ok":true}])"));
    }
}

TEST(Qelsim, QelLabelsAndVariables) {
    const TempFile source("prog.QEL",
                          "$30H:count,\n"
                          "start:  count=R7\n"
                          "again:  +count\n"
                          "        { < }\n");
    // --until again stops before +count runs, so count still holds the 10 copied from R7.
    const QelsimRun run = Qelsim({"--set", "R7=10", "--until", "again", "--expect", "count=10",
                                  "--expect", "R7=10", source.Path()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.rfind("到达 --until again (", 0), 0u) << run.out;
}

// --set and --expect name places and write numbers as the debugger's views do: C is the
// carry PSW.7, DP the data pointer, a typed 10 is ten.
TEST(Qelsim, SetTakesTheNamesAndNumbersOfTheViews) {
    const TempFile source("forms.QEL",
                          "$30H:count,\n"
                          "start:  count=R7\n"
                          "again:  +count\n"
                          "        { < }\n");
    // R7=1010B is binary for ten and is copied into count before again. X:0100H=10 is decimal and
    // reads back as 0AH. Setting bit 20H.3 makes byte 20H equal 8. DP and DPTR name the same
    // register, as do C, CY and PSW.7.
    const QelsimRun run = Qelsim({"--set",      "C=1",      "--set",    "DP=0100H", "--set",
                                  "X:0100H=10", "--set",    "20H.3=1",  "--set",    "R7=1010B",
                                  "--until",    "again",    "--expect", "PSW.7=1",  "--expect",
                                  "CY=1",       "--expect", "DPTR=256", "--expect", "X:0100H=0AH",
                                  "--expect",   "20H=8",    "--expect", "count=10", source.Path()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const QelsimRun parity = Qelsim({"--set", "P=1", source.Path()});
    EXPECT_EQ(parity.status, 2);
    // The parity flag P is named, but --set refuses it with status 2.
    EXPECT_EQ(parity.err, "qelsim: --set P=1: 这个位置不能设置\n");
    const QelsimRun label = Qelsim({"--set", "again=1", source.Path()});
    // A QEL label is recognised by name but refused as a place to set.
    EXPECT_EQ(label.err, "qelsim: --set again=1: again 是标号, 不是位置\n");
}

TEST(Qelsim, JunitReportsEachExpectation) {
    const TempFile hex("u.HEX", kHex);
    const TempPath report("junit.xml");
    const QelsimRun run =
        Qelsim({"--junit", report.Path(), "--expect", "30H=6", "--expect", "A=1", hex.Path()});
    // 30H=6 holds but A=1 fails, since A stays 00H, so the run ends with status 1 and the report
    // holds one failure.
    EXPECT_EQ(run.status, 1);
    const XmlElement xml = ReadJunit(report.Path());
    const XmlElement* suite = xml.Child("testsuite");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->Attr("name"), hex.Path());
    EXPECT_EQ(suite->Attr("tests"), "3");  // the run and two expectations
    EXPECT_EQ(suite->Attr("failures"), "1");
    EXPECT_EQ(suite->Attr("errors"), "0");
    const auto cases = suite->ChildrenNamed("testcase");
    ASSERT_EQ(cases.size(), 3u);
    // The first testcase stands for the run itself, named by how it stopped. A halt gives it no
    // child element.
    EXPECT_EQ(cases[0]->Attr("name"), "halt");
    EXPECT_EQ(cases[0]->Children.size(), 0u);
    EXPECT_EQ(cases[1]->Attr("name"), "30H=6");
    // The classname of each expectation's testcase is the program's path, the same as the suite
    // name.
    EXPECT_EQ(cases[1]->Attr("classname"), hex.Path());
    EXPECT_EQ(cases[1]->Children.size(), 0u);
    EXPECT_EQ(cases[2]->Attr("name"), "A=1");
    ASSERT_NE(cases[2]->Child("failure"), nullptr);
    EXPECT_EQ(cases[2]->Child("failure")->Attr("message"), "A: 实际是 00H, 期望 01H");
}

}  // namespace
}  // namespace qeltest

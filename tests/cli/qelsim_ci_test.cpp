// qelsim as CI meets it: a report for every run, whatever went wrong; --until as an
// expectation; the most serious status; the checks beyond locations; the conventions of the
// command line (help, version, messages as FILE:LINE: text in Chinese); the limits.
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "cli/qelsim_command.h"
#include "cli/qelsim_run.h"
#include "sim/s51_batch.h"

namespace qeltest {
namespace {

// MOV 30H,#5; INC 30H; SJMP $: halts at 0005H after 5 machine cycles.
const char* const kHex = ":07000000753005053080FE9C\n:00000001FF\n";
// NOP; A5H (no instruction).
const char* const kUndefined = ":0300000000A50058\n:00000001FF\n";
// A loop that never halts: SETB EA; SETB ET0 (an interrupt is possible); SJMP $.
const std::vector<std::uint8_t> kEndless = {0xD2, 0xAF, 0xD2, 0xA9, 0x80, 0xFE};

// Outcome of one run with `--junit`; `suite` and `cases` point into this same Report's `xml`, with
// `suite` null and `cases` empty when the report has no testsuite element.
struct Report {
    QelsimRun run;
    XmlElement xml;
    const XmlElement* suite = nullptr;
    std::vector<const XmlElement*> cases;
};

// The `--junit` pair goes in front, so each test's own arguments keep their order and the program
// path stays last.
Report RunWithJunit(std::vector<std::string> args) {
    const TempPath path("report.xml");
    args.insert(args.begin(), {"--junit", path.Path()});
    Report r;
    r.run = Qelsim(args);
    // The report is read back here, while `path` is still in scope.
    r.xml = ReadJunit(path.Path());
    r.suite = r.xml.Child("testsuite");
    if (r.suite != nullptr) r.cases = r.suite->ChildrenNamed("testcase");
    return r;
}

// The counts of the suite agree with its cases and with the root's.
void ExpectConsistent(const Report& r) {
    // In a void helper, ASSERT_NE ends only this helper, not the calling test.
    ASSERT_NE(r.suite, nullptr);
    int failures = 0, errors = 0;
    for (const XmlElement* c : r.cases) {
        // Each comparison adds 0 or 1, so a case holding both a failure and an error counts once
        // in each total.
        failures += c->Child("failure") != nullptr;
        errors += c->Child("error") != nullptr;
    }
    // The counts are compared as strings, so the report must write plain integers such as "2",
    // with no padding or decimals.
    EXPECT_EQ(r.suite->Attr("tests"), std::to_string(r.cases.size()));
    EXPECT_EQ(r.suite->Attr("failures"), std::to_string(failures));
    EXPECT_EQ(r.suite->Attr("errors"), std::to_string(errors));
    // The root must be testsuites, and its three totals must equal its one suite's totals.
    EXPECT_EQ(r.xml.Name, "testsuites");
    for (const char* a : {"tests", "failures", "errors"}) {
        EXPECT_EQ(r.xml.Attr(a), r.suite->Attr(a)) << a;
    }
}

// Every kind of trouble yields exactly one error element, on the first case: the cycle limit
// (status 3), an undefined instruction, a compile error, a bad or unknown option and a missing
// file (status 2).
TEST(QelsimJunit, EveryRunThatWentWrongIsAnErrorInTheReport) {
    const TempFile hex("ok.HEX", kHex);
    const TempFile undefined("a5.HEX", kUndefined);
    const TempFile endless("loop.HEX", HexText(kEndless));
    const TempFile bad_qel("bad.QEL", "x=1\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;  // the start of the run case's error message
    };
    // Each `error` is a message prefix; option problems begin with "qelsim:" because there is no
    // program file to name yet.
    const Case cases[] = {
        {{"--max-cycles", "100", endless.Path()}, 3, endless.Path() + ": 到了周期上限 100"},
        {{"--expect", "A=0", undefined.Path()}, 2, undefined.Path() + ": 未定义的指令 0A5H"},
        {{bad_qel.Path()}, 2, bad_qel.Path() + ":1: "},
        {{"--chip", "8053", hex.Path()}, 2, "qelsim: --chip 只能是 8051 或 8052"},
        {{hex.Path(), "--bogus"}, 2, "qelsim: 未知选项 \"--bogus\""},
        {{"--expect", "30H=1", "/nonexistent/p.HEX"}, 2, "/nonexistent/p.HEX: 找不到文件"},
    };
    for (const Case& c : cases) {
        // The first and last argument identify the row in any failure output.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const Report r = RunWithJunit(c.args);
        EXPECT_EQ(r.run.status, c.status) << r.run.err;
        ExpectConsistent(r);
        EXPECT_EQ(r.suite->Attr("errors"), "1");
        ASSERT_FALSE(r.cases.empty());
        const XmlElement* error = r.cases[0]->Child("error");
        ASSERT_NE(error, nullptr);
        // `rfind(prefix, 0)` can only match at position 0, so a result of 0 means the message
        // starts with the prefix.
        EXPECT_EQ(error->Attr("message").rfind(c.error, 0), 0u) << error->Attr("message");
    }
}

// With no `--expect`, the single case is named after the stop, for example "halt", "0005H" for
// `--until 5`, "again (0002H)" because start's line fills 0000H-0001H, and several targets joined
// by ", ".
TEST(QelsimJunit, TheRunItselfIsACaseNamedAfterWhereItHadToStop) {
    const TempFile source("prog.QEL",
                          "$30H:count,\r\n"
                          "start:  count=R7\r\n"
                          "again:  +count\r\n"
                          "        { < }\r\n");
    const TempFile hex("plain.HEX", kHex);
    struct Case {
        std::vector<std::string> args;
        std::string run_case;
    };
    const Case cases[] = {
        {{hex.Path()}, "halt"},
        {{"--until", "5", hex.Path()}, "0005H"},
        {{"--until", "again", source.Path()}, "again (0002H)"},
        {{"--until", "again", "--until", "0", source.Path()}, "again (0002H), 0000H"},
    };
    for (const Case& c : cases) {
        const Report r = RunWithJunit(c.args);
        EXPECT_EQ(r.run.status, 0) << r.run.err;
        ExpectConsistent(r);
        ASSERT_EQ(r.cases.size(), 1u) << "no --expect: the run is the one case";
        EXPECT_EQ(r.cases[0]->Attr("name"), c.run_case);
        // A passing run case carries no child elements at all.
        EXPECT_EQ(r.cases[0]->Children.size(), 0u);
    }
}

// `--name` sets the suite's name and every case's classname, so two reports from the same program
// can be told apart.
TEST(QelsimJunit, NameSeparatesRunsAndTimesAreWallAndSimulated) {
    const TempFile hex("t.HEX", kHex);
    const Report a = RunWithJunit({"--name", "first", "--expect", "30H=6", hex.Path()});
    const Report b = RunWithJunit({"--name", "second", "--expect", "30H=6", hex.Path()});
    for (const Report* r : {&a, &b}) {
        ExpectConsistent(*r);
        // The expected name is picked by pointer identity of the Report.
        const std::string name = r == &a ? "first" : "second";
        EXPECT_EQ(r->suite->Attr("name"), name);
        for (const XmlElement* c : r->cases) EXPECT_EQ(c->Attr("classname"), name);
    }
    // Wall time for the suite and the run; 0 for an expectation; the simulated time and the
    // cycles as properties and in the output.
    double wall = -1;
    // cases[0] is the run case; if its time does not parse, `wall` stays -1 and the EXPECT_GE
    // below fails.
    const std::string text = a.cases[0]->Attr("time");
    std::from_chars(text.data(), text.data() + text.size(), wall);
    EXPECT_GE(wall, 0.0);
    EXPECT_LT(wall, 60.0);
    // The suite's time is the run's wall time, character for character.
    EXPECT_EQ(a.suite->Attr("time"), text);
    // cases[1] is the `30H=6` expectation, which is checked after the run and takes no time of its
    // own.
    EXPECT_EQ(a.cases[1]->Attr("time"), "0");
    const XmlElement* properties = a.suite->Child("properties");
    ASSERT_NE(properties, nullptr);
    std::map<std::string, std::string> values;
    for (const XmlElement* p : properties->ChildrenNamed("property")) {
        values[p->Attr("name")] = p->Attr("value");
    }
    // Five machine cycles of 12 clocks at the default 12 MHz crystal are 5 × 1 µs = 5e-06 s.
    EXPECT_EQ(values["cycles"], "5");
    EXPECT_EQ(values["simulated_seconds"], "5e-06");
    EXPECT_EQ(values["stop"], "halt");
    ASSERT_NE(a.suite->Child("system-out"), nullptr);
    EXPECT_NE(a.suite->Child("system-out")->Text.find("5 个机器周期"), std::string::npos);
}

// The name holds 0x01, '<' and a newline, and the UART expectation holds \x01, \x1B and XML
// specials; the program sends nothing, so it fails with status 1.
TEST(QelsimJunit, ControlCharactersInMessagesStayWellFormed) {
    const TempFile hex("c.HEX", kHex);
    const Report r =
        RunWithJunit({"--name", "x\x01y<\n", "--expect", "UART=\"\\x01\\x1B<&>\"", hex.Path()});
    EXPECT_EQ(r.run.status, 1);
    ExpectConsistent(r);
    // 0x01 comes back as the four characters \x01, while '<' and the newline come back unchanged
    // after XML parsing.
    EXPECT_EQ(r.suite->Attr("name"), "x\\x01y<\n");
    ASSERT_EQ(r.cases.size(), 2u);
    ASSERT_NE(r.cases[1]->Child("failure"), nullptr);
    // The failure message still contains "<&>" once parsed, so the specials were escaped in a way
    // that reads back as the same text.
    EXPECT_NE(r.cases[1]->Child("failure")->Attr("message").find("<&>"), std::string::npos);
}

// --until is an expectation: stopping anywhere else is a failure (exit 1).
TEST(QelsimUntil, StoppingElsewhereFails) {
    const TempFile source("u.QEL",
                          "$30H:n,\r\n"
                          "start:  n=#3\r\n"
                          "        { ??n< }\r\n"
                          "        { < }\r\n"
                          "done:   n=#9\r\n");
    const Report r = RunWithJunit({"--until", "done", source.Path()});
    EXPECT_EQ(r.run.status, 1);
    // A missed `--until` is a failure with status 1; the message names the target, and starts with
    // the line where the program halted.
    EXPECT_NE(r.run.err.find(": 没有到达 --until done ("), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.rfind(source.Path() + ":4: ", 0), 0u) << r.run.err;  // where it halted
    ExpectConsistent(r);
    ASSERT_FALSE(r.cases.empty());
    EXPECT_NE(r.cases[0]->Child("failure"), nullptr);
    // Missing the `--until` target counts as a failure, not an error.
    EXPECT_EQ(r.suite->Attr("errors"), "0");
}

// LABEL#N stops at the Nth arrival, and a bare label means #1.
TEST(QelsimUntil, CountsArrivals) {
    const TempFile source("n.QEL",
                          "$30H:count,\r\n"
                          "start:  count=#10\r\n"
                          "again:  +count\r\n"
                          "        { < }\r\n");
    // { < } loops on itself: "again" is reached once. A loop through "again" instead:
    const TempFile loop("m.QEL",
                        "$30H:count,\r\n"
                        "start:  count=#10\r\n"
                        "        {\r\n"
                        "again:    +count\r\n"
                        "          <\r\n"
                        "        }\r\n");
    // The stop comes before `+count` runs on that arrival, so count is 10 + (N − 1): #1 gives 10,
    // #2 gives 11, #5 gives 14.
    for (const auto& [until, count] : std::vector<std::pair<std::string, std::string>>{
             {"again", "10"}, {"again#1", "10"}, {"again#2", "11"}, {"again#5", "14"}}) {
        const QelsimRun run = Qelsim({"--until", until, "--expect", "count=" + count, loop.Path()});
        EXPECT_EQ(run.status, 0) << until << "\n" << run.err;
    }
    // The label is reached only once, so the run halts first and the missed target fails.
    EXPECT_EQ(Qelsim({"--until", "again#2", source.Path()}).status, 1) << "reached only once";
    // Arrivals count from 1; #0 is rejected as a bad argument.
    EXPECT_EQ(Qelsim({"--until", "again#0", loop.Path()}).status, 2);
}

// Each row pairs two outcomes and expects the status of the worse one: an error (2) or the cycle
// limit (3) outranks a failure (1).
TEST(QelsimStatus, TheMostSeriousWins) {
    const TempFile hex("s.HEX", kHex);
    const TempFile undefined("s5.HEX", kUndefined);
    const TempFile endless("sl.HEX", HexText(kEndless));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--expect", "A=1", undefined.Path()}, 2},                      // error and failure
        {{"--max-cycles", "20", "--expect", "A=1", endless.Path()}, 3},  // limit and failure
        {{"--until", "1", "--max-cycles", "20", endless.Path()}, 3},     // limit, no until
        {{"--until", "1", "--expect", "30H=6", hex.Path()}, 1},          // halt, not until
        {{"--until", "1", "--expect", "30H=7", hex.Path()}, 1},          // both failures
        {{"--until", "5", "--expect", "30H=6", hex.Path()}, 0},
    };
    for (const Case& c : cases) {
        const QelsimRun run = Qelsim(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << "\n" << run.err;
    }
}

// `cycles` takes = or <=, with spaces allowed around the operator; `time` takes only <= and needs
// a unit, and 5 cycles are 5us = 0.005ms, so <=0.004ms fails; status-2 rows are malformed
// expectations.
TEST(QelsimExpect, CyclesTimeStopAndUartPrefix) {
    const TempFile hex("e.HEX", kHex);
    struct Case {
        std::string expect;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"cycles=5", 0, ""},
        {"cycles=4", 1, "cycles: 实际是 5, 期望 4"},
        {"cycles<=5", 0, ""},
        {"cycles <= 4", 1, "cycles: 实际是 5, 期望 <= 4"},
        {"time<=5us", 0, ""},
        {"time<=0.005ms", 0, ""},
        {"time<=0.004ms", 1, "time: 实际是 5us, 期望 <= 0.004ms"},
        {"stop=halt", 0, ""},
        {"stop=until", 1, "stop: 实际是 halt, 期望 until"},
        {"UART^=\"\"", 0, ""},
        {"UART^=\"x\"", 1, "UART: 实际是 \"\", 期望 \"x\" 开头的文本"},
        {"time=5us", 2, "time 只能用 <="},
        {"time<=5", 2, "带单位"},
        {"stop=nowhere", 2, "stop 要"},
        {"30H<=6", 2, "只有 cycles 和 time"},
        {"cycles=-1", 2, "cycles 要"},
    };
    for (const Case& c : cases) {
        const QelsimRun run = Qelsim({"--expect", c.expect, hex.Path()});
        EXPECT_EQ(run.status, c.status) << c.expect << "\n" << run.err;
        // An empty `err` is always found at 0, so the next check adds the stronger rule that a
        // passing run prints nothing to stderr.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.expect << "\n" << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

// These hold only if the output for "OK!" begins with "OK" but is not exactly "OK", and "NO!"
// yields output that does not begin with "OK".
TEST(QelsimExpect, UartPrefixOfAnEcho) {
    const TempFile echo("pecho.HEX", HexText(EchoProgram()));
    EXPECT_EQ(Qelsim({"--uart-in", "OK!", "--expect", "UART^=\"OK\"", echo.Path()}).status, 0);
    EXPECT_EQ(Qelsim({"--uart-in", "OK!", "--expect", "UART=\"OK\"", echo.Path()}).status, 1);
    EXPECT_EQ(Qelsim({"--uart-in", "NO!", "--expect", "UART^=\"OK\"", echo.Path()}).status, 1);
}

TEST(QelsimCommandLine, HelpVersionAndUnknownOptions) {
    // Help goes to stdout with status 0 and an empty stderr.
    for (const char* help : {"--help", "-h"}) {
        const QelsimRun run = Qelsim({help});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("用法: qelsim [选项] 程序\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--junit"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
    for (const char* version : {"--version", "-V"}) {
        const QelsimRun run = Qelsim({version});
        EXPECT_EQ(run.status, 0);
        // The version line is built from the QEL_VERSION macro, so it follows the build.
        EXPECT_EQ(run.out, std::string("qelsim (QEL编译器6) ") + QEL_VERSION + "\n");
    }
    const TempFile hex("o.HEX", kHex);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Every usage error exits 2, and its message starts with "qelsim:"; most go on with ". " and a
    // pointer to the usage text.
    const Case cases[] = {
        {{hex.Path(), "--frobnicate"}, "qelsim: 未知选项 \"--frobnicate\". 用法: "},
        {{"-x", hex.Path()}, "qelsim: 未知选项 \"-x\". "},
        {{"--json=1", hex.Path()}, "qelsim: --json 不带值. "},
        {{hex.Path(), "--until"}, "qelsim: --until 后面缺少值. "},
        {{hex.Path(), hex.Path()}, "qelsim: 只能运行一个程序"},
        {{}, "qelsim: 没有给出程序. "},
    };
    for (const Case& c : cases) {
        const QelsimRun run = Qelsim(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    // After "--" a name that starts with "-" is the program.
    EXPECT_NE(Qelsim({"--", "-p.HEX"}).err.find("-p.HEX: 找不到文件"), std::string::npos);
}

// A CJK ideograph in UTF-8: E4..E9 and two continuation bytes.
bool HasChinese(const std::string& line) {
    // `i + 2 < size` makes sure three bytes remain; lead bytes E4 to E9 cover U+4000 to U+9FFF,
    // for example 文 = E6 96 87.
    for (std::size_t i = 0; i + 2 < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b >= 0xE4 && b <= 0xE9 && (static_cast<unsigned char>(line[i + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(line[i + 2]) & 0xC0) == 0x80) {
            return true;
        }
    }
    return false;
}

// Every problem is one line "FILE:LINE: 文本" or "FILE: 文本" in Chinese, whatever the kind
// of file and wherever the problem was found.
TEST(QelsimMessages, FileLineAndChineseForEveryProblem) {
    const TempFile bad_hex("m1.HEX", ":07000000753005053080FE9C\n:0100\n:00000001FF\n");
    const TempFile source("m2.QEL", "$30H:x,\r\nx=#1\r\ny=2\r\n");
    const TempFile endless("m3.HEX", HexText(kEndless));
    const TempFile undefined("m4.HEX", kUndefined);
    const TempFile only_end("m5.HEX", ":00000001FF\n");
    // The length is passed explicitly because the bytes contain NULs, and a constructor from a
    // char pointer stops at the first one.
    const TempFile neither("m6", std::string("\x7F"
                                             "ELF\x02\x01\x01\0\0",
                                             9));
    struct Case {
        std::vector<std::string> args;
        std::string where;  // the line's start
    };
    const Case cases[] = {
        {{bad_hex.Path()}, bad_hex.Path() + ":2: "},
        {{source.Path()}, source.Path() + ":3: "},
        {{"/nonexistent/p.QEL"}, "/nonexistent/p.QEL: "},
        {{"/nonexistent/p.HEX"}, "/nonexistent/p.HEX: "},
        {{"--max-cycles", "10", endless.Path()}, endless.Path() + ": "},
        {{undefined.Path()}, undefined.Path() + ": "},
        {{only_end.Path()}, only_end.Path() + ": "},
        {{neither.Path()}, neither.Path() + ": "},
        {{"--expect", "30H=1", endless.Path(), "--max-cycles", "10"}, endless.Path() + ": "},
    };
    for (const Case& c : cases) {
        const QelsimRun run = Qelsim(c.args);
        EXPECT_NE(run.status, 0);
        ASSERT_FALSE(run.err.empty());
        // Each newline-terminated piece of stderr is one message line.
        std::size_t start = 0;
        for (std::size_t end; (end = run.err.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string line = run.err.substr(start, end - start);
            EXPECT_EQ(line.rfind(c.where, 0), 0u) << line;
            EXPECT_TRUE(HasChinese(line)) << line;
        }
        // `start` reaches the size only when the last character is a newline, so unterminated text
        // left at the end fails this.
        EXPECT_EQ(start, run.err.size()) << "ends with a line end";
    }
}

// 5000000000 needs more than 32 bits and 2^64 − 1 is the largest count accepted; one more is
// rejected, and hex with an H suffix (2^40 − 1) is accepted.
TEST(QelsimLimits, CountsBeyond32BitsAndFilesWithoutData) {
    const TempFile hex("l.HEX", kHex);
    EXPECT_EQ(Qelsim({"--max-cycles", "5000000000", hex.Path()}).status, 0);
    EXPECT_EQ(Qelsim({"--max-cycles", "18446744073709551615", hex.Path()}).status, 0);
    EXPECT_EQ(Qelsim({"--max-cycles", "18446744073709551616", hex.Path()}).status, 2);
    EXPECT_EQ(Qelsim({"--max-cycles", "0FFFFFFFFFFH", hex.Path()}).status, 0);
    // The limit named as given, and how far the last instruction went past it.
    const TempFile endless("le.HEX", HexText(kEndless));
    // Two 1-cycle SETB instructions and then 2-cycle SJMPs keep the count even, so the first count
    // at or past 199999 is 200000.
    const QelsimRun limit = Qelsim({"--max-cycles", "199999", endless.Path()});
    EXPECT_EQ(limit.status, 3);
    EXPECT_NE(limit.err.find("到了周期上限 199999: 运行了 200000 个机器周期"), std::string::npos)
        << limit.err;
    const TempFile only_end("e.HEX", ":00000001FF\n");
    // A file holding only the end record is an error before anything runs, so stdout stays empty.
    const QelsimRun empty = Qelsim({only_end.Path()});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, only_end.Path() + ": HEX 文件里没有数据记录, 没有程序可运行\n");
    EXPECT_EQ(empty.out, "") << "nothing ran";
}

// Without a known extension the type comes from the content: a leading ':' means HEX, text means
// QEL, anything else is neither.
TEST(QelsimLimits, TypeFromTheFirstBytesWithoutAKnownExtension) {
    const TempFile hex("noext_hex", kHex);
    const TempFile qel("noext_qel.src", "$30H:x,\r\nx=#7\r\n{ < }\r\n");
    const TempFile neither("noext_bin", std::string("\0\1\2\3", 4));
    EXPECT_EQ(Qelsim({"--expect", "30H=6", hex.Path()}).status, 0);
    EXPECT_EQ(Qelsim({"--expect", "x=7", qel.Path()}).status, 0);
    const QelsimRun run = Qelsim({neither.Path()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(
        run.err,
        neither.Path() + ": 既不是 Intel HEX 文件 (以 ':' 开头的记录) 也不是 QEL 源文件 (文本)\n");
}

// What the checks read, as the documentation says: P3 is the pins (latch AND the level
// driven from outside), and --pin's @CYCLE counts machine cycles from 0.
TEST(QelsimDocumented, PortsReadThePinsAndPinCyclesCountFromZero) {
    // MOV A,P1 (cycle 0); SJMP $
    const TempFile hex("pins.HEX", HexText({0xE5, 0x90, 0x80, 0xFE}));
    // The latch is FFH and pin 2 is driven low, so reading P3 gives FFH AND FBH = FBH.
    EXPECT_EQ(Qelsim({"--pin", "P3.2=0", "--expect", "P3=0FBH", hex.Path()}).status, 0);
    // A change at cycle 0 is already in place when MOV A,P1 reads in cycle 0, so A = FEH.
    EXPECT_EQ(Qelsim({"--pin", "P1.0=0@0", "--expect", "A=0FEH", hex.Path()}).status, 0);
    // A change at cycle 1 comes after the read, so A stays FFH while P1's pins read FEH at the
    // stop.
    EXPECT_EQ(Qelsim({"--pin", "P1.0=0@1", "--expect", "A=0FFH", "--expect", "P1=0FEH", hex.Path()})
                  .status,
              0);
}

}  // namespace
}  // namespace qeltest

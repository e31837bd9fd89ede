// qelsim end to end, in-process: the example programs' expected states, the stops, exit
// statuses, values, failure lines, JSON and JUnit.
#include "cli/qelsim_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/s51_batch.h"
#include "support/files.h"

namespace qeltest {
namespace {

using qel::testing_files::ReadBytes;
using qel::testing_files::WriteBytes;

struct QelsimRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Drain(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

QelsimRun Qelsim(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    QelsimRun run;
    run.status = qel::RunQelsim(args, out, err);
    run.out = Drain(out);
    run.err = Drain(err);
    return run;
}

std::string Example(const char* name) {
    return (std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name).string();
}

class TempFile {
  public:
    TempFile(const std::string& name, const std::string& bytes)
        : path_(std::filesystem::temp_directory_path() /
                ("qelsim_test_" + std::to_string(::getpid()) + "_" + name)) {
        WriteBytes(path_, bytes);
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

  private:
    std::filesystem::path path_;
};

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
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(Example(c.file));
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, 0) << c.file << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("halt at ", 0), 0u) << c.file << ": " << run.out;
    }
}

TEST(Qelsim, DelayExampleTakesItsCountedCycles) {
    // MOV SP; MOV calls; two calls of 3 and 2 ms at 1005 cycles a ms; the final SJMP $.
    const unsigned cycles = 2 + 2 + (2 + 2 + 3 * 1005 + 2 + 1) + (2 + 2 + 2 * 1005 + 2 + 1) + 2;
    const QelsimRun run = Qelsim({"--json", "--xtal", "6000000", Example("delay.QEL")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"stop\":\"halt\""), std::string::npos) << run.out;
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
    const Case cases[] = {
        {{"--expect", "30H=6"}, 0, ""},
        {{"--expect", "30H=7", "--expect", "PC=5"}, 1, "30H: got 06H, expected 07H\n"},
        {{"--expect", "DPTR=256"}, 1, "DPTR: got 0000H, expected 0100H\n"},
        {{"--expect", "CY=1"}, 1, "CY: got 0, expected 1\n"},
        {{"--expect", "UART=\"hi\\n\""}, 1, "UART: got \"\", expected \"hi\\n\"\n"},
        {{"--until", "3", "--expect", "30H=5"}, 0, ""},
        // Timer 0's interrupt enabled: SJMP $ is no halt, the cycle limit ends the run (checked
        // between instructions: the SJMP that crosses 50 completes).
        {{"--set", "IE=82H", "--until", "0", "--max-cycles", "50", "--expect", "30H=7"},
         3,
         "30H: got 06H, expected 07H\nqelsim: gave up after 51 machine cycles at 0005H\n"},
        {{"--set", "R7=9", "--set", "PC=3", "--expect", "R7=9", "--expect", "30H=1"}, 0, ""},
        {{"--expect", "30H=256"},
         2,
         "qelsim: --expect 30H=256: bad value 256 (a number up to 0FFH)\n"},
        {{"--expect", "nothing=1"}, 2, "qelsim: --expect nothing=1: unknown location nothing\n"},
        {{"--chip", "8053"}, 2, "qelsim: --chip takes 8051 or 8052\n"},
        {{"--until", "start"}, 2, "qelsim: --until start: not an address (0100H or decimal)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(hex.Path());
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, c.status) << args[0] << " " << args[1] << "\n" << run.err;
        if (c.status == 2 && c.err.rfind("qelsim: --chip", 0) == 0) {
            EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;  // then the usage
        } else {
            EXPECT_EQ(run.err, c.err) << args[0] << " " << args[1];
        }
    }
}

TEST(Qelsim, BadProgramsCannotRun) {
    const TempFile bad_hex("bad.HEX", ":07000000753005053080FE9D\n:00000001FF\n");
    const TempFile undefined("a5.HEX", ":0300000000A50058\n:00000001FF\n");
    const TempFile bad_qel("bad.QEL", "x = \n");
    const QelsimRun hex = Qelsim({bad_hex.Path()});
    EXPECT_EQ(hex.status, 2);
    EXPECT_NE(hex.err.find("line 1: bad checksum"), std::string::npos) << hex.err;
    const QelsimRun a5 = Qelsim({"--json", undefined.Path()});
    EXPECT_EQ(a5.status, 2);
    EXPECT_NE(a5.out.find("\"stop\":\"error\""), std::string::npos) << a5.out;
    EXPECT_NE(a5.err.find("undefined instruction 0A5H at 0001H"), std::string::npos) << a5.err;
    const QelsimRun qel = Qelsim({bad_qel.Path()});
    EXPECT_EQ(qel.status, 2);
    EXPECT_NE(qel.err.find("does not compile"), std::string::npos) << qel.err;
    EXPECT_EQ(Qelsim({"/nonexistent/x.HEX"}).status, 2);
    EXPECT_EQ(Qelsim({}).status, 2);
}

// An echo over the serial port: mode 1, 9600 baud from Timer 1; each byte received is sent
// back. "--uart-in" feeds it, "UART" checks what went out.
TEST(Qelsim, SerialEchoWithUartInAndOut) {
    // 0: MOV TMOD,#20H; MOV TH1,#0FDH; SETB TR1; MOV SCON,#50H; MOV R7,#3
    // rx: JNB RI,rx; CLR RI; MOV A,SBUF; MOV SBUF,A; tx: JNB TI,tx; CLR TI; DJNZ R7,rx; SJMP $
    const std::vector<std::uint8_t> code = {0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0xD2, 0x8E,
                                            0x75, 0x98, 0x50, 0x7F, 0x03, 0x30, 0x98, 0xFD,
                                            0xC2, 0x98, 0xE5, 0x99, 0xF5, 0x99, 0x30, 0x99,
                                            0xFD, 0xC2, 0x99, 0xDF, 0xF0, 0x80, 0xFE};
    const TempFile echo("echo.HEX", HexText(code));
    const QelsimRun run =
        Qelsim({"--uart-in", "a\\x80\\n", "--expect", "UART=\"a\\x80\\n\"", "--json", echo.Path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"uart_out\":\"a\xC2\x80\\u000A\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("{\"loc\":\"UART\",\"expected\":\"a\xC2\x80\\u000A\",\"got\":"),
              std::string::npos);
}

TEST(Qelsim, JsonHoldsTheWholeStateForEitherChip) {
    const TempFile hex("j.HEX", kHex);
    for (const char* chip : {"8051", "8052"}) {
        const QelsimRun run = Qelsim({"--json", "--chip", chip, "--expect", "30H=6", hex.Path()});
        ASSERT_EQ(run.status, 0) << run.err;
        const bool big = std::string(chip) == "8052";
        const std::size_t at = run.out.find("\"iram\":\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(run.out.find('"', at + 8) - (at + 8), big ? 512u : 256u);
        EXPECT_EQ(run.out.find("\"TH2\":") != std::string::npos, big);
        EXPECT_NE(run.out.find("\"P0\":255,"), std::string::npos);
        EXPECT_NE(run.out.find("\"SP\":7,"), std::string::npos);
        EXPECT_NE(run.out.find(",\"pc\":5,\"instructions\":3,\"cycles\":5,"), std::string::npos)
            << run.out;
        EXPECT_NE(
            run.out.find("\"expect\":[{\"loc\":\"30H\",\"expected\":6,\"got\":6,\"ok\":true}]}"),
            std::string::npos);
        EXPECT_EQ(run.out.back(), '\n');
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    }
}

TEST(Qelsim, QelLabelsAndVariables) {
    const TempFile source("prog.QEL",
                          "$30H:count,\n"
                          "start:  count=R7\n"
                          "again:  +count\n"
                          "        { < }\n");
    const QelsimRun run = Qelsim({"--set", "R7=10", "--until", "again", "--expect", "count=10",
                                  "--expect", "R7=10", source.Path()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.rfind("until at ", 0), 0u) << run.out;
}

// --set and --expect name places and write numbers as the debugger's views do: C is the
// carry PSW.7, DP the data pointer, a typed 10 is ten.
TEST(Qelsim, SetTakesTheNamesAndNumbersOfTheViews) {
    const TempFile source("forms.QEL",
                          "$30H:count,\n"
                          "start:  count=R7\n"
                          "again:  +count\n"
                          "        { < }\n");
    const QelsimRun run = Qelsim({"--set",      "C=1",      "--set",    "DP=0100H", "--set",
                                  "X:0100H=10", "--set",    "20H.3=1",  "--set",    "R7=1010B",
                                  "--until",    "again",    "--expect", "PSW.7=1",  "--expect",
                                  "CY=1",       "--expect", "DPTR=256", "--expect", "X:0100H=0AH",
                                  "--expect",   "20H=8",    "--expect", "count=10", source.Path()});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    const QelsimRun parity = Qelsim({"--set", "P=1", source.Path()});
    EXPECT_EQ(parity.status, 2);
    EXPECT_EQ(parity.err, "qelsim: --set P=1: that location cannot be set\n");
    const QelsimRun label = Qelsim({"--set", "again=1", source.Path()});
    EXPECT_EQ(label.err, "qelsim: --set again=1: again is a label, not a location\n");
}

TEST(Qelsim, JunitReportsEachExpectation) {
    const TempFile hex("u.HEX", kHex);
    const std::filesystem::path report = std::filesystem::temp_directory_path() /
                                         ("qelsim_junit_" + std::to_string(::getpid()) + ".xml");
    const QelsimRun run =
        Qelsim({"--junit", report.string(), "--expect", "30H=6", "--expect", "A=1", hex.Path()});
    EXPECT_EQ(run.status, 1);
    const std::string xml = ReadBytes(report);
    std::filesystem::remove(report);
    EXPECT_NE(xml.find("<testsuite name=\"" + hex.Path() + "\" tests=\"2\" failures=\"1\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testcase classname=\"" + hex.Path() + "\" name=\"30H=6\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"A=1\">\n      <failure message=\"A: got 00H, expected 01H\"/>"),
              std::string::npos)
        << xml;
}

}  // namespace
}  // namespace qeltest

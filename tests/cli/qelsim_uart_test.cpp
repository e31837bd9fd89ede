// qelsim --uart-baud: a far side at a fixed rate against firmware at the rate its crystal and
// reload value really give; framing errors in the text output, the JSON and the JUnit report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "cli/qelsim_command.h"
#include "cli/qelsim_run.h"
#include "sim/s51_batch.h"

namespace qeltest {
namespace {

// Mode 1 from Timer 1 in mode 2 reloaded from th, SMOD from pcon: sends "Hello\r\n" from a
// table at 30H, each byte written as soon as TI comes (so the frames go back to back), then
// SJMP $. At 11.0592 MHz FDH gives 9,600 baud; at 12 MHz F9H with SMOD gives 8,929.
std::string Sender(std::uint8_t th, std::uint8_t pcon) {
    // 00: MOV TMOD,#20H; MOV TH1,#th; MOV TL1,#th; MOV PCON,#pcon; SETB TR1; MOV SCON,#40H;
    // MOV DPTR,#30H; 14: CLR A; MOVC A,@A+DPTR; JZ 22; MOV SBUF,A; JNB TI,$; CLR TI;
    // INC DPTR; SJMP 14; 22: SJMP $
    std::vector<std::uint8_t> code = {0x75, 0x89, 0x20, 0x75, 0x8D, th,   0x75, 0x8B, th,
                                      0x75, 0x87, pcon, 0xD2, 0x8E, 0x75, 0x98, 0x40, 0x90,
                                      0x00, 0x30, 0xE4, 0x93, 0x60, 0x0A, 0xF5, 0x99, 0x30,
                                      0x99, 0xFD, 0xC2, 0x99, 0xA3, 0x80, 0xF2, 0x80, 0xFE};
    code.resize(0x30, 0);
    for (const char c : std::string("Hello\r\n")) code.push_back(static_cast<std::uint8_t>(c));
    code.push_back(0);
    return HexText(code);
}

// Three bytes received are sent back, at the same rate as Sender's.
std::string Echo(std::uint8_t th, std::uint8_t pcon) {
    // 00: MOV TMOD,#20H; MOV TH1,#th; MOV TL1,#th; MOV PCON,#pcon; SETB TR1; MOV SCON,#50H;
    // MOV R7,#3; 13: JNB RI,$; CLR RI; MOV A,SBUF; MOV SBUF,A; JNB TI,$; CLR TI; DJNZ R7,13;
    // SJMP $
    return HexText({0x75, 0x89, 0x20, 0x75, 0x8D, th,   0x75, 0x8B, th,   0x75, 0x87, pcon, 0xD2,
                    0x8E, 0x75, 0x98, 0x50, 0x7F, 0x03, 0x30, 0x98, 0xFD, 0xC2, 0x98, 0xE5, 0x99,
                    0xF5, 0x99, 0x30, 0x99, 0xFD, 0xC2, 0x99, 0xDF, 0xF0, 0x80, 0xFE});
}

const char* const k11 = "11059200";
const char* const k12 = "12000000";

// 9600-baud firmware against far sides at fixed rates. The far side times each frame from its
// start bit's falling edge and takes each bit at its middle: about 5 % off is as far as a
// 10-bit frame goes before the stop bit's middle leaves the stop bit.
TEST(QelsimUartBaud, FirmwareRatesAgainstAFarSide) {
    const TempFile s96("s96.HEX", Sender(0xFD, 0x00));
    const TempFile s89("s89.HEX", Sender(0xF9, 0x80));
    struct Case {
        const char* what;
        const TempFile* program;
        const char* xtal;
        const char* baud;  // "" without --uart-baud
        int status;
        const char* far;  // what the summary says the far side received
    };
    const Case cases[] = {
        {"11.0592 MHz, exactly 9600", &s96, k11, "9600", 0, "7 个字节, 0 个帧错误"},
        // 8,929 baud is 7 % slow: the stop bit's middle at 9,600 falls in data bit 7, which
        // is 0 in every ASCII character, so every byte has a framing error.
        {"12 MHz, 8929 against 9600", &s89, k12, "9600", 1, "7 个字节, 7 个帧错误"},
        {"12 MHz without --uart-baud follows the program", &s89, k12, "", 0, ""},
        // One far bit spans eight of the program's: one byte of nonsense.
        {"9600 against 1200", &s96, k11, "1200", 1, "1 个字节, 0 个帧错误"},
        // The boundary: 4 % either way passes, 6.5 % either way does not.
        {"9600 against 9984 (4 % slow)", &s96, k11, "9984", 0, "7 个字节, 0 个帧错误"},
        {"9600 against 9231 (4 % fast)", &s96, k11, "9231", 0, "7 个字节, 0 个帧错误"},
        {"9600 against 10224 (6.5 % slow)", &s96, k11, "10224", 1, "7 个字节, 7 个帧错误"},
        // Fast: the stop bit's middle is in the next frame's start bit, and the frames after
        // an error start at the wrong edges.
        {"9600 against 9014 (6.5 % fast)", &s96, k11, "9014", 1, "6 个字节, 5 个帧错误"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--xtal", c.xtal, "--expect", "UART=\"Hello\\r\\n\""};
        if (*c.baud != 0) args.insert(args.end(), {"--uart-baud", c.baud});
        args.push_back(c.program->Path());
        const QelsimRun run = Qelsim(args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        if (*c.baud == 0) {
            EXPECT_EQ(run.out.find("UART"), std::string::npos) << c.what;
            continue;
        }
        const std::string far = std::string("UART ") + c.baud + " 波特: 对方收到 " + c.far + ";";
        EXPECT_NE(run.out.find(far), std::string::npos) << c.what << "\n" << run.out;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "") << c.what;
        } else {
            EXPECT_NE(run.err.find("UART: 实际是"), std::string::npos) << c.what;
        }
    }
}

// The far side sends at its rate and the chip's receiver samples at its own: an echo at
// 11.0592 MHz takes 9,600 baud; at 12 MHz (8,929) its receiver finds stop bits of 0 and what
// comes back is not what was sent.
TEST(QelsimUartBaud, AnEchoAgainstAFarSideSending) {
    const TempFile e96("e96.HEX", Echo(0xFD, 0x00));
    const TempFile e89("e89.HEX", Echo(0xF9, 0x80));
    const QelsimRun good = Qelsim({"--xtal", k11, "--uart-baud", "9600", "--uart-in", "OK!",
                                   "--expect", "UART=\"OK!\"", e96.Path()});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(good.out.find("串口收到的帧中 0 个帧错误"), std::string::npos) << good.out;

    const QelsimRun bad = Qelsim({"--uart-baud", "9600", "--uart-in", "OK!", "--max-cycles",
                                  "100000", "--expect", "UART=\"OK!\"", e89.Path()});
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_NE(bad.err.find(e89.Path() + ": RXD: 第 1 个帧帧错误: 串口在 "), std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find("采样的停止位为 0 (对方以 9600 波特发送)"), std::string::npos);
    // Without --uart-baud the bytes arrive at the program's own rate, as before.
    EXPECT_EQ(Qelsim({"--uart-in", "OK!", "--expect", "UART=\"OK!\"", e89.Path()}).status, 0);
}

// Which byte, which value, when: the lines a CI log shows, the JSON's fields and the JUnit
// report's failure, properties and output.
TEST(QelsimUartBaud, FramingErrorsInEveryReport) {
    const TempFile s89("s89.HEX", Sender(0xF9, 0x80));
    const TempPath junit("uart.xml");
    const QelsimRun run = Qelsim({"--uart-baud", "9600", "--junit", junit.Path(), "--expect",
                                  "UART^=\"Hel\"", "--expect", "30H=0", s89.Path()});
    EXPECT_EQ(run.status, 1);
    // 'H' (48H) arrives as C8H: bit 7 is taken from bit 6. The first start bit begins 19 us
    // (19 machine cycles) after reset.
    EXPECT_NE(
        run.err.find(s89.Path() +
                     ": UART: 第 1 个字节 0C8H 帧错误: 在 19us 开始, 按 9600 波特采样时停止位为 0"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(
                  "(字节 C8 E5 EC EC EF 0D 0A) (第 1, 2, 3 个字节帧错误), 期望 \"Hel\" 开头的文本"),
              std::string::npos)
        << run.err;

    const XmlElement xml = ReadJunit(junit.Path());
    const XmlElement* suite = xml.Child("testsuite");
    ASSERT_NE(suite, nullptr);
    EXPECT_EQ(suite->Attr("failures"), "1");
    std::map<std::string, std::string> properties;
    if (const XmlElement* list = suite->Child("properties")) {
        for (const XmlElement* p : list->ChildrenNamed("property")) {
            properties[p->Attr("name")] = p->Attr("value");
        }
    }
    EXPECT_EQ(properties["uart_baud"], "9600");
    EXPECT_EQ(properties["uart_far_bytes"], "7");
    EXPECT_EQ(properties["uart_framing_errors"], "7");
    EXPECT_EQ(properties["uart_rx_framing_errors"], "0");
    const std::vector<const XmlElement*> cases = suite->ChildrenNamed("testcase");
    ASSERT_EQ(cases.size(), 3u);
    const XmlElement* failure = cases[1]->Child("failure");
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->Attr("message").find("第 1, 2, 3 个字节帧错误"), std::string::npos);
    EXPECT_EQ(cases[2]->Child("failure"), nullptr);
    const XmlElement* out = suite->Child("system-out");
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out->Text.find("对方收到 7 个字节, 7 个帧错误"), std::string::npos) << out->Text;
    EXPECT_NE(out->Text.find("第 7 个字节 0AH 帧错误"), std::string::npos) << out->Text;

    const QelsimRun json = Qelsim({"--uart-baud", "9600", "--json", s89.Path()});
    EXPECT_EQ(json.status, 0) << "framing errors alone are reported, not a failure";
    const nlohmann::json far = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(far.is_object()) << json.out;
    EXPECT_EQ(far["uart_out"], "Hello\r\n");
    EXPECT_EQ(far["uart_baud"], 9600);
    EXPECT_EQ(far["uart_far_bytes"], "C8 E5 EC EC EF 0D 0A");
    EXPECT_EQ(far["framing_errors"][0],
              nlohmann::json::parse(R"({"index":0,"byte":200,"cycle":19})"));
    EXPECT_EQ(far["framing_errors"].size(), 7u);
    EXPECT_TRUE(far["rx_framing_errors"].empty());
    EXPECT_TRUE(far["cut_off"].is_null());
    // Without --uart-baud the JSON keeps its fields.
    const QelsimRun plain = Qelsim({"--json", s89.Path()});
    EXPECT_EQ(plain.out.find("uart_baud"), std::string::npos);
}

// A byte whose bits read right but whose stop bit was 0 still fails UART=: the far side flags
// it. 6 % slow keeps every data bit but loses the stop bit of each byte with bit 7 clear.
TEST(QelsimUartBaud, ARightTextWithFramingErrorsFails) {
    const TempFile s96("s96.HEX", Sender(0xFD, 0x00));
    const QelsimRun run = Qelsim(
        {"--xtal", k11, "--uart-baud", "10185", "--expect", "UART=\"Hello\\r\\n\"", s96.Path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("UART: 实际是 \"Hello\\r\\n\" (第 1, 2, 3, 4, 5, 6, 7 个字节帧错误)"),
              std::string::npos)
        << run.err;
}

TEST(QelsimUartBaud, BadRates) {
    for (const char* baud : {"0", "fast", "-9600", "100000001"}) {
        const QelsimRun run = Qelsim({"--uart-baud", baud, "x.HEX"});
        EXPECT_EQ(run.status, 2) << baud;
        EXPECT_NE(run.err.find("qelsim: --uart-baud 要一个 1 到 100000000 之间的波特率"),
                  std::string::npos)
            << baud << "\n"
            << run.err;
    }
    const QelsimRun help = Qelsim({"--help"});
    EXPECT_NE(help.out.find("--uart-baud N"), std::string::npos);
}

}  // namespace
}  // namespace qeltest

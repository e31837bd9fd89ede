// The serial terminal's rendering of what the board sends: text in GBK or UTF-8, line ends
// made one, hex for the bytes that are no text, characters split across reads kept whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/memory_port.h"
#include "flash/serial_monitor.h"

namespace {

using qel::flash::MonitorDecoder;
using qel::flash::MonitorEncoding;

// Drives MonitorDecoder, EncodeTyped and RunMonitor: the decoder turns bytes received from the
// board into display text in a chosen encoding, EncodeTyped turns a typed line into bytes for the
// board, and RunMonitor joins the two over a Port through caller-supplied hooks. The table-driven
// decoder tests call Finish after Feed, because bytes held back as a possible start of a character
// only appear once the stream is declared over. RunMonitor runs against MemoryPort with a clock
// that never advances and never sleeps, so only the Stop hook or a port error ends it.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// One table row: the bytes received, the encoding they are read in, and the exact text expected
// from Feed followed by Finish.
struct Case {
    MonitorEncoding Encoding;
    std::string Received;
    std::string Shown;
};

TEST(MonitorDecoder, RendersTextAndHex) {
    // Rows cover CR, LF and CR LF each becoming one newline, control bytes shown as bracketed hex,
    // and sequences invalid for the encoding shown byte by byte; in UTF-8 an overlong form, a
    // surrogate code point and a truncated sequence followed by ASCII are each rejected.
    const Case kCases[] = {
        {MonitorEncoding::Gbk, "Hello\tQEL", "Hello\tQEL"},
        {MonitorEncoding::Gbk, "a\r\nb\rc\nd", "a\nb\nc\nd"},
        {MonitorEncoding::Gbk, "\r\r\n\n", "\n\n\n"},
        {MonitorEncoding::Gbk, "\xC4\xE3\xBA\xC3", "你好"},
        {MonitorEncoding::Gbk, "x\x01\x1B\x7Fy", "x[01][1B][7F]y"},
        {MonitorEncoding::Gbk, "\xFF\x80", "[FF]€"},
        {MonitorEncoding::Gbk, "\x81\x20", "[81] "},
        {MonitorEncoding::Gbk, std::string("\x00", 1), "[00]"},
        {MonitorEncoding::Utf8, "\xE4\xBD\xA0\xE5\xA5\xBD", "你好"},
        {MonitorEncoding::Utf8, "\xC4\xE3\xBA\xC3", "[C4][E3][BA][C3]"},
        {MonitorEncoding::Utf8, "\xC0\x80z", "[C0][80]z"},
        {MonitorEncoding::Utf8, "\xED\xA0\x80", "[ED][A0][80]"},
        {MonitorEncoding::Utf8, "\xE4\xBDz", "[E4][BD]z"},
    };
    for (const Case& c : kCases) {
        // A fresh decoder per row, so no byte held back or CR remembered from one case leaks into
        // the next.
        MonitorDecoder decoder(c.Encoding);
        std::string shown = decoder.Feed(Bytes(c.Received));
        // Finish is appended so that held-back bytes of a truncated sequence show up in the
        // compared text.
        shown += decoder.Finish();
        EXPECT_EQ(shown, c.Shown) << "received " << testing::PrintToString(c.Received);
    }
}

TEST(MonitorDecoder, ACharacterSplitAcrossReadsIsKeptWhole) {
    MonitorDecoder gbk(MonitorEncoding::Gbk);
    // The lead byte 0xC4 is held back, not shown, until the next read completes the character.
    EXPECT_EQ(gbk.Feed(Bytes("ab\xC4")), "ab");
    // The trailing CR is shown as a newline at once; the decoder remembers it, so an LF starting
    // the next read is swallowed instead of making a second line.
    EXPECT_EQ(gbk.Feed(Bytes("\xE3\r")), "你\n");
    EXPECT_EQ(gbk.Feed(Bytes("\nc")), "c") << "CR LF split across reads is one line end";
    MonitorDecoder utf8(MonitorEncoding::Utf8);
    // Each byte of a three-byte character is held until the last one arrives; nothing is shown in
    // between.
    EXPECT_EQ(utf8.Feed(Bytes("\xE5")), "");
    EXPECT_EQ(utf8.Feed(Bytes("\xA5")), "");
    EXPECT_EQ(utf8.Feed(Bytes("\xBD!")), "好!");
    // The line went quiet in the middle of one: its bytes are shown as they are.
    EXPECT_EQ(utf8.Feed(Bytes("\xE5\xA5")), "");
    // Finish flushes the incomplete sequence as hex and forgets it, so a second Finish has nothing
    // left to show.
    EXPECT_EQ(utf8.Finish(), "[E5][A5]");
    EXPECT_EQ(utf8.Finish(), "");
}

TEST(MonitorEncode, TypedLinesInTheBoardsEncoding) {
    using qel::flash::EncodeTyped;
    EXPECT_EQ(EncodeTyped("LED 1", MonitorEncoding::Gbk, "\r\n"), "LED 1\r\n");
    EXPECT_EQ(EncodeTyped("你好", MonitorEncoding::Gbk, "\n"), "\xC4\xE3\xBA\xC3\n");
    EXPECT_EQ(EncodeTyped("你好", MonitorEncoding::Utf8, ""), "\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_EQ(EncodeTyped("a\xF0\x9F\x98\x80"
                          "b",
                          MonitorEncoding::Gbk, ""),
              "a??b")
        << "a character GBK has no code for (the two halves of a surrogate pair)";
}

class StillClock final : public qel::flash::Clock {
  public:
    // Time stands still and sleeping returns at once, so nothing in RunMonitor can time out or
    // slow the test.
    std::chrono::steady_clock::time_point Now() const override { return {}; }
    void SleepFor(std::chrono::milliseconds) override {}
};

TEST(RunMonitor, ShowsSendsAndStopsWhenTold) {
    StillClock clock;
    qel::flash::MemoryPort port(clock);
    port.Answer(Bytes("OK\r\n"));
    std::string shown;
    std::vector<std::string> typed = {"a", "你"};
    int rounds = 0;
    qel::flash::MonitorHooks hooks;
    hooks.Show = [&](std::string_view text) { shown += text; };
    hooks.NextLine = [&]() -> std::optional<std::string> {
        if (typed.empty()) return std::nullopt;
        std::string line = typed.front();
        typed.erase(typed.begin());
        return line;
    };
    // The counter makes Stop return true from its fourth call on, which ends the run; within those
    // rounds both typed lines are taken and sent.
    hooks.Stop = [&] { return ++rounds > 3; };
    qel::flash::MonitorSettings settings;
    settings.Baud = 4800;
    // Ending because Stop asked for it is no error, so the returned PortError converts to false.
    EXPECT_FALSE(qel::flash::RunMonitor(port, settings, hooks));
    EXPECT_EQ(shown, "OK\n");
    EXPECT_EQ(port.Baud(), 4800u);
    // The monitor opens with the baud from the settings and no parity.
    EXPECT_EQ(port.Framing(), qel::flash::Parity::None);
    const std::vector<std::uint8_t> sent = port.AllWritten();
    // Each typed line goes out with CR LF after it, the second one as the same two bytes the table
    // above renders as 你 in GBK.
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "a\r\n\xC4\xE3\r\n");
}

TEST(RunMonitor, APortThatGoesAwayEndsItWithTheError) {
    StillClock clock;
    qel::flash::MemoryPort port(clock);
    // Every port operation fails with this error; RunMonitor hands it back with kind and message
    // unchanged.
    port.FailWith({qel::flash::PortErrorKind::NotFound, "COM5: 串口已断开"});
    qel::flash::MonitorHooks hooks;
    hooks.Show = [](std::string_view) {};
    hooks.NextLine = [] { return std::optional<std::string>(); };
    // Stop never asks to end, so only the port error can finish this run.
    hooks.Stop = [] { return false; };
    const qel::flash::PortError error = qel::flash::RunMonitor(port, {}, hooks);
    EXPECT_EQ(error.Kind, qel::flash::PortErrorKind::NotFound);
    EXPECT_EQ(error.Message, "COM5: 串口已断开");
}

}  // namespace

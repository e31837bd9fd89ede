// The serial port's frames on the line: the stop bit between frames sent back to back, and a
// far side with a rate of its own sending to the chip's receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace qel::sim {
namespace {

// Runs until PC reaches address (at most a million steps).
void RunTo(Machine& m, std::uint16_t address) {
    for (int i = 0; i < 1'000'000 && m.Pc() != address; ++i) m.Step();
    ASSERT_EQ(m.Pc(), address);
}

// Two bytes sent back to back in mode 1 at 96 machine cycles a bit (Timer 1 in mode 2 from
// FDH): the second is written as soon as TI says the first has gone.
//
// The data sheet: "Transmission actually commences at S1P1 of the machine cycle following the
// next rollover in the divide-by-16 counter", and at the end of the data "the TX Control unit
// [does] one last shift and then deactivate[s] SEND and set[s] TI. This occurs at the 10th
// divide-by-16 rollover after 'write to SBUF'." TI therefore comes as the stop bit starts, and
// a byte written then waits for the next rollover, the end of the stop bit: frames sent back to
// back start ten bits apart. (s51 agrees on the spacing: it sets TI only after the stop bit, at
// twice the rate, and a write then starts at once.)
TEST(SerialLine, TheStopBitStaysAWholeBitBeforeTheNextFrame) {
    // 00: MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1; MOV SCON,#40H
    // 0E: MOV SBUF,#'A'; 11: JNB TI,11; 14: CLR TI; 16: MOV SBUF,#'B'; 19: JNB TI,19; 1C: SJMP $
    Machine m;
    m.LoadImage(std::vector<std::uint8_t>{
        0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0xD2, 0x8E, 0x75, 0x98, 0x40, 0x75,
        0x99, 0x41, 0x30, 0x99, 0xFD, 0xC2, 0x99, 0x75, 0x99, 0x42, 0x30, 0x99, 0xFD, 0x80, 0xFE});
    m.SetTxdRecording(true);
    RunTo(m, 0x14);
    // TI at the start of the stop bit: the line is high and stays so for the bit.
    EXPECT_EQ(m.SerialLines() & 2, 2);
    RunTo(m, 0x1C);
    // 'A' (41H): start, 1 0 0 0 0 0 1 0, stop; 'B' (42H): start, 0 1 0 0 0 0 1 0, stop.
    const std::vector<LineEdge>& e = m.TxdEdges();
    ASSERT_EQ(e.size(), 12u);
    // Bits from the first start bit at which the line changes (falling first, then by turns).
    const std::vector<int> bits = {0, 1, 2, 7, 8, 9, 10, 12, 13, 17, 18, 19};
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i].Level, i % 2 == 1) << i;
        const auto at = static_cast<double>(e[i].Cycle - e[0].Cycle);
        // The first start bit is short by the part of a Timer 1 period before its first
        // overflow (up to 3 cycles); every later bit is 96 cycles.
        EXPECT_NEAR(at, bits[i] * 96.0 - 1.5, 1.5) << i;
    }
    // The stop bit between the frames: a whole bit, although SBUF was written at its start.
    EXPECT_EQ(e[6].Cycle - e[5].Cycle, 96u);
    EXPECT_EQ(m.TransmitLog(), (std::vector<std::uint8_t>{'A', 'B'}));
    // The last stop bit is on the line until its bit ends, then the line idles.
    EXPECT_EQ(m.SerialLines() & 2, 2);
}

// A byte written after the stop bit has ended starts at once, as before.
TEST(SerialLine, AWriteAfterTheStopBitStartsAtOnce) {
    // As above, with 200 machine cycles of waiting (DJNZ R7 100 times) before the second byte:
    // 14: CLR TI; MOV R7,#100; 18: DJNZ R7,18; MOV SBUF,#'B'; 1D: JNB TI,1D; 20: SJMP $
    Machine m;
    m.LoadImage(std::vector<std::uint8_t>{0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD,
                                          0xD2, 0x8E, 0x75, 0x98, 0x40, 0x75, 0x99, 0x41, 0x30,
                                          0x99, 0xFD, 0xC2, 0x99, 0x7F, 0x64, 0xDF, 0xFE, 0x75,
                                          0x99, 0x42, 0x30, 0x99, 0xFD, 0x80, 0xFE});
    m.SetTxdRecording(true);
    RunTo(m, 0x1A);
    const std::uint64_t write = m.Cycles();
    RunTo(m, 0x20);
    const std::vector<LineEdge>& e = m.TxdEdges();
    ASSERT_EQ(e.size(), 12u);
    // The second start bit begins in the cycle after the write's first cycle, long after the
    // stop bit (TI, then some 200 cycles of waiting).
    EXPECT_EQ(e[6].Cycle, write + 1);
    EXPECT_GT(e[6].Cycle - e[5].Cycle, 2u * 96);
}

// A receiver that stores what it receives at 30H on: mode 1 from Timer 1 at 96 cycles a bit
// (FDH), SM2 as given. 00: MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1;
// MOV R0,#30H; MOV SCON,#scon; 10: JNB RI,10; CLR RI; MOV @R0,SBUF; INC R0; SJMP 10
std::vector<std::uint8_t> Receiver(std::uint8_t scon) {
    return {0x75, 0x89, 0x20, 0x75, 0x8D, 0xFD, 0x75, 0x8B, 0xFD, 0xD2, 0x8E, 0x78, 0x30,
            0x75, 0x98, scon, 0x30, 0x98, 0xFD, 0xC2, 0x98, 0xA6, 0x99, 0x08, 0x80, 0xF6};
}

std::string Stored(const Machine& m, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>(m.Iram(static_cast<std::uint8_t>(0x30 + i)));
    }
    return text;
}

// The far side sends at its own rate, back to back; the chip samples at 16 times its own rate
// and takes the majority of the 7th, 8th and 9th sample of each bit, timed from the start
// bit's falling edge. Its bit is 96 cycles; the far side's is set from it.
TEST(SerialLine, AFarSideAtItsOwnRateAgainstTheChipsReceiver) {
    const std::string sent = std::string("Hi!\x7F\x80", 5) + '\0' + "\xFF";
    struct Case {
        double far_bit;  // machine cycles a bit of the far side
        bool intact;     // the chip stores exactly what was sent
        bool framing;    // and sees at least one stop bit of 0
    };
    const Case cases[] = {
        {96.0, true, false},         // the same rate
        {96.0 * 1.03, true, false},  // 3 % slower: still inside every bit
        {96.0 / 1.03, true, false},  // 3 % faster
        // 7 % faster (9600 baud into a chip at 8,929): by the stop bit's middle the chip is in
        // the far side's next frame.
        {96.0 * 0.93, false, true},
        {96.0 * 8, false, true},  // eight times slower (1,200 into 9,600)
    };
    for (const Case& c : cases) {
        Machine m;
        m.LoadImage(Receiver(0x50));
        m.SetReceiveBitTime(c.far_bit);
        m.SetReceiveScript(std::vector<std::uint8_t>(sent.begin(), sent.end()));
        for (int i = 0; i < 200'000 && m.Cycles() < 20'000; ++i) m.Step();
        EXPECT_EQ(Stored(m, sent.size()) == sent, c.intact) << c.far_bit;
        EXPECT_EQ(!m.ReceiveFramingErrors().empty(), c.framing) << c.far_bit;
        if (c.intact) {
            EXPECT_EQ(m.Received(), sent.size()) << c.far_bit;
        }
    }
}

// Mode 1: "the 8 bits are loaded into SBUF, the stop bit goes into RB8, and RI is activated"
// only if RI = 0 and "either SM2 = 0, or the received stop bit = 1". A NUL sent eight times
// slower than the chip takes is 72 of the chip's bits low: a frame of 00H with a stop bit of 0.
TEST(SerialLine, AStopBitOfZeroLoadsOnlyWithSm2Clear) {
    for (const bool sm2 : {false, true}) {
        Machine m;
        m.LoadImage(Receiver(sm2 ? 0x70 : 0x50));
        m.SetReceiveBitTime(96.0 * 8);
        m.SetReceiveScript({0x00});
        m.SetIram(0x30, 0x55);
        m.SetSfr(sfr::SBUF, 0x55);
        for (int i = 0; i < 100'000 && m.Cycles() < 1200; ++i) m.Step();
        ASSERT_EQ(m.ReceiveFramingErrors().size(), 1u) << sm2;
        EXPECT_EQ(m.ReceiveFramingErrors()[0].Frame, 0u);
        // The stop bit's middle: 9.5 bits (912 cycles) after the edge, which comes a little
        // after the start of the run (REN set by the sixth instruction).
        EXPECT_NEAR(static_cast<double>(m.ReceiveFramingErrors()[0].Cycle), 912.0 + 15, 15);
        // SM2 clear: 00H stored, RB8 = 0 (RI cleared again by the program). SM2 set: nothing.
        EXPECT_EQ(m.Iram(0x30), sm2 ? 0x55 : 0x00) << sm2;
        EXPECT_EQ(m.Sfr(sfr::SBUF), sm2 ? 0x55 : 0x00) << sm2;
        EXPECT_EQ(m.Sfr(sfr::SCON) & 0x04, 0) << "RB8 " << sm2;
    }
}

// Without a far-side rate the script follows the program's rate whatever it is, as before.
TEST(SerialLine, WithoutAFarSideRateTheScriptFollowsTheProgram) {
    Machine m;
    m.LoadImage(Receiver(0x50));
    m.SetReceiveScript({'O', 'K'});
    for (int i = 0; i < 100'000 && m.Cycles() < 5000; ++i) m.Step();
    EXPECT_EQ(Stored(m, 2), "OK");
    EXPECT_TRUE(m.ReceiveFramingErrors().empty());
}

// A program that writes its last byte and then stops: the chip still sends the whole frame,
// stop bit included, and the halt comes only once TXD is idle. A frame whose bit clock has
// stopped (TR1 cleared, or the oscillator stopped by power-down) cannot end and does not hold
// the halt. 'i' (69H) ends with a 0, so the stop bit begins with a rising edge.
TEST(SerialLine, AHaltWaitsForTheFrameStillGoingOut) {
    // 00: MOV TMOD,#20H; MOV TH1,#0FDH; MOV TL1,#0FDH; SETB TR1; MOV SCON,#40H (or #80H)
    // 0E: MOV SBUF,#'H'; 11: JNB TI,11; 14: CLR TI; 16: MOV SBUF,#'i'; 19: the ending
    struct Case {
        const char* what;
        std::uint8_t scon;
        std::vector<std::uint8_t> ending;
        std::vector<std::uint8_t> sent;  // the transmit log at the halt
        bool waits;                      // the halt comes a stop bit after the last edge
    };
    const Case cases[] = {
        {"SJMP $", 0x40, {0x80, 0xFE}, {'H', 'i'}, true},
        {"idle", 0x40, {0x43, 0x87, 0x01}, {'H', 'i'}, true},
        {"mode 2, SJMP $", 0x80, {0x80, 0xFE}, {'H', 'i'}, false},
        {"CLR TR1; SJMP $", 0x40, {0xC2, 0x8E, 0x80, 0xFE}, {'H'}, false},
        {"power-down", 0x40, {0x43, 0x87, 0x02}, {'H'}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> code = {0x75, 0x89, 0x20, 0x75, 0x8D,   0xFD, 0x75, 0x8B, 0xFD,
                                          0xD2, 0x8E, 0x75, 0x98, c.scon, 0x75, 0x99, 'H',  0x30,
                                          0x99, 0xFD, 0xC2, 0x99, 0x75,   0x99, 'i'};
        code.insert(code.end(), c.ending.begin(), c.ending.end());
        Machine m;
        m.LoadImage(code);
        m.SetTxdRecording(true);
        RunLimits limits;
        limits.MaxCycles = 100'000;
        EXPECT_EQ(m.Run(limits).Reason, StopReason::Halt) << c.what;
        EXPECT_EQ(m.TransmitLog(), c.sent) << c.what;
        if (!c.waits) continue;
        // The stop bit is 96 cycles; the halt follows within the 2 cycles of an SJMP.
        ASSERT_FALSE(m.TxdEdges().empty()) << c.what;
        const std::uint64_t stop_bit = m.TxdEdges().back().Cycle;
        EXPECT_GE(m.Cycles(), stop_bit + 96) << c.what;
        EXPECT_LE(m.Cycles(), stop_bit + 96 + 3) << c.what;
    }
}

}  // namespace
}  // namespace qel::sim

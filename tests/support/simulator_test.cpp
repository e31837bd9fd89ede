/*
 * Tests the simulator harness by building Intel HEX text from 8051 byte lists with MakeHex,
 * running it through RunHex with SimulatorOptions, and checking the MachineState read back:
 * registers, internal and external memory, bits, the stop flag, the program counter and the tick
 * count. Each test that runs code skips itself when SimulatorAvailable() is false. The last test
 * needs no simulator because it only scans a parsed image with HexImage and StopAddresses.
 */
#include "support/simulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace qeltest {
namespace {

// One data record per 16 bytes, then the end record; CR LF line ends as the compiler
// writes them.
std::string MakeHex(const std::vector<std::uint8_t>& bytes, unsigned address = 0) {
    std::string hex;
    for (std::size_t start = 0; start < bytes.size(); start += 16) {
        // The last record holds whatever is left over, so 20 bytes give one 16-byte record and one
        // 4-byte record.
        std::size_t count = std::min<std::size_t>(16, bytes.size() - start);
        unsigned at = address + static_cast<unsigned>(start);
        // The checksum covers the count, both address bytes, the record type (00, which adds
        // nothing) and the data. For example, the bytes 0F 80 FD at 0000 sum to 3+0x0F+0x80+0xFD =
        // 0x18F; the low byte is 0x8F, and 0x100-0x8F gives a checksum of 71.
        unsigned sum = static_cast<unsigned>(count) + (at >> 8) + (at & 0xFF);
        char field[16];
        std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(count), at);
        hex += field;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X", bytes[start + i]);
            hex += field;
            sum += bytes[start + i];
        }
        // The outer mask turns a low byte of 00 into a checksum of 00 rather than 100.
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex += field;
    }
    return hex + ":00000001FF\r\n";
}

// There is no trailing semicolon, so the caller's own ';' ends the statement; GTEST_SKIP returns
// from the test body.
#define REQUIRE_SIMULATOR() \
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed"

TEST(Simulator, ReadsRegistersMemoryAndFlagsAtTheFinalSelfJump) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    // The window 0x1230..0x123F covers both 0x1233 and 0x1234, so the test can read the written
    // byte and its cleared neighbour.
    options.xram_start = 0x1230;
    options.xram_length = 16;
    auto run = RunHex(MakeHex({
                          0x74, 0x05,        // MOV A,#05H
                          0xF8,              // MOV R0,A
                          0x75, 0x30, 0x12,  // MOV 30H,#12H
                          0x90, 0x12, 0x34,  // MOV DPTR,#1234H
                          0xF0,              // MOVX @DPTR,A
                          0xD3,              // SETB C
                          0x75, 0xF0, 0x07,  // MOV B,#07H
                          0xD2, 0x00,        // SETB 00H (bit 0 of 20H)
                          0x80, 0xFE,        // SJMP $
                      }),
                      options);
    ASSERT_TRUE(run.ran) << run.error << run.output;
    const MachineState& s = run.state;
    EXPECT_TRUE(s.stopped);
    // The instructions before the SJMP take 2+1+3+3+1+1+3+2 = 16 bytes, so the SJMP and the stop
    // are at 0x10.
    EXPECT_EQ(s.pc, 0x10);
    EXPECT_EQ(s.A(), 0x05);
    EXPECT_EQ(s.R(0), 0x05);
    EXPECT_EQ(s.Iram(0x30), 0x12);
    EXPECT_EQ(s.Direct(0x30), 0x12);
    EXPECT_EQ(s.Dptr(), 0x1234);
    EXPECT_EQ(s.Xram(0x1234), 0x05);
    EXPECT_EQ(s.Xram(0x1233), 0x00);  // cleared before the run
    EXPECT_TRUE(s.Carry());
    EXPECT_EQ(s.B(), 0x07);
    // No push or call runs, so SP keeps its reset value.
    EXPECT_EQ(s.Sp(), 0x07);
    EXPECT_TRUE(s.Bit(0x00));
    // Bit address 00 is bit 0 of byte 20H, so setting it makes that byte 0x01.
    EXPECT_EQ(s.Iram(0x20), 0x01);
    // The cycles are 1+1+2+2+2+1+2+1 = 12, at 12 ticks per machine cycle.
    EXPECT_EQ(s.ticks, 12u * 12);  // 12 machine cycles before the SJMP
    // Bit D7H is CY in PSW, set by SETB C; D6H is the next PSW bit, which nothing sets.
    EXPECT_TRUE(s.Bit(0xD7));      // CY
    EXPECT_FALSE(s.Bit(0xD6));
}

TEST(Simulator, StopsAtALongJumpToItself) {
    REQUIRE_SIMULATOR();
    auto run = RunHex(MakeHex({0x7F, 0x09, 0x02, 0x00, 0x02}));  // MOV R7,#9; LJMP $
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_TRUE(run.state.stopped);
    // The LJMP at 0002 targets 0002, so the run stops there with the MOV already done.
    EXPECT_EQ(run.state.pc, 0x0002);
    EXPECT_EQ(run.state.R(7), 9);
}

TEST(Simulator, EndsAtTheInstructionLimitWhenThereIsNoStop) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    options.max_instructions = 1000;
    auto run = RunHex(MakeHex({0x0F, 0x80, 0xFD}), options);  // loop: INC R7; SJMP loop
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_FALSE(run.state.stopped);
    // The SJMP goes back to 0000, not to itself, so only the limit ends the run. 1000 instructions
    // alternate INC and SJMP, giving 500 increments; R7 wraps at 256, so it holds 244.
    EXPECT_EQ(run.state.R(7), 500 % 256);
}

TEST(Simulator, StopsAtAnExtraBreakpoint) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    options.breakpoints = {0x0003};
    // MOV A,#1; INC A; INC A; SJMP $  -- stopped before the second INC
    auto run = RunHex(MakeHex({0x74, 0x01, 0x04, 0x04, 0x80, 0xFE}), options);
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_TRUE(run.state.stopped);
    // MOV A,#1 fills 0000-0001 and the first INC is at 0002. Stopping at 0003 before the second
    // INC leaves A at 2.
    EXPECT_EQ(run.state.pc, 0x0003);
    EXPECT_EQ(run.state.A(), 2);
}

TEST(Simulator, PresetsMemoryAndPortPins) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    // Index 1 presets the pins of P1, which MOV A,P1 reads at SFR address 90H.
    options.port_pins[1] = 0x5A;
    options.iram[0x40] = 0x77;
    options.xram[0x0010] = 0x99;
    auto run = RunHex(MakeHex({
                          0xE5,
                          0x90,  // MOV A,P1
                          0xF8,  // MOV R0,A
                          0xE5,
                          0x40,  // MOV A,40H
                          0xF9,  // MOV R1,A
                          0x90,
                          0x00,
                          0x10,  // MOV DPTR,#0010H
                          0xE0,  // MOVX A,@DPTR
                          0x80,
                          0xFE,
                      }),
                      options);
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_EQ(run.state.R(0), 0x5A);
    EXPECT_EQ(run.state.R(1), 0x77);
    EXPECT_EQ(run.state.A(), 0x99);
}

TEST(Simulator, KillsARunThatTakesTooLong) {
    REQUIRE_SIMULATOR();
    SimulatorOptions options;
    options.max_instructions = 1'000'000'000;
    // With self-jump stops off and a limit of a billion instructions, SJMP $ keeps running until
    // the one-second timeout kills it, and RunHex reports that it did not finish.
    options.stop_at_self_jumps = false;
    options.timeout_seconds = 1;
    auto run = RunHex(MakeHex({0x80, 0xFE}), options);
    EXPECT_FALSE(run.ran);
    EXPECT_NE(run.error.find("did not finish"), std::string::npos) << run.error;
}

TEST(Simulator, FindsSelfJumpsInTheImage) {
    auto image = HexImage(MakeHex({0x00, 0x80, 0xFE, 0x02, 0x00, 0x03, 0x02, 0x00, 0x00}, 0));
    // NOP is at 0000, SJMP $ at 0001, LJMP 0003 at 0003 (a self-jump), and LJMP 0000 at 0006,
    // which is not a self-jump. That gives {0001, 0003}.
    EXPECT_EQ(StopAddresses(image), (std::vector<std::uint16_t>{0x0001, 0x0003}));
    // A record loaded at 0x0100 puts the LJMP at 0100, so its target 0100 counts as a self-jump at
    // a nonzero base.
    auto high = HexImage(MakeHex({0x02, 0x01, 0x00}, 0x0100));
    EXPECT_EQ(StopAddresses(high), (std::vector<std::uint16_t>{0x0100}));
}

}  // namespace
}  // namespace qeltest

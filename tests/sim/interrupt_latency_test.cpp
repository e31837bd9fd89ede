// How long an external interrupt takes to be answered, by the data sheet's rule: "The
// interrupt flags are sampled at S5P2 of every machine cycle. The samples are polled during
// the following machine cycle." A poll leads to the hardware LCALL only if it falls in the
// last cycle of the instruction in progress, and not when that instruction is RETI or a
// write to IE or IP (then one more instruction runs). "The call itself takes two cycles.
// Thus, a minimum of three complete machine cycles elapse between activation of an external
// interrupt request and the beginning of execution of the first instruction of the service
// routine."
#include <gtest/gtest.h>

#include <vector>

#include "sim/machine.h"

namespace qel::sim {
namespace {

// 0000H: LJMP 0030H                                     cycles 0-1
// 0003H: INC 31H; RETI                                  the handler of INT0
// 0030H: SETB IT0                                       2        (edge-triggered INT0)
//        MOV IE,#81H                                    3-4      (a write to IE)
// 0035H: loop: NOP                                      5, 14, 23 ...
//        MOV 30H,#1                                     6-7, 15-16 ...
//        MUL AB                                         8-11, 17-20 ...
//        SJMP loop                                      12-13, 21-22 ...
std::vector<std::uint8_t> Program() {
    std::vector<std::uint8_t> code(0x40, 0x00);
    code[0] = 0x02;
    code[2] = 0x30;
    const std::uint8_t handler[] = {0x05, 0x31, 0x32};
    const std::uint8_t main[] = {0xD2, 0x88, 0x75, 0xA8, 0x81, 0x00,
                                 0x75, 0x30, 0x01, 0xA4, 0x80, 0xF9};
    std::copy(std::begin(handler), std::end(handler), code.begin() + 0x03);
    std::copy(std::begin(main), std::end(main), code.begin() + 0x30);
    return code;
}

// The machine cycle at which the handler's first instruction starts, for P3.2 pulled low
// from cycle `request` on.
std::uint64_t HandlerStart(std::uint64_t request) {
    Machine m;
    m.LoadImage(Program());
    const PinEvent low[] = {{request, 3, 2, false}};
    m.SchedulePins(low);
    for (int i = 0; i < 1000 && m.Pc() != 0x0003; ++i) m.Step();
    EXPECT_EQ(m.Pc(), 0x0003);
    return m.Cycles();
}

TEST(InterruptLatency, ExternalRequestFollowsTheDataSheet) {
    struct Case {
        std::uint64_t request;  // the cycle whose S5P2 first sees the pin low
        std::uint64_t handler;  // the cycle the handler's first instruction starts
        const char* why;
    };
    const Case cases[] = {
        {13, 17, "polled in the NOP (14), its only cycle: call 15-16; the minimum of 3"},
        {14, 19, "sampled in the NOP; polled in the MOV's first cycle (no), then its last (16)"},
        {15, 19, "sampled in the MOV's first cycle, polled in its last (16)"},
        {16, 23, "sampled in the MOV's last cycle: the MUL's last cycle (20) is the next poll"},
        {17, 23, "sampled in the MUL's first cycle: polled in its last (20)"},
        {19, 23, "sampled in the MUL's third cycle: polled in its fourth (20)"},
        {20, 25, "sampled in the MUL's last cycle: the SJMP's last cycle (22) is the next poll"},
        {21, 25, "sampled in the SJMP's first cycle, polled in its last (22)"},
        {22, 26, "sampled in the SJMP's last cycle, polled in the NOP (23)"},
        {3, 8, "polled in the last cycle of MOV IE (4), a write to IE: the NOP (5) runs first"},
        {4, 8, "sampled in the last cycle of MOV IE, polled in the NOP (5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::uint64_t start = HandlerStart(c.request);
        EXPECT_EQ(start, c.handler) << "request at cycle " << c.request;
        // Cycles request+1 .. start-1 are complete machine cycles between the two.
        EXPECT_GE(start - c.request - 1, 3u);
    }
}

// After RETI one more instruction of the interrupted program runs even with a request
// waiting: "if the instruction in progress is RETI ... at least one more instruction will
// be executed before any interrupt is vectored to".
TEST(InterruptLatency, OneInstructionRunsAfterRetiBeforeTheNextEntry) {
    Machine m;
    m.LoadImage(Program());
    // Two falling edges: the second arrives while the handler runs.
    const PinEvent pins[] = {{13, 3, 2, false}, {17, 3, 2, true}, {18, 3, 2, false}};
    m.SchedulePins(pins);
    std::vector<std::uint16_t> after_reti;
    for (int i = 0; i < 200 && m.Iram(0x31) < 2; ++i) {
        const bool reti = m.Code(m.Pc()) == 0x32;
        m.Step();
        if (reti) after_reti.push_back(m.Pc());
    }
    ASSERT_EQ(m.Iram(0x31), 2);
    // The first entry came after the NOP at 0035H (cycle 14): RETI returns to 0036H (the MOV),
    // which runs before the waiting request is answered.
    ASSERT_FALSE(after_reti.empty());
    EXPECT_EQ(after_reti[0], 0x0036);
    // The second entry pushed the address after that MOV (0039H, the MUL), not 0036H.
    const unsigned pushed = m.Iram(static_cast<std::uint8_t>(m.Sp() - 1)) | m.Iram(m.Sp()) << 8;
    EXPECT_EQ(pushed, 0x0039u);
}

}  // namespace
}  // namespace qel::sim

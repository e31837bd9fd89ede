// Stepping backwards and snapshots: going back N steps and forward again lands on exactly the
// same states.
#include <gtest/gtest.h>

#include <random>

#include "sim/machine.h"
#include "sim/random_program.h"

namespace qel::sim {
namespace {

// A program with timers, interrupts and the serial port all busy: Timer 0 interrupts (mode 2),
// the serial port sends from its handler, and the main code is random instructions.
Machine BusyMachine(std::mt19937& rng) {
    qeltest::OracleProgram program = qeltest::RandomProgram(rng, Chip::I8052, 200);
    Machine m(Chip::I8052);
    m.LoadImage(program.code);
    m.SetReceiveScript({'a', 'b', 'c'});
    const PinEvent events[] = {{300, 3, 2, false}, {700, 3, 2, true}};
    m.SchedulePins(events);
    return m;
}

TEST(History, BackAndForthReturnsTheSameStates) {
    std::mt19937 rng(1812);
    for (int round = 0; round < 20; ++round) {
        Machine m = BusyMachine(rng);
        m.SetSfr(sfr::SCON, 0x50);  // mode 1 receiver on
        m.SetHistory(true);
        const int before = static_cast<int>(rng() % 500);
        for (int i = 0; i < before; ++i) m.Step();
        const Snapshot start = m.Save();
        const int n = 1 + static_cast<int>(rng() % 3000);
        for (int i = 0; i < n; ++i) m.Step();
        const Snapshot end = m.Save();
        for (int i = 0; i < n; ++i) ASSERT_TRUE(m.StepBack()) << i;
        EXPECT_TRUE(m.Save() == start) << "round " << round << ", " << n << " steps back";
        for (int i = 0; i < n; ++i) m.Step();
        EXPECT_TRUE(m.Save() == end) << "round " << round << ", " << n << " steps forward";
    }
}

TEST(History, KeepsAtLeastTheLastHundredThousandSteps) {
    Machine m(Chip::I8052);
    m.LoadImage(std::vector<std::uint8_t>{0x04, 0x80, 0xFD});  // INC A; SJMP back
    m.SetHistory(true);
    for (int i = 0; i < 250'000; ++i) m.Step();
    EXPECT_GE(m.HistorySize(), 100'000u);
    int back = 0;
    while (m.StepBack()) ++back;
    EXPECT_GE(back, 100'000);
    EXPECT_EQ(m.Instructions(), 250'000u - static_cast<std::uint64_t>(back));
}

TEST(History, OffByDefaultAndSettingStateDropsIt) {
    Machine m(Chip::I8052);
    m.LoadImage(std::vector<std::uint8_t>{0x04, 0x80, 0xFD});
    m.Step();
    EXPECT_FALSE(m.StepBack());
    m.SetHistory(true);
    m.Step();
    m.Step();
    EXPECT_EQ(m.HistorySize(), 2u);
    m.SetIram(0x30, 1);
    EXPECT_EQ(m.HistorySize(), 0u);
}

TEST(Snapshots, RestoreGoesBackAndTheTransmitLogWithIt) {
    // MOV SCON,#0; MOV SBUF,#1; w: JNB TI,w; CLR TI; MOV SBUF,#2; w2: JNB TI,w2; SJMP $
    Machine m(Chip::I8052);
    m.LoadImage(std::vector<std::uint8_t>{0x75, 0x98, 0x00, 0x75, 0x99, 0x01, 0x30, 0x99, 0xFD,
                                          0xC2, 0x99, 0x75, 0x99, 0x02, 0x30, 0x99, 0xFD, 0x80,
                                          0xFE});
    for (int i = 0; i < 100 && m.TransmitLog().empty(); ++i) m.Step();
    const Snapshot one = m.Save();
    ASSERT_EQ(m.TransmitLog().size(), 1u);
    EXPECT_EQ(m.Run().Reason, StopReason::Halt);
    EXPECT_EQ(m.TransmitLog(), (std::vector<std::uint8_t>{1, 2}));
    m.Restore(one);
    EXPECT_EQ(m.TransmitLog(), std::vector<std::uint8_t>{1});
    EXPECT_TRUE(m.Save() == one);
}

}  // namespace
}  // namespace qel::sim

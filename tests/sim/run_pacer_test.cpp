// Pacing a run against a clock the test moves by hand, and measuring its rate.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/machine.h"
#include "sim/run_pacer.h"

namespace qel::sim {
namespace {

constexpr std::int64_t kMs = 1'000'000;

class FakeClock {
  public:
    PaceClock Clock() {
        return [this] { return now_; };
    }
    void Advance(std::int64_t nanoseconds) { now_ += nanoseconds; }

  private:
    std::int64_t now_ = 5 * kMs;  // not zero: the pacer must not assume a clock from 0
};

TEST(RunSpeeds, FractionsOfRealTime) {
    EXPECT_EQ(SpeedFraction(RunSpeed::RealTime), 1.0);
    EXPECT_EQ(SpeedFraction(RunSpeed::Tenth), 0.1);
    EXPECT_EQ(SpeedFraction(RunSpeed::Hundredth), 0.01);
    EXPECT_FALSE(SpeedFraction(RunSpeed::Full));
    EXPECT_FALSE(SpeedFraction(RunSpeed::Animation));
    EXPECT_DOUBLE_EQ(CyclesPerSecond(12.0), 1e6);
    EXPECT_DOUBLE_EQ(CyclesPerSecond(11.0592), 921'600);
}

TEST(RunPacerTest, AllowsTheCountTheClockHasReachedPlusALead) {
    FakeClock clock;
    RunPacer pacer(clock.Clock());
    pacer.Start(1000, 1e6, 0.01);  // 1 MHz of cycles, 10 ms lead
    // At once: only the lead.
    EXPECT_EQ(pacer.Allowance(1000), 10'000u);
    EXPECT_EQ(pacer.Allowance(11'000), 0u);
    EXPECT_GT(pacer.WaitNanoseconds(11'000), 0);
    clock.Advance(20 * kMs);
    EXPECT_EQ(pacer.Allowance(11'000), 20'000u);
    // A run that overshot waits for the clock.
    EXPECT_EQ(pacer.Allowance(40'000), 0u);
    EXPECT_EQ(pacer.WaitNanoseconds(40'000), 9 * kMs + 1000);
    EXPECT_EQ(pacer.WaitNanoseconds(30'000), 0);
}

TEST(RunPacerTest, ATableOfRatesKeepsPaceOverTwoSeconds) {
    struct Case {
        double PerSecond;
        std::uint64_t Expected;  // count after 2 s, lead included
    };
    const Case cases[] = {{1e6, 2'010'000}, {1e5, 201'000}, {1e4, 20'100}, {5, 11}};
    for (const Case& c : cases) {
        FakeClock clock;
        RunPacer pacer(clock.Clock());
        pacer.Start(0, c.PerSecond, 0.01);
        std::uint64_t count = 0;
        // A caller that runs what it is allowed every 10 ms.
        for (int tick = 0; tick < 200; ++tick) {
            clock.Advance(10 * kMs);
            count += pacer.Allowance(count);
        }
        EXPECT_EQ(count, c.Expected) << c.PerSecond;
    }
}

TEST(RunPacerTest, ForgivesAStallInsteadOfRacing) {
    FakeClock clock;
    RunPacer pacer(clock.Clock());
    pacer.Start(0, 1e6, 0.01, 0.25);
    clock.Advance(3000 * kMs);  // the process stood still for three seconds
    const std::uint64_t allowed = pacer.Allowance(0);
    EXPECT_EQ(allowed, 260'000u);  // a quarter second and the lead, not three seconds
    // From there on the pace is as before.
    clock.Advance(100 * kMs);
    EXPECT_EQ(pacer.Allowance(allowed), 100'000u);
}

TEST(RateMeterTest, MeasuresGrowthPerSecondOverItsWindow) {
    FakeClock clock;
    RateMeter meter(clock.Clock(), 1000 * kMs);
    meter.Start(0);
    EXPECT_FALSE(meter.Note(10));  // too soon to tell
    std::uint64_t count = 0;
    for (int i = 0; i < 30; ++i) {  // 1.5 s at 2,000,000 a second
        clock.Advance(50 * kMs);
        count += 100'000;
        meter.Note(count);
    }
    // Then half as fast: after a whole window the rate shows only the new speed.
    std::optional<double> rate;
    for (int i = 0; i < 25; ++i) {
        clock.Advance(50 * kMs);
        count += 50'000;
        rate = meter.Note(count);
    }
    ASSERT_TRUE(rate);
    EXPECT_NEAR(*rate, 1e6, 1e6 * 0.06);
    // A reset of the count starts the measurement again.
    EXPECT_FALSE(meter.Note(3));
}

// The demo paced at real time on the engine: what it ran matches the clock to the cycle
// budget, whatever the instructions' lengths.
TEST(RunPacerTest, PacesTheEngineToTheCrystal) {
    FakeClock clock;
    RunPacer pacer(clock.Clock());
    Machine machine(Chip::I8052);
    // MUL AB (4 cycles) and a jump back (2): a loop of long instructions.
    const std::uint8_t code[] = {0xA4, 0x80, 0xFD};
    machine.LoadImage(code);
    pacer.Start(machine.Cycles(), CyclesPerSecond(12.0), 0.01);
    for (int tick = 0; tick < 100; ++tick) {
        clock.Advance(20 * kMs);
        const std::uint64_t goal = machine.Cycles() + pacer.Allowance(machine.Cycles());
        while (machine.Cycles() < goal) machine.Step();
    }
    // Two seconds of a 12 MHz chip, and the lead; a step may overrun by one instruction.
    EXPECT_GE(machine.Cycles(), 2'010'000u);
    EXPECT_LE(machine.Cycles(), 2'010'004u);
}

}  // namespace
}  // namespace qel::sim

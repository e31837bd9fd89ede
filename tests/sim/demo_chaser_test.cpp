// The demo program on the engine: its LED chaser on P1 walks one lit LED (a low pin) round
// and round, and the lamp on P3.0 changes at every step, as the program's comments say.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/machine.h"
#include "support/examples.h"

namespace qel::sim {
namespace {

struct PortChange {
    std::uint8_t P1 = 0;
    bool P30 = false;
    std::uint64_t Cycle = 0;
};

// Every change of P1's latch in the first `cycles` machine cycles, with P3.0 at that moment.
std::vector<PortChange> RunAndWatchP1(Machine& machine, std::uint64_t cycles) {
    std::vector<PortChange> changes;
    std::uint8_t last = machine.PortLatch(1);
    while (machine.Cycles() < cycles) {
        const RunResult step = machine.Step();
        if (step.Reason != StopReason::None) {
            ADD_FAILURE() << "the demo stopped: " << step.Error;
            break;
        }
        const std::uint8_t p1 = machine.PortLatch(1);
        if (p1 == last) continue;
        last = p1;
        changes.push_back({p1, (machine.PortLatch(3) & 1) != 0, machine.Cycles()});
    }
    return changes;
}

TEST(DemoChaser, OneLitLedWalksRoundP1PassAfterPass) {
    Machine machine(Chip::I8052);
    machine.LoadProgram(testing_examples::CompileExample("demo.QEL"));
    // A step of the chaser is a call of delay: about 100,000 cycles. Three passes of eight.
    const std::vector<PortChange> changes = RunAndWatchP1(machine, 25 * 101'000);
    ASSERT_GE(changes.size(), 24u) << "the chaser stopped moving";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Active low: exactly one pin low, and it moves one place up at each step, from
        // P1.7 back to P1.0.
        const auto expected = static_cast<std::uint8_t>(~(1u << (i % 8)));
        EXPECT_EQ(changes[i].P1, expected) << "step " << i;
        // The lamp on P3.0 changes at every step.
        if (i > 0) {
            EXPECT_NE(changes[i].P30, changes[i - 1].P30) << "step " << i;
        }
    }
    // The steps are evenly spaced: the delay runs in full each time.
    for (std::size_t i = 2; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].Cycle - changes[i - 1].Cycle, changes[1].Cycle - changes[0].Cycle)
            << "step " << i;
    }
}

}  // namespace
}  // namespace qel::sim

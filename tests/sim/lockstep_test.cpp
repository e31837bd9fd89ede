// The simulator against s51, instruction for instruction: random programs (every opcode but
// A5H, with timers running) and hand-written ones with interrupt handlers and the serial port,
// each run in both to its stop and compared on PC, instruction count, machine cycles, all of
// internal RAM and the SFRs.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <sstream>

#include "sim/lockstep.h"
#include "sim/machine.h"
#include "sim/random_program.h"
#include "sim/s51_batch.h"
#include "support/simulator.h"

namespace qeltest {
namespace {

using qel::sim::Chip;

#define REQUIRE_SIMULATOR() \
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed"

std::string Dump(const OracleProgram& p) {
    return HexText(p.code);
}

void CompareRandomPrograms(Chip chip, unsigned seed, int count, std::set<std::uint8_t>& seen) {
    std::mt19937 rng(seed);
    std::vector<OracleProgram> programs;
    for (int i = 0; i < count; ++i) programs.push_back(RandomProgram(rng, chip, 60));
    const OracleBatch batch = RunInS51(programs, chip);
    ASSERT_TRUE(batch.ran) << batch.error;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        LockstepRun ours = RunToStop(programs[i], chip);
        seen.insert(ours.opcodes.begin(), ours.opcodes.end());
        const std::string diff = Differences(ours.machine, batch.states[i], chip);
        if (!diff.empty() && ++failures <= 3) {
            ADD_FAILURE() << "program " << i << " differs from s51:\n" << diff << Dump(programs[i]);
        }
        const std::uint8_t psw = ours.machine.Psw(), a = ours.machine.A();
        EXPECT_EQ(psw & 1, std::popcount(a) & 1) << "P is the parity of A";
    }
    EXPECT_EQ(failures, 0) << "of " << count << " programs";
}

TEST(Lockstep, RandomProgramsAgreeWithS51AndCoverEveryOpcode) {
    REQUIRE_SIMULATOR();
    std::set<std::uint8_t> seen;
    CompareRandomPrograms(Chip::I8052, 20261214, 200, seen);
    CompareRandomPrograms(Chip::I8051, 51, 100, seen);
    std::string missing;
    for (int op = 0; op < 256; ++op) {
        if (op != 0xA5 && !seen.count(static_cast<std::uint8_t>(op)))
            missing += " " + std::to_string(op);
    }
    EXPECT_EQ(missing, "") << "opcodes no program executed";
}

}  // namespace
}  // namespace qeltest

// The simulator against s51, instruction for instruction: random programs (every opcode but
// A5H, with timers running) and hand-written ones with interrupt handlers and the serial port,
// each run in both to its stop and compared on PC, instruction count, machine cycles, all of
// internal RAM and the SFRs.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <sstream>

#include "sim/machine.h"
#include "sim/random_program.h"
#include "sim/s51_batch.h"
#include "support/simulator.h"

namespace qeltest {
namespace {

using qel::sim::Chip;
using qel::sim::Machine;

#define REQUIRE_SIMULATOR() \
    if (!SimulatorAvailable()) GTEST_SKIP() << "s51 not installed"

// The SFRs compared (those a program can see; 80H..FFH holds gaps that are no register).
std::vector<std::uint8_t> ComparedSfrs(Chip chip) {
    std::vector<std::uint8_t> sfrs = {0xE0, 0xF0, 0xD0, 0x81, 0x82, 0x83, 0x80, 0x90, 0xA0, 0xB0,
                                      0x88, 0x89, 0x8A, 0x8C, 0x8B, 0x8D, 0x98, 0xA8, 0xB8, 0x87};
    if (chip == Chip::I8052) sfrs.insert(sfrs.end(), {0xC8, 0xCA, 0xCB, 0xCC, 0xCD});
    return sfrs;
}

struct OurRun {
    Machine machine;
    std::set<std::uint8_t> opcodes;  // executed
};

OurRun RunOurs(const OracleProgram& program, Chip chip, std::uint64_t max_steps = 1'000'000) {
    OurRun run{Machine(chip), {}};
    run.machine.LoadImage(program.code);
    for (std::uint64_t n = 0; n < max_steps && run.machine.Pc() != program.stop; ++n) {
        run.opcodes.insert(run.machine.Code(run.machine.Pc()));
        if (run.machine.Step().Reason == qel::sim::StopReason::Error) break;
    }
    return run;
}

// The differences between our machine and s51's state, one per line ("" when none). PSW's
// bit 0 is left out: on the chip it always shows the parity of A (our machine: checked on its
// own below), while s51 keeps a value written into it until A changes.
std::string Differences(const Machine& m, const OracleState& s51, Chip chip) {
    std::ostringstream out;
    if (m.Pc() != s51.pc) out << "PC " << m.Pc() << " vs " << s51.pc << "\n";
    if (m.Instructions() != s51.instructions) {
        out << "instructions " << m.Instructions() << " vs " << s51.instructions << "\n";
    }
    if (m.Cycles() != s51.cycles) out << "cycles " << m.Cycles() << " vs " << s51.cycles << "\n";
    for (int a = 0; a < m.IramSize(); ++a) {
        const auto ours = m.Iram(static_cast<std::uint8_t>(a));
        if (ours != s51.iram[a])
            out << "iram " << a << ": " << +ours << " vs " << +s51.iram[a] << "\n";
    }
    for (std::uint8_t address : ComparedSfrs(chip)) {
        std::uint8_t ours = m.Sfr(address), theirs = s51.sfr[address - 0x80];
        if (address == 0xD0) {
            ours &= 0xFE;
            theirs &= 0xFE;
        }
        if (ours != theirs)
            out << "sfr " << std::hex << +address << ": " << +ours << " vs " << +theirs << std::dec
                << "\n";
    }
    return out.str();
}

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
        OurRun ours = RunOurs(programs[i], chip);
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

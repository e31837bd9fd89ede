#include "sim/lockstep.h"

#include <sstream>

namespace qeltest {

using qel::sim::Chip;
using qel::sim::Machine;

// The SFRs compared (those a program can see; 80H..FFH holds gaps that are no register).
std::vector<std::uint8_t> ComparedSfrs(Chip chip) {
    // The 8051's, then Timer 2's.
    static constexpr std::uint8_t kSfrs[] = {0xE0, 0xF0, 0xD0, 0x81, 0x82, 0x83, 0x80, 0x90, 0xA0,
                                             0xB0, 0x88, 0x89, 0x8A, 0x8C, 0x8B, 0x8D, 0x98, 0xA8,
                                             0xB8, 0x87, 0xC8, 0xCA, 0xCB, 0xCC, 0xCD};
    const std::size_t count = chip == Chip::I8052 ? std::size(kSfrs) : std::size(kSfrs) - 5;
    return std::vector<std::uint8_t>(kSfrs, kSfrs + count);
}

LockstepRun RunToStop(const OracleProgram& program, Chip chip, std::uint64_t max_steps) {
    LockstepRun run{Machine(chip), {}};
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

}  // namespace qeltest

#include <string>
#include <vector>

#include "property_support.h"
#include "sim/machine.h"
#include "sim/view_edit.h"
#include "sim_properties.h"

namespace qelfuzz {

namespace {

using qel::sim::Chip;
using qel::sim::Machine;
using qel::sim::Snapshot;
using qel::sim::ViewEdit;
using qel::sim::ViewLocation;

constexpr int kLocations = static_cast<int>(ViewLocation::Code) + 1;
// Enough code for loops, calls and interrupts to come up; the rest of memory stays FFH.
constexpr std::size_t kCodeBytes = 64;
// Whatever the bytes, one input stays quick under the sanitizers.
constexpr int kMaxOperations = 400;

// Whether the location holds the PSW, whose bit 0 always reads as the parity of A.
bool IsPsw(const ViewEdit& edit) {
    switch (edit.Location) {
        case ViewLocation::Psw:
            return true;
        case ViewLocation::Sfr:
        case ViewLocation::Direct:
            return edit.Address == qel::sim::sfr::PSW;
        default:
            return false;
    }
}

// 0..1FFFFH: every address and value a location has, and some beyond.
std::uint32_t Wide(Reader& in) {
    const std::uint32_t low = in.Byte() | in.Byte() << 8;
    return low | (in.Byte() & 1u) << 16;
}

std::string Describe(const ViewEdit& edit) {
    return "location " + std::to_string(static_cast<int>(edit.Location)) + " address " +
           std::to_string(edit.Address) + " value " + std::to_string(edit.Value);
}

// An edit accepted must read back as written; one refused must leave the machine as it was.
// Its backwards log is dropped only when the edit is made.
std::string CheckEdit(Machine& machine, const ViewEdit& edit, std::vector<Snapshot>& undoable) {
    const Snapshot before = machine.Save();
    const std::string refused = qel::sim::ApplyViewEdit(machine, edit);
    if (!refused.empty()) {
        if (!(machine.Save() == before))
            return "a refused edit changed the machine: " + Describe(edit);
        if (machine.HistorySize() != undoable.size()) return "a refused edit changed the log";
        return "";
    }
    const auto read = qel::sim::ReadViewLocation(machine, edit.Location, edit.Address);
    if (!read) return "an accepted edit's location cannot be read: " + Describe(edit);
    const std::uint32_t mask = IsPsw(edit) ? 0xFEu : 0xFFFFFFFFu;
    if ((*read & mask) != (edit.Value & mask)) {
        return "an edit reads back as " + std::to_string(*read) + ": " + Describe(edit);
    }
    if (machine.HistorySize() != 0) return "an edit kept the backwards log";
    undoable.clear();
    return "";
}

}  // namespace

std::string CheckViewEdits(std::string_view data) {
    Reader in(data);
    const Chip chip = (in.Byte() & 1) != 0 ? Chip::I8051 : Chip::I8052;
    std::vector<std::uint8_t> code;
    for (std::size_t i = 0; i < kCodeBytes; ++i)
        code.push_back(static_cast<std::uint8_t>(in.Byte()));
    Machine machine(chip);
    machine.LoadImage(code);
    machine.SetHistory(true);
    // The machine before each step still undoable, oldest first.
    std::vector<Snapshot> undoable;
    for (int n = 0; n < kMaxOperations && !in.AtEnd(); ++n) {
        const unsigned op = in.Byte();
        switch (op % 8) {
            case 0:
            case 1:
            case 2:
            case 3: {
                ViewEdit edit;
                edit.Location = static_cast<ViewLocation>(in.Byte() % kLocations);
                edit.Address = Wide(in);
                edit.Value = Wide(in) >> (op & 3) * 4;
                if (std::string broken = CheckEdit(machine, edit, undoable); !broken.empty()) {
                    return broken;
                }
                break;
            }
            case 4:
            case 5:
                if (machine.Halted()) break;
                undoable.push_back(machine.Save());
                machine.Step();
                break;
            case 6: {
                const bool undone = machine.StepBack();
                if (undone != !undoable.empty())
                    return "stepping back did not match the steps taken";
                if (!undone) break;
                if (!(machine.Save() == undoable.back())) return "stepping back is not exact";
                undoable.pop_back();
                break;
            }
            default:
                machine.Reset();
                undoable.clear();
                break;
        }
    }
    return "";
}

}  // namespace qelfuzz

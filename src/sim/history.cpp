// The backwards log: before each step the core registers and counters are saved whole (a few
// dozen bytes) and each memory byte the step writes is saved as it was, so a step is undone
// by putting those back in reverse order.
#include "sim/machine_impl.h"

namespace qel::sim {

void Machine::Impl::BeginStep() {
    if (history.size() >= 2 * history_depth) TrimHistory();
    history.push_back({s.Core, changes.size()});
}

// Drops the oldest steps so that `history_depth` remain: done in bulk when twice as many have
// piled up, so that a step costs the same on average however long the run.
void Machine::Impl::TrimHistory() {
    const std::size_t drop = history.size() - history_depth;
    const std::size_t first_kept_change = history[drop].FirstChange;
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
    changes.erase(changes.begin(),
                  changes.begin() + static_cast<std::ptrdiff_t>(first_kept_change));
    for (HistoryEntry& entry : history) entry.FirstChange -= first_kept_change;
}

bool Machine::Impl::Undo() {
    if (history.empty()) return false;
    const HistoryEntry& entry = history.back();
    while (changes.size() > entry.FirstChange) {
        const MemoryChange& c = changes.back();
        switch (c.Where) {
            case MemoryChange::Iram:
                s.Iram[c.Address] = c.Old;
                break;
            case MemoryChange::Sfr:
                s.Sfr[c.Address - 0x80] = c.Old;
                break;
            case MemoryChange::Xram:
                s.Xram[c.Address] = c.Old;
                break;
        }
        changes.pop_back();
    }
    s.Core = entry.Core;
    ForgetQuiet();
    if (transmitted.size() > s.Core.TxCount) transmitted.resize(s.Core.TxCount);
    if (receive_errors.size() > s.Core.RxFramingErrors) {
        receive_errors.resize(s.Core.RxFramingErrors);
    }
    if (!s.Core.Failed) error.clear();
    history.pop_back();
    return true;
}

}  // namespace qel::sim

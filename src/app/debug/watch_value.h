// A name the user watches, resolved against the loaded program: what it is and a cell that
// reads (and, for memory, writes) its value in the chip.
#pragma once

#include <QString>

#include <string_view>

#include "app/debug/debug_controller.h"
#include "app/debug/value_table.h"
#include "sim/view_edit.h"

namespace qel::app::debug {

struct WatchValue {
    QString What;    // "字节变量 30H", or why there is no value ("未知名称")
    ValueCell Cell;  // no Get when the name is unknown
};

using MachineGetter = std::function<int(sim::Machine&)>;
using MachineSetter = std::function<void(sim::Machine&, int)>;

// A cell over the controller's current chip (none while not debugging: no value shown).
ValueCell MachineCell(DebugController& controller, MachineGetter get, MachineSetter set = {},
                      int digits = 2);

// A cell over one location of the current chip, read and written through the engine's view
// edits (an edit the chip cannot take is refused and the cell keeps its value); read only
// where the location cannot be written.
ValueCell LocationCell(DebugController& controller, sim::ViewLocation location,
                       std::uint32_t address = 0);

WatchValue ResolveWatch(DebugController& controller, std::u16string_view name);

}  // namespace qel::app::debug

// Loading qelsim's program: a HEX file or a QEL source (compiled in memory), the type taken
// from the name or, without .HEX/.QEL, from the first bytes; every problem as "FILE:LINE: 文本".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/program.h"
#include "sim/machine.h"

namespace qel::qelsim {

// Loads path into machine (program is set for a QEL source). Returns "" or the problem
// lines (several for a source with several compile errors), without the final newline.
// purpose names what the program is loaded for, as a file without one says: "没有程序可"
// + purpose.
std::string LoadProgram(const std::string& path, sim::Machine& machine,
                        std::optional<qel::Program>& program, std::string_view purpose = "运行");

// "FILE:LINE: " for an address of a QEL program (its source line), else "FILE: ".
std::string Where(const std::string& path, const qel::Program* program, std::uint16_t address);

}  // namespace qel::qelsim

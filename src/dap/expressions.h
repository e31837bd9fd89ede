// What the debug console, the watch list and hovers evaluate, in the words the IDE's 监视
// takes: a name of sim/names.h (the program's names, registers, SFRs and bits, 30H, X:0100H,
// C:0003H, P1.0), and a place in memory or a value with a whole-number offset after it
// (pattern+1, X:0100H-2, TABLE+3), as QEL source writes the byte after a variable. Every
// refusal is a sentence for the user.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dap/debuggee.h"
#include "sim/view_edit.h"

namespace qel::dap {

// Returns "" with the evaluate response's body in body, or why the expression has no value.
std::string EvaluateExpression(std::string_view expression, const Debuggee& debuggee,
                               nlohmann::json& body);

// Why the views may not make edit on machine, or "" when they may.
std::string EditRefusal(const sim::Machine& machine, const sim::ViewEdit& edit);

// Why the entry name of the variables scope reference may not be set to value, or "".
std::string SetVariableRefusal(int reference, std::string_view name, std::string_view value,
                               const Debuggee& debuggee);

}  // namespace qel::dap

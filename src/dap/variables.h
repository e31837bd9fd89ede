// What the variables pane, the watch list and hovers show: the scopes of a stopped chip
// (寄存器, 特殊功能寄存器, 位 and the program's own names), each entry read and written
// through the engine's view edits, so that the same ranges and refusals hold as in the IDE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dap/debuggee.h"
#include "sim/view_edit.h"

namespace qel::dap {

// The variablesReference of each scope, and of PSW's flags inside 寄存器.
enum class Scope : int { Registers = 1, Sfrs = 2, Bits = 3, Names = 4, Flags = 5 };

struct Variable {
    std::string Name;
    sim::ViewLocation Location = sim::ViewLocation::A;
    std::uint32_t Address = 0;
    // A label's address or a constant's value: shown, never written.
    std::optional<std::int64_t> Fixed;
    std::string Type;  // what the name is: "字节变量 30H"; empty for registers
    Scope Children{};  // 0: none
};

std::vector<Variable> ScopeVariables(Scope scope, const Debuggee& debuggee);

// The body of the scopes response.
nlohmann::json ScopesBody();
// The body of the variables response; nothing for an unknown reference.
std::optional<nlohmann::json> VariablesBody(int reference, const Debuggee& debuggee);

// Sets the named entry of a scope from value in QEL's notation (10 is decimal, 0AH and
// 1010B as in source). Returns "" with the response body in body, or why not.
std::string SetVariable(int reference, std::string_view name, std::string_view value,
                        Debuggee& debuggee, nlohmann::json& body);

// An expression of the watch list, the debug console or a hover: a name of the program, a
// register, an SFR or bit by name, an address (30H, X:0100H, C:0003H) or a bit (20H.3,
// P1.0). Returns "" with the response body in body, or why it has no value.
std::string Evaluate(std::string_view expression, const Debuggee& debuggee, nlohmann::json& body);

}  // namespace qel::dap

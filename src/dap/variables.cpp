#include "dap/variables.h"

#include <algorithm>

#include "cli/qelsim_locations.h"
#include "common/text.h"
#include "dap/memory_reference.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

using sim::ViewLocation;
using Json = nlohmann::json;

struct Flag {
    const char* Name;
    std::uint8_t Address;
};
constexpr Flag kFlags[] = {{"CY", 0xD7},  {"AC", 0xD6}, {"F0", 0xD5}, {"RS1", 0xD4},
                           {"RS0", 0xD3}, {"OV", 0xD2}, {"P", 0xD0}};

std::string FormatNumber(std::uint32_t value, std::uint32_t max) {
    if (max == 1) return value != 0 ? "1" : "0";
    return sim::QelHex(value, max > 0xFF ? 4 : 2);
}

std::string Hex(std::int64_t value, int digits) {
    return sim::QelHex(static_cast<unsigned>(value), digits);
}

std::vector<Variable> Registers() {
    std::vector<Variable> out;
    out.push_back({"A", ViewLocation::A, 0, {}, "", {}});
    out.push_back({"B", ViewLocation::B, 0, {}, "", {}});
    out.push_back({"PSW", ViewLocation::Psw, 0, {}, "", Scope::Flags});
    out.push_back({"SP", ViewLocation::Sp, 0, {}, "", {}});
    out.push_back({"DPTR", ViewLocation::Dptr, 0, {}, "", {}});
    for (std::uint32_t n = 0; n < 8; ++n) {
        out.push_back({"R" + std::to_string(n), ViewLocation::R, n, {}, "", {}});
    }
    out.push_back({"PC", ViewLocation::Pc, 0, {}, "", {}});
    return out;
}

std::vector<Variable> Flags() {
    std::vector<Variable> out;
    for (const Flag& f : kFlags) out.push_back({f.Name, ViewLocation::Bit, f.Address, {}, "", {}});
    return out;
}

std::vector<Variable> FromSymbols(const std::vector<const ProgramSymbol*>& symbols,
                                  ViewLocation location) {
    std::vector<Variable> out;
    for (const ProgramSymbol* s : symbols) {
        out.push_back({ToUtf8(s->Name),
                       location,
                       static_cast<std::uint32_t>(s->Value),
                       {},
                       Hex(s->Value, 2),
                       {}});
    }
    return out;
}

// The built-in SFRs in address order, as the IDE's view lists them.
std::vector<Variable> Sfrs(const Program& program) {
    std::vector<const ProgramSymbol*> symbols;
    for (const ProgramSymbol& s : program.Symbols) {
        if (s.Kind == SymbolKind::Byte && s.Line < 0 && s.Value >= 0x80 && s.Value <= 0xFF) {
            symbols.push_back(&s);
        }
    }
    std::stable_sort(symbols.begin(), symbols.end(),
                     [](auto* a, auto* b) { return a->Value < b->Value; });
    return FromSymbols(symbols, ViewLocation::Sfr);
}

// The user's bits in the order declared, then the built-in ones by address.
std::vector<Variable> Bits(const Program& program) {
    std::vector<const ProgramSymbol*> symbols;
    for (const ProgramSymbol& s : program.Symbols) {
        if (s.Kind == SymbolKind::Bit && s.Value >= 0 && s.Value <= 0xFF) symbols.push_back(&s);
    }
    std::stable_sort(symbols.begin(), symbols.end(), [](auto* a, auto* b) {
        if ((a->Line >= 0) != (b->Line >= 0)) return a->Line >= 0;
        return a->Line >= 0 ? false : a->Value < b->Value;
    });
    return FromSymbols(symbols, ViewLocation::Bit);
}

// A declared name as the views and the watch list show it.
std::optional<Variable> NameVariable(const ProgramSymbol& s) {
    Variable v;
    v.Name = ToUtf8(s.Name);
    const auto address = static_cast<std::uint32_t>(s.Value);
    switch (s.Kind) {
        case SymbolKind::Byte:
            // As the program reaches it: RAM below 80H, the SFRs from there on.
            v.Location = ViewLocation::Direct;
            v.Address = address & 0xFF;
            v.Type = (address >= 0x80 ? "特殊功能寄存器 " : "字节变量 ") + Hex(address & 0xFF, 2);
            return v;
        case SymbolKind::Bit:
            v.Location = ViewLocation::Bit;
            v.Address = address & 0xFF;
            v.Type = (s.Line < 0 ? "位 " : "位变量 ") + Hex(address & 0xFF, 2);
            return v;
        case SymbolKind::External:
            v.Location = ViewLocation::Xram;
            v.Address = address & 0xFFFF;
            v.Type = "外部变量 " + Hex(address & 0xFFFF, 4);
            return v;
        case SymbolKind::Label:
            v.Fixed = s.Value;
            v.Type = "标号 " + Hex(s.Value & 0xFFFF, 4);
            return v;
        case SymbolKind::Constant:
            v.Fixed = s.Value;
            v.Type = "常量";
            return v;
    }
    return std::nullopt;
}

std::vector<Variable> Names(const Program& program) {
    std::vector<Variable> out;
    for (const ProgramSymbol& s : program.Symbols) {
        if (s.Line < 0) continue;
        if (auto v = NameVariable(s)) out.push_back(std::move(*v));
    }
    return out;
}

std::string ValueText(const Variable& v, const sim::Machine& machine) {
    if (v.Fixed) {
        return v.Type == "常量" ? std::to_string(*v.Fixed) : Hex(*v.Fixed & 0xFFFF, 4);
    }
    const auto value = sim::ReadViewLocation(machine, v.Location, v.Address);
    if (!value) return "?";
    return FormatNumber(*value, sim::ViewLocationMax(v.Location));
}

std::optional<std::string> MemoryOf(ViewLocation location, std::uint32_t address) {
    switch (location) {
        case ViewLocation::Iram:
            return MemoryReference(Space::Iram, address);
        case ViewLocation::Direct:
            if (address < 0x80) return MemoryReference(Space::Iram, address);
            return std::nullopt;
        case ViewLocation::Xram:
            return MemoryReference(Space::Xram, address);
        case ViewLocation::Code:
            return MemoryReference(Space::Code, address);
        default:
            return std::nullopt;
    }
}

Json VariableJson(const Variable& v, const sim::Machine& machine) {
    Json j = {{"name", v.Name},
              {"value", ValueText(v, machine)},
              {"variablesReference", static_cast<int>(v.Children)},
              {"evaluateName", v.Name}};
    if (!v.Type.empty()) j["type"] = v.Type;
    if (!v.Fixed) {
        if (auto memory = MemoryOf(v.Location, v.Address)) j["memoryReference"] = *memory;
        if (!sim::ViewLocationWritable(v.Location, v.Address)) {
            j["presentationHint"] = {{"attributes", Json::array({"readOnly"})}};
        }
    } else {
        j["presentationHint"] = {{"attributes", Json::array({"readOnly"})}};
    }
    return j;
}

bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoreCaseAscii(FromUtf8(a), FromUtf8(b));
}

}  // namespace

std::vector<Variable> ScopeVariables(Scope scope, const Debuggee& debuggee) {
    switch (scope) {
        case Scope::Registers:
            return Registers();
        case Scope::Flags:
            return Flags();
        case Scope::Sfrs:
            return Sfrs(debuggee.Code());
        case Scope::Bits:
            return Bits(debuggee.Code());
        case Scope::Names:
            return Names(debuggee.Code());
    }
    return {};
}

Json ScopesBody() {
    auto scope = [](const char* name, Scope reference, const char* hint, bool expensive) {
        Json j = {{"name", name},
                  {"variablesReference", static_cast<int>(reference)},
                  {"expensive", expensive}};
        if (hint != nullptr) j["presentationHint"] = hint;
        return j;
    };
    return {{"scopes", Json::array({scope("名称", Scope::Names, "locals", false),
                                    scope("寄存器", Scope::Registers, "registers", false),
                                    scope("特殊功能寄存器", Scope::Sfrs, "registers", true),
                                    scope("位", Scope::Bits, nullptr, true)})}};
}

std::optional<Json> VariablesBody(int reference, const Debuggee& debuggee) {
    if (reference < static_cast<int>(Scope::Registers) ||
        reference > static_cast<int>(Scope::Flags)) {
        return std::nullopt;
    }
    Json list = Json::array();
    for (const Variable& v : ScopeVariables(static_cast<Scope>(reference), debuggee)) {
        list.push_back(VariableJson(v, debuggee.Chip()));
    }
    return Json{{"variables", std::move(list)}};
}

std::string SetVariable(int reference, std::string_view name, std::string_view value,
                        Debuggee& debuggee, Json& body) {
    if (reference < static_cast<int>(Scope::Registers) ||
        reference > static_cast<int>(Scope::Flags)) {
        return "no such scope";
    }
    const std::vector<Variable> list = ScopeVariables(static_cast<Scope>(reference), debuggee);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [name](const Variable& v) { return SameName(v.Name, name); });
    if (it == list.end()) return "no variable " + std::string(name) + " here";
    if (it->Fixed)
        return it->Name + " is " + (it->Type == "常量" ? "a constant" : "a label") +
               " and cannot be set";
    std::string_view text = value;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto number = qelsim::ParseNumber(text);
    if (!number) return "not a number: " + std::string(value) + " (as 10, 0AH or 1010B)";
    const std::string refused =
        sim::ApplyViewEdit(debuggee.Chip(), {it->Location, it->Address, *number});
    if (!refused.empty()) return refused;
    body = VariableJson(*it, debuggee.Chip());
    body.erase("name");
    body.erase("evaluateName");
    return "";
}

std::string Evaluate(std::string_view expression, const Debuggee& debuggee, Json& body) {
    std::string text(expression);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return "nothing to evaluate";
    const Program& program = debuggee.Code();
    const sim::Machine& machine = debuggee.Chip();
    // The program's own names first: labels and constants have values but no location.
    if (const ProgramSymbol* symbol = program.Find(FromUtf8(text))) {
        if (auto v = NameVariable(*symbol)) {
            body = VariableJson(*v, machine);
            body["result"] = body["value"];
            body.erase("value");
            body.erase("name");
            body.erase("evaluateName");
            return "";
        }
    }
    std::string error;
    const auto where = qelsim::ParseLocation(text, &program, machine.GetChip(), error);
    if (!where) return error;
    const qelsim::Value value = qelsim::Read(machine, *where);
    body = {{"result", qelsim::FormatValue(value, *where)}, {"variablesReference", 0}};
    switch (where->Kind) {
        case qelsim::LocationKind::Indirect:
            body["memoryReference"] = MemoryReference(Space::Iram, where->Address);
            break;
        case qelsim::LocationKind::Direct:
            if (where->Address < 0x80) {
                body["memoryReference"] = MemoryReference(Space::Iram, where->Address);
            }
            break;
        case qelsim::LocationKind::External:
            body["memoryReference"] = MemoryReference(Space::Xram, where->Address);
            break;
        case qelsim::LocationKind::Code:
            body["memoryReference"] = MemoryReference(Space::Code, where->Address);
            break;
        default:
            break;
    }
    return "";
}

}  // namespace qel::dap

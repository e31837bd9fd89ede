/*
 * Builds the entries of each debugger scope from the chip's name table and the program's symbols,
 * and turns them into the JSON of the scopes, variables, setVariable and evaluate responses. Scope
 * numbers double as variablesReference values; Flags is reachable only as PSW's children. Every
 * request rebuilds its list through ScopeVariables, so names and values reflect the current
 * program and machine. Values are read with ReadViewLocation and written with ApplyViewEdit, and
 * VariableJson adds a memory reference where the location maps to one and marks unwritable entries
 * read-only.
 */
#include "dap/variables.h"

#include <algorithm>

#include "chip/names.h"
#include "common/text.h"
#include "dap/memory_reference.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

using sim::ViewLocation;
using Json = nlohmann::json;

// The order shown in the register scope; a name the chip cannot resolve is dropped by ChipNames.
constexpr const char* kRegisters[] = {"A",  "B",  "PSW", "SP", "DPTR", "R0", "R1",
                                      "R2", "R3", "R4",  "R5", "R6",   "R7", "PC"};
constexpr const char* kFlags[] = {"CY", "AC", "F0", "RS1", "RS0", "OV", "P"};

// A maximum of 1 marks a single bit, shown as 0 or 1; anything wider than a byte gets four hex
// digits, the rest two.
std::string FormatNumber(std::uint32_t value, std::uint32_t max) {
    if (max == 1) return value != 0 ? "1" : "0";
    return sim::QelHex(value, max > 0xFF ? 4 : 2);
}

// Names the chip itself knows, as every view resolves them.
std::vector<Variable> ChipNames(std::span<const char* const> names, sim::Chip chip) {
    std::vector<Variable> out;
    std::string error;
    for (const char* name : names) {
        // Resolved without the program, so the program's declarations play no part in these names;
        // a name that fails is skipped and its error discarded.
        if (auto place = sim::ResolvePlace(name, nullptr, chip, error)) {
            // PSW alone gets children, the Flags scope, so the client can expand it; every other
            // entry has 0.
            out.push_back({name, *place, std::string_view(name) == "PSW" ? Scope::Flags : Scope{}});
        }
    }
    return out;
}

// The chip's names of a kind by address, second names beside first ones (C beside CY), each
// where the machine has it.
std::vector<Variable> ChipTable(chip::NameKind kind, sim::Chip chip) {
    std::vector<const chip::ChipName*> rows;
    for (const chip::ChipName& row : chip::Names()) {
        // Rows marked as 8052-only appear only when the chip is the 8052.
        if (row.Kind == kind && (!row.Only8052 || chip == sim::Chip::I8052)) rows.push_back(&row);
    }
    // Sorted by address alone and stably, so rows sharing an address keep their table order next
    // to each other.
    std::stable_sort(rows.begin(), rows.end(),
                     [](auto* a, auto* b) { return a->Address < b->Address; });
    const bool sfr = kind == chip::NameKind::Sfr;
    std::vector<Variable> out;
    for (const chip::ChipName* row : rows) {
        sim::Place place;
        place.Kind = sfr ? sim::PlaceKind::Sfr : sim::PlaceKind::Bit;
        place.Location = sfr ? ViewLocation::Sfr : ViewLocation::Bit;
        place.Address = row->Address;
        out.push_back({std::string(row->Name), place, {}});
    }
    return out;
}

// The user's bits in the order declared, then the chip's by address.
std::vector<Variable> Bits(const Program& program, sim::Chip chip) {
    std::vector<Variable> out;
    for (const ProgramSymbol& s : program.Symbols) {
        // Only bit symbols with a source line and an address in 0..0xFF are listed; others are
        // skipped silently.
        if (s.Kind != SymbolKind::Bit || s.Line < 0 || s.Value < 0 || s.Value > 0xFF) continue;
        sim::Place place;
        place.Kind = sim::PlaceKind::BitVariable;
        place.Location = ViewLocation::Bit;
        place.Address = static_cast<std::uint32_t>(s.Value);
        out.push_back({ToUtf8(s.Name), place, {}});
    }
    std::vector<Variable> built_in = ChipTable(chip::NameKind::Bit, chip);
    out.insert(out.end(), built_in.begin(), built_in.end());
    return out;
}

// The program's own declarations, each as the views resolve its name.
std::vector<Variable> Names(const Program& program, sim::Chip chip) {
    std::vector<Variable> out;
    std::string error;
    for (const ProgramSymbol& s : program.Symbols) {
        // Symbols of every kind are listed here, but only those with a source line.
        if (s.Line < 0) continue;
        const std::string name = ToUtf8(s.Name);
        if (auto place = sim::ResolvePlace(name, &program, chip, error)) {
            out.push_back({name, *place, {}});
        }
    }
    return out;
}

// Constants show in decimal and labels as four hex digits of their low 16 bits; everything else is
// read from the machine, and "?" stands for a location that cannot be read.
std::string ValueText(const sim::Place& place, const sim::Machine& machine) {
    if (place.Kind == sim::PlaceKind::Constant) return std::to_string(place.Value);
    if (place.Kind == sim::PlaceKind::Label) return sim::QelHex(place.Value & 0xFFFF, 4);
    const auto value = sim::ReadViewLocation(machine, place.Location, place.Address);
    if (!value) return "?";
    return FormatNumber(*value, sim::ViewLocationMax(place.Location));
}

std::optional<std::string> MemoryOf(ViewLocation location, std::uint32_t address) {
    switch (location) {
        case ViewLocation::Iram:
            return MemoryReference(Space::Iram, address);
        case ViewLocation::Direct:
            // Direct addresses from 80H up are SFRs, which get no memory reference; below that
            // they are internal RAM.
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
              {"value", ValueText(v.Place, machine)},
              {"type", sim::DescribePlace(v.Place)},
              {"variablesReference", static_cast<int>(v.Children)},
              {"evaluateName", v.Name}};
    const bool has_location = v.Place.HasLocation();
    if (has_location) {
        if (auto memory = MemoryOf(v.Place.Location, v.Place.Address))
            j["memoryReference"] = *memory;
    }
    // Constants and labels have no location, and any location the engine refuses to write is
    // read-only as well.
    if (!has_location || !sim::ViewLocationWritable(v.Place.Location, v.Place.Address)) {
        j["presentationHint"] = {{"attributes", Json::array({"readOnly"})}};
    }
    return j;
}

// Compared on the UTF-16 forms through EqualsIgnoreCaseAscii, so a client's "psw" finds PSW.
bool SameName(std::string_view a, std::string_view b) {
    return EqualsIgnoreCaseAscii(FromUtf8(a), FromUtf8(b));
}

}  // namespace

std::vector<Variable> ScopeVariables(Scope scope, const Debuggee& debuggee) {
    const sim::Chip chip = debuggee.Chip().GetChip();
    switch (scope) {
        case Scope::Registers:
            return ChipNames(kRegisters, chip);
        case Scope::Flags:
            return ChipNames(kFlags, chip);
        case Scope::Sfrs:
            return ChipTable(chip::NameKind::Sfr, chip);
        case Scope::Bits:
            return Bits(debuggee.Code(), chip);
        case Scope::Names:
            return Names(debuggee.Code(), chip);
    }
    // Reached only for a value outside the enumerators.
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
    // Flags is left out: it opens only under PSW. The SFR and bit scopes are marked expensive, so
    // clients may leave them closed.
    return {{"scopes", Json::array({scope("名称", Scope::Names, "locals", false),
                                    scope("寄存器", Scope::Registers, "registers", false),
                                    scope("特殊功能寄存器", Scope::Sfrs, "registers", true),
                                    scope("位", Scope::Bits, nullptr, true)})}};
}

std::optional<Json> VariablesBody(int reference, const Debuggee& debuggee) {
    // Accepts 1..5, every enumerator including Flags.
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
    // The first match wins when two entries share a name.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [name](const Variable& v) { return SameName(v.Name, name); });
    if (it == list.end()) return "no variable " + std::string(name) + " here";
    if (!it->Place.HasLocation()) return it->Name + " is a value, not a place to set";
    // Only spaces are trimmed, not tabs.
    std::string_view text = value;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto number = sim::ParseQelNumber(text);
    if (!number) return "not a number: " + std::string(value) + " (as 10, 0AH or 1010B)";
    // An empty string means the edit was applied; any other text is the engine's refusal, passed
    // on as it stands.
    const std::string refused =
        sim::ApplyViewEdit(debuggee.Chip(), {it->Place.Location, it->Place.Address, *number});
    if (!refused.empty()) return refused;
    // Read back after the edit, so the response shows what the machine now holds; the setVariable
    // response carries no name fields.
    body = VariableJson(*it, debuggee.Chip());
    body.erase("name");
    body.erase("evaluateName");
    return "";
}

std::string Evaluate(std::string_view expression, const Debuggee& debuggee, Json& body) {
    std::string_view text = expression;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return "nothing to evaluate";
    std::string error;
    // Unlike the scope lists, this resolves with the program, so the program's own names, chip
    // names and addresses all work.
    const auto place = sim::ResolvePlace(text, &debuggee.Code(), debuggee.Chip().GetChip(), error);
    if (!place) return error;
    // Children are 0, so an evaluated PSW does not expand into flags.
    body = VariableJson({std::string(text), *place, {}}, debuggee.Chip());
    // The evaluate response calls the value "result"; type, memoryReference and any read-only hint
    // stay as built.
    body["result"] = body["value"];
    for (const char* field : {"value", "name", "evaluateName"}) body.erase(field);
    return "";
}

}  // namespace qel::dap

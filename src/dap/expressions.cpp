/*
 * Evaluates watch, console and hover expressions by splitting them into a base name and a summed
 * offset, then resolving the name through sim::ResolvePlace. A constant or a label with an offset
 * gets its value computed here. A memory place is renamed to its moved address, and that name goes
 * to Evaluate. The refusal helpers check a proposed edit in this order: the address exists on the
 * chip, the value fits, the place is writable. The first check that fails gives the message.
 */
#include "dap/expressions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/text.h"
#include "dap/variables.h"
#include "sim/names.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

using Json = nlohmann::json;

// Only spaces are trimmed; tabs stay part of the text.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// An expression split into the name it starts with and the sum of the offsets after it.
struct Parts {
    std::string_view Base;
    std::int64_t Offset = 0;
    bool HasOffset = false;
};

// No name of the chip or of a program holds a + or a -, so the first one ends the name.
std::optional<Parts> Split(std::string_view text, std::string& error) {
    // Example: for "pattern + 1 - 2" the '+' ends the base "pattern"; the terms "1" and "2" then
    // give Offset 1 - 2 = -1.
    const std::size_t sign = text.find_first_of("+-");
    Parts parts{Trimmed(text.substr(0, sign))};
    if (sign == std::string_view::npos) return parts;
    parts.HasOffset = true;
    std::string_view rest = text.substr(sign);
    while (!rest.empty()) {
        const bool minus = rest.front() == '-';
        rest.remove_prefix(1);
        const std::size_t next = rest.find_first_of("+-");
        const std::string_view term = Trimmed(rest.substr(0, next));
        const auto number = sim::ParseQelNumber(term);
        // Each term alone must be at most 0FFFFH, but their sum may still be negative or too
        // large; Moved and ValueBody judge the sum.
        if (!number || *number > 0xFFFF) {
            error = "偏移 " + std::string(term) + " 不是不超过 0FFFFH 的数 (写作 10, 0AH 或 1010B)";
            return std::nullopt;
        }
        parts.Offset += minus ? -static_cast<std::int64_t>(*number) : *number;
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
    return parts;
}

// Why name is not a place, in the user's words.
std::string NotAPlace(std::string_view name, sim::Chip chip) {
    if (name.empty()) return "没有要求值的表达式";
    // This is only reached when resolving failed, so a ':' as the second character means a
    // prefixed address whose number could not be taken.
    if (name.size() > 2 && name[1] == ':') {
        return "地址有误: " + std::string(name) + " (冒号后是不超过 0FFFFH 的数)";
    }
    // A number that parses but did not resolve lies past internal RAM: the 8052's last address is
    // FFH, every other chip's is 7FH.
    if (sim::ParseQelNumber(name)) {
        return std::string(name) + " 超出内部 RAM (最后一个地址是 " +
               sim::QelHex(chip == sim::Chip::I8052 ? 0xFF : 0x7F, 2) + ")";
    }
    return "未知名称: " + std::string(name);
}

// The place offset bytes after place, as a name sim/names.h resolves; nothing when place is
// not in a memory (a register, an SFR or a bit) or the sum runs outside it.
std::optional<std::string> Moved(const sim::Place& place, std::int64_t offset, sim::Chip chip,
                                 std::string& error) {
    const std::int64_t address = static_cast<std::int64_t>(place.Address) + offset;
    switch (place.Location) {
        case sim::ViewLocation::Iram:
        case sim::ViewLocation::Direct: {
            // A direct address of 80H or more is an SFR, not RAM, so it breaks out to the refusal
            // below. Below 80H it moves like internal RAM. Example: on a chip with 128 bytes, 30H
            // + 60H = 90H is refused.
            const std::int64_t size = chip == sim::Chip::I8052 ? 0x100 : 0x80;
            if (place.Location == sim::ViewLocation::Direct && place.Address >= 0x80) break;
            if (address < 0 || address >= size) {
                error = "地址 " + std::to_string(address) + " 超出内部 RAM";
                return std::nullopt;
            }
            return sim::QelHex(static_cast<unsigned>(address), 2);
        }
        case sim::ViewLocation::Xram:
        case sim::ViewLocation::Code:
            if (address < 0 || address > 0xFFFF) {
                error = "地址 " + std::to_string(address) + " 超出 64 KB";
                return std::nullopt;
            }
            // The moved name keeps its X: or C: prefix so that ResolvePlace maps it back into the
            // same memory.
            return std::string(place.Location == sim::ViewLocation::Xram ? "X:" : "C:") +
                   sim::QelHex(static_cast<unsigned>(address), 4);
        default:
            break;
    }
    error = "只有内存中的位置 (内部 RAM, 外部 RAM, 代码存储器), 常量和标号可以加减偏移";
    return std::nullopt;
}

// A constant's or a label's value with the offset added.
Json ValueBody(const sim::Place& place, std::int64_t offset) {
    const std::int64_t value = place.Value + offset;
    const bool label = place.Kind == sim::PlaceKind::Label;
    // A label that stays within 0000H to FFFFH shows as a hex address; constants, and labels moved
    // out of that range, show in decimal.
    std::string text = label && value >= 0 && value <= 0xFFFF
                           ? sim::QelHex(static_cast<unsigned>(value), 4)
                           : std::to_string(value);
    return {{"result", std::move(text)},
            {"type", label ? "标号 + 偏移" : "常量 + 偏移"},
            {"variablesReference", 0},
            {"presentationHint", {{"attributes", Json::array({"readOnly"})}}}};
}

}  // namespace

std::string EvaluateExpression(std::string_view expression, const Debuggee& debuggee, Json& body) {
    const sim::Chip chip = debuggee.Chip().GetChip();
    std::string error;
    const auto parts = Split(Trimmed(expression), error);
    if (!parts) return error;
    const auto place = sim::ResolvePlace(parts->Base, &debuggee.Code(), chip, error);
    // The message comes from NotAPlace, which works out its own reason from the name, rather than
    // from error.
    if (!place) return NotAPlace(parts->Base, chip);
    std::string name(parts->Base);
    if (parts->HasOffset) {
        // Constants and labels have no location, so an offset only changes their value and nothing
        // is read from the chip.
        if (!place->HasLocation()) {
            body = ValueBody(*place, parts->Offset);
            return "";
        }
        const auto moved = Moved(*place, parts->Offset, chip, error);
        if (!moved) return error;
        // The moved place is evaluated under its new name, so X:0100H-2 becomes the X: name of
        // 00FEH.
        name = *moved;
    }
    // Any reason Evaluate gives is replaced by one that names the whole expression as the user
    // typed it.
    if (!Evaluate(name, debuggee, body).empty()) return "无法求值: " + std::string(expression);
    return "";
}

std::string EditRefusal(const sim::Machine& machine, const sim::ViewEdit& edit) {
    if (!sim::ReadViewLocation(machine, edit.Location, edit.Address)) {
        return "这个芯片上没有地址 " + sim::QelHex(edit.Address, edit.Address > 0xFF ? 4 : 2);
    }
    const std::uint32_t max = sim::ViewLocationMax(edit.Location);
    if (edit.Value > max) {
        return "值 " + sim::QelHex(edit.Value, 2) + " 放不下 (最大 " +
               sim::QelHex(max, max > 0xFF ? 4 : 2) + ")";
    }
    if (!sim::ViewLocationWritable(edit.Location, edit.Address)) {
        return edit.Location == sim::ViewLocation::Code ? "调试时不能修改代码存储器"
                                                        : "奇偶标志 P 随 A 而定, 不能设置";
    }
    return "";
}

std::string SetVariableRefusal(int reference, std::string_view name, std::string_view value,
                               const Debuggee& debuggee) {
    // Only the scope ids from Registers through Flags are groups that can be set; any other
    // reference is refused before the list is built.
    if (reference < static_cast<int>(Scope::Registers) ||
        reference > static_cast<int>(Scope::Flags)) {
        return "没有这个变量组";
    }
    const std::vector<Variable> list = ScopeVariables(static_cast<Scope>(reference), debuggee);
    const auto it = std::find_if(list.begin(), list.end(), [name](const Variable& v) {
        // Names are compared without regard to ASCII case after decoding from UTF-8, so a
        // lowercase name finds the same entry.
        return EqualsIgnoreCaseAscii(FromUtf8(v.Name), FromUtf8(name));
    });
    if (it == list.end()) return "这里没有 " + std::string(name);
    if (!it->Place.HasLocation()) return it->Name + " 是一个值, 不是可以设置的位置";
    const auto number = sim::ParseQelNumber(Trimmed(value));
    if (!number) return std::string(value) + " 不是数 (写作 10, 0AH 或 1010B)";
    // The number is not checked against the place's size here; EditRefusal refuses a value that
    // does not fit.
    return EditRefusal(debuggee.Chip(), {it->Place.Location, it->Place.Address, *number});
}

}  // namespace qel::dap

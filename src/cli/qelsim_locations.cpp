/*
 * Translates the names and values of --set and --expect into simulator places and numbers, reads
 * and writes them through the simulator's view functions, and formats them for messages. UART is a
 * pseudo-location that never reaches the simulator's lookup: its Max is 0, it takes a quoted text,
 * it reads the machine's transmit log and it cannot be written. ChineseNameProblem rewrites the
 * English reasons of the name lookup so that ParseLocation's errors read like the rest of qelsim.
 */
#include "cli/qelsim_locations.h"

#include <algorithm>
#include <cctype>

#include "cli/qelsim_options.h"
#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

namespace {

// "UART" in any case: the text sent on TXD.
bool IsUart(std::string_view name) {
    // Compared in upper case, so "uart" and "Uart" also name the transmitted text.
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "UART";
}

}  // namespace

std::uint32_t Location::Max() const {
    // 0 for UART, which never takes a number.
    return Uart ? 0 : sim::ViewLocationMax(Place.Location);
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    return sim::ParseQelNumber(text);
}

std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error) {
    // UART is checked before the simulator's lookup, so it shadows any place with that name.
    if (IsUart(name)) return Location{true, {}};
    const auto place = sim::ResolvePlace(name, program, chip, error);
    // A place that resolves but has no location also fails, with whatever reason the lookup left
    // in error.
    if (!place || !place->HasLocation()) {
        error = ChineseNameProblem(error);
        return std::nullopt;
    }
    return Location{false, *place};
}

std::optional<Value> ParseValue(std::string_view text, const Location& location, std::string& error,
                                TextEncoding uart) {
    if (location.Uart) {
        if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
            error = "UART 要一段带引号的文本, 如 \"OK\\r\\n\"";
            return std::nullopt;
        }
        auto bytes = ParseText(text, error, uart);
        if (!bytes) return std::nullopt;
        return Value{0, std::move(*bytes), true};
    }
    const auto number = ParseNumber(text);
    // A value above Max() is refused, for example 100H for a byte or 2 for a bit. The message asks
    // for 0 or 1 when Max() is 1, and otherwise names Max() in QEL hex.
    if (!number || *number > location.Max()) {
        error = "值 " + std::string(text) + " 不对: " +
                (location.Max() == 1 ? std::string("要 0 或 1")
                                     : "要一个不超过 " + sim::QelHex(location.Max(), 2) + " 的数");
        return std::nullopt;
    }
    return Value{*number, "", false};
}

Value Read(const sim::Machine& m, const Location& location) {
    if (location.Uart) {
        const auto& log = m.TransmitLog();
        return {0, std::string(log.begin(), log.end()), true};
    }
    const auto value = sim::ReadViewLocation(m, location.Place.Location, location.Place.Address);
    // A location that the view read cannot produce reads as 0.
    return {value.value_or(0), "", false};
}

bool Write(sim::Machine& m, const Location& location, std::uint32_t value) {
    if (location.Uart) return false;
    // The edit counts as done when ApplyViewEdit returns an empty reason.
    return sim::ApplyViewEdit(m, {location.Place.Location, location.Place.Address, value}).empty();
}

std::string FormatValue(const Value& value, const Location& location, TextEncoding uart) {
    if (value.IsText) {
        const std::string bytes = BytesWhereTextDiffers(value.Text);
        return QuotedText(value.Text, uart) + (bytes.empty() ? "" : " (字节 " + bytes + ")");
    }
    if (location.Max() == 1) return value.Number != 0 ? "1" : "0";
    // Four hex digits for the 16-bit locations (Max above 0FFH), two otherwise.
    return sim::QelHex(value.Number, location.Max() > 0xFF ? 4 : 2);
}

std::string ChineseNameProblem(const std::string& problem) {
    struct Pattern {
        std::string_view Before, After;  // the English around the name
        std::string_view Chinese;        // with {} for the name
    };
    static constexpr Pattern kPatterns[] = {
        {"unknown location ", "", "未知的位置 {}"},
        {"", " is a label, not a location", "{} 是标号, 不是位置"},
        {"", " is a constant, not a location", "{} 是常量, 不是位置"},
        {"bad address in ", " (a number up to 0FFFFH)", "{} 的地址不对 (要一个不超过 0FFFFH 的数)"},
    };
    for (const Pattern& p : kPatterns) {
        // The length test keeps Before and After from overlapping, so the substring length cannot
        // go negative. For example, "unknown location FOO" matches the first pattern and gives the
        // name FOO.
        if (problem.size() < p.Before.size() + p.After.size() || !problem.starts_with(p.Before) ||
            !problem.ends_with(p.After)) {
            continue;
        }
        const std::string name =
            problem.substr(p.Before.size(), problem.size() - p.Before.size() - p.After.size());
        std::string out(p.Chinese);
        return out.replace(out.find("{}"), 2, name);
    }
    // "90H is beyond the internal RAM (7FH is the last address)"
    constexpr std::string_view kBeyond = " is beyond the internal RAM (";
    // Only the three characters after the parenthesis are taken as the last address, as in 7FH. A
    // reason matching nothing is returned in English unchanged.
    if (const std::size_t at = problem.find(kBeyond); at != std::string::npos) {
        const std::string last = problem.substr(at + kBeyond.size(), 3);
        return problem.substr(0, at) + " 超出了内部 RAM (最后一个地址是 " + last + ")";
    }
    return problem;
}

}  // namespace qel::qelsim

#include "cli/qelsim_locations.h"

#include <cctype>

#include "cli/qelsim_options.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// "UART" in any case: the text sent on TXD.
bool IsUart(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "UART";
}

}  // namespace

std::uint32_t Location::Max() const {
    return Uart ? 0 : sim::ViewLocationMax(Place.Location);
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    return sim::ParseQelNumber(text);
}

std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error) {
    if (IsUart(name)) return Location{true, {}};
    const auto place = sim::ResolvePlace(name, program, chip, error);
    if (!place || !place->HasLocation()) return std::nullopt;
    return Location{false, *place};
}

std::optional<std::string> ParseText(std::string_view text, std::string& error) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            error = "a text ends with a lone backslash";
            return std::nullopt;
        }
        switch (text[i]) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case '\\':
                bytes += '\\';
                break;
            case '"':
                bytes += '"';
                break;
            case 'x': {
                const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    error = "\\x needs two hex digits";
                    return std::nullopt;
                }
                bytes += static_cast<char>(hi << 4 | lo);
                i += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + text[i];
                return std::nullopt;
        }
    }
    return bytes;
}

std::optional<Value> ParseValue(std::string_view text, const Location& location,
                                std::string& error) {
    if (location.Uart) {
        if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
            error = "UART takes a quoted text, as \"OK\\r\\n\"";
            return std::nullopt;
        }
        auto bytes = ParseText(text, error);
        if (!bytes) return std::nullopt;
        return Value{0, std::move(*bytes), true};
    }
    const auto number = ParseNumber(text);
    if (!number || *number > location.Max()) {
        error = "bad value " + std::string(text) + " (" +
                (location.Max() == 1 ? std::string("0 or 1")
                                     : "a number up to " + sim::QelHex(location.Max(), 2)) +
                ")";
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
    return {value.value_or(0), "", false};
}

bool Write(sim::Machine& m, const Location& location, std::uint32_t value) {
    if (location.Uart) return false;
    return sim::ApplyViewEdit(m, {location.Place.Location, location.Place.Address, value}).empty();
}

std::optional<sim::PinEvent> ParsePin(std::string_view text) {
    if (text.size() < 6 || std::toupper(static_cast<unsigned char>(text[0])) != 'P') return {};
    if (text[1] < '0' || text[1] > '3' || text[2] != '.' || text[3] < '0' || text[3] > '7' ||
        text[4] != '=' || (text[5] != '0' && text[5] != '1')) {
        return {};
    }
    sim::PinEvent e;
    e.Port = static_cast<std::uint8_t>(text[1] - '0');
    e.Bit = static_cast<std::uint8_t>(text[3] - '0');
    e.Level = text[5] == '1';
    text.remove_prefix(6);
    if (text.empty()) return e;
    if (text[0] != '@') return {};
    // Cycle counts are 64-bit, as --max-cycles is.
    const auto cycle = ParseCount(text.substr(1));
    if (!cycle) return {};
    e.Cycle = *cycle;
    return e;
}

std::string FormatValue(const Value& value, const Location& location) {
    if (value.IsText) {
        std::string out = "\"";
        for (const char c : value.Text) {
            const auto b = static_cast<unsigned char>(c);
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                default:
                    if (b < 0x20 || b >= 0x7F) {
                        const char* digits = "0123456789ABCDEF";
                        out += "\\x";
                        out += digits[b >> 4];
                        out += digits[b & 15];
                    } else {
                        out += c;
                    }
            }
        }
        return out + "\"";
    }
    if (location.Max() == 1) return value.Number != 0 ? "1" : "0";
    return sim::QelHex(value.Number, location.Max() > 0xFF ? 4 : 2);
}

}  // namespace qel::qelsim

#include "cli/qelsim_locations.h"

#include <array>
#include <cctype>

#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

namespace {

struct Named {
    std::string_view Name;
    std::uint8_t Address;
};

// The SFRs by their standard names; the last five exist on the 8052 only.
constexpr std::array<Named, 26> kSfrs = {{
    {"P0", 0x80},   {"SP", 0x81},    {"DPL", 0x82},    {"DPH", 0x83},    {"PCON", 0x87},
    {"TCON", 0x88}, {"TMOD", 0x89},  {"TL0", 0x8A},    {"TL1", 0x8B},    {"TH0", 0x8C},
    {"TH1", 0x8D},  {"P1", 0x90},    {"SCON", 0x98},   {"SBUF", 0x99},   {"P2", 0xA0},
    {"IE", 0xA8},   {"P3", 0xB0},    {"IP", 0xB8},     {"PSW", 0xD0},    {"ACC", 0xE0},
    {"B", 0xF0},    {"T2CON", 0xC8}, {"RCAP2L", 0xCA}, {"RCAP2H", 0xCB}, {"TL2", 0xCC},
    {"TH2", 0xCD},
}};
constexpr std::size_t k8051Sfrs = 21;

// The named bits of the bit-addressable SFRs.
constexpr std::array<Named, 45> kBits = {{
    {"CY", 0xD7},  {"AC", 0xD6},   {"F0", 0xD5},   {"RS1", 0xD4},  {"RS0", 0xD3},   {"OV", 0xD2},
    {"P", 0xD0},   {"TF1", 0x8F},  {"TR1", 0x8E},  {"TF0", 0x8D},  {"TR0", 0x8C},   {"IE1", 0x8B},
    {"IT1", 0x8A}, {"IE0", 0x89},  {"IT0", 0x88},  {"SM0", 0x9F},  {"SM1", 0x9E},   {"SM2", 0x9D},
    {"REN", 0x9C}, {"TB8", 0x9B},  {"RB8", 0x9A},  {"TI", 0x99},   {"RI", 0x98},    {"EA", 0xAF},
    {"ET2", 0xAD}, {"ES", 0xAC},   {"ET1", 0xAB},  {"EX1", 0xAA},  {"ET0", 0xA9},   {"EX0", 0xA8},
    {"PT2", 0xBD}, {"PS", 0xBC},   {"PT1", 0xBB},  {"PX1", 0xBA},  {"PT0", 0xB9},   {"PX0", 0xB8},
    {"TF2", 0xCF}, {"EXF2", 0xCE}, {"RCLK", 0xCD}, {"TCLK", 0xCC}, {"EXEN2", 0xCB}, {"TR2", 0xCA},
    {"RD", 0xB7},  {"WR", 0xB6},   {"TXD", 0xB1},
}};

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

std::string Upper(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<std::uint8_t> FindSfr(std::string_view name, sim::Chip chip) {
    const std::size_t count = chip == sim::Chip::I8052 ? kSfrs.size() : k8051Sfrs;
    for (std::size_t i = 0; i < count; ++i) {
        if (kSfrs[i].Name == name) return kSfrs[i].Address;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> FindBit(std::string_view name) {
    for (const Named& bit : kBits) {
        if (bit.Name == name) return bit.Address;
    }
    return std::nullopt;
}

// "P1.3", "ACC.7", "20H.5": a byte that has bit addresses, and a bit number.
std::optional<std::uint8_t> DottedBit(std::string_view name, sim::Chip chip) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot + 2 != name.size()) return std::nullopt;
    const char digit = name[dot + 1];
    if (digit < '0' || digit > '7') return std::nullopt;
    const std::string_view byte_name = name.substr(0, dot);
    std::optional<std::uint32_t> byte = ParseNumber(byte_name);
    if (!byte) {
        if (const auto sfr = FindSfr(byte_name, chip)) byte = *sfr;
    }
    if (!byte) return std::nullopt;
    const int bit = digit - '0';
    if (*byte >= 0x20 && *byte <= 0x2F) return static_cast<std::uint8_t>((*byte - 0x20) * 8 + bit);
    if (*byte >= 0x80 && *byte <= 0xFF && (*byte & 7) == 0) {
        return static_cast<std::uint8_t>(*byte + bit);
    }
    return std::nullopt;
}

std::optional<Location> ProgramSymbol(std::string_view name, const qel::Program& program,
                                      std::string& error) {
    const qel::ProgramSymbol* symbol = program.Find(FromUtf8(name));
    if (symbol == nullptr) return std::nullopt;
    const auto address = static_cast<std::uint32_t>(symbol->Value);
    switch (symbol->Kind) {
        case qel::SymbolKind::Byte:
            return Location{LocationKind::Direct, address & 0xFF};
        case qel::SymbolKind::Bit:
            return Location{LocationKind::Bit, address & 0xFF};
        case qel::SymbolKind::External:
            return Location{LocationKind::External, address & 0xFFFF};
        case qel::SymbolKind::Label:
            error = std::string(name) + " is a label, not a location";
            break;
        case qel::SymbolKind::Constant:
            error = std::string(name) + " is a constant, not a location";
            break;
    }
    return std::nullopt;
}

std::optional<Location> AddressedMemory(LocationKind kind, std::string_view digits,
                                        std::string_view name, std::string& error) {
    const auto address = ParseNumber(digits);
    if (!address || *address > 0xFFFF) {
        error = "bad address in " + std::string(name) + " (a number up to 0FFFFH)";
        return std::nullopt;
    }
    return Location{kind, *address};
}

}  // namespace

std::uint32_t Location::Max() const {
    switch (Kind) {
        case LocationKind::Pc:
        case LocationKind::Dptr:
            return 0xFFFF;
        case LocationKind::Bit:
            return 1;
        case LocationKind::Uart:
            return 0;
        default:
            return 0xFF;
    }
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    int base = 10;
    if (last == 'H' || last == 'B') {
        base = last == 'H' ? 16 : 2;
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int d = HexDigitValue(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * base + d;
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error) {
    const std::string upper = Upper(name);
    if (upper.size() == 2 && upper[0] == 'R' && upper[1] >= '0' && upper[1] <= '7') {
        return Location{LocationKind::Register, static_cast<std::uint32_t>(upper[1] - '0')};
    }
    if (upper == "A") return Location{LocationKind::Direct, sim::sfr::ACC};
    if (upper == "PC") return Location{LocationKind::Pc, 0};
    if (upper == "DPTR") return Location{LocationKind::Dptr, 0};
    if (upper == "C" || upper == "CY") return Location{LocationKind::Bit, 0xD7};
    if (upper == "UART") return Location{LocationKind::Uart, 0};
    if (upper.starts_with("X:")) {
        return AddressedMemory(LocationKind::External, upper.substr(2), name, error);
    }
    if (upper.starts_with("C:")) {
        return AddressedMemory(LocationKind::Code, upper.substr(2), name, error);
    }
    if (const auto address = ParseNumber(upper)) {
        const std::uint32_t size = chip == sim::Chip::I8052 ? 0x100 : 0x80;
        if (*address >= size) {
            error = std::string(name) + " is beyond the internal RAM (" + sim::QelHex(size - 1, 2) +
                    " is the last address)";
            return std::nullopt;
        }
        return Location{LocationKind::Indirect, *address};
    }
    if (const auto bit = DottedBit(upper, chip)) return Location{LocationKind::Bit, *bit};
    if (program != nullptr) {
        if (auto symbol = ProgramSymbol(name, *program, error)) return symbol;
        if (!error.empty()) return std::nullopt;
    }
    if (const auto sfr = FindSfr(upper, chip)) return Location{LocationKind::Direct, *sfr};
    if (const auto bit = FindBit(upper)) return Location{LocationKind::Bit, *bit};
    error = "unknown location " + std::string(name);
    return std::nullopt;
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
    if (location.Kind == LocationKind::Uart) {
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
    const std::uint32_t a = location.Address;
    auto number = [](std::uint32_t n) { return Value{n, "", false}; };
    switch (location.Kind) {
        case LocationKind::Pc:
            return number(m.Pc());
        case LocationKind::Dptr:
            return number(m.Dptr());
        case LocationKind::Register:
            return number(m.R(static_cast<int>(a)));
        case LocationKind::Direct:
            return number(m.Direct(static_cast<std::uint8_t>(a)));
        case LocationKind::Indirect:
            return number(m.Iram(static_cast<std::uint8_t>(a)));
        case LocationKind::Bit:
            return number(m.Bit(static_cast<std::uint8_t>(a)) ? 1u : 0u);
        case LocationKind::External:
            return number(m.Xram(static_cast<std::uint16_t>(a)));
        case LocationKind::Code:
            return number(m.Code(static_cast<std::uint16_t>(a)));
        case LocationKind::Uart: {
            const auto& log = m.TransmitLog();
            return {0, std::string(log.begin(), log.end()), true};
        }
    }
    return {};
}

bool Write(sim::Machine& m, const Location& location, std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    const std::uint32_t a = location.Address;
    switch (location.Kind) {
        case LocationKind::Pc:
            m.SetPc(static_cast<std::uint16_t>(value));
            return true;
        case LocationKind::Dptr:
            m.SetSfr(sim::sfr::DPL, byte);
            m.SetSfr(sim::sfr::DPH, static_cast<std::uint8_t>(value >> 8));
            return true;
        case LocationKind::Register:
            m.SetR(static_cast<int>(a), byte);
            return true;
        case LocationKind::Direct:
            m.SetDirect(static_cast<std::uint8_t>(a), byte);
            return true;
        case LocationKind::Indirect:
            m.SetIram(static_cast<std::uint8_t>(a), byte);
            return true;
        case LocationKind::Bit:
            m.SetBit(static_cast<std::uint8_t>(a), value != 0);
            return true;
        case LocationKind::External:
            m.SetXram(static_cast<std::uint16_t>(a), byte);
            return true;
        case LocationKind::Code:
        case LocationKind::Uart:
            return false;
    }
    return false;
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
    const auto cycle = ParseNumber(text.substr(1));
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

#include "sim/names.h"

#include <array>

#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::sim {

namespace {

// In the order qelsim's report lists them: the registers, the ports, the timers, the serial
// port, the interrupt and power control, then Timer 2's of the 8052.
constexpr std::array<ChipName, 26> kSfrs = {{
    {"ACC", 0xE0},       {"B", 0xF0},           {"PSW", 0xD0},          {"SP", 0x81},
    {"DPL", 0x82},       {"DPH", 0x83},         {"P0", 0x80},           {"P1", 0x90},
    {"P2", 0xA0},        {"P3", 0xB0},          {"TCON", 0x88},         {"TMOD", 0x89},
    {"TL0", 0x8A},       {"TH0", 0x8C},         {"TL1", 0x8B},          {"TH1", 0x8D},
    {"SCON", 0x98},      {"SBUF", 0x99},        {"IE", 0xA8},           {"IP", 0xB8},
    {"PCON", 0x87},      {"T2CON", 0xC8, true}, {"RCAP2L", 0xCA, true}, {"RCAP2H", 0xCB, true},
    {"TL2", 0xCC, true}, {"TH2", 0xCD, true},
}};

constexpr std::array<ChipName, 47> kBits = {{
    {"IT0", 0x88},        {"IE0", 0x89},         {"IT1", 0x8A},        {"IE1", 0x8B},
    {"TR0", 0x8C},        {"TF0", 0x8D},         {"TR1", 0x8E},        {"TF1", 0x8F},
    {"RI", 0x98},         {"TI", 0x99},          {"RB8", 0x9A},        {"TB8", 0x9B},
    {"REN", 0x9C},        {"SM2", 0x9D},         {"SM1", 0x9E},        {"SM0", 0x9F},
    {"EX0", 0xA8},        {"ET0", 0xA9},         {"EX1", 0xAA},        {"ET1", 0xAB},
    {"ES", 0xAC},         {"ET2", 0xAD, true},   {"EA", 0xAF},         {"TXD", 0xB1},
    {"WR", 0xB6},         {"RD", 0xB7},          {"PX0", 0xB8},        {"PT0", 0xB9},
    {"PX1", 0xBA},        {"PT1", 0xBB},         {"PS", 0xBC},         {"PT2", 0xBD, true},
    {"TR2", 0xCA, true},  {"EXEN2", 0xCB, true}, {"TCLK", 0xCC, true}, {"RCLK", 0xCD, true},
    {"EXF2", 0xCE, true}, {"TF2", 0xCF, true},   {"P", 0xD0},          {"OV", 0xD2},
    {"RS0", 0xD3},        {"RS1", 0xD4},         {"F0", 0xD5},         {"AC", 0xD6},
    {"CY", kCarryBit},    {"C", kCarryBit},      {"RXD", 0xB0},
}};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

std::optional<std::uint8_t> Find(std::span<const ChipName> table, std::string_view name,
                                 Chip chip) {
    for (const ChipName& entry : table) {
        if (SameName(entry.Name, name) && (chip == Chip::I8052 || !entry.Only8052)) {
            return entry.Address;
        }
    }
    return std::nullopt;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char u = Upper(c);
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// The bit address of bit n of a byte that has bit addresses (20H..2FH, the SFRs at multiples
// of 8).
std::optional<std::uint8_t> BitOf(std::int64_t byte, int n) {
    if (byte >= 0x20 && byte <= 0x2F) return static_cast<std::uint8_t>((byte - 0x20) * 8 + n);
    if (byte >= 0x80 && byte <= 0xFF && byte % 8 == 0) return static_cast<std::uint8_t>(byte + n);
    return std::nullopt;
}

Place At(PlaceKind kind, ViewLocation location, std::uint32_t address = 0) {
    return Place{kind, location, address, 0};
}

// "P1.3", "ACC.7", "20H.5", "flags.1": a byte that has bit addresses, and a bit number.
std::optional<Place> DottedBit(std::string_view name, const Program* program, Chip chip) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot + 2 != name.size()) return std::nullopt;
    const char digit = name[dot + 1];
    if (digit < '0' || digit > '7') return std::nullopt;
    const std::string_view byte_name = name.substr(0, dot);
    std::optional<std::int64_t> byte;
    bool variable = false;
    if (const auto number = ParseQelNumber(byte_name)) {
        byte = *number;
    } else if (const auto sfr = FindSfr(byte_name, chip)) {
        byte = *sfr;
    } else if (program != nullptr) {
        const ProgramSymbol* symbol = program->Find(FromUtf8(byte_name));
        if (symbol != nullptr && symbol->Kind == SymbolKind::Byte) {
            byte = symbol->Value;
            variable = symbol->Line >= 0 && symbol->Value < 0x80;
        }
    }
    if (!byte) return std::nullopt;
    const auto bit = BitOf(*byte, digit - '0');
    if (!bit) return std::nullopt;
    return At(variable ? PlaceKind::BitVariable : PlaceKind::Bit, ViewLocation::Bit, *bit);
}

std::optional<Place> AddressedMemory(PlaceKind kind, std::string_view digits, std::string_view name,
                                     std::string& error) {
    const auto address = ParseQelNumber(digits);
    if (!address || *address > 0xFFFF) {
        error = "bad address in " + std::string(name) + " (a number up to 0FFFFH)";
        return std::nullopt;
    }
    const ViewLocation where =
        kind == PlaceKind::ExternalRam ? ViewLocation::Xram : ViewLocation::Code;
    return At(kind, where, *address);
}

std::optional<Place> InternalAddress(std::uint32_t address, std::string_view name, Chip chip,
                                     std::string& error) {
    const std::uint32_t size = chip == Chip::I8052 ? 0x100 : 0x80;
    if (address >= size) {
        error = std::string(name) + " is beyond the internal RAM (" + QelHex(size - 1, 2) +
                " is the last address)";
        return std::nullopt;
    }
    return At(PlaceKind::InternalRam, ViewLocation::Iram, address);
}

std::optional<Place> FromSymbol(std::string_view name, const ProgramSymbol& symbol,
                                std::string& error) {
    const bool builtin = symbol.Line < 0;
    const auto value = static_cast<std::uint32_t>(symbol.Value);
    switch (symbol.Kind) {
        case SymbolKind::Byte:
            // As the program reaches it: RAM below 80H, the SFRs from there on (an alias such
            // as LED==P1 is the port).
            if ((value & 0xFF) >= 0x80) return At(PlaceKind::Sfr, ViewLocation::Sfr, value & 0xFF);
            return At(PlaceKind::ByteVariable, ViewLocation::Direct, value & 0xFF);
        case SymbolKind::Bit:
            return At(builtin ? PlaceKind::Bit : PlaceKind::BitVariable, ViewLocation::Bit,
                      value & 0xFF);
        case SymbolKind::External:
            return At(PlaceKind::ExternalVariable, ViewLocation::Xram, value & 0xFFFF);
        case SymbolKind::Label:
            error = std::string(name) + " is a label, not a location";
            return Place{PlaceKind::Label, ViewLocation::Code, 0, symbol.Value};
        case SymbolKind::Constant:
            error = std::string(name) + " is a constant, not a location";
            return Place{PlaceKind::Constant, ViewLocation::Code, 0, symbol.Value};
    }
    return std::nullopt;
}

// The chip's own words, which no program can redefine.
std::optional<Place> ChipWord(std::string_view name) {
    if (const auto n = RegisterNumber(name)) {
        return At(PlaceKind::Register, ViewLocation::R, static_cast<std::uint32_t>(*n));
    }
    if (SameName(name, "A")) return At(PlaceKind::Accumulator, ViewLocation::A);
    if (SameName(name, "DPTR") || SameName(name, "DP"))
        return At(PlaceKind::Dptr, ViewLocation::Dptr);
    if (SameName(name, "PC")) return At(PlaceKind::Pc, ViewLocation::Pc);
    // The compiler enters the name C at DFH for its own translators; as a place it is the
    // carry flag.
    if (SameName(name, "C") || SameName(name, "CY")) {
        return At(PlaceKind::Bit, ViewLocation::Bit, kCarryBit);
    }
    return std::nullopt;
}

}  // namespace

std::span<const ChipName> SfrNames() {
    return kSfrs;
}

std::span<const ChipName> BitNames() {
    return kBits;
}

std::optional<std::uint8_t> FindSfr(std::string_view name, Chip chip) {
    return Find(kSfrs, name, chip);
}

std::optional<std::uint8_t> FindBit(std::string_view name, Chip chip) {
    return Find(kBits, name, chip);
}

std::optional<int> RegisterNumber(std::string_view name) {
    if (name.size() != 2 || Upper(name[0]) != 'R' || name[1] < '0' || name[1] > '7') {
        return std::nullopt;
    }
    return name[1] - '0';
}

std::optional<std::uint32_t> ParseQelNumber(std::string_view text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    const char last = Upper(text.back());
    int base = 10;
    if (last == 'H' || last == 'B') {
        base = last == 'H' ? 16 : 2;
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int d = DigitValue(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<Place> ResolvePlace(std::string_view name, const Program* program, Chip chip,
                                  std::string& error) {
    error.clear();
    if (auto word = ChipWord(name)) return word;
    if (name.size() > 2 && name[1] == ':' && (Upper(name[0]) == 'X' || Upper(name[0]) == 'C')) {
        const PlaceKind kind =
            Upper(name[0]) == 'X' ? PlaceKind::ExternalRam : PlaceKind::CodeMemory;
        return AddressedMemory(kind, name.substr(2), name, error);
    }
    if (const auto address = ParseQelNumber(name))
        return InternalAddress(*address, name, chip, error);
    if (auto bit = DottedBit(name, program, chip)) return bit;
    // The program's names first: its built-ins are the chip's own, and a name of the tables
    // that the compiler does not know may be one of the program's variables.
    if (program != nullptr) {
        if (const ProgramSymbol* symbol = program->Find(FromUtf8(name))) {
            return FromSymbol(name, *symbol, error);
        }
    }
    if (const auto sfr = FindSfr(name, chip)) return At(PlaceKind::Sfr, ViewLocation::Sfr, *sfr);
    if (const auto bit = FindBit(name, chip)) return At(PlaceKind::Bit, ViewLocation::Bit, *bit);
    error = "unknown location " + std::string(name);
    return std::nullopt;
}

std::string DescribePlace(const Place& place, const Machine* machine) {
    // Hexadecimal as the views show it: 30H, D7H, 0100H.
    auto hex = [](std::uint32_t value, int digits) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
            text += kDigits[(value >> shift) & 15];
        return text + 'H';
    };
    const std::uint32_t a = place.Address;
    std::string text;
    switch (place.Kind) {
        case PlaceKind::Register:
            text = "寄存器 R" + std::to_string(a);
            break;
        case PlaceKind::Accumulator:
            text = "累加器 A";
            break;
        case PlaceKind::Dptr:
            text = "数据指针 DPTR";
            break;
        case PlaceKind::Pc:
            text = "程序计数器 PC";
            break;
        case PlaceKind::Sfr:
            text = "特殊功能寄存器 " + hex(a, 2);
            break;
        case PlaceKind::Bit:
            text = "位 " + hex(a, 2);
            break;
        case PlaceKind::ByteVariable:
            text = "字节变量 " + hex(a, 2);
            break;
        case PlaceKind::BitVariable:
            text = "位变量 " + hex(a, 2);
            break;
        case PlaceKind::ExternalVariable:
            text = "外部变量 " + hex(a, 4);
            break;
        case PlaceKind::InternalRam:
            text = "内部RAM " + hex(a, 2);
            break;
        case PlaceKind::ExternalRam:
            text = "外部RAM " + hex(a, 4);
            break;
        case PlaceKind::CodeMemory:
            text = "程序存储器 " + hex(a, 4);
            break;
        case PlaceKind::Label:
            return "标号 " + hex(static_cast<std::uint32_t>(place.Value & 0xFFFF), 4);
        case PlaceKind::Constant:
            return "常量 = " + std::to_string(place.Value);
    }
    if (machine == nullptr) return text;
    const auto value = ReadViewLocation(*machine, place.Location, place.Address);
    if (!value) return text;
    if (place.Location == ViewLocation::Bit) return text + " = " + std::to_string(*value);
    return text + " = " + hex(*value, ViewLocationMax(place.Location) > 0xFF ? 4 : 2);
}

}  // namespace qel::sim

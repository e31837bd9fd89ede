/*
 * Turns the names a person types into places in the machine, and places back into words.
 * ResolvePlace tries its sources in a fixed order, and the first match wins: the chip's fixed
 * words, then X: or C: addresses, then bare numbers as internal RAM, then dotted bits, then the
 * program's symbols, and last the chip's SFR and bit tables. Each failure leaves an English
 * sentence in error. The helpers share ParseQelNumber and a case-insensitive compare that folds
 * only ASCII letters. DescribePlace prints a place's kind and hex address and, given a machine,
 * adds its current value read through ReadViewLocation.
 */
#include "sim/names.h"

#include <array>

#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::sim {

namespace {

// Folds only a..z; every other byte, including those of UTF-8 names, passes through unchanged.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes are compared first, so "DP" never matches the start of "DPTR".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

// A row marked Only8052 counts as absent unless chip is the 8052.
std::optional<std::uint8_t> Find(std::string_view name, chip::NameKind kind, Chip chip) {
    const chip::ChipName* row = chip::Find(name, kind);
    if (row == nullptr || (row->Only8052 && chip != Chip::I8052)) return std::nullopt;
    return row->Address;
}

// Second names are skipped so that each place appears once, in the order of chip::Names().
std::vector<ChipName> FirstNames(chip::NameKind kind) {
    std::vector<ChipName> out;
    for (const ChipName& row : chip::Names()) {
        if (row.Kind == kind && !row.SecondName) out.push_back(row);
    }
    return out;
}

// Returns -1 for anything that is not a hex digit; the caller also rejects digits at or above its
// base, so '2' fails in binary.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char u = Upper(c);
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// The bit address of bit n of a byte that has bit addresses (20H..2FH, the SFRs at multiples
// of 8).
std::optional<std::uint8_t> BitOf(std::int64_t byte, int n) {
    // Bytes 20H..2FH hold bits 00H..7FH: byte 25H, bit 3 gives (25H-20H)*8+3 = 2BH.
    if (byte >= 0x20 && byte <= 0x2F) return static_cast<std::uint8_t>((byte - 0x20) * 8 + n);
    // An SFR's bits start at the SFR's own address: ACC at E0H, bit 7, is E7H. A byte such as 81H,
    // not a multiple of 8, has no bits.
    if (byte >= 0x80 && byte <= 0xFF && byte % 8 == 0) return static_cast<std::uint8_t>(byte + n);
    return std::nullopt;
}

Place At(PlaceKind kind, ViewLocation location, std::uint32_t address = 0) {
    return Place{kind, location, address, 0};
}

// "P1.3", "ACC.7", "20H.5", "flags.1": a byte that has bit addresses, and a bit number.
std::optional<Place> DottedBit(std::string_view name, const Program* program, Chip chip) {
    const std::size_t dot = name.find('.');
    // Exactly one character must follow the dot, so "P1.10" and "P1." both fail.
    if (dot == std::string_view::npos || dot + 2 != name.size()) return std::nullopt;
    const char digit = name[dot + 1];
    if (digit < '0' || digit > '7') return std::nullopt;
    const std::string_view byte_name = name.substr(0, dot);
    std::optional<std::int64_t> byte;
    bool variable = false;
    // A number is tried first, then the chip's SFRs, then the program's byte symbols. Here a chip
    // name beats a program name of the same spelling, the reverse of ResolvePlace's order.
    if (const auto number = ParseQelNumber(byte_name)) {
        byte = *number;
    } else if (const auto sfr = FindSfr(byte_name, chip)) {
        byte = *sfr;
    } else if (program != nullptr) {
        const ProgramSymbol* symbol = program->Find(FromUtf8(byte_name));
        if (symbol != nullptr && symbol->Kind == SymbolKind::Byte) {
            byte = symbol->Value;
            // Only a byte the program defines itself (Line >= 0) below 80H counts as a variable;
            // built-ins and SFR aliases stay plain bits.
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
    // An address above 0FFFFH is rejected: "X:10000H" gives the error.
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
    // The 8052 has 256 internal RAM bytes and the other chip 128, so 80H fails on the latter with
    // size-1 named as the last address.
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
    // A negative Line marks a symbol built in rather than defined by the program.
    const bool builtin = symbol.Line < 0;
    const auto value = static_cast<std::uint32_t>(symbol.Value);
    switch (symbol.Kind) {
        case SymbolKind::Byte:
            // As the program reaches it: RAM below 80H, the SFRs from there on (an alias such
            // as LED==P1 is the port).
            if ((value & 0xFF) >= 0x80) return At(PlaceKind::Sfr, ViewLocation::Sfr, value & 0xFF);
            return At(PlaceKind::ByteVariable, ViewLocation::Direct, value & 0xFF);
        case SymbolKind::Bit: {
            // A program's own bit uses its value; a built-in bit is looked up in the chip's table,
            // falling back to the value if the table lacks it.
            if (!builtin) return At(PlaceKind::BitVariable, ViewLocation::Bit, value & 0xFF);
            // The chip's bit where the machine has it, which for C is not where the listing
            // spells it.
            const chip::ChipName* row = chip::Find(name, chip::NameKind::Bit);
            return At(PlaceKind::Bit, ViewLocation::Bit,
                      row != nullptr ? row->Address : value & 0xFF);
        }
        case SymbolKind::External:
            return At(PlaceKind::ExternalVariable, ViewLocation::Xram, value & 0xFFFF);
        // Labels and constants return a Place and set error at the same time, so callers must
        // check HasLocation as well as the optional.
        case SymbolKind::Label:
            error = std::string(name) + " is a label, not a location";
            return Place{PlaceKind::Label, ViewLocation::Code, 0, symbol.Value};
        case SymbolKind::Constant:
            error = std::string(name) + " is a constant, not a location";
            return Place{PlaceKind::Constant, ViewLocation::Code, 0, symbol.Value};
    }
    // Reached only when Kind holds a value outside the enumerators.
    return std::nullopt;
}

// The chip's own words, which no program can redefine.
std::optional<Place> ChipWord(std::string_view name) {
    if (const auto n = RegisterNumber(name)) {
        return At(PlaceKind::Register, ViewLocation::R, static_cast<std::uint32_t>(*n));
    }
    // Case is ignored, so "a" is the accumulator. "C" is not a word here; it resolves later as a
    // bit.
    if (SameName(name, "A")) return At(PlaceKind::Accumulator, ViewLocation::A);
    if (SameName(name, "DPTR") || SameName(name, "DP"))
        return At(PlaceKind::Dptr, ViewLocation::Dptr);
    if (SameName(name, "PC")) return At(PlaceKind::Pc, ViewLocation::Pc);
    return std::nullopt;
}

}  // namespace

std::vector<ChipName> SfrNames() {
    return FirstNames(chip::NameKind::Sfr);
}

std::vector<ChipName> BitNames() {
    return FirstNames(chip::NameKind::Bit);
}

std::string_view InterruptName(std::uint16_t vector) {
    static constexpr std::string_view kSources[] = {"INT0", "T0", "INT1", "T1", "串口", "T2"};
    // Only 03H, 0BH, 13H, 1BH, 23H and 2BH are vectors. For 23H, (35-3)/8 = 4 picks "串口"; any
    // other address gets an empty view.
    if (vector < 3 || (vector - 3) % 8 != 0 || (vector - 3) / 8 >= 6) return {};
    return kSources[(vector - 3) / 8];
}

OperandNames ChipOperandNames(Chip chip) {
    OperandNames names;
    for (const ChipName& row : chip::Names()) {
        // Sfrs is indexed by address minus 80H and Bits by bit address; second names and 8052-only
        // rows on the other chip leave their slots untouched.
        if (row.SecondName || (row.Only8052 && chip != Chip::I8052)) continue;
        if (row.Kind == chip::NameKind::Sfr) {
            names.Sfrs[row.Address - 0x80u] = row.Name;
        } else {
            names.Bits[row.Address] = row.Name;
        }
    }
    return names;
}

std::optional<std::uint8_t> FindSfr(std::string_view name, Chip chip) {
    return Find(name, chip::NameKind::Sfr, chip);
}

std::optional<std::uint8_t> FindBit(std::string_view name, Chip chip) {
    return Find(name, chip::NameKind::Bit, chip);
}

std::optional<std::uint32_t> ParseQelNumber(std::string_view text) {
    // The first character must be a digit, so "0FFH" is a number while "FFH" falls through to the
    // names.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    const char last = Upper(text.back());
    int base = 10;
    // The last letter alone picks the base: "1BH" is hex 1BH = 27, "1B" is binary 1, and "12B"
    // fails because 2 is not a binary digit.
    if (last == 'H' || last == 'B') {
        base = last == 'H' ? 16 : 2;
        text.remove_suffix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const int d = DigitValue(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // The check follows every digit, so the 64-bit accumulator can never overflow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<Place> ResolvePlace(std::string_view name, const Program* program, Chip chip,
                                  std::string& error) {
    // Cleared first, so error is empty on success, except for labels and constants, which
    // FromSymbol reports with a message.
    error.clear();
    if (auto word = ChipWord(name)) return word;
    // An "X:" or "C:" prefix in either case; the size must exceed 2, so "X:" alone falls through
    // to the later rules.
    if (name.size() > 2 && name[1] == ':' && (Upper(name[0]) == 'X' || Upper(name[0]) == 'C')) {
        const PlaceKind kind =
            Upper(name[0]) == 'X' ? PlaceKind::ExternalRam : PlaceKind::CodeMemory;
        return AddressedMemory(kind, name.substr(2), name, error);
    }
    // A bare number always means internal RAM, before any symbol is looked up.
    if (const auto address = ParseQelNumber(name))
        return InternalAddress(*address, name, chip, error);
    // Dotted names come before program symbols, so "flags.1" resolves through the program's byte
    // here.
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
        // The width is fixed and higher bits are dropped: hex(1234H, 2) gives "34H".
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
            // Labels and constants return here without reading the machine.
            return "标号 " + hex(static_cast<std::uint32_t>(place.Value & 0xFFFF), 4);
        case PlaceKind::Constant:
            return "常量 = " + std::to_string(place.Value);
    }
    if (machine == nullptr) return text;
    const auto value = ReadViewLocation(*machine, place.Location, place.Address);
    if (!value) return text;
    // A bit prints as 0 or 1; other values print as 4 hex digits when their location can exceed
    // FFH, else as 2.
    if (place.Location == ViewLocation::Bit) return text + " = " + std::to_string(*value);
    return text + " = " + hex(*value, ViewLocationMax(place.Location) > 0xFF ? 4 : 2);
}

}  // namespace qel::sim

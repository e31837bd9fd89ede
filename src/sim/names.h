// The names of places in the machine as a person types them in the debugger's views, its
// hover, qelsim's --set and --expect and the debug adapter: registers, the SFRs and their
// bits by their standard names, addresses, bits of bytes, and the program's own names. Every
// face resolves and describes a name here, so that "C" or "10" means the same thing in all of
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chip/names.h"
#include "compiler/program.h"
#include "sim/machine.h"
#include "sim/opcodes.h"
#include "sim/view_edit.h"

namespace qel::sim {

// A special function register or a bit of one by its standard name, from the chip's table.
using ChipName = chip::ChipName;

// The SFRs of the 8052 in address order (T2CON, RCAP2L/H, TL2 and TH2 on the 8052 only),
// each place once by its first name.
std::vector<ChipName> SfrNames();
// The named bits of the bit-addressable SFRs in address order, each place once (CY for the
// carry; C, its second name, resolves but is not listed).
std::vector<ChipName> BitNames();

// An SFR or a named bit of the chip by name, ignoring case, first and second names alike;
// nothing for a name the chip lacks.
std::optional<std::uint8_t> FindSfr(std::string_view name, Chip chip);
std::optional<std::uint8_t> FindBit(std::string_view name, Chip chip);

// The chip's first names of its SFRs and bits, for Disassemble: "MOV SBUF,A", "JNB TI,...".
OperandNames ChipOperandNames(Chip chip);

// The source of the interrupt whose vector is vector: "INT0", "T0", "INT1", "T1", "串口",
// "T2"; "" for an address that is no vector.
std::string_view InterruptName(std::uint16_t vector);

// R0..R7 in either case, in 8- or 16-bit characters: the register's number.
template <typename Char>
constexpr std::optional<int> RegisterNumber(std::basic_string_view<Char> name) {
    if (name.size() != 2 || (name[0] != 'R' && name[0] != 'r') || name[1] < '0' || name[1] > '7') {
        return std::nullopt;
    }
    return static_cast<int>(name[1] - '0');
}
inline std::optional<int> RegisterNumber(std::string_view name) {
    return RegisterNumber<char>(name);
}
inline std::optional<int> RegisterNumber(std::u16string_view name) {
    return RegisterNumber<char16_t>(name);
}

// A number as QEL source writes it: decimal (10), a trailing H for hexadecimal (0FFH), a
// trailing B for binary (1010B), the letters in any case; it starts with a digit. Nothing
// for anything else or a value above FFFFFFFFH.
std::optional<std::uint32_t> ParseQelNumber(std::string_view text);

enum class PlaceKind : std::uint8_t {
    Register,          // R0..R7 of the selected bank
    Accumulator,       // A
    Dptr,              // DPTR, DP
    Pc,                // PC
    Sfr,               // an SFR by name (P1, ACC, SP, ...)
    Bit,               // a bit by name or address (CY, C, TR0, P1.0, 20H.3)
    ByteVariable,      // the program's byte (an alias of an SFR reads as that SFR)
    BitVariable,       // the program's bit
    ExternalVariable,  // the program's external RAM byte
    InternalRam,       // an internal RAM address: 30H (80H..FFH: the 8052's upper RAM)
    ExternalRam,       // X:0100H
    CodeMemory,        // C:0003H
    Label,             // the program's label: a value, no place
    Constant,          // the program's constant: a value, no place
};

struct Place {
    PlaceKind Kind = PlaceKind::Accumulator;
    ViewLocation Location = ViewLocation::A;  // where it is read and written
    std::uint32_t Address = 0;
    std::int64_t Value = 0;  // a label's address or a constant's value
    // Labels and constants are values, not places in the machine.
    bool HasLocation() const { return Kind != PlaceKind::Label && Kind != PlaceKind::Constant; }
    bool operator==(const Place&) const = default;
};

// What name stands for on chip; program may be null (a HEX file: no names of its own). On
// failure returns nothing and sets error to an English sentence. A label or a constant comes
// back as a value without a location, error saying that it is not a location.
std::optional<Place> ResolvePlace(std::string_view name, const Program* program, Chip chip,
                                  std::string& error);

// The words for the place, in UTF-8: "字节变量 30H", "位 D7H", "寄存器 R3", "常量 = 10", with
// " = " and its value in machine when machine is given ("位 D7H = 1").
std::string DescribePlace(const Place& place, const Machine* machine = nullptr);

}  // namespace qel::sim

/*
 * Checks, reads and writes the locations the debugger's views show on a Machine. CheckAddress
 * returns an empty string or a reason the address does not exist, and both ReadViewLocation and
 * ApplyViewEdit call it before touching the machine. ApplyViewEdit then checks the value against
 * ViewLocationMax and the location against ViewLocationWritable, and writes only after all three
 * checks pass. A refused edit therefore leaves the machine as it was. The named registers take no
 * address check, because their Address is not used.
 */
#include "sim/view_edit.h"

#include <cstdio>

namespace qel::sim {

namespace {

// The parity flag of PSW: the chip computes it from A.
constexpr std::uint8_t kParityBit = 0xD0;

// Pads with zeros to at least `digits` hex digits and appends H: 0x7F with 2 digits gives "7FH",
// and 0x1FF with 2 digits gives "1FFH", because the width is a minimum and not a cap.
std::string HexWord(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*XH", digits, static_cast<unsigned>(value));
    return text;
}

// "" when the address is one the location has, otherwise why not.
std::string CheckAddress(const Machine& machine, ViewLocation location, std::uint32_t address) {
    // A, B, Psw, Sp, Dptr and Pc fall to the default case and accept any address, since they
    // ignore it.
    switch (location) {
        case ViewLocation::R:
            return address < 8 ? "" : "there is no register R" + std::to_string(address);
        case ViewLocation::Iram:
            // The limit comes from the machine, so it follows the chip: with an IramSize of 128,
            // address 0x80 gets "internal RAM ends at 7FH, not at 80H".
            if (address < static_cast<std::uint32_t>(machine.IramSize())) return "";
            return "internal RAM ends at " + HexWord(machine.IramSize() - 1, 2) + ", not at " +
                   HexWord(address, 2);
        case ViewLocation::Direct:
        case ViewLocation::Bit:
            return address <= 0xFF ? "" : "address " + HexWord(address, 2) + " is above FFH";
        case ViewLocation::Sfr:
            // An Sfr below 80H is refused, even though Direct reaches RAM at those addresses.
            if (address >= 0x80 && address <= 0xFF) return "";
            return "SFRs lie at 80H..FFH, not at " + HexWord(address, 2);
        case ViewLocation::Xram:
        case ViewLocation::Code:
            return address <= 0xFFFF ? "" : "address " + HexWord(address, 4) + " is above FFFFH";
        default:
            return "";
    }
}

}  // namespace

// Every byte location, including R, Iram, Xram and Code, falls to the default and is capped at
// FFH.
std::uint32_t ViewLocationMax(ViewLocation location) {
    switch (location) {
        case ViewLocation::Bit:
            return 1;
        case ViewLocation::Dptr:
        case ViewLocation::Pc:
            return 0xFFFF;
        default:
            return 0xFF;
    }
}

bool ViewLocationWritable(ViewLocation location, std::uint32_t address) {
    if (location == ViewLocation::Code) return false;
    // Among bits, only the address kParityBit is refused; the address does not matter for any
    // other location.
    return location != ViewLocation::Bit || address != kParityBit;
}

std::optional<std::uint32_t> ReadViewLocation(const Machine& machine, ViewLocation location,
                                              std::uint32_t address) {
    // The casts below run only on addresses already checked, so an 8-bit or 16-bit cast never
    // drops bits of a valid address.
    if (!CheckAddress(machine, location, address).empty()) return std::nullopt;
    const auto a8 = static_cast<std::uint8_t>(address);
    switch (location) {
        case ViewLocation::A:
            return machine.A();
        case ViewLocation::B:
            return machine.B();
        case ViewLocation::Psw:
            return machine.Psw();
        case ViewLocation::Sp:
            return machine.Sp();
        case ViewLocation::Dptr:
            return machine.Dptr();
        case ViewLocation::Pc:
            return machine.Pc();
        case ViewLocation::R:
            return machine.R(static_cast<int>(address));
        case ViewLocation::Iram:
            return machine.Iram(a8);
        case ViewLocation::Direct:
            return machine.Direct(a8);
        case ViewLocation::Sfr:
            return machine.Sfr(a8);
        case ViewLocation::Bit:
            return machine.Bit(a8) ? 1U : 0U;
        case ViewLocation::Xram:
            return machine.Xram(static_cast<std::uint16_t>(address));
        case ViewLocation::Code:
            return machine.Code(static_cast<std::uint16_t>(address));
    }
    // Reached only for a value outside the enum's listed members.
    return std::nullopt;
}

std::string ApplyViewEdit(Machine& machine, const ViewEdit& edit) {
    const ViewLocation where = edit.Location;
    // The address is checked first, so Code at 10000H reports "address 10000H is above FFFFH"
    // rather than the read-only message.
    if (std::string bad = CheckAddress(machine, where, edit.Address); !bad.empty()) return bad;
    // For example, Value 0x100 for A returns "value 100H does not fit (at most FFH)".
    if (edit.Value > ViewLocationMax(where)) {
        return "value " + HexWord(edit.Value, 2) + " does not fit (at most " +
               HexWord(ViewLocationMax(where), 2) + ")";
    }
    if (!ViewLocationWritable(where, edit.Address)) {
        return where == ViewLocation::Code ? "code memory cannot be changed while debugging"
                                           : "the parity flag P follows A and cannot be set";
    }
    const auto a8 = static_cast<std::uint8_t>(edit.Address);
    // The value check above limits every byte location to FFH, so v8 loses nothing; Dptr and Pc
    // read edit.Value directly.
    const auto v8 = static_cast<std::uint8_t>(edit.Value);
    switch (where) {
        case ViewLocation::A:
            machine.SetSfr(sfr::ACC, v8);
            break;
        case ViewLocation::B:
            machine.SetSfr(sfr::B, v8);
            break;
        case ViewLocation::Psw:
            machine.SetSfr(sfr::PSW, v8);
            break;
        case ViewLocation::Sp:
            machine.SetSfr(sfr::SP, v8);
            break;
        case ViewLocation::Dptr:
            // The low byte goes to DPL and the high byte to DPH: 0x1234 gives DPL 34H and DPH 12H.
            machine.SetSfr(sfr::DPL, v8);
            machine.SetSfr(sfr::DPH, static_cast<std::uint8_t>(edit.Value >> 8));
            break;
        case ViewLocation::Pc:
            machine.SetPc(static_cast<std::uint16_t>(edit.Value));
            break;
        case ViewLocation::R:
            machine.SetR(static_cast<int>(edit.Address), v8);
            break;
        case ViewLocation::Iram:
            machine.SetIram(a8, v8);
            break;
        case ViewLocation::Direct:
            machine.SetDirect(a8, v8);
            break;
        case ViewLocation::Sfr:
            machine.SetSfr(a8, v8);
            break;
        case ViewLocation::Bit:
            // Any nonzero value sets the bit, though the value check already limits it to 0 or 1.
            machine.SetBit(a8, edit.Value != 0);
            break;
        case ViewLocation::Xram:
            machine.SetXram(static_cast<std::uint16_t>(edit.Address), v8);
            break;
        // Never reached, because ViewLocationWritable refused Code above.
        case ViewLocation::Code:
            break;
    }
    return "";
}

}  // namespace qel::sim

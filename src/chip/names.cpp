/*
 * Holds the chip's register and bit names in one constexpr table and looks them up by kind and
 * name. Row supplies each entry's defaults (predeclared, on 8051 and 8052 alike, a first name),
 * and Sfr and Bit turn it into a ChipName declared at its own address. Undeclared marks names the
 * compiler leaves to programs, and the carry's listing spelling is the one entry written out in
 * full. A static_assert checks at compile time that every SFR comes before every bit, and both
 * Find overloads share one linear, case-insensitive scan.
 */
#include "chip/names.h"

#include <array>

namespace qel::chip {

namespace {

// Fields follow ChipName's order, minus Kind and Declared, which Sfr and Bit fill in.
struct Row {
    std::string_view Name;
    std::uint8_t Address;
    bool Only8052 = false;
    bool Predeclared = true;
    bool SecondName = false;
};

constexpr ChipName Sfr(Row r) {
    return {r.Name, NameKind::Sfr, r.Address, r.Address, r.Only8052, r.Predeclared, r.SecondName};
}

constexpr ChipName Bit(Row r) {
    return {r.Name, NameKind::Bit, r.Address, r.Address, r.Only8052, r.Predeclared, r.SecondName};
}

// Rows the compiler does not declare: a program may declare these names itself.
constexpr Row Undeclared(std::string_view name, std::uint8_t address, bool only_8052) {
    // Positional: Only8052 comes from the argument, and Predeclared and SecondName are false.
    return {name, address, only_8052, false, false};
}

constexpr std::uint8_t kCarry = 0xD7;

// The compiler's translators keep C at DFH; in the machine it is the carry, PSW.7.
constexpr ChipName kCarryAsListed = {"C", NameKind::Bit, kCarry, 0xDF, false, true, true};

// Lookups scan this array in order and return the first row of the kind asked. A and C sit after
// ACC and CY, the first names of their places.
constexpr std::array kTable = {
    Sfr({"P0", 0x80}),
    Sfr({"SP", 0x81}),
    Sfr({"DPL", 0x82}),
    Sfr({"DPH", 0x83}),
    Sfr({"PCON", 0x87}),
    Sfr({"TCON", 0x88}),
    Sfr({"TMOD", 0x89}),
    Sfr({"TL0", 0x8A}),
    Sfr({"TL1", 0x8B}),
    Sfr({"TH0", 0x8C}),
    Sfr({"TH1", 0x8D}),
    Sfr({"P1", 0x90}),
    Sfr({"SCON", 0x98}),
    Sfr({"SBUF", 0x99}),
    Sfr({"P2", 0xA0}),
    Sfr({"IE", 0xA8}),
    Sfr({"P3", 0xB0}),
    Sfr({"IP", 0xB8}),
    Sfr(Undeclared("T2CON", 0xC8, true)),
    Sfr(Undeclared("RCAP2L", 0xCA, true)),
    Sfr(Undeclared("RCAP2H", 0xCB, true)),
    Sfr(Undeclared("TL2", 0xCC, true)),
    Sfr(Undeclared("TH2", 0xCD, true)),
    Sfr({"PSW", 0xD0}),
    Sfr({"ACC", 0xE0}),
    Sfr({"B", 0xF0}),
    // The accumulator by its register name, which the compiler also takes as a byte.
    Sfr({"A", 0xE0, false, true, true}),

    Bit({"IT0", 0x88}),
    Bit({"IE0", 0x89}),
    Bit({"IT1", 0x8A}),
    Bit({"IE1", 0x8B}),
    Bit({"TR0", 0x8C}),
    Bit({"TF0", 0x8D}),
    Bit({"TR1", 0x8E}),
    Bit({"TF1", 0x8F}),
    Bit({"RI", 0x98}),
    Bit({"TI", 0x99}),
    Bit({"RB8", 0x9A}),
    Bit({"TB8", 0x9B}),
    Bit({"REN", 0x9C}),
    Bit({"SM2", 0x9D}),
    Bit({"SM1", 0x9E}),
    Bit({"SM0", 0x9F}),
    Bit({"EX0", 0xA8}),
    Bit({"ET0", 0xA9}),
    Bit({"EX1", 0xAA}),
    Bit({"ET1", 0xAB}),
    Bit({"ES", 0xAC}),
    Bit({"ET2", 0xAD, true}),
    Bit({"EA", 0xAF}),
    Bit(Undeclared("RXD", 0xB0, false)),
    Bit(Undeclared("TXD", 0xB1, false)),
    Bit(Undeclared("WR", 0xB6, false)),
    Bit(Undeclared("RD", 0xB7, false)),
    Bit({"PX0", 0xB8}),
    Bit({"PT0", 0xB9}),
    Bit({"PX1", 0xBA}),
    Bit({"PT1", 0xBB}),
    Bit({"PS", 0xBC}),
    Bit(Undeclared("PT2", 0xBD, true)),
    Bit(Undeclared("TR2", 0xCA, true)),
    Bit(Undeclared("EXEN2", 0xCB, true)),
    Bit(Undeclared("TCLK", 0xCC, true)),
    Bit(Undeclared("RCLK", 0xCD, true)),
    Bit(Undeclared("EXF2", 0xCE, true)),
    Bit(Undeclared("TF2", 0xCF, true)),
    Bit({"P", 0xD0}),
    Bit({"OV", 0xD2}),
    Bit({"RS0", 0xD3}),
    Bit({"RS1", 0xD4}),
    Bit({"F0", 0xD5}),
    Bit({"AC", 0xD6}),
    Bit({"CY", kCarry}),
    kCarryAsListed,
};

// The SFRs come before the bits, as the compiler declares them.
constexpr bool SfrsFirst() {
    bool bits = false;
    for (const ChipName& row : kTable) {
        // Once a bit has been seen, any later SFR fails the check, and with it the build.
        if (row.Kind == NameKind::Bit) bits = true;
        if (row.Kind == NameKind::Sfr && bits) return false;
    }
    return true;
}
static_assert(SfrsFirst());

template <typename Char>
constexpr Char Upper(Char c) {
    // Only ASCII a to z is raised and every other character passes through, so a table name
    // written in lower case could never match.
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

template <typename Char>
bool SameName(std::string_view row, std::basic_string_view<Char> name) {
    if (row.size() != name.size()) return false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        // Both sides widen to char32_t, so narrow and UTF-16 names compare by code value; "acc"
        // and "Acc" both match "ACC".
        if (static_cast<char32_t>(row[i]) != static_cast<char32_t>(Upper(name[i]))) return false;
    }
    return true;
}

template <typename Char>
const ChipName* FindIn(std::basic_string_view<Char> name, NameKind kind) {
    for (const ChipName& row : kTable) {
        // A name is looked for only among rows of the kind asked, so "A" asked as a bit finds
        // nothing although an SFR named A exists.
        if (row.Kind == kind && SameName(row.Name, name)) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const ChipName> Names() {
    // The span views static storage, so it stays valid for the whole program.
    return kTable;
}

const ChipName* Find(std::string_view name, NameKind kind) {
    return FindIn(name, kind);
}

const ChipName* Find(std::u16string_view name, NameKind kind) {
    return FindIn(name, kind);
}

}  // namespace qel::chip

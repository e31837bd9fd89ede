// What qelsim's --set and --expect name and the values they take: locations of the machine
// (registers, SFRs, memories, bits, the QEL program's variables, the transmitted text), read
// and written through the simulator, and numbers and text in QEL's notation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/program.h"
#include "sim/machine.h"

namespace qel::qelsim {

enum class LocationKind : std::uint8_t {
    Pc,
    Dptr,
    Register,  // R0..R7 of the bank active when read (Address: 0..7)
    Direct,    // internal RAM below 80H or an SFR from 80H on
    Indirect,  // internal RAM by address, 80H..FFH included (30H, 90H on the 8052)
    Bit,       // a bit address
    External,  // external RAM (X:addr)
    Code,      // code memory (C:addr)
    Uart,      // the text sent on TXD
};

struct Location {
    LocationKind Kind = LocationKind::Direct;
    std::uint32_t Address = 0;
    // The widest value it holds: 1 for bits, 0FFH for bytes, 0FFFFH for PC and DPTR.
    std::uint32_t Max() const;
};

// A value read from or written to a location: a number, or text for UART.
struct Value {
    std::uint32_t Number = 0;
    std::string Text;  // UART: the bytes
    bool IsText = false;
    bool operator==(const Value&) const = default;
};

// Parses a location name; program may be null (a HEX file: no variables, no labels). On
// failure returns nothing and sets error to a sentence.
std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error);

// A number in QEL's notation: 123, 0FFH, 1010B (the letters in any case).
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// A value for the location: a number up to its Max(), or for UART a quoted text with the
// escapes \n \r \t \\ \" \xNN.
std::optional<Value> ParseValue(std::string_view text, const Location& location,
                                std::string& error);

// Text with those escapes (the quotes optional): --uart-in's bytes.
std::optional<std::string> ParseText(std::string_view text, std::string& error);

Value Read(const sim::Machine& machine, const Location& location);
// Writes a number; false for locations that cannot be set (code memory, UART).
bool Write(sim::Machine& machine, const Location& location, std::uint32_t value);

// "P3.2=0@1000": a port pin driven to a level from a machine cycle on (from the start when
// "@CYCLE" is left out); nothing when the text is not of that form.
std::optional<sim::PinEvent> ParsePin(std::string_view text);

// As a failure message shows it: 05H / 0100H, 0 or 1 for bits, UART text quoted.
std::string FormatValue(const Value& value, const Location& location);

}  // namespace qel::qelsim

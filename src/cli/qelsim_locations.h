// What qelsim's --set and --expect name and the values they take: locations of the machine
// (registers, SFRs, memories, bits, the QEL program's variables, the transmitted text), read
// and written through the simulator, and numbers and text in QEL's notation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_codec.h"
#include "compiler/program.h"
#include "sim/machine.h"
#include "sim/names.h"
#include "sim/stimulus.h"

namespace qel::qelsim {

// The notation of stimuli and serial text is the simulator's own (sim/stimulus.h).
using sim::BytesWhereTextDiffers;
using sim::ParsePin;
using sim::ParseText;
using sim::QuotedText;

// A place of the machine, named as everywhere else (sim/names.h), or the text sent on TXD.
struct Location {
    bool Uart = false;
    sim::Place Place;  // when not Uart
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

// Parses a location name (sim::ResolvePlace's names, and UART); program may be null (a HEX
// file: no variables, no labels). On failure returns nothing and sets error to a sentence.
std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error);

// A number in QEL's notation: 123, 0FFH, 1010B (the letters in any case).
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// A value for the location: a number up to its Max(), or for UART a quoted text with the
// escapes \n \r \t \\ \" \xNN, its characters in the bytes of `uart` (the firmware's
// strings are GBK when its source is).
std::optional<Value> ParseValue(std::string_view text, const Location& location, std::string& error,
                                TextEncoding uart = TextEncoding::Gbk);

// A reason from the simulator's name lookup in the words of the rest of qelsim.
std::string ChineseNameProblem(const std::string& problem);

Value Read(const sim::Machine& machine, const Location& location);
// Writes a number as the debugger's views do; false for what cannot be set (code memory,
// the parity flag, UART).
bool Write(sim::Machine& machine, const Location& location, std::uint32_t value);

// As a failure message shows it: 05H / 0100H, 0 or 1 for bits, UART text quoted in `uart`
// and, where the text does not show them, its bytes.
std::string FormatValue(const Value& value, const Location& location,
                        TextEncoding uart = TextEncoding::Gbk);

}  // namespace qel::qelsim

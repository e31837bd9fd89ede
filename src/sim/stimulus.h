// What a run is given from outside and how the serial line's bytes are written as text: pin
// levels from a machine cycle on, counts, and text with escapes in the bytes of an encoding.
// The command line's --pin, --uart-in and UART expectations and the debug adapter's launch
// settings read the same notation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_codec.h"
#include "sim/machine.h"

namespace qel::sim {

// A count up to 2^64 - 1: decimal, or QEL's 0FFH and 1010B.
std::optional<std::uint64_t> ParseCount(std::string_view text);

// Text with the escapes \n \r \t \\ \" \xNN (the quotes optional): --uart-in's bytes.
// The characters (UTF-8, as arguments arrive) become the bytes of `encoding`; an escape is
// the byte it names.
std::optional<std::string> ParseText(std::string_view text, std::string& error,
                                     TextEncoding encoding = TextEncoding::Utf8);

// Bytes sent or expected on the serial line as text in `encoding`, quoted, with the escapes
// above for control characters and for bytes that are no character: "\"中文\\r\\n\"".
std::string QuotedText(std::string_view bytes, TextEncoding encoding);
// The bytes in hexadecimal ("D6 D0 CE C4") when the quoted text alone does not show them
// (a byte of 80H or more), else "".
std::string BytesWhereTextDiffers(std::string_view bytes);

// "P3.2=0@1000": a port pin driven to a level from a machine cycle on (from the start when
// "@CYCLE" is left out); nothing when the text is not of that form.
std::optional<PinEvent> ParsePin(std::string_view text);

}  // namespace qel::sim

/*
 * Turns a memory space and address into the text of a memory reference, and parses such text back
 * into a space and address. MemoryReference always writes a space prefix except for code, and
 * ParseMemoryReference treats text with no prefix as code, so every reference it hands out reads
 * back to the same place.
 */
#include "dap/memory_reference.h"

#include <cctype>
#include <cstdio>

#include "cli/qelsim_locations.h"

namespace qel::dap {

// The address is masked to the space's width, so Iram 0x130 becomes "I:0x30" and Code 0x12345
// becomes "0x2345".
std::string MemoryReference(Space where, std::uint32_t address) {
    char text[24];
    switch (where) {
        case Space::Code:
            std::snprintf(text, sizeof text, "0x%04X", address & 0xFFFF);
            break;
        case Space::Iram:
            std::snprintf(text, sizeof text, "I:0x%02X", address & 0xFF);
            break;
        case Space::Xram:
            std::snprintf(text, sizeof text, "X:0x%04X", address & 0xFFFF);
            break;
    }
    return text;
}

std::optional<MemoryPlace> ParseMemoryReference(std::string_view text) {
    MemoryPlace place;
    // Only a single letter followed by a colon counts as a prefix; anything else is parsed whole
    // as a code address.
    if (text.size() >= 2 && text[1] == ':') {
        switch (std::toupper(static_cast<unsigned char>(text[0]))) {
            case 'C':
                place.Where = Space::Code;
                break;
            case 'I':
                place.Where = Space::Iram;
                break;
            case 'X':
                place.Where = Space::Xram;
                break;
            default:
                return std::nullopt;
        }
        text.remove_prefix(2);
    }
    std::optional<std::uint32_t> address;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        for (const char c : text.substr(2)) {
            // Rejecting before a digit that would push the value past 0xFFFFF keeps the value * 16
            // + 15 within 32 bits, while leading zeros, as in "0x00000030", stay allowed.
            if (!std::isxdigit(static_cast<unsigned char>(c)) || value > 0xFFFFF)
                return std::nullopt;
            value = value * 16 + static_cast<std::uint32_t>(
                                     std::isdigit(static_cast<unsigned char>(c))
                                         ? c - '0'
                                         : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        }
        address = value;
    } else {
        address = qelsim::ParseNumber(text);
    }
    // One limit applies to every space, so an internal RAM address up to 0xFFFF passes here as it
    // is.
    if (!address || *address > 0xFFFF) return std::nullopt;
    place.Address = *address;
    return place;
}

}  // namespace qel::dap

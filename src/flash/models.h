// The STC boot loaders this flasher knows: which protocol generation each chip speaks and how
// much flash and EEPROM it has, looked up by the model ID its status packet carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::flash {

// A boot loader protocol family. The first seven are spoken; the rest are recognised so that
// the user is told plainly that this flasher cannot program them.
enum class Generation {
    Stc89,    // STC89/90, old boot loader: no parity, one-byte sums
    Stc89A,   // STC89 with boot loader 7.2.5 and later: even parity, two-byte sums
    Stc12A,   // STC12Cx052
    Stc12,    // STC10/11/12
    Stc15A,   // STC15F10x "E" parts, boot loader 6.x
    Stc15,    // STC15 with boot loader 7.x
    Stc8,     // STC8A/STC8F
    Stc12B,   // refused
    Stc8D,    // refused (STC8H)
    Stc8G,    // refused (STC8G)
    Usb15,    // refused: the USB boot loader
    Unknown,  // a model whose protocol is not known: refused
};

// The name used on the command line (-P) and in messages: "stc89", "stc89a", ...
std::string_view GenerationName(Generation generation);
std::optional<Generation> ParseGeneration(std::string_view name);
// Whether this flasher speaks the generation's protocol.
bool IsSupported(Generation generation);

struct Model {
    std::uint16_t Id = 0;  // the two model-ID bytes, big-endian
    std::string_view Name;
    Generation Gen = Generation::Stc89;
    std::uint32_t FlashBytes = 0;
    std::uint32_t EepromBytes = 0;
};

std::optional<Model> FindModel(std::uint16_t id);

}  // namespace qel::flash

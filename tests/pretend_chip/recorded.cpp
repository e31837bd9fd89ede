// The status packets' licence notice is in recorded.h.
#include "recorded.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pretend {
namespace {

// Ties each Generation to the name --generation takes; the lookups in both directions walk this
// table.
struct GenerationName {
    Generation generation;
    std::string_view name;
};

// The names here match those in the usage text, one per Generation value.
constexpr GenerationName kGenerationNames[] = {
    {Generation::Stc89, "stc89"}, {Generation::Stc89a, "stc89a"}, {Generation::Stc12a, "stc12a"},
    {Generation::Stc12, "stc12"}, {Generation::Stc15a, "stc15a"}, {Generation::Stc15, "stc15"},
    {Generation::Stc8, "stc8"},
};

// STC89C52RC, boot loader 4.3C.
const std::vector<std::uint8_t> kStc89 = {
    0x00, 0x25, 0xE6, 0x25, 0xE6, 0x25, 0xE6, 0x25, 0xE6, 0x25, 0xE6, 0x25, 0xE6, 0x25,
    0xE2, 0x25, 0xE6, 0x43, 0x43, 0xFC, 0xF0, 0x02, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// STC89C52RC, boot loader 7.2.5C.
const std::vector<std::uint8_t> kStc89a = {0x50, 0xFD, 0x84, 0x1E, 0x11, 0x4D, 0x05, 0x8E, 0x96,
                                           0x27, 0x7C, 0x04, 0x47, 0x01, 0x7F, 0x40, 0x81, 0x72,
                                           0x43, 0x00, 0xF0, 0x51, 0x05, 0x80, 0x00, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0x38, 0x20, 0x20, 0x02, 0x19, 0x60};

// STC12C2052AD, boot loader 5.8D.
const std::vector<std::uint8_t> kStc12a = {0x00, 0x04, 0xEC, 0x04, 0xEC, 0x04, 0xEC, 0x04, 0xEC,
                                           0x04, 0xEC, 0x04, 0xEC, 0x04, 0xEB, 0x04, 0xEB, 0x58,
                                           0x44, 0x00, 0xF2, 0x12, 0x83, 0xFD, 0xF7, 0xF7, 0xFF,
                                           0xFF, 0xFF, 0xBF, 0xFF, 0xFD, 0xF7, 0xF7, 0xFF};

// STC12C5A60S2, boot loader 6.2I.
const std::vector<std::uint8_t> kStc12 = {
    0x50, 0x04, 0xBD, 0x04, 0xBC, 0x04, 0xBC, 0x04, 0xBD, 0x04, 0xBC, 0x04, 0xBC, 0x04, 0xBC,
    0x04, 0xBC, 0x62, 0x49, 0x00, 0xD1, 0x7E, 0x8C, 0xFF, 0x7F, 0xF7, 0xFF, 0xFF, 0xFF, 0x00,
    0x00, 0x00, 0x03, 0x00, 0xB0, 0x02, 0x2E, 0x6B, 0x00, 0xCD, 0x80, 0x00, 0x00};

// STC15F104E, boot loader 6.7Q.
const std::vector<std::uint8_t> kStc15a = {
    0x50, 0x02, 0xB0, 0x02, 0xB0, 0x02, 0xAF, 0x02, 0xB0, 0x02, 0xE6, 0x02, 0xE7, 0x00, 0x00,
    0x00, 0x00, 0x67, 0x51, 0xFF, 0xF2, 0x94, 0x8C, 0xEF, 0x3B, 0xF5, 0x58, 0x34, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x58, 0x50, 0x0C, 0x94, 0x21, 0xFF, 0x29};

// STC15L104W, boot loader 7.1.4Q, factory-calibrated to about 6 MHz.
const std::vector<std::uint8_t> kStc15 = {
    0x50, 0x66, 0x3C, 0x93, 0xBA, 0xF7, 0xBB, 0x9F, 0x00, 0x5B, 0x68, 0x00, 0xFD,
    0x00, 0x00, 0x00, 0x00, 0x71, 0x51, 0x03, 0xF2, 0xD4, 0x04, 0x06, 0x58, 0xBA,
    0x02, 0x2A, 0x31, 0x32, 0x38, 0x30, 0x80, 0x14, 0x10, 0x04, 0xD9};

// STC8A8K64S4A12, boot loader 7.3.xU, calibrated to 24 MHz.
const std::vector<std::uint8_t> kStc8 = {
    0x50, 0x01, 0x6E, 0x0B, 0xD0, 0x78, 0x00, 0x01, 0xFF, 0xFF, 0x8B, 0xBF, 0xFF, 0x28,
    0x43, 0xF7, 0xFE, 0x73, 0x55, 0x00, 0xF6, 0x28, 0x09, 0x85, 0xE3, 0x5F, 0x80, 0x07,
    0x20, 0x20, 0x20, 0x01, 0x00, 0x00, 0xFE, 0x05, 0x3A, 0x17, 0x05, 0x25, 0x91, 0xFF};

// Model IDs, names and code sizes as stcgal's models.py lists them.
const std::vector<Model> kModels = {
    {"STC89C52RC", 0xF002, Generation::Stc89, 8192},
    {"STC89C52", 0xF051, Generation::Stc89a, 8192},
    {"STC12C2052AD", 0xF212, Generation::Stc12a, 2048},
    {"STC12C5A60S2", 0xD17E, Generation::Stc12, 61440},
    {"STC15F104E", 0xF294, Generation::Stc15a, 4096},
    {"STC15L104W", 0xF2D4, Generation::Stc15, 4096},
    {"STC8A8K64S4A12", 0xF628, Generation::Stc8, 65024},
    {"IAP15F2K61S2", 0xF449, Generation::Stc15, 62464},
    {"STC15W4K56S4", 0xF528, Generation::Stc15, 57344},
    // Speak protocols the flasher does not: it must refuse them before erasing anything.
    {"STC8H1K08", 0xF734, Generation::Stc8, 8192},
    {"STC8G1K08-20/16PIN", 0xF754, Generation::Stc8, 8192},
};

// Lower-cases byte by byte; the unsigned char cast keeps bytes above 7F from reaching std::tolower
// as negative values, which it does not accept.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Exact, case-sensitive match: "stc15" finds Generation::Stc15, but "STC15" finds nothing.
std::optional<Generation> generationByName(std::string_view name) {
    for (const auto& entry : kGenerationNames) {
        if (entry.name == name) return entry.generation;
    }
    return std::nullopt;
}

// Gives "?" for a value that is not in the table, so the log line still has something to print.
std::string_view generationName(Generation generation) {
    for (const auto& entry : kGenerationNames) {
        if (entry.generation == generation) return entry.name;
    }
    return "?";
}

const std::vector<Model>& models() {
    return kModels;
}

// Returns the first model of the generation in kModels. The first seven entries cover each
// generation once, so the recorded chip wins over later models of the same generation: Stc15 gives
// STC15L104W rather than IAP15F2K61S2, and Stc8 gives STC8A8K64S4A12 rather than STC8H1K08.
const Model& defaultModel(Generation generation) {
    return *std::find_if(kModels.begin(), kModels.end(),
                         [generation](const Model& m) { return m.generation == generation; });
}

// Names are tried first, ignoring case: "stc12c2052ad" finds STC12C2052AD. Otherwise the text is
// read as a hexadecimal ID: "F294" finds STC15F104E.
std::optional<Model> modelByNameOrId(std::string_view text) {
    const std::string wanted = lower(text);
    for (const Model& model : kModels) {
        if (lower(model.name) == wanted) return model;
    }
    char* end = nullptr;
    const std::string digits(text);
    const unsigned long id = std::strtoul(digits.c_str(), &end, 16);
    // The whole text must parse and fit in 16 bits; "1F294" is above FFFF and gives nothing.
    if (digits.empty() || *end != '\0' || id > 0xFFFF) return std::nullopt;
    for (const Model& model : kModels) {
        if (model.id == id) return model;
    }
    // An ID that is not in the table still makes a model, named "?", of the STC89 generation with
    // 8192 bytes of code, so --model accepts any 16-bit ID.
    return Model{"?", static_cast<std::uint16_t>(id), Generation::Stc89, 8192};
}

// Returns a copy of the recorded packet, so the caller may change it freely.
std::vector<std::uint8_t> recordedStatus(Generation generation, std::uint16_t modelId) {
    std::vector<std::uint8_t> status;
    switch (generation) {
        case Generation::Stc89:
            status = kStc89;
            break;
        case Generation::Stc89a:
            status = kStc89a;
            break;
        case Generation::Stc12a:
            status = kStc12a;
            break;
        case Generation::Stc12:
            status = kStc12;
            break;
        case Generation::Stc15a:
            status = kStc15a;
            break;
        case Generation::Stc15:
            status = kStc15;
            break;
        case Generation::Stc8:
            status = kStc8;
            break;
    }
    // The model ID goes into bytes 20 and 21, high byte first: F2D4 puts F2 in byte 20 and D4 in
    // byte 21. Every recorded packet is longer than 22 bytes, so both indexes are in range.
    status[20] = static_cast<std::uint8_t>(modelId >> 8);
    status[21] = static_cast<std::uint8_t>(modelId & 0xFF);
    return status;
}

}  // namespace pretend

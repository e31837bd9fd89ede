/*
 * Maps protocol generations to and from their command-line names and looks up chip models by ID.
 * The names come from one fixed table scanned in order. Model lookup binary-searches kModelTable,
 * declared extern here, so that table must be sorted by Id ascending with each Id appearing once.
 */
#include "flash/models.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace qel::flash {

extern const Model kModelTable[];
extern const std::size_t kModelTableSize;

namespace {

struct GenerationEntry {
    Generation Gen;
    std::string_view Name;
};

constexpr std::array<GenerationEntry, 12> kGenerations = {{
    {Generation::Stc89, "stc89"},
    {Generation::Stc89A, "stc89a"},
    {Generation::Stc12A, "stc12a"},
    {Generation::Stc12, "stc12"},
    {Generation::Stc15A, "stc15a"},
    {Generation::Stc15, "stc15"},
    {Generation::Stc8, "stc8"},
    {Generation::Stc12B, "stc12b"},
    {Generation::Stc8D, "stc8d"},
    {Generation::Stc8G, "stc8g"},
    {Generation::Usb15, "usb15"},
    {Generation::Unknown, "unknown"},
}};

}  // namespace

std::string_view GenerationName(Generation generation) {
    for (const GenerationEntry& entry : kGenerations) {
        if (entry.Gen == generation) return entry.Name;
    }
    // A generation missing from the table also reads as unknown.
    return "unknown";
}

std::optional<Generation> ParseGeneration(std::string_view name) {
    for (const GenerationEntry& entry : kGenerations) {
        // The name "unknown" is not accepted, so a user cannot ask for the refused catch-all
        // generation.
        if (entry.Name == name && entry.Gen != Generation::Unknown) return entry.Gen;
    }
    return std::nullopt;
}

bool IsSupported(Generation generation) {
    switch (generation) {
        case Generation::Stc89:
        case Generation::Stc89A:
        case Generation::Stc12A:
        case Generation::Stc12:
        case Generation::Stc15A:
        case Generation::Stc15:
        case Generation::Stc8:
            return true;
        default:
            return false;
    }
}

std::optional<Model> FindModel(std::uint16_t id) {
    const Model* begin = kModelTable;
    const Model* end = kModelTable + kModelTableSize;
    const Model* found = std::lower_bound(
        begin, end, id, [](const Model& m, std::uint16_t key) { return m.Id < key; });
    if (found == end || found->Id != id) return std::nullopt;
    return *found;
}

}  // namespace qel::flash

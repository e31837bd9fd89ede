// A name-to-value table whose names ignore ASCII letter case, as every name of QEL does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"

namespace qel {

// A name-to-value table whose keys ignore ASCII letter case ("P1" and "p1" are one name).
// The first spelling entered is kept. Look-ups hash and compare without case on the name
// as given, so that asking costs no copy of the name.
//
// Every operand of every statement is looked up here, most of them in vain ("R0", "#5"),
// so the table is laid out for that: open addressing over a power-of-two array of slots
// that hold each name's hash, so that a look-up mostly reads one slot and compares one
// number. A pointer from Find stays valid until the next Set.
template <typename Value>
class SymbolTable {
  public:
    bool Contains(std::u16string_view name) const { return IndexOf(name) != kNone; }
    const Value* Find(std::u16string_view name) const {
        const std::size_t index = IndexOf(name);
        return index == kNone ? nullptr : &entries_[index].value;
    }
    // Enters name = value; an existing entry keeps its spelling and takes the new value.
    void Set(std::u16string_view name, Value value) {
        if (const std::size_t index = IndexOf(name); index != kNone) {
            entries_[index].value = std::move(value);
            return;
        }
        entries_.push_back(Entry{std::u16string(name), std::move(value)});
        // At most half the slots are used, so that a miss soon meets an empty slot.
        if (entries_.size() * 2 > slots_.size()) {
            Rehash(slots_.empty() ? 64 : slots_.size() * 2);
        } else {
            Place(entries_.size() - 1, Hash(name));
        }
    }
    std::size_t Size() const { return entries_.size(); }
    void Clear() {
        entries_.clear();
        slots_.clear();
    }

  private:
    struct Entry {
        std::u16string name;  // the first spelling
        Value value;
    };
    struct Slot {
        std::uint32_t entry = 0;  // index into entries_ + 1; 0 = empty
        std::uint32_t hash = 0;   // the low half of the name's hash
    };

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The entry of the name, or kNone.
    std::size_t IndexOf(std::u16string_view name) const {
        if (slots_.empty()) return kNone;
        const std::size_t hash = Hash(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) return kNone;
            if (slot.hash == static_cast<std::uint32_t>(hash) &&
                EqualsIgnoreCaseAscii(entries_[slot.entry - 1].name, name)) {
                return slot.entry - 1;
            }
        }
    }
    static std::size_t Hash(std::u16string_view name) {
        // FNV-1a over the units with bit 5 set: that makes "P" and "p" alike (as well as a
        // few pairs of other characters, "@" and "`", which SameName then tells apart).
        std::size_t h = 14695981039346656037ull;
        for (char16_t c : name) h = (h ^ (c | 0x20u)) * 1099511628211ull;
        return h ^ (h >> 29);  // the slot index takes the low bits: fold the high ones in
    }
    void Place(std::size_t index, std::size_t hash) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        slots_[i] = Slot{static_cast<std::uint32_t>(index + 1), static_cast<std::uint32_t>(hash)};
    }
    void Rehash(std::size_t slot_count) {
        slots_.assign(slot_count, Slot{});
        for (std::size_t i = 0; i < entries_.size(); ++i) Place(i, Hash(entries_[i].name));
    }

    std::vector<Entry> entries_;  // in the order entered
    std::vector<Slot> slots_;     // a power of two of them, or none
};

}  // namespace qel

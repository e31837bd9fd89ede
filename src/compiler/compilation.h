// The state of one compilation. Every translator reads the current statement from here,
// appends its code text to LineCode, advances CodeAddress and reports problems here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/document.h"
#include "compiler/program.h"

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

    static char16_t Upper(char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    // The entry of the name, or kNone.
    std::size_t IndexOf(std::u16string_view name) const {
        if (slots_.empty()) return kNone;
        const std::size_t hash = Hash(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) return kNone;
            if (slot.hash == static_cast<std::uint32_t>(hash) &&
                SameName(entries_[slot.entry - 1].name, name)) {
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
    static bool SameName(std::u16string_view a, std::u16string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (Upper(a[i]) != Upper(b[i])) return false;
        }
        return true;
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

// The texts of a compile's lines, line n at [n] (line 0 unused), kept one after another in
// one buffer: a large source has tens of thousands of lines, and a string of their own
// would cost each an allocation and a free, and the compile several hundred pages.
class LineTexts {
  public:
    // count empty lines; units is how much text to make room for at once (a guess).
    void Reset(std::size_t count, std::size_t units = 0) {
        text_.clear();
        text_.reserve(units);
        spans_.assign(count, Span{});
    }
    // Makes room for units of text in all, so that Set need not grow the buffer until then.
    void Reserve(std::size_t units) { text_.reserve(units); }
    std::size_t size() const { return spans_.size(); }
    std::u16string_view operator[](std::size_t line) const {
        const Span& span = spans_[line];
        return std::u16string_view(text_.data() + span.begin, span.size);
    }
    // Gives the line a new text. One no longer than the old text takes its place, e.g. a
    // line's code over its statements ("A=#00000001B," -> "7401"); a longer one goes to
    // the end of the buffer and the old place stays unused.
    void Set(std::size_t line, std::u16string_view text);
    // For rewriting a line in place: its units, then its new (not greater) size.
    char16_t* Data(std::size_t line) { return text_.data() + spans_[line].begin; }
    void Shrink(std::size_t line, std::size_t size) {
        if (size < spans_[line].size) spans_[line].size = static_cast<std::uint32_t>(size);
    }

  private:
    struct Span {
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
    };
    std::u16string text_;
    std::vector<Span> spans_;
};

struct Compilation {
    explicit Compilation(const LineSource& source) : Source(source) {}
    // A Document is read through an adapter the compilation holds. A copy of such a
    // compilation reads through the original's adapter: the original must outlive it.
    explicit Compilation(const Document& document)
        : document_lines_(std::in_place, document), Source(*document_lines_) {}

  private:
    std::optional<DocumentLines> document_lines_;

  public:
    // The view a Line call gives lasts until the next call: whoever needs a line's text
    // across another call of Line copies it.
    const LineSource& Source;

    // Per line 1..LineCount+1 (index 0 unused): after pass 1 the normalised text of a
    // line with a ":" as the declaration handlers left it (other lines: nothing; pass 2
    // normalises them again), code text after pass 2, patched code text after pass 3. LineAddress
    // holds the "@" origin of a line after pass 1 (0 = none) and the line's code address after pass
    // 2; the element LineCount+1 stays 0 as the HEX writer's end sentinel.
    LineTexts CodeLines;
    std::vector<std::int32_t> LineAddress;

    std::int32_t CodeAddress = 0;
    std::int32_t CurrentLine = 0;
    std::u16string LineCode;
    std::u16string CurrentStatement;

    // Bit and byte addresses as 2 hex digits; AddressSymbols as 4 hex digits (external
    // variable) or ":" + 4 hex digits of a line number (label).
    SymbolTable<std::u16string> BitSymbols;
    SymbolTable<std::u16string> ByteSymbols;
    SymbolTable<std::u16string> AddressSymbols;
    SymbolTable<std::int64_t> ConstantSymbols;

    std::int64_t NextBit = 0;
    std::int64_t NextByte = 0;
    std::int64_t NextExternal = 0;

    // Structures: numbers "0001".."9999" given out in source order of "{".
    // The keys are "{" or "}" and four digits, in which case does not arise.
    SymbolTable<std::int32_t> StructureAddresses;  // "{0001" / "}0001"
    std::vector<std::u16string> StructureStack;    // innermost last
    std::int32_t StructureCount = 0;
    std::u16string CurrentStructure;

    // Every name entered in a table, in the order entered, with the 0-based line that
    // declares it (-1 for the built-ins and $temp); the values are read from the tables
    // when the compile is done.
    struct Declared {
        std::u16string Name;
        SymbolKind Kind = SymbolKind::Byte;
        std::int32_t Line = -1;
    };
    std::vector<Declared> Declarations;
    void RecordDeclaration(std::u16string_view name, SymbolKind kind);

    // The lines of the message list, in the order they arose (no summary).
    std::vector<std::u16string> Messages;

    // Adds the message CurrentLine + text, e.g. Report(u": 绝对地址太小!") on line 12
    // gives "12: 绝对地址太小!".
    void Report(std::u16string_view text);
    // Adds CurrentLine + ": " + CurrentStatement + reason, the form most translators use:
    // ReportStatement(u" 语句错!") gives "12: +Q 语句错!".
    void ReportStatement(std::u16string_view reason);
    // Appends code text standing for `bytes` bytes and advances CodeAddress by them.
    void Emit(std::u16string_view code, int bytes);
    // Appends plain hex text (two digits a byte, no markers).
    void EmitHex(std::u16string_view hex) { Emit(hex, static_cast<int>(hex.size() / 2)); }
};

}  // namespace qel

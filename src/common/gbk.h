// Code page 936 (GBK), converted a character at a time and only for the characters a
// program actually meets. The C library's converter (iconv) is the authority (on Windows a
// table made from it when the program was built: common/platform/cp936.h); it is asked
// lazily, because opening it and converting a whole code page costs more than compiling a
// small program. The compiler's own texts never need it: their characters are in a small
// constant table (checked against the converter by the tests).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace qel {

// A character and its bytes in code page 936: lead << 8 | trail.
struct GbkCode {
    char16_t character;
    std::uint16_t bytes;
};

// The characters of the compiler's listing and message texts, sorted by character.
std::span<const GbkCode> CompilerGbkCodes();

// Decodes and encodes code page 936. Only characters that convert back to the same bytes
// count, so that decoding and encoding are exact inverses (iconv, for one, silently drops
// some characters, the tag characters, when encoding). What the converter says is kept,
// per lead byte when decoding and per character when encoding (a whole lead byte's row
// once a text uses many characters of it), so each is asked about once. Without a
// converter for code page 936 (a C library built without its code-page modules) no byte
// of 80H or more decodes and only the compiler's own characters encode: nothing is lost,
// Chinese text just cannot be shown or typed.
//
// Not thread-safe: each reader or writer has its own. It holds views into what it has
// learnt, so it is neither copied nor moved.
class GbkConverter {
  public:
    GbkConverter();
    ~GbkConverter();
    GbkConverter(const GbkConverter&) = delete;
    GbkConverter& operator=(const GbkConverter&) = delete;

    // What a lead byte 80H..FFH decodes to: a character of its own (80H is the euro sign),
    // or pairs with the trail bytes 40H..FFH (pairs[trail - 40H], 0 where none).
    struct Row {
        char16_t single = 0;
        const char16_t* pairs = nullptr;  // null when the byte is no lead byte
    };
    const Row& RowOf(unsigned char lead) {
        const Row* row = rows_[lead & 0x7F];
        return row != nullptr ? *row : LearnRow(lead);
    }
    // The character of a lone byte 80H..FFH, 0 if none.
    char16_t Single(unsigned char lead) { return lead < 0x80 ? 0 : RowOf(lead).single; }
    // The character of a lead byte 80H..FFH and a trail byte, 0 if none.
    char16_t Pair(unsigned char lead, unsigned char trail) {
        if (lead < 0x80 || trail < 0x40) return 0;
        const Row& row = RowOf(lead);
        return row.pairs == nullptr ? 0 : row.pairs[trail - 0x40];
    }

    // The bytes of a character from U+0080 on: one byte (below 100H) or lead << 8 | trail;
    // 0 if code page 936 has none for it (or it is a surrogate).
    std::uint16_t Encode(char16_t c) {
        if (const std::uint16_t* block = codes_[c >> 8].get()) {
            const std::uint16_t code = block[c & 0xFF];
            if (code != kNotAsked) return code == kNoCode ? 0 : code;
        }
        return EncodeFirst(c);
    }
    // Encode without the table of the compiler's characters: what the converter gives.
    std::uint16_t EncodeByConverter(char16_t c);

  private:
    // What the cache of codes holds besides codes. A code is never 1: one-byte codes are
    // 80H or more, two-byte codes have a lead byte of 80H or more.
    static constexpr std::uint16_t kNotAsked = 0;
    static constexpr std::uint16_t kNoCode = 1;

    struct State;
    State& Converter();
    const Row& LearnRow(unsigned char lead);
    std::uint16_t EncodeFirst(char16_t c);
    std::uint16_t& CodeSlot(char16_t c);

    std::unique_ptr<State> state_;  // made when the converter is first needed
    // The rows learnt so far (they live in state_), by lead byte - 80H.
    std::array<const Row*, 128> rows_{};
    // The converter's answer per character (kNotAsked until asked), in blocks of 256
    // characters made on first use.
    std::array<std::unique_ptr<std::uint16_t[]>, 256> codes_;
};

}  // namespace qel

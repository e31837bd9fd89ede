// Small text helpers shared by the compiler, the editor model and the front ends.
// The core holds text as UTF-16 code units: one column is one character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes become U+FFFD.
std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view text);
// UTF-16 -> WTF-8: as ToUtf8, except that a lone surrogate (a byte the document kept from an
// invalid file, U+DC80..U+DCFF, among them) is written as its own three-byte form instead of
// U+FFFD, so that FromWtf8 gives back exactly the same units.
std::string ToWtf8(std::u16string_view text);
// The reverse of ToWtf8: false (and text unspecified) on bytes ToWtf8 cannot have written:
// invalid UTF-8, and a surrogate pair written as two three-byte forms.
bool FromWtf8(std::string_view bytes, std::u16string& text);

// Code points: one UTF-8 sequence, one UTF-16 character.
// Length of the well-formed UTF-8 sequence at bytes[i] (its value in cp), or 0 when the
// bytes there are not one: overlong forms, surrogates and values above U+10FFFF included.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t i, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);
void AppendCodePoint(std::u16string& out, char32_t cp);
// The code point at text[i] and the number of UTF-16 units it takes; a lone surrogate is
// returned as itself with length 1.
char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t& length);

// Characters outside the Basic Multilingual Plane take two UTF-16 units, a surrogate pair;
// the editor and the search treat such a pair as one character and never stop inside it.
constexpr bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
// Whether `column` lies between the two halves of a surrogate pair of `text`.
constexpr bool SplitsPair(std::u16string_view text, std::size_t column) {
    return column > 0 && column < text.size() && IsHighSurrogate(text[column - 1]) &&
           IsLowSurrogate(text[column]);
}
// The column after the character that starts at `column` (two units on for a pair).
constexpr std::size_t NextCharacter(std::u16string_view text, std::size_t column) {
    return column + (SplitsPair(text, column + 1) ? 2 : 1);
}
// The column where the character that ends at `column` starts (two units back for a pair).
constexpr std::size_t PreviousCharacter(std::u16string_view text, std::size_t column) {
    return column - (column >= 2 && SplitsPair(text, column - 1) ? 2 : 1);
}

// ASCII-only case mapping; other characters are left alone.
constexpr char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}
std::u16string ToUpperAscii(std::u16string_view text);
bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b);

// Decimal without leading zeros ("-5", "0", "123").
std::u16string Decimal(std::int64_t value);

// Upper-case hexadecimal of value, padded with zeros to at least `width` digits and then
// cut to its last `width` digits, as "last two of '0' + hex": Hex(0x1A, 2) == u"1A",
// Hex(0x123, 2) == u"23", Hex(5, 4) == u"0005".
std::u16string Hex(std::uint32_t value, int width);

// The upper-case hexadecimal digit of the low four bits of value.
constexpr char HexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0xF];
}

// Whether text starts with a decimal digit (a number, not a name).
constexpr bool StartsWithDigit(std::u16string_view text) {
    return !text.empty() && text[0] >= u'0' && text[0] <= u'9';
}

// Value of one hexadecimal digit, or -1. (Inline: literals are read digit by digit.)
constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

}  // namespace qel

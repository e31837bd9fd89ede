#include "common/text.h"

namespace qel {

void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// The code point at text[i] and the number of UTF-16 units it takes; a lone surrogate is
// returned as itself with length 1.
char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t& length) {
    char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        length = 2;
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    length = 1;
    return c;
}

// Length of the well-formed UTF-8 sequence at bytes[i] (its value in cp), or 0 when the
// bytes there are not one: overlong forms, surrogates and values above U+10FFFF included.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t i, char32_t& cp) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char t = static_cast<unsigned char>(bytes[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t length = Utf8Sequence(s, i, cp);
        AppendCodePoint(out, length == 0 ? 0xFFFD : cp);
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        char32_t cp = CodePointAt(s, i, length);
        AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
        i += length;
    }
    return out;
}

std::string ToWtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 0;
        AppendUtf8(out, CodePointAt(s, i, length));
        i += length;
    }
    return out;
}

namespace {

// The sequence at bytes[i] as Utf8Sequence reads it, but with surrogates allowed.
std::size_t Wtf8Sequence(std::string_view bytes, std::size_t i, char32_t& cp) {
    const std::size_t length = Utf8Sequence(bytes, i, cp);
    if (length != 0) return length;
    // ED A0..BF xx is the only well-formed shape Utf8Sequence turns away for a surrogate.
    if (i + 3 > bytes.size() || static_cast<unsigned char>(bytes[i]) != 0xED) return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const auto third = static_cast<unsigned char>(bytes[i + 2]);
    if (second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
    cp = 0xD000 | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
    return 3;
}

}  // namespace

bool FromWtf8(std::string_view bytes, std::u16string& text) {
    text.clear();
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t length = Wtf8Sequence(bytes, i, cp);
        if (length == 0) return false;
        // A pair split into two forms (a high surrogate at the end of text can only have come
        // from a form of its own): ToWtf8 writes a pair as one four-byte sequence.
        if (cp >= 0xDC00 && cp <= 0xDFFF && !text.empty() && IsHighSurrogate(text.back())) {
            return false;
        }
        AppendCodePoint(text, cp);
        i += length;
    }
    return true;
}

std::u16string ToUpperAscii(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) c = UpperAscii(c);
    return out;
}

bool EqualsIgnoreCaseAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    }
    return true;
}

std::u16string Decimal(std::int64_t value) {
    std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
}

std::u16string Hex(std::uint32_t value, int width) {
    // The digits of value, at least one, right-aligned in the buffer.
    char16_t buffer[8];
    int first = 8;
    do {
        buffer[--first] = static_cast<char16_t>(HexDigit(value));
        value >>= 4;
    } while (value != 0);
    const int digits = 8 - first;
    if (width <= 0) return {};
    if (digits >= width) return std::u16string(buffer + 8 - width, static_cast<std::size_t>(width));
    std::u16string out(static_cast<std::size_t>(width - digits), u'0');
    out.append(buffer + first, static_cast<std::size_t>(digits));
    return out;
}

}  // namespace qel

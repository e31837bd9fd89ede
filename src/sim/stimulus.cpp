/*
 * Turns command-line and launch notation into values and back: counts in decimal, hex or binary,
 * pin events, and escaped text made into bytes of a chosen encoding. ParseText splits its input at
 * backslashes, sends each plain run through AppendCharacters to be encoded, and adds each escape's
 * byte as it stands, so \xNN bytes skip the encoding. QuotedText goes the other way, decoding
 * bytes and writing the same escapes from kEscapes. Failures return nothing and leave a message in
 * the caller's error string.
 */
#include "sim/stimulus.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "common/text.h"

namespace qel::sim {
namespace {

// A hex digit of either case as 0-15, or -1 for any other character, which callers treat as a
// missing digit.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// A run of characters between escapes as bytes of the encoding; false when one has none.
bool AppendCharacters(std::string_view utf8, TextEncoding encoding, std::string& bytes,
                      std::string& error) {
    if (utf8.empty()) return true;
    const std::u16string text = FromUtf8(utf8);
    std::string encoded;
    std::size_t bad = 0;
    if (TryEncodeText(text, encoding, encoded, bad)) {
        bytes += encoded;
        return true;
    }
    // When the failing unit is a high surrogate with a unit after it, the message quotes both
    // halves so the whole character prints.
    const bool pair = bad + 1 < text.size() && text[bad] >= 0xD800 && text[bad] < 0xDC00;
    error = "字符 \"" + ToUtf8(text.substr(bad, pair ? 2 : 1)) + "\" 在 " +
            (encoding == TextEncoding::Gbk ? "GBK" : "UTF-8") +
            " 里没有编码 (可以用 \\xNN 写出字节, 或用 --uart-encoding 换一种编码)";
    return false;
}

// The escapes of a quoted text: the letter after the backslash and the byte it stands for.
struct EscapePair {
    char Letter;
    char Byte;
};
constexpr EscapePair kEscapes[] = {
    {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}, {'"', '"'},
};

// The byte an escape names, text[i] being the letter after the backslash; nothing (and error
// set) for a bad one. i moves to the escape's last character.
std::optional<char> Escape(std::string_view text, std::size_t& i, std::string& error) {
    // The table is searched by letter here and by byte in QuotedText, so an entry added to it is
    // both read and written.
    const auto* simple = std::ranges::find(kEscapes, text[i], &EscapePair::Letter);
    if (simple != std::end(kEscapes)) return simple->Byte;
    if (text[i] != 'x') {
        error = std::string("未知的转义 \\") + text[i] + " (可用的有 \\n \\r \\t \\\\ \\\" \\xNN)";
        return std::nullopt;
    }
    // A digit position past the end counts as -1, so "\x4" at the end of the text fails instead of
    // reading beyond it.
    const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
        error = "\\x 后面要两个十六进制数字";
        return std::nullopt;
    }
    // i is left on the second digit so the caller's loop step moves past it; "\x4A" gives 4 << 4 |
    // 10 = 0x4A.
    i += 2;
    return static_cast<char>(hi << 4 | lo);
}

std::string HexByte(unsigned byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(byte >> 4) & 15], kDigits[byte & 15]};
}

}  // namespace

std::optional<std::uint64_t> ParseCount(std::string_view text) {
    if (text.empty()) return {};
    unsigned base = 10;
    const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    // A trailing H means hex, and a trailing B means binary only when every character is 0, 1 or
    // B, so "0FB" stays decimal and then fails on its F.
    if (last == 'H') {
        base = 16;
        text.remove_suffix(1);
    } else if (last == 'B' && text.find_first_not_of("01Bb") == std::string_view::npos) {
        base = 2;
        text.remove_suffix(1);
    }
    // The first character must be a digit, so hex must be written "0FFH", not "FFH".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return {};
    std::uint64_t value = 0;
    for (const char c : text) {
        // Letters beyond F get 99, and any digit at or above the base fails below; "1010B" gives
        // 10 and "0FFH" gives 255.
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c))
                          ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                          : 99;
        if (d >= static_cast<int>(base)) return {};
        // Checked before multiplying, so a value past 2^64 - 1 is rejected instead of wrapping.
        if (value > (UINT64_MAX - static_cast<unsigned>(d)) / base) return {};
        value = value * base + static_cast<unsigned>(d);
    }
    return value;
}

std::optional<std::string> ParseText(std::string_view text, std::string& error,
                                     TextEncoding encoding) {
    // Quotes are stripped only when both ends have one; a lone quote stays as text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    std::string bytes;
    std::size_t run = 0;  // where the characters since the last escape begin
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        // The plain run before each backslash is encoded first, keeping the bytes in input order.
        if (!AppendCharacters(text.substr(run, i - run), encoding, bytes, error)) return {};
        if (++i == text.size()) {
            error = "文本以单独的反斜杠结尾";
            return std::nullopt;
        }
        const auto byte = Escape(text, i, error);
        if (!byte) return std::nullopt;
        bytes += *byte;
        // i sits on the escape's last character, so the next plain run starts just after it.
        run = i + 1;
    }
    if (!AppendCharacters(text.substr(run), encoding, bytes, error)) return {};
    return bytes;
}

std::string QuotedText(std::string_view bytes, TextEncoding encoding) {
    std::u16string out = u"\"";
    for (const char16_t c : DecodeText(bytes, encoding)) {
        const auto* escape = std::ranges::find(kEscapes, c, &EscapePair::Byte);
        if (escape != std::end(kEscapes)) {
            out += u'\\';
            out += static_cast<char16_t>(escape->Letter);
            continue;
        }
        // A byte that is no character in the encoding decodes as U+DC80..U+DCFF.
        const bool lone = c >= 0xDC80 && c <= 0xDCFF;
        // Characters below space, and DEL, fall through to \xNN of their own code.
        if (c >= 0x20 && c != 0x7F && !lone) {
            out += c;
            continue;
        }
        // A lone surrogate gives back its byte: U+DC9A becomes \x9A.
        const std::string hex = HexByte(lone ? c - 0xDC00u : c);
        out += u"\\x";
        out += static_cast<char16_t>(hex[0]);
        out += static_cast<char16_t>(hex[1]);
    }
    return ToUtf8(out + u"\"");
}

std::string BytesWhereTextDiffers(std::string_view bytes) {
    // Bytes all below 80H read the same in the quoted text, so no hex is needed; otherwise every
    // byte is listed.
    if (std::ranges::none_of(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return "";
    }
    std::string hex;
    for (const char c : bytes)
        hex += (hex.empty() ? "" : " ") + HexByte(static_cast<unsigned char>(c));
    return hex;
}

std::optional<PinEvent> ParsePin(std::string_view text) {
    // Fixed layout "Pp.b=l": port 0-3, bit 0-7, level 0 or 1, with the P in either case.
    if (text.size() < 6 || std::toupper(static_cast<unsigned char>(text[0])) != 'P') return {};
    if (text[1] < '0' || text[1] > '3' || text[2] != '.' || text[3] < '0' || text[3] > '7' ||
        text[4] != '=' || (text[5] != '0' && text[5] != '1')) {
        return {};
    }
    PinEvent e;
    e.Port = static_cast<std::uint8_t>(text[1] - '0');
    e.Bit = static_cast<std::uint8_t>(text[3] - '0');
    e.Level = text[5] == '1';
    text.remove_prefix(6);
    if (text.empty()) return e;
    // Anything after the level other than "@count" rejects the whole text.
    if (text[0] != '@') return {};
    // Cycle counts are 64-bit, as --max-cycles is.
    const auto cycle = ParseCount(text.substr(1));
    if (!cycle) return {};
    e.Cycle = *cycle;
    return e;
}

}  // namespace qel::sim

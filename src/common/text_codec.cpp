/*
 * Converts between file bytes and UTF-16 text in GBK or UTF-8, with or without a byte-order mark.
 * Decoding copies ASCII runs whole and turns each byte it cannot read into a unit U+DC80..U+DCFF.
 * Encoding writes each such unit back as its byte, so unread bytes survive a round trip. The
 * public functions make or strip the mark, then hand the work to the decoders or to Encode. A
 * GbkConverter may be shared across calls.
 */
#include "common/text_codec.h"

#include <type_traits>

#include "common/gbk.h"
#include "common/text.h"

namespace qel {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// An invalid byte b (80H..FFH) stands in the text as U+DC00 + b.
constexpr char16_t kEscapeBase = 0xDC00;
bool IsEscape(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The end of the run of ASCII characters that starts at text[i]. Most of every source and
// listing is ASCII, and a run goes in or out as a whole.
template <typename Char>
std::size_t AsciiRunEnd(std::basic_string_view<Char> text, std::size_t i) {
    while (i < text.size() && static_cast<std::make_unsigned_t<Char>>(text[i]) < 0x80) ++i;
    return i;
}

// Appends the ASCII characters text[begin, end) to out, one unit each.
template <typename From, typename To>
void AppendAscii(std::basic_string_view<From> text, std::size_t begin, std::size_t end,
                 std::basic_string<To>& out) {
    const std::size_t at = out.size();
    out.resize(at + (end - begin));
    for (std::size_t k = begin; k < end; ++k) out[at + k - begin] = static_cast<To>(text[k]);
}

void DecodeGbk(std::string_view bytes, GbkConverter& gbk, std::u16string& out) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (const std::size_t end = AsciiRunEnd(bytes, i); end != i) {
            AppendAscii(bytes, i, end, out);
            // The loop's ++i steps past the run, so i is set to the run's last byte.
            i = end - 1;
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        // When b is the last byte, trail is 0, so no byte past the end is read.
        const unsigned char trail =
            i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (const char16_t single = gbk.Single(b)) {
            out += single;
        } else if (const char16_t pair = gbk.Pair(b, trail)) {
            out += pair;
            ++i;
        } else {
            // No single or pair mapping matches: byte 0x81 becomes U+DC81, and Encode writes it
            // back as 0x81.
            out += static_cast<char16_t>(kEscapeBase + b);
        }
    }
}

void DecodeUtf8(std::string_view bytes, std::u16string& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (const std::size_t end = AsciiRunEnd(bytes, i); end != i) {
            AppendAscii(bytes, i, end, out);
            i = end;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, i, cp);
        if (length == 0) {
            // An invalid sequence gives up only its first byte, so decoding starts again at the
            // next byte.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += length;
    }
}

// Appends the bytes of text; a character the encoding cannot represent is written as "?"
// (GBK) or U+FFFD (UTF-8), or, when bad is given, ends the encoding: false is returned and
// *bad is its index.
bool Encode(std::u16string_view text, TextEncoding encoding, GbkConverter& gbk, std::string& out,
            std::size_t* bad) {
    // Kept so that a failure can cut out back to its state on entry.
    const std::size_t at = out.size();
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t end = AsciiRunEnd(text, i); end != i) {
            AppendAscii(text, i, end, out);
            i = end;
            continue;
        }
        const char16_t c = text[i];
        // Escapes are checked before CodePointAt and written as raw bytes in either encoding,
        // which restores the byte that decoding could not read.
        if (IsEscape(c)) {
            out += static_cast<char>(c - kEscapeBase);
            ++i;
            continue;
        }
        std::size_t length = 1;
        const char32_t cp = CodePointAt(text, i, length);
        const bool character = cp < 0xD800 || cp > 0xDFFF;  // a lone surrogate is none
        const std::uint16_t code =
            encoding == TextEncoding::Gbk && character && cp < 0x10000 ? gbk.Encode(c) : 0;
        // In UTF-8 every character that is not a lone surrogate can be written.
        if (character && encoding != TextEncoding::Gbk) {
            AppendUtf8(out, cp);
        } else if (code != 0) {
            // A two-byte code goes high byte first: 0xB0A1 gives B0 then A1.
            if (code > 0xFF) out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        } else if (bad != nullptr) {
            *bad = i;
            out.resize(at);
            return false;
        } else if (encoding == TextEncoding::Gbk) {
            out += '?';
        } else {
            AppendUtf8(out, 0xFFFD);
        }
        // length is 2 for a surrogate pair, so both of its units are consumed.
        i += length;
    }
    return true;
}

}  // namespace

TextEncoding DetectEncoding(std::string_view bytes) {
    // The mark wins even when the rest is not valid UTF-8.
    if (bytes.starts_with(kUtf8Bom)) return TextEncoding::Utf8Bom;
    bool non_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, i, cp);
        // The first invalid sequence settles on GBK without reading the rest.
        if (length == 0) return TextEncoding::Gbk;
        non_ascii = true;
        i += length;
    }
    // Text that is only ASCII counts as GBK: "A" gives Gbk.
    return non_ascii ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

std::u16string DecodeText(std::string_view bytes, TextEncoding encoding) {
    // The mark is stripped here only; AppendDecoded never strips it.
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(3);
    std::u16string out;
    out.reserve(bytes.size());
    GbkConverter gbk;
    AppendDecoded(bytes, encoding, gbk, out);
    return out;
}

void AppendDecoded(std::string_view bytes, TextEncoding encoding, GbkConverter& gbk,
                   std::u16string& out) {
    // Utf8 and Utf8Bom decode alike.
    if (encoding == TextEncoding::Gbk) {
        DecodeGbk(bytes, gbk, out);
    } else {
        DecodeUtf8(bytes, out);
    }
}

bool TryEncodeText(std::u16string_view text, TextEncoding encoding, std::string& bytes,
                   std::size_t& bad_index) {
    // On failure the mark is also discarded, because bytes is assigned only on success.
    std::string out(encoding == TextEncoding::Utf8Bom ? kUtf8Bom : "");
    GbkConverter gbk;
    if (!TryAppendEncoded(text, encoding, gbk, out, bad_index)) return false;
    bytes = std::move(out);
    return true;
}

std::string EncodeText(std::u16string_view text, TextEncoding encoding) {
    std::string out(encoding == TextEncoding::Utf8Bom ? kUtf8Bom : "");
    out.reserve(text.size() + 3);
    GbkConverter gbk;
    // With no bad pointer, Encode never stops and substitutes instead.
    Encode(text, encoding, gbk, out, nullptr);
    return out;
}

bool TryAppendEncoded(std::u16string_view text, TextEncoding encoding, GbkConverter& gbk,
                      std::string& out, std::size_t& bad_index) {
    return Encode(text, encoding, gbk, out, &bad_index);
}

}  // namespace qel

/*
 * Builds code page 936 tables once and uses them in byte-by-byte reference versions of encoding
 * detection, decoding and encoding. On Windows the tables are loaded from a reference file of
 * 16-bit little-endian units. Elsewhere each single byte and byte pair is converted through iconv
 * on its own and kept only if it round-trips. Decode and Encode read the tables through Gbk().
 * Decode turns a byte it cannot decode into the lone surrogate U+DC00 plus that byte, and Encode
 * writes such a surrogate back as the byte.
 */
#include "support/plain_codec.h"

#ifndef _WIN32
#include <iconv.h>
#endif

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/text.h"

namespace qel::plain {
namespace {

#ifdef _WIN32
// There is no iconv here: the tables are the ones iconv gives on the build machine, made
// the same way there (tests/windows/gbk_reference_tool.cpp) into the file QEL_GBK_REFERENCE.
GbkTables Build() {
    GbkTables t;
    std::ifstream in(QEL_GBK_REFERENCE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must hold 128 single entries, 128*256 pair entries and 65536 byte codes, two bytes
    // each (196864 bytes); any other size returns with ok false and empty vectors.
    if (bytes.size() != 2 * (128 + 128 * 256 + 0x10000)) return t;
    std::size_t at = 0;
    // Reads one little-endian unit and advances by two: bytes 34 12 give 0x1234.
    auto next = [&]() -> char16_t {
        const auto low = static_cast<unsigned char>(bytes[at]);
        const auto high = static_cast<unsigned char>(bytes[at + 1]);
        at += 2;
        return static_cast<char16_t>(high << 8 | low);
    };
    t.single.resize(128);
    t.pair.resize(128 * 256);
    t.bytes.resize(0x10000);
    // The sections are read in file order: singles, then pairs, then byte codes by character.
    for (char16_t& c : t.single) c = next();
    for (char16_t& c : t.pair) c = next();
    for (std::uint16_t& code : t.bytes) code = next();
    t.ok = true;
    return t;
}
#else
// Resets the converter's shift state, then converts all of in into a 16-byte buffer. A nonzero
// iconv result or leftover input counts as failure, so irreversible conversions are rejected too.
bool Convert(iconv_t cd, std::string_view in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != 0 || in_left != 0) return false;
    out.assign(buffer, sizeof buffer - out_left);
    return true;
}

GbkTables Build() {
    GbkTables t;
    t.single.assign(128, 0);
    t.pair.assign(128 * 256, 0);
    t.bytes.assign(0x10000, 0);
    // Native byte order lets the memcpy below read the converted unit directly as a char16_t.
    const char* utf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    // CP936 is tried first, then GBK. The first name that opens in both directions fills the
    // tables and ends the loop; if neither opens, ok stays false and every entry stays zero.
    for (const char* name : {"CP936", "GBK"}) {
        iconv_t decoder = iconv_open(utf16, name);
        iconv_t encoder = iconv_open(name, utf16);
        const iconv_t none = reinterpret_cast<iconv_t>(-1);
        if (decoder == none || encoder == none) {
            if (decoder != none) iconv_close(decoder);
            if (encoder != none) iconv_close(encoder);
            continue;
        }
        // One BMP character from U+0080, no surrogate, that converts back to the bytes.
        auto character = [&](std::string_view bytes) -> char16_t {
            std::string units, back;
            if (!Convert(decoder, bytes, units) || units.size() != 2) return 0;
            char16_t c;
            std::memcpy(&c, units.data(), 2);
            // Also rejects a result that does not encode back to exactly the same bytes, so that
            // the bytes table and the decode tables agree.
            if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
            if (!Convert(encoder, units, back) || back != bytes) return 0;
            return c;
        };
        // A lead byte that decodes on its own is a single-byte character and its trails are not
        // tried; otherwise every trail from 0x40 to 0xFF is tried as a pair.
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            const char one[1] = {static_cast<char>(lead)};
            if (char16_t c = character(std::string_view(one, 1))) {
                t.single[lead - 0x80] = c;
                t.bytes[c] = static_cast<std::uint16_t>(lead);
                continue;
            }
            for (int trail = 0x40; trail <= 0xFF; ++trail) {
                const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                if (char16_t c = character(std::string_view(two, 2))) {
                    // Pair index example: lead 0x81 with trail 0x40 gives (0x81 - 0x80) * 256 +
                    // 0x40 = 0x140.
                    t.pair[(lead - 0x80) * 256 + trail] = c;
                    t.bytes[c] = static_cast<std::uint16_t>(lead << 8 | trail);
                }
            }
        }
        iconv_close(decoder);
        iconv_close(encoder);
        t.ok = true;
        break;
    }
    return t;
}

#endif

}  // namespace

const GbkTables& Gbk() {
    // A function-local static is initialized on the first call, and that initialization is
    // thread-safe; later calls return the same tables.
    static const GbkTables tables = Build();
    return tables;
}

TextEncoding DetectEncoding(std::string_view bytes) {
    // A BOM gives Utf8Bom. Any sequence that Utf8Sequence rejects gives Gbk, and so does pure
    // ASCII. Valid UTF-8 with at least one multi-byte sequence gives Utf8.
    if (bytes.starts_with("\xEF\xBB\xBF")) return TextEncoding::Utf8Bom;
    bool non_ascii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, i, cp);
        if (length == 0) return TextEncoding::Gbk;
        if (length > 1) non_ascii = true;
        i += length;
    }
    return non_ascii ? TextEncoding::Utf8 : TextEncoding::Gbk;
}

std::u16string Decode(std::string_view bytes, TextEncoding encoding) {
    // The BOM is stripped only when the encoding says Utf8Bom; otherwise its bytes are decoded
    // like any others.
    if (encoding == TextEncoding::Utf8Bom && bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    std::u16string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
        } else if (encoding != TextEncoding::Gbk) {
            char32_t cp = 0;
            const std::size_t length = Utf8Sequence(bytes, i, cp);
            if (length == 0) {
                // A byte that starts no valid sequence becomes U+DC00 plus that byte; for example,
                // a lone 0xC3 becomes U+DCC3, and Encode turns it back into 0xC3.
                out += static_cast<char16_t>(0xDC00 + b);
                ++i;
            } else {
                AppendCodePoint(out, cp);
                i += length;
            }
        } else if (char16_t c = Gbk().single[b - 0x80]) {
            out += c;
            ++i;
        } else if (char16_t p =
                       i + 1 < bytes.size()
                           ? Gbk().pair[(b - 0x80) * 256 + static_cast<unsigned char>(bytes[i + 1])]
                           : 0) {
            out += p;
            i += 2;
        } else {
            out += static_cast<char16_t>(0xDC00 + b);
            ++i;
        }
    }
    return out;
}

bool Encode(std::u16string_view text, TextEncoding encoding, std::string& out, std::size_t* bad) {
    // out is cleared first, so with Utf8Bom the BOM is always its first three bytes.
    out.clear();
    if (encoding == TextEncoding::Utf8Bom) out = "\xEF\xBB\xBF";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        // CodePointAt joins a valid surrogate pair into one code point and sets length to 2, which
        // the loop's advance uses.
        const char32_t cp = CodePointAt(text, i, length);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out += static_cast<char>(cp - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (bad != nullptr) {
                *bad = i;
                return false;
            }
            out += encoding == TextEncoding::Gbk ? "?" : "\xEF\xBF\xBD";
        } else if (encoding != TextEncoding::Gbk) {
            AppendUtf8(out, cp);
        } else if (std::uint16_t code = cp < 0x10000 ? Gbk().bytes[cp] : 0) {
            if (code > 0xFF) out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        } else {
            if (bad != nullptr) {
                *bad = i;
                return false;
            }
            out += "?";
        }
        i += length;
    }
    return true;
}

}  // namespace qel::plain

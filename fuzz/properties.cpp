/*
 * Property checks on the QEL text handling and compiler, each returning "" when the property holds
 * and a description of the fault otherwise. A reference wildcard matcher built here is compared
 * with qel::WildcardMatch. Compiled documents, decoded from raw bytes or generated by
 * GenerateProgram, have their HEX text and listing parsed back independently into address-to-byte
 * images that must agree. Source-file bytes are decoded, saved again and compared with a
 * prediction worked out on the bytes alone. BytesToText and Printable turn fuzz bytes into text
 * and make the reports readable.
 */
#include "properties.h"
#include "property_support.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/document.h"
#include "common/source_file.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "driver/driver.h"

namespace qelfuzz {

// A byte below 0x80 becomes one unit, and a higher byte joins the next byte as the low half: e.g.
// 0x81 0x41 gives 0x0141. A high byte with nothing after it stands alone. Units from 0x8000 up,
// surrogates among them, never come out of this.
std::u16string BytesToText(std::string_view data) {
    std::u16string text;
    text.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b < 0x80 || i + 1 == data.size()) {
            text.push_back(b);
        } else {
            unsigned char next = static_cast<unsigned char>(data[++i]);
            text.push_back(static_cast<char16_t>(((b & 0x7F) << 8) | next));
        }
    }
    return text;
}

// Makes bytes fit a one-line report: printable ASCII stays as it is, except the backslash, so
// escapes can't be confused with text. Every other byte becomes \xHH in upper case, e.g. a tab
// becomes \x09 and a backslash \x5C. Only the first 200 bytes are shown, with "..." after them
// when there were more.
std::string Printable(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    if (bytes.size() > 200) out += "...";
    return out;
}

namespace {

using Lines = std::vector<std::u16string>;

std::string Utf8(std::u16string_view text) {
    return qel::ToUtf8(text);
}

// ---------------------------------------------------------------------------------------
// Wildcards: an independent matcher that parses the pattern into elements first and then
// fills a table of "text from i on matches elements from j on".

struct Element {
    // Star matches any run of units, including none; AnyOne matches one unit; Digit an ASCII
    // digit; List a unit in its list, or outside it when negated; Literal exactly its unit.
    enum Kind { Star, AnyOne, Digit, List, Literal } kind;
    char16_t literal = 0;
    bool negated = false;
    // The raw bracket contents, with the leading "!" already removed when it made the list
    // negated.
    std::u16string list;
};

Element Make(Element::Kind kind, char16_t literal = 0) {
    Element e{kind, literal, false, {}};
    return e;
}

// Each unit becomes one element, except that a "[" with a later "]" takes the whole bracket as one
// List. A "[" with no "]" after it is a literal, so "[a" is two literals. The bracket ends at the
// first "]", so "[]]" is an empty list, which matches nothing, followed by a literal "]".
std::vector<Element> ParsePattern(std::u16string_view pattern) {
    std::vector<Element> elements;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char16_t c = pattern[i];
        if (c == u'*') {
            elements.push_back(Make(Element::Star));
        } else if (c == u'?') {
            elements.push_back(Make(Element::AnyOne));
        } else if (c == u'#') {
            elements.push_back(Make(Element::Digit));
        } else if (c == u'[' && pattern.find(u']', i + 1) != std::u16string_view::npos) {
            std::size_t close = pattern.find(u']', i + 1);
            Element e = Make(Element::List);
            e.list = std::u16string(pattern.substr(i + 1, close - i - 1));
            // "!" negates only as the first of at least two characters: "[!]" is "!".
            if (e.list.size() >= 2 && e.list[0] == u'!') {
                e.negated = true;
                e.list.erase(0, 1);
            }
            elements.push_back(std::move(e));
            // Resumes at the closing bracket; the loop's increment then steps past it.
            i = close;
        } else {
            elements.push_back(Make(Element::Literal, c));
        }
    }
    return elements;
}

// The list is scanned left to right, so "a-c-e" holds a to c, then "-" and "e". A reversed range
// such as "z-a" holds nothing.
bool ListContains(const std::u16string& list, char16_t c) {
    std::size_t j = 0;
    while (j < list.size()) {
        // "x-y" is a range when both ends are there; a "-" first or last is itself.
        if (j + 2 < list.size() && list[j + 1] == u'-') {
            if (c >= list[j] && c <= list[j + 2]) return true;
            j += 3;
        } else {
            if (list[j] == c) return true;
            ++j;
        }
    }
    return false;
}

// Comparing with negated flips the list's answer, so a negated list takes every unit that is not
// in it. Star never reaches here from ReferenceMatch.
bool ElementTakes(const Element& e, char16_t c) {
    switch (e.kind) {
        case Element::AnyOne:
            return true;
        case Element::Digit:
            return c >= u'0' && c <= u'9';
        case Element::List:
            return ListContains(e.list, c) != e.negated;
        case Element::Literal:
            return c == e.literal;
        case Element::Star:
            break;
    }
    return false;
}

// Only two rows of the table are kept: next holds the answers for the text from i+1 on, and row
// holds those from i on. A star either matches nothing (row[j+1]) or takes text[i] and stays in
// place (next[j]). Example: text "ab", pattern "*b". At i=1, row[1]=1 because b takes 'b' and
// next[2]=1, and row[0]=1. At i=0, row[1]=0 and row[0]=row[1]||next[0]=1, so the result is true.
bool ReferenceMatch(std::u16string_view text, std::u16string_view pattern) {
    std::vector<Element> elements = ParsePattern(pattern);
    const std::size_t n = text.size(), m = elements.size();
    // row[j]: text[i..] matches elements[j..], for the current i (filled from the end).
    std::vector<char> next(m + 1, 0), row(m + 1, 0);
    // i == n: only trailing stars can match the empty rest.
    next[m] = 1;
    for (std::size_t j = m; j-- > 0;) next[j] = elements[j].kind == Element::Star && next[j + 1];
    for (std::size_t i = n; i-- > 0;) {
        // With no element left, a non-empty rest of the text never matches.
        row[m] = 0;
        for (std::size_t j = m; j-- > 0;) {
            const Element& e = elements[j];
            if (e.kind == Element::Star) {
                row[j] = row[j + 1] || next[j];
            } else {
                row[j] = ElementTakes(e, text[i]) && next[j + 1];
            }
        }
        // After the swap, next is the row for i, ready for i-1; at the end it is row 0, or the
        // starting row when the text is empty.
        std::swap(row, next);
    }
    return next[0] != 0;
}

// ---------------------------------------------------------------------------------------
// Compiler output

std::vector<std::string> SplitCrLf(std::string_view text, bool& ends_with_break) {
    // Only CR LF ends a line, and a lone CR or LF stays inside it. ends_with_break tells whether
    // the text ends right after a break, in which case no empty last line is added. Empty text
    // counts as ending with a break and gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find("\r\n", start);
        if (at == std::string_view::npos) break;
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
    ends_with_break = start == text.size();
    if (!ends_with_break) lines.emplace_back(text.substr(start));
    return lines;
}

// The same split for UTF-16 text, used on the listing.
std::vector<std::u16string> SplitCrLf(std::u16string_view text, bool& ends_with_break) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(u"\r\n", start);
        if (at == std::u16string_view::npos) break;
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
    ends_with_break = start == text.size();
    if (!ends_with_break) lines.emplace_back(text.substr(start));
    return lines;
}

// Lower-case digits give -1, so HexBytes rejects them along with any other unit.
int UpperHexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Lets HexBytes read char and char16_t text alike, with each byte taken as unsigned.
char16_t Unit(char c) {
    return static_cast<unsigned char>(c);
}
char16_t Unit(char16_t c) {
    return c;
}

// Upper-case hex digit pairs to bytes; false on anything else.
template <typename Text>
bool HexBytes(const Text& text, std::vector<unsigned>& bytes) {
    // Empty text passes and gives no bytes; callers check for length themselves.
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = UpperHexDigit(Unit(text[i]));
        int low = UpperHexDigit(Unit(text[i + 1]));
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<unsigned>(high * 16 + low));
    }
    return true;
}

using Image = std::map<std::uint32_t, unsigned>;

// Fills a map from address to byte and reports the first trouble. One trouble is a run that ends
// past 0x10000: 3 bytes at 0xFFFE end at 0x10001 and fail, while 2 bytes end exactly at 0x10000
// and pass. The other is an address that is already filled, so overlapping records or code lines
// fail rather than overwrite. Addresses in messages are decimal.
std::string PlaceBytes(Image& image, std::uint32_t address, const std::vector<unsigned>& bytes,
                       const char* where) {
    if (address + bytes.size() > 0x10000) {
        return std::string(where) + ": code beyond FFFFH at " + std::to_string(address);
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        // emplace leaves an existing entry alone and reports false, which is how a second write to
        // an address is caught.
        if (!image.emplace(address + static_cast<std::uint32_t>(k), bytes[k]).second) {
            return std::string(where) + ": address " + std::to_string(address + k) +
                   " written twice";
        }
    }
    return {};
}

// Accepts only HEX text with CR LF after every record and the end record last. Every record before
// it must be a type 00 data record with at least one byte, upper-case digits and a right checksum.
// Their bytes are placed into image.
std::string CheckHex(const std::string& hex, Image& image) {
    bool ends_with_break = false;
    std::vector<std::string> records = SplitCrLf(hex, ends_with_break);
    if (!ends_with_break) return "HEX text does not end with CR LF";
    if (records.empty() || records.back() != ":00000001FF") {
        return "HEX text does not end with the end record";
    }
    for (std::size_t r = 0; r + 1 < records.size(); ++r) {
        const std::string& record = records[r];
        std::vector<unsigned> bytes;
        // 11 characters is the colon plus the five bytes of count, address, type and checksum;
        // HexBytes also rejects an odd length and lower-case digits.
        if (record.size() < 11 || record[0] != ':' || !HexBytes(record.substr(1), bytes)) {
            return "HEX record " + std::to_string(r + 1) + " is malformed: " + record;
        }
        const unsigned count = bytes[0];
        // Count, two address bytes, type and checksum are five bytes around the data; e.g. count 2
        // needs 7 bytes, which is 15 characters with the colon.
        if (bytes.size() != count + 5) {
            return "HEX record " + std::to_string(r + 1) + " has a wrong count: " + record;
        }
        if (count == 0) return "HEX data record without data: " + record;
        if (bytes[3] != 0) return "HEX record of type other than 00: " + record;
        unsigned sum = 0;
        for (unsigned b : bytes) sum += b;
        // All bytes, the checksum included, must sum to 0 modulo 256; e.g. count 02, address 0000,
        // type 00, data AB CD sum to 0x17A, so the checksum is 0x86.
        if (sum % 256 != 0) return "HEX record with a wrong checksum: " + record;
        const std::uint32_t address = bytes[1] * 256 + bytes[2];
        // The data are the bytes between the type and the checksum.
        std::vector<unsigned> data(bytes.begin() + 4, bytes.end() - 1);
        std::string placed = PlaceBytes(image, address, data, "HEX");
        if (!placed.empty()) return placed + " (" + record + ")";
    }
    return {};
}

// Checks the fixed header, then walks the document. Each source line must appear as its number, a
// tab and its text. It may be followed by one code line and then an empty line. Code bytes go into
// image so they can later be compared with the HEX image.
std::string CheckListing(const qel::CompileResult& result, const qel::Document& document,
                         std::u16string_view base, Image& image) {
    bool ends_with_break = false;
    std::vector<std::u16string> lines = SplitCrLf(result.Listing, ends_with_break);
    if (!ends_with_break) return "listing does not end with CR LF";
    const std::u16string stars(45, u'*');
    const std::u16string stack =
        u"堆栈开始地址: SP = " + qel::Decimal(result.StackAddress) + u" [" +
        qel::Hex(static_cast<std::uint32_t>(result.StackAddress), 2) + u"H]";
    // The header is eight lines: 45 stars, the title line, the stars again, an empty line, the
    // base with a fixed label, an empty line, the stack line and an empty line. The stack line
    // gives SP both in decimal and as two hex digits.
    if (lines.size() < 8 || lines[0] != stars || !lines[1].starts_with(u"QEL编译器6.0  ") ||
        lines[2] != stars || !lines[3].empty() ||
        lines[4] != std::u16string(base) + u"QEL  列表文件:" || !lines[5].empty() ||
        lines[6] != stack || !lines[7].empty()) {
        return "listing header is wrong";
    }
    std::size_t at = 8;
    for (std::int32_t n = 1; n <= document.Size(); ++n) {
        std::u16string expected = qel::Decimal(n) + u"\t" + document[n - 1];
        if (at >= lines.size() || lines[at] != expected) {
            return "listing does not show line " + std::to_string(n) + " as \"" + Utf8(expected) +
                   "\"";
        }
        ++at;
        // A code line holds two tabs, four address digits, " : " and the code bytes; e.g.
        // "\t\t0100 : 7405" places 74 at 0x0100 and 05 at 0x0101.
        if (at < lines.size() && lines[at].starts_with(u"\t\t")) {
            const std::u16string& code_line = lines[at];
            std::vector<unsigned> address_bytes, code;
            if (code_line.size() < 11 || code_line.substr(6, 3) != u" : " ||
                !HexBytes(code_line.substr(2, 4), address_bytes) ||
                !HexBytes(code_line.substr(9), code) || code.empty()) {
                return "listing code line of line " + std::to_string(n) +
                       " is malformed: " + Utf8(code_line);
            }
            std::uint32_t address = address_bytes[0] * 256 + address_bytes[1];
            std::string placed = PlaceBytes(image, address, code, "listing");
            if (!placed.empty()) return placed + " (line " + std::to_string(n) + ")";
            // Code must also end within CodeSize; an address plus length equal to CodeSize still
            // passes.
            if (address + code.size() > static_cast<std::uint32_t>(result.CodeSize)) {
                return "listing code of line " + std::to_string(n) + " lies beyond the code size";
            }
            ++at;
            if (at >= lines.size() || !lines[at].empty()) {
                return "no empty line after the code of line " + std::to_string(n);
            }
            ++at;
        }
    }
    // Anything left after the last source line, such as a trailing empty line, fails here.
    if (at != lines.size()) return "listing has lines after the last source line";
    return {};
}

// Every problem is "<line>: ..." with a line of the source (or the stack line after it),
// apart from the count of unclosed structures.
std::string CheckProblems(const qel::CompileResult& result, std::int32_t line_count) {
    // MessageLines must be the count line, an empty line, then exactly the problems in order, so N
    // problems make N+2 lines.
    const auto& problems = result.Problems;
    if (result.MessageLines.size() != problems.size() + 2 ||
        result.MessageLines[0] !=
            u"编译发现 " + qel::Decimal(static_cast<std::int64_t>(problems.size())) + u" 处错误:" ||
        !result.MessageLines[1].empty() ||
        !std::equal(problems.begin(), problems.end(), result.MessageLines.begin() + 2)) {
        return "message list of a failed compile is not the count, an empty line and the "
               "problems";
    }
    for (const std::u16string& p : problems) {
        // Messages starting with this prefix are skipped without any format check.
        if (p.starts_with(u"缺少 ")) continue;
        std::size_t digits = 0;
        std::int64_t number = 0;
        // Reading stops after 11 digits, so number stays within int64; a longer run then fails the
        // colon test.
        while (digits < p.size() && digits < 11 && p[digits] >= u'0' && p[digits] <= u'9') {
            number = number * 10 + (p[digits] - u'0');
            ++digits;
        }
        // The number needs no leading zero, a colon right after it, and a value from 1 to one past
        // the last line. In a 2-line source "3: ..." passes, while "03: ..." and "0: ..." fail.
        if (digits == 0 || (digits > 1 && p[0] == u'0') || digits >= p.size() ||
            p[digits] != u':' || number < 1 || number > line_count + 1) {
            return "message does not start with a line number of the source: " + Utf8(p);
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// Source files: what saving the loaded bytes must give, worked out on the bytes alone.
// CR, LF and CR LF end lines; trailing blanks, then trailing tabs, go; every line is
// followed by CR LF. None of these bytes can be part of a multi-byte character in GBK or
// UTF-8, so the bytes may be cut without decoding them.
std::string ExpectedSavedBytes(std::string_view bytes, qel::TextEncoding encoding) {
    std::string out;
    // Utf8Bom is taken to mean the bytes start with the three BOM bytes; they are dropped before
    // splitting and written back first.
    if (encoding == qel::TextEncoding::Utf8Bom) {
        out += "\xEF\xBB\xBF";
        bytes.remove_prefix(3);
    }
    auto trimmed = [](std::string_view line) {
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        while (!line.empty() && line.back() == '\t') line.remove_suffix(1);
        return line;
    };
    std::size_t start = 0, i = 0;
    bool any = false;
    while (i < bytes.size()) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            out += trimmed(bytes.substr(start, i - start));
            out += "\r\n";
            any = true;
            // CR LF counts as one break, and a CR or LF alone as one each, so "\n\r" is two
            // breaks.
            i += (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Text after the last break becomes a final line, and text with no break at all becomes one
    // line, even when empty. So empty input gives a single CR LF, and text ending in a break adds
    // no empty line. Example: "a \tb\r\r\nc\t" gives "a \tb\r\n\r\nc\r\n".
    if (start < bytes.size() || !any) {
        out += trimmed(bytes.substr(start));
        out += "\r\n";
    }
    return out;
}

// The bytes WriteSourceFile writes for these lines.
bool SavedBytes(const std::vector<std::u16string>& lines, qel::TextEncoding encoding,
                std::string& out, std::string& error) {
    // Each line is encoded on its own, in UTF-8 for the BOM variant, with the BOM written once in
    // front. A unit the encoding can't hold stops the save, and error gets its line and bad + 1 as
    // the column.
    out.clear();
    if (encoding == qel::TextEncoding::Utf8Bom) out += "\xEF\xBB\xBF";
    const qel::TextEncoding line_encoding =
        encoding == qel::TextEncoding::Utf8Bom ? qel::TextEncoding::Utf8 : encoding;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string bytes;
        std::size_t bad = 0;
        if (!qel::TryEncodeText(lines[n], line_encoding, bytes, bad)) {
            error = "line " + std::to_string(n + 1) +
                    " read from the file cannot be saved "
                    "(column " +
                    std::to_string(bad + 1) + ")";
            return false;
        }
        out += bytes;
        out += "\r\n";
    }
    return true;
}

}  // namespace

// Applies the same HEX rules to text given directly; the image it fills is thrown away.
std::string CheckHexText(std::string_view hex) {
    Image image;
    return CheckHex(std::string(hex), image);
}

std::string CheckWildcard(std::string_view data) {
    // The pattern is the bytes before the first NUL and the text those after it. With no NUL, the
    // pattern is matched against itself: "a*" against "a*" is true, since the star takes "*".
    std::size_t nul = data.find('\0');
    std::u16string pattern = BytesToText(data.substr(0, nul));
    std::u16string text =
        nul == std::string_view::npos ? pattern : BytesToText(data.substr(nul + 1));
    bool got = qel::WildcardMatch(text, pattern);
    bool expected = ReferenceMatch(text, pattern);
    if (got != expected) {
        return "WildcardMatch(\"" + Printable(Utf8(text)) + "\", \"" + Printable(Utf8(pattern)) +
               "\") is " + (got ? "true" : "false");
    }
    return {};
}

namespace {

// Compiles in memory under a fixed path, which also fixes the base the listing header must show. A
// failed compile has only its messages checked. A clean one must give six message lines, a code
// size within 64 KiB, and HEX text and a listing that decode to the same map.
std::string CheckCompiledDocument(const qel::Document& document) {
    const std::u16string path = u"/fuzz/程序.QEL";
    qel::CompileResult result = qel::CompileDocument(document, path);
    if (!result.OutputError.empty()) return "an in-memory compile reports an output error";
    // Success and an empty problem list must go together.
    if (result.Succeeded != result.Problems.empty()) {
        return "success flag disagrees with the problems";
    }
    if (!result.Succeeded) return CheckProblems(result, document.Size());
    if (result.MessageLines.size() != 6 || !result.MessageLines[1].starts_with(u"编译用时: ")) {
        return "message list of a clean compile is not the summary";
    }
    if (result.CodeSize < 0 || result.CodeSize > 0x10000) {
        return "code size " + std::to_string(result.CodeSize) + " outside the code space";
    }
    Image from_hex, from_listing;
    std::string broken = CheckHex(result.Hex, from_hex);
    if (!broken.empty()) return broken;
    broken = CheckListing(result, document, qel::OutputBase(path), from_listing);
    if (!broken.empty()) return broken;
    // Whole maps are compared, so every byte of the HEX text must be in the listing at the same
    // address, and the other way round.
    if (from_hex != from_listing) return "HEX image and listing hold different bytes";
    return {};
}

// Statements that compile on their own after the declarations below; the program
// generator strings them together.
constexpr const char* kStatements[] = {
    "A=5",       "A=0",       "R0=A",         "R0=R1",     "x=R0+5*B",  "+R0",       "-x",
    "++B",       "--B",       "++R1",         "--R1",      "A=P1*@@R1", "A=P1+@@R0", "A=P1-@@DP",
    "A=P1/@@DP", "DP=1234H",  "C=TR0|TR1&EA", "F0=TR0",    "P1.0=TR0",  "R1=R2=5",   "R1=R2=P1",
    "x=y",       "x=&y",      "x=|0FH",       "x=^5",      "x=+y",      "x=-y",      "P1=#0FH",
    "P1=&R0",    "P1=-P1",    "P1=P2",        "P1=R0+5*B", "P1=^P2",    "B=^5",      "R0=++R0",
    "R0=--A",    "R0=-@@DP",  "R0=/A",        "R0=*B",     "R0=*R1",    "R0=^R0",    "R0=&P1",
    "R0=+0",     "A=R0/3",    "A=R0*B",       "A=B++R1",   "A=B+0",     "A=A^A",     "A=A+A",
    "C=0",       "C=1",       "C=<A",         "C=>A",      "F0=<A",     "TR0=1",     "TR0=0",
    "TR0=C",     "TR0=TR1&C", "TR0=C|TR1",    "x=x",       "@R0=A",     "A=@R1",     "@@R0=A",
    "A=@@R0",    "@@DP=A",    "A=@@DP",       "A=N",       "A=#N",      "R7=M",      "/A",
    "/C",        "/b0",       "/x",           "<A",        ">A",        "<>A",       "<>x",
    "++x",       "--x",       "++A",          "--A",       "+@R0",      "-@R1",      "+DP",
    "#25",       "##1234H",   "#0FFH",        "/",         "//",        "<",         ">",
    "?A=0<",     "?A<>5>",    "?A>5<",        "?A<5>",     "?x=0<",     "?A=P1>",    "??R0<",
    "??x>",      "?A<=5<",    "?A>=x>",       "?A=5",      "?A<>x"};

// A program built from the bytes: declarations, then lines of statements from the table,
// numbers, structures (always closed), labels with jumps and calls to them, origins,
// data runs and comments, so that most programs compile and exercise the code, HEX and
// listing writers rather than the error messages.
qel::Document GenerateProgram(std::string_view data) {
    Reader in(data);
    // These declarations give the statements and generated lines names to use: x, y, z, w, b0 to
    // b2, ext, ext2, N and M.
    std::vector<std::u16string> lines = {u"$30H:x,y,z,w", u".20H:b0,b1,b2", u"$$0:ext,ext2",
                                         u"N==10", u"M==0FFH"};
    std::u16string line;
    int depth = 0;
    bool declared[8] = {};
    bool used[8] = {};
    std::int32_t origin = 0;
    // Items on a line are separated by commas, except right after a label or origin ending in ":";
    // e.g. after "L3:", adding "A=5" and then "C=0" gives "L3:A=5,C=0".
    auto item = [&](std::u16string text) {
        if (!line.empty() && line.back() != u':') line += u',';
        line += text;
    };
    auto end_line = [&] {
        lines.push_back(std::move(line));
        line.clear();
    };
    // At most 2000 steps bound the program's size, however long the input is.
    for (int step = 0; step < 2000 && !in.AtEnd(); ++step) {
        switch (in.Byte() % 12) {
            case 0:
                end_line();
                break;
            case 1:
            case 2:
            case 3:
                item(qel::FromUtf8(kStatements[in.Byte() % std::size(kStatements)]));
                break;
            case 4:
                item(u"{");
                ++depth;
                break;
            case 5:
                // A "}" is only added while a "{" is open, so depth never goes below zero.
                if (depth > 0) {
                    item(u"}");
                    --depth;
                }
                break;
            case 6: {
                // A label starts its line.
                unsigned k = in.Byte() % 8;
                // Each label is declared at most once and only on an empty line, so no label is
                // defined twice.
                if (!declared[k] && line.empty()) {
                    declared[k] = true;
                    line = u"L" + qel::Decimal(k) + u":";
                }
                break;
            }
            case 7: {
                unsigned k = in.Byte() % 8;
                used[k] = true;
                // A fresh byte's low bit picks "!L" or "*L" before the label number.
                item((in.Byte() & 1 ? u"!L" : u"*L") + qel::Decimal(k));
                break;
            }
            case 8:
                // Origins only move forward; one too close behind the code is a message.
                if (line.empty()) {
                    // origin grows by 0x40 to 0x400 each time, e.g. 0x40*(1+3)=0x100 for a byte of
                    // 3. From 0xF000 on, no origin line is written, though origin keeps counting.
                    origin += 0x40 * (1 + static_cast<std::int32_t>(in.Byte() % 16));
                    if (origin < 0xF000) line = u"@" + qel::Hex(origin, 5) + u"H:";
                }
                break;
            case 9: {
                // The operand is a decimal from 0 to 255, taken from one byte.
                std::u16string operand = qel::Decimal(in.Byte());
                switch (in.Byte() % 4) {
                    case 0:
                        item(u"A=" + operand);
                        break;
                    case 1:
                        item(u"R" + qel::Decimal(in.Byte() % 8) + u"=#" + operand);
                        break;
                    case 2:
                        item(u"x=" + operand);
                        break;
                    default:
                        item(u"?A=" + operand + u"<");
                        break;
                }
                break;
            }
            case 10: {
                // A run of data: lines of more than 16 and more than 255 bytes.
                unsigned count = in.Byte();
                // Writes 0 to 255 items on the current line, each the value i*0x0101 in four hex
                // digits, e.g. 0x0202 for i=2.
                for (unsigned i = 0; i < count; ++i) item(u"##0" + qel::Hex(i * 0x0101, 4) + u"H");
                break;
            }
            default: {
                // A comment of any characters but line ends (no document line holds one).
                std::u16string comment = in.Text(20);
                for (char16_t& c : comment) {
                    if (c == u'\r' || c == u'\n') c = u' ';
                }
                // The comment ends its line, so later items can't land inside it.
                line += u" ; " + comment;
                end_line();
                break;
            }
        }
    }
    // Braces still open are closed on the last line, which is then ended even when empty.
    for (; depth > 0; --depth) item(u"}");
    end_line();
    for (unsigned k = 0; k < 8; ++k) {
        // A label jumped to or called but never declared gets a line of its own at the end, so
        // every reference has a target.
        if (used[k] && !declared[k]) lines.push_back(u"L" + qel::Decimal(k) + u": /");
    }
    qel::Document document;
    document.SetLines(std::move(lines));
    return document;
}

}  // namespace

std::string CheckCompiler(std::string_view data) {
    qel::Document document;
    // Raw bytes are decoded with their detected encoding and split into lines, so any input
    // reaches the compiler.
    document.SetLines(qel::SplitSourceLines(qel::DecodeText(data, qel::DetectEncoding(data))));
    return CheckCompiledDocument(document);
}

std::string CheckGeneratedProgram(std::string_view data) {
    return CheckCompiledDocument(GenerateProgram(data));
}

std::string CheckSourceFileRoundTrip(std::string_view data) {
    // Decoding, saving and the byte-level prediction all use this one detected encoding.
    const qel::TextEncoding encoding = qel::DetectEncoding(data);
    Lines lines = qel::SplitSourceLines(qel::DecodeText(data, encoding));
    // Even empty input must give a line, matching the single CR LF that ExpectedSavedBytes
    // predicts for it.
    if (lines.empty()) return "a file was read as no line at all";
    std::string saved, error;
    // A line that was decoded but cannot be encoded again fails here with its line and column.
    if (!SavedBytes(lines, encoding, saved, error)) return error;
    std::string expected = ExpectedSavedBytes(data, encoding);
    if (saved != expected) {
        return "saving \"" + Printable(data) + "\" gives \"" + Printable(saved) +
               "\" instead of \"" + Printable(expected) + "\"";
    }
    // The saved bytes must be detected as the same encoding, so a save doesn't change how the file
    // is read next time.
    if (qel::DetectEncoding(saved) != encoding) return "the saved file reads in another encoding";
    // Reading the saved file may trim once more ("x \t" is read as "x " and saved so, then
    // read as "x"); apart from that it gives the same lines.
    Lines again = qel::SplitSourceLines(qel::DecodeText(saved, encoding));
    bool same = again.size() == lines.size();
    for (std::size_t i = 0; same && i < lines.size(); ++i) {
        // Each line read back must equal what splitting that original line on its own gives, which
        // takes in the second trim.
        same = Lines{again[i]} == qel::SplitSourceLines(lines[i]);
    }
    if (!same) {
        return "the saved file reads as other lines";
    }
    return {};
}

}  // namespace qelfuzz

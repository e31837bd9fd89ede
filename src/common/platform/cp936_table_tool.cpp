// Makes the table of code page 936 the Windows build converts with, from what this build's
// converter says (run on the build machine), and prints what a converter says of every
// byte sequence and character, so that the two builds can be compared.
//   cp936_table_tool table FILE.cpp   write the table as C++ source
//   cp936_table_tool dump             print every answer of GbkConverter
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "common/gbk.h"

namespace {

constexpr int kFirstTrail = 0x40;

bool IsSurrogate(int c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Decoding of every byte and pair, then encoding of every character, as text.
std::string DecodeAll(qel::GbkConverter& gbk) {
    std::string out;
    char line[16];
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        std::snprintf(line, sizeof line, "%02X %04X:", lead,
                      static_cast<unsigned>(gbk.Single(static_cast<unsigned char>(lead))));
        out += line;
        for (int trail = 0; trail <= 0xFF; ++trail) {
            const char16_t c =
                gbk.Pair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            std::snprintf(line, sizeof line, " %04X", static_cast<unsigned>(c));
            out += line;
        }
        out += '\n';
    }
    return out;
}

std::string EncodeAll(qel::GbkConverter& gbk) {
    std::string out;
    char line[16];
    for (int c = 0; c <= 0xFFFF; ++c) {
        std::snprintf(line, sizeof line, "%04X%c", static_cast<unsigned>(gbk.Encode(char16_t(c))),
                      c % 16 == 15 ? '\n' : ' ');
        out += line;
    }
    return out;
}

// Learnt in two orders, which must agree; prints one of them.
int Dump() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // no "\r" before each "\n"
#endif
    qel::GbkConverter rows_first;
    const std::string decoded = DecodeAll(rows_first);
    const std::string encoded = EncodeAll(rows_first);
    qel::GbkConverter characters_first;
    if (EncodeAll(characters_first) != encoded || DecodeAll(characters_first) != decoded) {
        std::fputs("cp936_table_tool: the answers depend on the order they were asked in\n",
                   stderr);
        return 1;
    }
    std::fwrite(decoded.data(), 1, decoded.size(), stdout);
    std::fwrite(encoded.data(), 1, encoded.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

struct Table {
    std::vector<char16_t> singles = std::vector<char16_t>(128);
    std::vector<char16_t> pairs = std::vector<char16_t>(128 * 192);
    std::vector<std::uint16_t> codes = std::vector<std::uint16_t>(0x10000);  // by character
};

// Reads the table from the converter and checks that encoding is exactly the way back of
// decoding, which the Windows build relies on.
bool Learn(Table& table) {
    qel::GbkConverter gbk;
    int characters = 0;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const unsigned char byte = static_cast<unsigned char>(lead);
        if (char16_t c = gbk.Single(byte)) {
            table.singles[lead - 0x80] = c;
            table.codes[c] = static_cast<std::uint16_t>(lead);
            ++characters;
            continue;
        }
        for (int trail = kFirstTrail; trail <= 0xFF; ++trail) {
            if (char16_t c = gbk.Pair(byte, static_cast<unsigned char>(trail))) {
                table.pairs[(lead - 0x80) * 192 + trail - kFirstTrail] = c;
                table.codes[c] = static_cast<std::uint16_t>(lead << 8 | trail);
                ++characters;
            }
        }
    }
    if (characters < 20000) {
        std::fprintf(stderr,
                     "cp936_table_tool: the converter knows only %d characters of code "
                     "page 936 (is iconv's CP936 module installed?)\n",
                     characters);
        return false;
    }
    for (int c = 0x80; c <= 0xFFFF; ++c) {
        if (IsSurrogate(c)) continue;
        if (gbk.EncodeByConverter(char16_t(c)) != table.codes[c]) {
            std::fprintf(
                stderr, "cp936_table_tool: U+%04X encodes to %04X but %04X decodes to it\n",
                static_cast<unsigned>(c), static_cast<unsigned>(gbk.EncodeByConverter(char16_t(c))),
                static_cast<unsigned>(table.codes[c]));
            return false;
        }
    }
    return true;
}

bool Write(const Table& table, const char* file) {
    std::string out =
        "// Made by cp936_table_tool from the C library's converter; do not edit.\n"
        "#include \"common/platform/cp936_table.h\"\n\n"
        "namespace qel::platform::cp936_table {\n\nconst char16_t kSingles[128] = {";
    char item[24];
    for (std::size_t k = 0; k < table.singles.size(); ++k) {
        std::snprintf(item, sizeof item, "%s0x%04X,", k % 12 == 0 ? "\n" : "",
                      static_cast<unsigned>(table.singles[k]));
        out += item;
    }
    out += "\n};\n\nconst char16_t kPairs[128][kTrails] = {";
    for (std::size_t k = 0; k < table.pairs.size(); ++k) {
        if (k % 192 == 0) out += k == 0 ? "\n{" : "},\n{";
        std::snprintf(item, sizeof item, "%s0x%04X,", k % 12 == 0 ? "\n" : "",
                      static_cast<unsigned>(table.pairs[k]));
        out += item;
    }
    out += "}\n};\n\nconst Code kCodes[] = {";
    std::size_t count = 0;
    for (int c = 0; c <= 0xFFFF; ++c) {
        if (table.codes[static_cast<std::size_t>(c)] == 0) continue;
        std::snprintf(item, sizeof item, "%s{0x%04X,0x%04X},", count % 6 == 0 ? "\n" : "",
                      static_cast<unsigned>(c),
                      static_cast<unsigned>(table.codes[static_cast<std::size_t>(c)]));
        out += item;
        ++count;
    }
    out += "\n};\n\nconst std::size_t kCodeCount = " + std::to_string(count) +
           ";\n\n}  // namespace qel::platform::cp936_table\n";
    std::FILE* f = std::fopen(file, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cp936_table_tool: cannot write %s\n", file);
        return false;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "dump") == 0) return Dump();
    if (argc != 3 || std::strcmp(argv[1], "table") != 0) {
        std::fputs("usage: cp936_table_tool table FILE.cpp | dump\n", stderr);
        return 2;
    }
    Table table;
    return Learn(table) && Write(table, argv[2]) ? 0 : 1;
}

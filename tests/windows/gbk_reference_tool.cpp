// Writes the tests' reference tables of code page 936 (support/plain_codec.h), made pair by
// pair from iconv on the build machine, for the Windows test programs, which have no iconv:
//   gbk_reference_tool FILE
// The file: the single bytes (128), the pairs (128 x 256) and the bytes of each character
// (65,536), each a 16-bit little-endian number.
#include <cstdio>
#include <string>
#include <vector>

#include "support/plain_codec.h"

namespace {

void Append(std::string& out, const std::vector<char16_t>& values) {
    for (char16_t v : values) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: gbk_reference_tool FILE\n", stderr);
        return 2;
    }
    const qel::plain::GbkTables& tables = qel::plain::Gbk();
    if (!tables.ok) {
        std::fputs("gbk_reference_tool: iconv has no code page 936\n", stderr);
        return 1;
    }
    std::string out;
    Append(out, tables.single);
    Append(out, tables.pair);
    Append(out, std::vector<char16_t>(tables.bytes.begin(), tables.bytes.end()));
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) return 1;
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}

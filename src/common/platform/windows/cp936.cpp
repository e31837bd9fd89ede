// Code page 936 from the table made from the C library's converter when the program was
// built (cp936_table_tool.cpp), so that this build converts every byte sequence as the
// Linux build does. The system's own code page 936 differs from it in places.
#include "common/platform/cp936.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/platform/cp936_table.h"

namespace qel::platform {

struct Cp936::Impl {};

Cp936::Cp936() = default;
Cp936::~Cp936() = default;

bool Cp936::ok() const {
    return true;
}

char16_t Cp936::Character(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 2) return 0;
    const int lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 0;
    const char16_t single = cp936_table::kSingles[lead - 0x80];
    if (bytes.size() == 1) return single;
    const int trail = static_cast<unsigned char>(bytes[1]);
    if (single != 0 || trail < cp936_table::kFirstTrail) return 0;
    return cp936_table::kPairs[lead - 0x80][trail - cp936_table::kFirstTrail];
}

bool Cp936::FillRow(int lead, char16_t* row) {
    if (lead < 0x80 || lead > 0xFF) return false;
    std::copy(std::begin(cp936_table::kPairs[lead - 0x80]),
              std::end(cp936_table::kPairs[lead - 0x80]), row);
    return true;
}

bool Cp936::Encode(char16_t c, std::string& bytes) {
    const cp936_table::Code* begin = cp936_table::kCodes;
    const cp936_table::Code* end = begin + cp936_table::kCodeCount;
    const auto found =
        std::lower_bound(begin, end, c, [](const cp936_table::Code& code, char16_t character) {
            return code.character < character;
        });
    if (found == end || found->character != c) return false;
    bytes.clear();
    if (found->bytes > 0xFF) bytes += static_cast<char>(found->bytes >> 8);
    bytes += static_cast<char>(found->bytes & 0xFF);
    return true;
}

bool Cp936::Decodes(std::string_view bytes, char16_t c) {
    return c != 0 && Character(bytes) == c;
}

}  // namespace qel::platform

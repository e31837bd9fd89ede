// The table of code page 936 the Windows build converts with, made from the C library's
// converter by cp936_table_tool when the build is made (the generated cp936_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::platform::cp936_table {

constexpr int kFirstTrail = 0x40;
constexpr int kTrails = 0x100 - kFirstTrail;

struct Code {
    char16_t character;
    std::uint16_t bytes;  // one byte, or lead << 8 | trail
};

// The character of each byte 80H..FFH on its own (0 if none), by byte - 80H.
extern const char16_t kSingles[128];
// The character of each pair (0 if none), by lead - 80H and trail - 40H; a lead byte that
// is a character of its own has none.
extern const char16_t kPairs[128][kTrails];
// Every character above with its bytes, sorted by character.
extern const Code kCodes[];  // kCodeCount of them
extern const std::size_t kCodeCount;

}  // namespace qel::platform::cp936_table

// Intel HEX images for the 64 KB code memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::sim {

struct HexImage {
    // 64 KB, FFH where no record puts a byte; empty when the text is bad.
    std::vector<std::uint8_t> Bytes;
    // "" when every record was good; else which line is bad and why ("line 3: bad checksum").
    std::string Error;
    // How many data bytes the records placed (a file of address and end records only
    // places none: there is no program in it).
    std::size_t Placed = 0;
    bool Ok() const { return Error.empty(); }
};

// Reads Intel HEX (LF or CR LF line ends, blank lines allowed). Record types 00 (data),
// 01 (end), 02 (segment address) and 04 (linear address) are used, as long as every byte
// lands below 64 KB; 03 and 05 (start addresses) are accepted and ignored. Any bad record
// (syntax, length, checksum, unknown type, bytes beyond 64 KB, nothing after the end
// record but blank lines) fails the whole text: nothing partial comes back.
HexImage ParseHex(std::string_view text);

}  // namespace qel::sim

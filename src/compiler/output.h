// The listing (LIS) and Intel HEX texts, made from the lines' code. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/program.h"

namespace qel {

// The credit shown after the product title in the listing, the caption and About window.
inline constexpr std::u16string_view kProductCredit =
    u"QEL IDE 开发组  技术支持: qel-ide@example.org";

// Lines 1-6 of the listing for the output base name ("D:\work\demo.").
std::u16string ListingHeader(std::u16string_view base);
// "堆栈开始地址: SP = 48 [30H]" and an empty line.
std::u16string ListingStackLine(std::int32_t stack_address);
// One source line's entry, appended to out: number, tab, text; then, when it has code,
// its address and its bytes in hex.
void AppendListingLine(std::u16string& out, std::int32_t number, std::u16string_view text,
                       std::int32_t address, const std::vector<std::uint8_t>& bytes);

// The whole HEX file text of the program's lines: 16-byte records along runs of consecutive code,
// then the end record ":00000001FF". A run ends where a line's code does not end where the
// next line starts; what is left of it then goes into one record (cut into 16-byte ones
// only when longer than a record can say).
std::string HexFileText(const Program& program);

}  // namespace qel

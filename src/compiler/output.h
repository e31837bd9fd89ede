// The listing (LIS) and Intel HEX texts. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/compilation.h"

namespace qel {

// The credit shown after the product title in the listing, the caption and About window.
inline constexpr std::u16string_view kProductCredit =
    u"QEL IDE 开发组  技术支持: qel-ide@example.org";

// Lines 1-6 of the listing for the output base name ("D:\work\demo.").
std::u16string ListingHeader(std::u16string_view base);
// "堆栈开始地址: SP = 48 [30H]" and an empty line.
std::u16string ListingStackLine(std::int32_t stack_address);
// One source line's entry: number, tab, text; then its address and code when it has code.
std::u16string ListingLine(const Compilation& c, std::int32_t line);
// The same, appended to out (no text of its own to allocate, for long listings).
void AppendListingLine(std::u16string& out, const Compilation& c, std::int32_t line);
// The same written at out, which has room for ListingLineSize(c, line) units; returns the
// end of what was written. For the compile's own listing buffer.
std::size_t ListingLineSize(const Compilation& c, std::int32_t line);
char16_t* PutListingLine(char16_t* out, const Compilation& c, std::int32_t line);
// The same with the line's source text given (text = c.Source.Line(line)), so that a
// caller reads each line once.
std::size_t ListingLineSize(std::u16string_view text, const Compilation& c, std::int32_t line);
char16_t* PutListingLine(char16_t* out, std::u16string_view text, const Compilation& c,
                         std::int32_t line);

// The whole HEX file text: 16-byte records along runs of consecutive code, then the end
// record ":00000001FF".
std::string HexFileText(const Compilation& c);
// Room enough for HexFileText(c) (after pass 3).
std::size_t HexFileSize(const Compilation& c);

// The HEX text made line by line, appended to out, which holds whole records only between
// calls (a caller may take them away, to write a large image in pieces):
//   HexText hex(out);
//   for each line i: hex.Add(code of i, LineAddress[i], LineAddress[i + 1]);
//   hex.End();
// The code text is a line's code in hex digits after pass 3. A line whose code does not
// end where the next line starts ends a run of records.
class HexText {
  public:
    explicit HexText(std::string& out) : out_(out) {}
    void Add(std::u16string_view code, std::int32_t address, std::int32_t next_address);
    // The rest of the last run and the end record.
    void End();

    // Inside a run of contiguous code, records carry 16 bytes.
    static constexpr std::size_t kRecordBytes = 16;

  private:
    std::string& out_;
    bool first_ = true;
    std::uint32_t address_ = 0;  // where the pending text goes
    // The code text not yet written, the lines' code taken as one stream: within a run
    // less than a record, which fills up from the next lines (a record mostly spans
    // several lines: "E8", "7401", "F530", ...).
    char16_t pending_[kRecordBytes * 2];
    std::size_t filled_ = 0;
    std::u16string tail_;  // pending text and a line's code, where a run ends with both
};

}  // namespace qel

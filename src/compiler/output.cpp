#include "compiler/output.h"

#include "common/text.h"

namespace qel {

namespace {

constexpr std::u16string_view kNewLine = u"\r\n";
constexpr std::u16string_view kStars = u"*********************************************";

// Inside a run of contiguous code, records carry 16 bytes; the count field has two hex
// digits.
constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kMaxRecordBytes = 255;

template <typename Text>
void AppendHexByte(Text& out, unsigned value) {
    out += static_cast<typename Text::value_type>(HexDigit(value >> 4));
    out += static_cast<typename Text::value_type>(HexDigit(value));
}

// One data record ":LLAAAA00DD..CC".
void AppendRecord(std::string& out, std::uint32_t address, const std::uint8_t* bytes,
                  std::size_t count) {
    unsigned sum = static_cast<unsigned>(count) + ((address >> 8) & 0xFF) + (address & 0xFF);
    out += ':';
    AppendHexByte(out, static_cast<unsigned>(count));
    AppendHexByte(out, (address >> 8) & 0xFF);
    AppendHexByte(out, address & 0xFF);
    out += "00";
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        AppendHexByte(out, bytes[i]);
    }
    AppendHexByte(out, (0x100 - (sum & 0xFF)) & 0xFF);
    out += "\r\n";
}

// Records of 16 bytes from the front of pending while it holds that many.
void AppendWholeRecords(std::string& out, std::uint32_t& address,
                        std::vector<std::uint8_t>& pending) {
    std::size_t done = 0;
    for (; pending.size() - done >= kRecordBytes; done += kRecordBytes) {
        AppendRecord(out, address, pending.data() + done, kRecordBytes);
        address += kRecordBytes;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
}

// The end of a run: what is left goes into one record, unless it is more than the count
// field can say; then it is cut into 16-byte records as well.
void AppendRunTail(std::string& out, std::uint32_t address, std::vector<std::uint8_t>& pending) {
    if (pending.size() > kMaxRecordBytes) AppendWholeRecords(out, address, pending);
    if (!pending.empty()) AppendRecord(out, address, pending.data(), pending.size());
    pending.clear();
}

}  // namespace

std::u16string ListingHeader(std::u16string_view base) {
    std::u16string out;
    out += kStars;
    out += kNewLine;
    out += u"QEL编译器6.0  ";
    out += kProductCredit;
    out += kNewLine;
    out += kStars;
    out += kNewLine;
    out += kNewLine;
    out += base;
    out += u"QEL  列表文件:";
    out += kNewLine;
    out += kNewLine;
    return out;
}

std::u16string ListingStackLine(std::int32_t stack_address) {
    std::u16string out = u"堆栈开始地址: SP = ";
    out += Decimal(stack_address);
    out += u" [";
    out += Hex(static_cast<std::uint32_t>(stack_address), 2);
    out += u"H]";
    out += kNewLine;
    out += kNewLine;
    return out;
}

void AppendListingLine(std::u16string& out, std::int32_t number, std::u16string_view text,
                       std::int32_t address, const std::vector<std::uint8_t>& bytes) {
    out += Decimal(number);
    out += u'\t';
    out += text;
    out += kNewLine;
    if (bytes.empty()) return;
    out += u"\t\t";
    out += Hex(static_cast<std::uint32_t>(address), 4);
    out += u" : ";
    for (std::uint8_t byte : bytes) AppendHexByte(out, byte);
    out += u"\r\n\r\n";
}

std::string HexFileText(const Program& program) {
    std::string out;
    const std::vector<ProgramLine>& lines = program.Lines;
    std::vector<std::uint8_t> pending;  // the bytes of the run not yet written
    std::uint32_t address = lines.empty() ? 0 : static_cast<std::uint32_t>(lines[0].Address);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::vector<std::uint8_t>& bytes = lines[k].Bytes;
        const std::int64_t end =
            static_cast<std::int64_t>(lines[k].Address) + static_cast<std::int64_t>(bytes.size());
        // After the last line a run always ends, unless it ends at address 0 (no code).
        const std::int32_t next = k + 1 < lines.size() ? lines[k + 1].Address : 0;
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (end == next) {
            AppendWholeRecords(out, address, pending);
            continue;
        }
        AppendRunTail(out, address, pending);
        address = static_cast<std::uint32_t>(next);
    }
    AppendRunTail(out, address, pending);
    out += ":00000001FF\r\n";
    return out;
}

}  // namespace qel

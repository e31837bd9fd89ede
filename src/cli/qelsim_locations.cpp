#include "cli/qelsim_locations.h"

#include <algorithm>
#include <cctype>

#include "cli/qelsim_options.h"
#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::qelsim {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

// "UART" in any case: the text sent on TXD.
bool IsUart(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "UART";
}

}  // namespace

std::uint32_t Location::Max() const {
    return Uart ? 0 : sim::ViewLocationMax(Place.Location);
}

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    return sim::ParseQelNumber(text);
}

std::optional<Location> ParseLocation(std::string_view name, const qel::Program* program,
                                      sim::Chip chip, std::string& error) {
    if (IsUart(name)) return Location{true, {}};
    const auto place = sim::ResolvePlace(name, program, chip, error);
    if (!place || !place->HasLocation()) {
        error = ChineseNameProblem(error);
        return std::nullopt;
    }
    return Location{false, *place};
}

namespace {

// A run of characters between escapes as bytes of the encoding; false when one has none.
bool AppendCharacters(std::string_view utf8, TextEncoding encoding, std::string& bytes,
                      std::string& error) {
    if (utf8.empty()) return true;
    const std::u16string text = FromUtf8(utf8);
    std::string encoded;
    std::size_t bad = 0;
    if (TryEncodeText(text, encoding, encoded, bad)) {
        bytes += encoded;
        return true;
    }
    const bool pair = bad + 1 < text.size() && text[bad] >= 0xD800 && text[bad] < 0xDC00;
    error = "字符 \"" + ToUtf8(text.substr(bad, pair ? 2 : 1)) + "\" 在 " +
            (encoding == TextEncoding::Gbk ? "GBK" : "UTF-8") +
            " 里没有编码 (可以用 \\xNN 写出字节, 或用 --uart-encoding 换一种编码)";
    return false;
}

// The escapes of a quoted text: the letter after the backslash and the byte it stands for.
struct EscapePair {
    char Letter;
    char Byte;
};
constexpr EscapePair kEscapes[] = {
    {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'\\', '\\'}, {'"', '"'},
};

// The byte an escape names, text[i] being the letter after the backslash; nothing (and error
// set) for a bad one. i moves to the escape's last character.
std::optional<char> Escape(std::string_view text, std::size_t& i, std::string& error) {
    const auto* simple = std::ranges::find(kEscapes, text[i], &EscapePair::Letter);
    if (simple != std::end(kEscapes)) return simple->Byte;
    if (text[i] != 'x') {
        error = std::string("未知的转义 \\") + text[i] + " (可用的有 \\n \\r \\t \\\\ \\\" \\xNN)";
        return std::nullopt;
    }
    const int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
        error = "\\x 后面要两个十六进制数字";
        return std::nullopt;
    }
    i += 2;
    return static_cast<char>(hi << 4 | lo);
}

std::string HexByte(unsigned byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(byte >> 4) & 15], kDigits[byte & 15]};
}

}  // namespace

std::optional<std::string> ParseText(std::string_view text, std::string& error,
                                     TextEncoding encoding) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    std::string bytes;
    std::size_t run = 0;  // where the characters since the last escape begin
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') continue;
        if (!AppendCharacters(text.substr(run, i - run), encoding, bytes, error)) return {};
        if (++i == text.size()) {
            error = "文本以单独的反斜杠结尾";
            return std::nullopt;
        }
        const auto byte = Escape(text, i, error);
        if (!byte) return std::nullopt;
        bytes += *byte;
        run = i + 1;
    }
    if (!AppendCharacters(text.substr(run), encoding, bytes, error)) return {};
    return bytes;
}

std::optional<Value> ParseValue(std::string_view text, const Location& location, std::string& error,
                                TextEncoding uart) {
    if (location.Uart) {
        if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
            error = "UART 要一段带引号的文本, 如 \"OK\\r\\n\"";
            return std::nullopt;
        }
        auto bytes = ParseText(text, error, uart);
        if (!bytes) return std::nullopt;
        return Value{0, std::move(*bytes), true};
    }
    const auto number = ParseNumber(text);
    if (!number || *number > location.Max()) {
        error = "值 " + std::string(text) + " 不对: " +
                (location.Max() == 1 ? std::string("要 0 或 1")
                                     : "要一个不超过 " + sim::QelHex(location.Max(), 2) + " 的数");
        return std::nullopt;
    }
    return Value{*number, "", false};
}

Value Read(const sim::Machine& m, const Location& location) {
    if (location.Uart) {
        const auto& log = m.TransmitLog();
        return {0, std::string(log.begin(), log.end()), true};
    }
    const auto value = sim::ReadViewLocation(m, location.Place.Location, location.Place.Address);
    return {value.value_or(0), "", false};
}

bool Write(sim::Machine& m, const Location& location, std::uint32_t value) {
    if (location.Uart) return false;
    return sim::ApplyViewEdit(m, {location.Place.Location, location.Place.Address, value}).empty();
}

std::optional<sim::PinEvent> ParsePin(std::string_view text) {
    if (text.size() < 6 || std::toupper(static_cast<unsigned char>(text[0])) != 'P') return {};
    if (text[1] < '0' || text[1] > '3' || text[2] != '.' || text[3] < '0' || text[3] > '7' ||
        text[4] != '=' || (text[5] != '0' && text[5] != '1')) {
        return {};
    }
    sim::PinEvent e;
    e.Port = static_cast<std::uint8_t>(text[1] - '0');
    e.Bit = static_cast<std::uint8_t>(text[3] - '0');
    e.Level = text[5] == '1';
    text.remove_prefix(6);
    if (text.empty()) return e;
    if (text[0] != '@') return {};
    // Cycle counts are 64-bit, as --max-cycles is.
    const auto cycle = ParseCount(text.substr(1));
    if (!cycle) return {};
    e.Cycle = *cycle;
    return e;
}

std::string QuotedText(std::string_view bytes, TextEncoding encoding) {
    std::u16string out = u"\"";
    for (const char16_t c : DecodeText(bytes, encoding)) {
        const auto* escape = std::ranges::find(kEscapes, c, &EscapePair::Byte);
        if (escape != std::end(kEscapes)) {
            out += u'\\';
            out += static_cast<char16_t>(escape->Letter);
            continue;
        }
        // A byte that is no character in the encoding decodes as U+DC80..U+DCFF.
        const bool lone = c >= 0xDC80 && c <= 0xDCFF;
        if (c >= 0x20 && c != 0x7F && !lone) {
            out += c;
            continue;
        }
        const std::string hex = HexByte(lone ? c - 0xDC00u : c);
        out += u"\\x";
        out += static_cast<char16_t>(hex[0]);
        out += static_cast<char16_t>(hex[1]);
    }
    return ToUtf8(out + u"\"");
}

std::string BytesWhereTextDiffers(std::string_view bytes) {
    if (std::ranges::none_of(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return "";
    }
    std::string hex;
    for (const char c : bytes)
        hex += (hex.empty() ? "" : " ") + HexByte(static_cast<unsigned char>(c));
    return hex;
}

std::string FormatValue(const Value& value, const Location& location, TextEncoding uart) {
    if (value.IsText) {
        const std::string bytes = BytesWhereTextDiffers(value.Text);
        return QuotedText(value.Text, uart) + (bytes.empty() ? "" : " (字节 " + bytes + ")");
    }
    if (location.Max() == 1) return value.Number != 0 ? "1" : "0";
    return sim::QelHex(value.Number, location.Max() > 0xFF ? 4 : 2);
}

std::string ChineseNameProblem(const std::string& problem) {
    struct Pattern {
        std::string_view Before, After;  // the English around the name
        std::string_view Chinese;        // with {} for the name
    };
    static constexpr Pattern kPatterns[] = {
        {"unknown location ", "", "未知的位置 {}"},
        {"", " is a label, not a location", "{} 是标号, 不是位置"},
        {"", " is a constant, not a location", "{} 是常量, 不是位置"},
        {"bad address in ", " (a number up to 0FFFFH)", "{} 的地址不对 (要一个不超过 0FFFFH 的数)"},
    };
    for (const Pattern& p : kPatterns) {
        if (problem.size() < p.Before.size() + p.After.size() || !problem.starts_with(p.Before) ||
            !problem.ends_with(p.After)) {
            continue;
        }
        const std::string name =
            problem.substr(p.Before.size(), problem.size() - p.Before.size() - p.After.size());
        std::string out(p.Chinese);
        return out.replace(out.find("{}"), 2, name);
    }
    // "90H is beyond the internal RAM (7FH is the last address)"
    constexpr std::string_view kBeyond = " is beyond the internal RAM (";
    if (const std::size_t at = problem.find(kBeyond); at != std::string::npos) {
        const std::string last = problem.substr(at + kBeyond.size(), 3);
        return problem.substr(0, at) + " 超出了内部 RAM (最后一个地址是 " + last + ")";
    }
    return problem;
}

}  // namespace qel::qelsim

/*
 * Loads the program a simulator run needs, from either an Intel HEX file or a QEL source compiled
 * in memory. LoadProgram reads the whole file as bytes and decides its type: a .hex or .qel
 * extension, in any case, settles it; otherwise the bytes are inspected. Then LoadHex or LoadQel
 * fills the machine. Every failure comes back as text that starts with the path, and the empty
 * string means success. Where turns a code address into the same "FILE:LINE: " prefix, using the
 * compiled program's line map when there is one.
 */
#include "cli/qelsim_program.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "cli/qelc_command.h"
#include "common/platform/path_text.h"
#include "common/source_file.h"
#include "common/text.h"
#include "driver/driver.h"
#include "sim/hex.h"

namespace qel::qelsim {

namespace {

enum class FileType : std::uint8_t { Hex, Qel, Neither };

// Each char goes through unsigned char first, because std::tolower is undefined for negative
// values other than EOF; ".HEX" becomes ".hex".
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Intel HEX starts with a record (':'), perhaps after blank lines; a QEL source is text: no
// NUL and no control characters but tab, line ends and the old end-of-file mark.
FileType TypeOfBytes(std::string_view bytes) {
    // Leading spaces, tabs and line ends are skipped, so "\r\n\n:10..." is still HEX; the ':' test
    // runs before the control-character scan.
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && bytes[first] == ':') return FileType::Hex;
    // Only the first 4096 bytes are scanned: a NUL at byte 100 gives Neither, while a NUL at byte
    // 5000 still gives Qel.
    for (const char c : bytes.substr(0, 4096)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0x1A) return FileType::Neither;
    }
    return FileType::Qel;
}

// The HEX reader's reasons in the words of the rest of qelsim.
std::string Chinese(std::string_view why) {
    // Each pair holds an exact reason text from the HEX parser and the text shown in its place.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kWords = {{
        {"odd number of hex digits", "十六进制数字的个数是奇数"},
        {"not a hex digit", "有不是十六进制数字的字符"},
        {"record too short", "记录太短"},
        {"length byte does not match the record", "长度字节与记录不符"},
        {"bad checksum", "校验和不对"},
        {"data beyond 64 KB", "数据超出了 64 KB"},
        {"segment address record needs 2 bytes", "段地址记录要 2 个字节"},
        {"linear address record needs 2 bytes", "线性地址记录要 2 个字节"},
        {"unknown record type", "未知的记录类型"},
        {"text after the end record", "结束记录之后还有内容"},
        {"a record starts with ':'", "记录要以 ':' 开头"},
        {"no end record (type 01)", "没有结束记录 (类型 01)"},
        {"", ""},
    }};
    // The comparison is exact and case-sensitive, so a reason carrying extra words matches no
    // entry.
    for (const auto& [english, chinese] : kWords) {
        if (english == why) return std::string(chinese);
    }
    // A reason not in the table is passed through unchanged rather than lost.
    return std::string(why);
}

// "line 3: bad checksum" -> "FILE:3: 校验和不对".
std::string HexProblem(const std::string& path, std::string_view error) {
    if (error.starts_with("line ")) {
        // The text between "line " (5 characters) and the first ": " is copied as the line number;
        // the rest is the reason to translate.
        const std::size_t colon = error.find(": ");
        if (colon != std::string_view::npos) {
            return path + ":" + std::string(error.substr(5, colon - 5)) + ": " +
                   Chinese(error.substr(colon + 2));
        }
    }
    // A reason with no line prefix, such as a missing end record, gets only the path.
    return path + ": " + Chinese(error);
}

std::string LoadHex(const std::string& path, const std::string& bytes, sim::Machine& machine,
                    std::string_view purpose) {
    const sim::HexImage image = sim::ParseHex(bytes);
    // The machine is left untouched when parsing fails or no data was placed.
    if (!image.Ok()) return HexProblem(path, image.Error);
    // A HEX file can parse cleanly yet hold only an end record; that case gets its own message,
    // which ends with purpose.
    if (image.Placed == 0) {
        return path + ": HEX 文件里没有数据记录, 没有程序可" + std::string(purpose);
    }
    machine.LoadImage(image.Bytes);
    return "";
}

std::string LoadQel(const std::string& path, sim::Machine& machine,
                    std::optional<qel::Program>& program) {
    Document document;
    TextEncoding encoding{};
    std::string error;
    // Reading failures, including encoding problems reported by ReadSourceFile, return before any
    // compilation.
    if (!ReadSourceFile(PathFromUtf8(path), document, encoding, error)) return path + ": " + error;
    CompileResult compiled = CompileDocument(document, FromUtf8(path));
    if (!compiled.Succeeded) {
        std::string text;
        // Each diagnostic becomes one GNU-style line, joined by '\n' with no trailing newline; the
        // generic message appears only if a failed compile produced no diagnostics.
        for (const Diagnostic& problem : compiled.Diagnostics) {
            if (!text.empty()) text += '\n';
            text += ToUtf8(GnuMessageLine(FromUtf8(path), problem));
        }
        return text.empty() ? path + ": 编译失败" : text;
    }
    // The machine takes the code before it is moved into program; swapping these two lines would
    // load a moved-from Program.
    machine.LoadProgram(compiled.Code);
    program = std::move(compiled.Code);
    return "";
}

}  // namespace

std::string LoadProgram(const std::string& path, sim::Machine& machine,
                        std::optional<qel::Program>& program, std::string_view purpose) {
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code ec;
    // With the error_code overloads a filesystem error yields false instead of throwing, so an
    // unreadable path reports "not found" here.
    if (!std::filesystem::exists(file, ec)) return path + ": 找不到文件";
    if (std::filesystem::is_directory(file, ec)) return path + ": 是目录, 不是程序文件";
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A stream that failed for a reason other than reaching the end of the file is reported as
    // unreadable.
    if (!in && !in.eof()) return path + ": 无法读取文件";
    const std::string bytes = content.str();
    const std::string extension = Lower(Utf8OfPath(file.extension()));
    // The extension wins over the content: a .qel file that begins with ':' is still compiled as
    // source.
    FileType type = extension == ".hex"   ? FileType::Hex
                    : extension == ".qel" ? FileType::Qel
                                          : TypeOfBytes(bytes);
    if (type == FileType::Neither) {
        return path + ": 既不是 Intel HEX 文件 (以 ':' 开头的记录) 也不是 QEL 源文件 (文本)";
    }
    if (type == FileType::Hex) return LoadHex(path, bytes, machine, purpose);
    return LoadQel(path, machine, program);
}

std::string Where(const std::string& path, const qel::Program* program, std::uint16_t address) {
    if (program != nullptr) {
        if (const auto line = program->LineCovering(address)) {
            return path + ":" + std::to_string(*line + 1) + ": ";
        }
    }
    return path + ": ";
}

}  // namespace qel::qelsim

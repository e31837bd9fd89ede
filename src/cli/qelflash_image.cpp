/*
 * Turns a file into the bytes qelflash writes from address 0. Names ending in .bin, in any case,
 * are read raw and checked against the 64 KB code space. Anything else goes through the
 * simulator's program loader into a sim::Machine. Its code space is then copied out up to the
 * program's end, with trailing FFH dropped. The result is "" with image filled, or a message;
 * image.Bytes is cleared first.
 */
#include "cli/qelflash_image.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "cli/qelsim_program.h"
#include "common/platform/path_text.h"
#include "sim/machine.h"

namespace qel::qelflash {

namespace {

// The 8051's 16-bit code addresses: 0x0000 to 0xFFFF.
constexpr std::size_t kCodeSpace = 0x10000;

// Only the last extension counts, compared in lower case: "APP.BIN" is raw, "app.bin.hex" is not.
bool IsBinaryName(const std::string& path) {
    std::string extension = Utf8OfPath(PathFromUtf8(path).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".bin";
}

// exists tells a missing file from one that is not regular. Exactly 65536 bytes is accepted; 65537
// is rejected.
std::string LoadBinary(const std::string& path, flash::FlashImage& image) {
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return path + (std::filesystem::exists(file, ec) ? ": 不是普通文件" : ": 找不到文件");
    }
    std::ifstream in(file, std::ios::binary);
    image.Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return path + ": 无法读取文件";
    if (image.Bytes.empty()) return path + ": 文件是空的, 没有程序可写入";
    if (image.Bytes.size() > kCodeSpace) return path + ": 文件超过 64 KB, 放不进 8051 的程序存储器";
    return "";
}

// The code space the loader filled, up to its last byte that is not FFH: erased flash
// reads FFH, so trailing FFH need not be written.
std::vector<std::uint8_t> UsedCode(const sim::Machine& machine, std::size_t end) {
    while (end > 0 && machine.Code(static_cast<std::uint16_t>(end - 1)) == 0xFF) --end;
    // end never exceeds kCodeSpace, so every index fits the 16-bit address. For example, bytes at
    // 0..9 whose last two are FFH give an image of 8 bytes.
    std::vector<std::uint8_t> bytes(end);
    for (std::size_t a = 0; a < end; ++a) bytes[a] = machine.Code(static_cast<std::uint16_t>(a));
    return bytes;
}

// One past the highest byte of any line: a line at 0x100 with 3 bytes gives 0x103. Clipped to the
// code space.
std::size_t ProgramEnd(const qel::Program& program) {
    std::size_t end = 0;
    for (const ProgramLine& line : program.Lines) {
        if (line.Bytes.empty()) continue;
        end = std::max(end, static_cast<std::size_t>(line.Address) + line.Bytes.size());
    }
    return std::min(end, kCodeSpace);
}

}  // namespace

std::string LoadFlashImage(const std::string& path, flash::FlashImage& image) {
    image.Bytes.clear();
    if (IsBinaryName(path)) return LoadBinary(path, image);
    sim::Machine machine;
    std::optional<qel::Program> program;
    // The loader is the simulator's; here nothing is run but written.
    if (std::string problem = qelsim::LoadProgram(path, machine, program, "写入");
        !problem.empty()) {
        return problem;
    }
    // Without a Program, the whole 64 KB is scanned and trimmed back from its top. An image that
    // is all FFH ends up empty and is rejected below.
    image.Bytes = UsedCode(machine, program ? ProgramEnd(*program) : kCodeSpace);
    if (image.Bytes.empty()) return path + ": 程序是空的 (没有代码), 没有可写入的内容";
    return "";
}

}  // namespace qel::qelflash

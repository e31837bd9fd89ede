/*
 * Runs one command-line compile. RunQelc parses the arguments, insists on exactly one source file,
 * checks the output path, reads the source's bytes and compiles it. It can rewrite the problem
 * lines into file and line form, then writes every message line to out as UTF-8. Failures of the
 * command itself go to err as one "qelc: " line through Fail and return kQelcFailed. A finished
 * compile returns kQelcCompiled or kQelcSourceErrors.
 */
#include "cli/qelc_command.h"

#include <filesystem>
#include <string_view>

#include "common/platform/console.h"
#include "common/platform/path_text.h"
#include "common/source_file.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "driver/driver.h"

namespace qel {
namespace {

constexpr char kHelp[] =
    "用法: qelc [选项] 文件.QEL\n"
    "\n"
    "把 QEL 源文件编译成 8051 的 Intel HEX 文件和列表文件. 输出文件在源文件旁边,\n"
    "名字是源文件的路径去掉最后三个字符 (扩展名 QEL) 再加上 HEX 和 LIS:\n"
    "demo.QEL 得到 demo.HEX 和 demo.LIS. 输出文件先完整写好再替换旧文件.\n"
    "编译发现任何错误时两个输出文件都被删除.\n"
    "\n"
    "源文件按 GBK (代码页 936) 读入; 以 UTF-8 BOM 开头或是有效 UTF-8 的文件按 UTF-8\n"
    "读入. 列表文件使用与源文件相同的编码. 编译消息以 UTF-8 写到标准输出, 每行一条,\n"
    "与 IDE 的消息框相同: 失败时是错误数, 空行和各条错误 (\"行号: 消息\"); 成功时是\n"
    "编译用时, 代码容量和堆栈地址.\n"
    "\n"
    "选项:\n"
    "  --gnu          每条错误写成 \"文件:行号: 消息\", 没有行号的写成 \"文件: 消息\",\n"
    "                 便于编辑器和 make 跳转到出错的行; 其他行不变\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本并退出\n"
    "  --             之后的参数是文件名, 即使以 - 开头\n"
    "\n"
    "退出状态:\n"
    "  0  编译成功, 没有任何消息\n"
    "  1  源程序有错误 (消息在标准输出上), 没有留下输出文件\n"
    "  2  命令无法完成: 参数错误, 源文件不存在或不能读取, 输出文件不能写入\n"
    "     (原因在标准错误上写成一行)\n";

constexpr char kUsage[] = "用法: qelc [--gnu] 文件.QEL (qelc --help 显示详细说明)";

std::u16string PathText(const std::filesystem::path& path) {
    return FromUtf8(Utf8OfPath(path));
}

// Writes bytes and flushes them; false if any of it could not be written.
bool Write(std::FILE* out, std::string_view bytes) {
    return platform::WriteText(out, bytes);
}

bool WriteLines(std::FILE* out, const std::vector<std::u16string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += ToUtf8(line);
        text += '\n';
    }
    return Write(out, text);
}

int Fail(std::FILE* err, const std::string& sentence) {
    Write(err, "qelc: " + sentence + '\n');
    return kQelcFailed;
}

}  // namespace

int RunQelc(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    bool gnu = false;
    bool options_done = false;
    std::vector<std::string> files;
    for (const auto& arg : args) {
        // Empty arguments, a lone "-" and everything after "--" count as file names; an empty name
        // is rejected below with its own message.
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            // Help and version answer at the first such option and ignore the rest, but an unknown
            // option earlier fails first: "qelc -x --help" reports -x.
            return Write(out, kHelp) ? kQelcCompiled : kQelcFailed;
        } else if (arg == "--version" || arg == "-V") {
            return Write(out, std::string("qelc (QEL编译器6) ") + QEL_VERSION + '\n')
                       ? kQelcCompiled
                       : kQelcFailed;
        } else if (arg == "--gnu") {
            gnu = true;
        } else {
            return Fail(err, "未知选项 \"" + arg + "\". " + kUsage);
        }
    }
    if (files.empty()) return Fail(err, std::string("没有给出源文件. ") + kUsage);
    if (files.size() > 1) {
        return Fail(err, "一次只能编译一个源文件, 却给出了 " + std::to_string(files.size()) +
                             " 个. " + kUsage);
    }
    if (files[0].empty()) return Fail(err, std::string("源文件名是空的. ") + kUsage);

    std::filesystem::path path = PathFromUtf8(files[0]);
    // The output path is checked before the source is read, so an unusable name fails without
    // reading or compiling anything.
    if (std::u16string unsafe = UnsafeOutputReason(path); !unsafe.empty()) {
        return Fail(err, ToUtf8(unsafe));
    }
    std::string error;
    // The source stays as the file's bytes; the compiler decodes each line when it reads it.
    SourceText source;
    if (!ReadSourceText(path, source, error)) return Fail(err, error);

    CompileResult result = CompileFile(source, path, source.Encoding());

    std::vector<std::u16string> lines = result.MessageLines;
    if (gnu) {
        // The problems are the last lines of the list, in the order they arose; the count
        // and the blank line before them stay as they are.
        std::u16string file = PathText(path);
        const std::vector<Diagnostic>& problems = result.Diagnostics;
        std::size_t first =
            lines.size() >= problems.size() ? lines.size() - problems.size() : lines.size();
        for (std::size_t i = 0; i < problems.size() && first + i < lines.size(); ++i) {
            lines[first + i] = GnuMessageLine(file, problems[i]);
        }
    }
    // Messages are written before the output error is checked, so a failed output still shows
    // them. An output error takes precedence over a failed stdout write, and both come before the
    // compile's own status.
    bool written = WriteLines(out, lines);
    if (!result.OutputError.empty()) return Fail(err, ToUtf8(result.OutputError));
    if (!written) return Fail(err, "无法写出编译消息 (标准输出不可写)");
    if (result.Succeeded) return kQelcCompiled;
    return kQelcSourceErrors;
}

}  // namespace qel

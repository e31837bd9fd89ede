#include "driver/driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "codegen/expressions/assignment.h"
#include "codegen/statements/condition.h"
#include "codegen/statements/prefix.h"
#include "common/atomic_file.h"
#include "common/platform/path_text.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/declarations.h"
#include "compiler/first_pass.h"
#include "compiler/output.h"
#include "compiler/structures.h"

namespace qel {

namespace {

// The 8051's program memory ends at FFFFH.
constexpr std::int32_t kCodeSpaceEnd = 0x10000;

std::int32_t StackAddress(const Compilation& c) {
    const std::int32_t* address = c.ByteSymbols.Find(u"$temp");
    return address == nullptr ? 0 : *address;
}

// Applies an "@" origin of the line, or records where the line starts.
void PlaceLine(Compilation& c, std::int32_t line) {
    std::int32_t origin = c.LineAddresses[line];
    if (origin == 0) {
        c.LineAddresses[line] = c.CodeAddress;
    } else if (origin > c.CodeAddress) {
        c.CodeAddress = origin;
    } else if (origin < c.CodeAddress) {
        c.Report(u"绝对地址太小!");
    }
}

// Pass 2: each line's statements translated into its code, its address fixed.
void StatementPass(Compilation& c) {
    c.CodeAddress = 0;
    bool overflow_reported = false;
    const std::int32_t line_count = c.Source.Size();
    for (std::int32_t i = 0; i < line_count; ++i) {
        c.LineIndex = i;
        c.LineBytes.clear();
        PlaceLine(c, i);
        std::u16string_view rest = c.LineStatements[static_cast<std::size_t>(i)];
        while (!rest.empty()) {
            std::size_t comma = rest.find(u',');
            std::u16string_view statement = rest.substr(0, comma);
            rest =
                comma == std::u16string_view::npos ? std::u16string_view{} : rest.substr(comma + 1);
            CompileStatement(c, statement);
        }
        ProgramLine& code = c.Code.Lines[static_cast<std::size_t>(i)];
        code.Address = c.LineAddresses[i];
        if (!c.LineBytes.empty()) code.Bytes = std::exchange(c.LineBytes, {});
        // Code beyond FFFFH would wrap round in the HEX image; say so once, where it
        // first happens.
        if (c.CodeAddress > kCodeSpaceEnd && !overflow_reported) {
            c.Report(u"代码地址超出 0FFFFH!");
            overflow_reported = true;
        }
    }
}

// The listing; source_units is the length of the source's text.
std::u16string ListingText(const Compilation& c, std::u16string_view base,
                           std::int32_t stack_address, std::size_t source_units) {
    const std::int32_t line_count = c.Source.Size();
    const std::vector<ProgramLine>& lines = c.Code.Lines;
    // Sized once: the listing of a large source is megabytes, and growing it step by step
    // would copy it and touch twice its pages. A line's entry takes its text, its number and
    // a line end, and with code some 20 units more and two a byte.
    std::size_t size = source_units + 10 * static_cast<std::size_t>(line_count);
    for (const ProgramLine& line : lines) {
        if (!line.Bytes.empty()) size += 20 + 2 * line.Bytes.size();
    }
    std::u16string out = ListingHeader(base);
    out.reserve(out.size() + size + 64);
    out += ListingStackLine(stack_address);
    for (std::int32_t i = 1; i <= line_count; ++i) {
        const ProgramLine& line = lines[static_cast<std::size_t>(i - 1)];
        AppendListingLine(out, i, c.Source.At(i - 1), line.Address, line.Bytes);
    }
    return out;
}

// Each message about a line gets its columns on that line.
void PlaceDiagnostics(Compilation& c) {
    const std::int32_t line_count = c.Source.Size();
    for (Diagnostic& diagnostic : c.Messages) {
        if (diagnostic.Kind != DiagnosticKind::Line) continue;
        if (diagnostic.Line < 1 || diagnostic.Line > line_count) continue;
        PlaceDiagnostic(diagnostic, c.Source.At(diagnostic.Line - 1));
    }
}

std::u16string FormatSeconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", seconds);
    return FromUtf8(buffer);
}

void FillMessageLines(CompileResult& result) {
    result.Problems = MessageLines(result.Diagnostics);
    result.MessageLines.clear();
    if (!result.Problems.empty()) {
        std::u16string count = u"编译发现 ";
        count += Decimal(static_cast<std::int64_t>(result.Problems.size()));
        count += u" 处错误:";
        result.MessageLines.push_back(std::move(count));
        result.MessageLines.emplace_back();
        result.MessageLines.insert(result.MessageLines.end(), result.Problems.begin(),
                                   result.Problems.end());
        result.Succeeded = false;
        return;
    }
    result.Succeeded = true;
    result.MessageLines.emplace_back();
    result.MessageLines.push_back(u"编译用时: " + FormatSeconds(result.Seconds) + u" 秒");
    result.MessageLines.emplace_back();
    result.MessageLines.push_back(u"代码容量: " + Decimal(result.CodeSize) + u" [" +
                                  Hex(static_cast<std::uint32_t>(result.CodeSize), 5) + u"H]");
    result.MessageLines.emplace_back();
    result.MessageLines.push_back(u"堆栈地址: SP = " + Decimal(result.StackAddress) + u" [" +
                                  Hex(static_cast<std::uint32_t>(result.StackAddress), 2) + u"H]");
}

// The whole compile, in memory: declarations, statements, fix-ups, then the listing and
// the HEX text. source_path only names the listing.
CompileResult Compile(const LineSource& source, std::u16string_view source_path) {
    const auto start = std::chrono::steady_clock::now();
    CompileResult result;
    Compilation c(source);
    c.Code.Lines.resize(static_cast<std::size_t>(source.Size()));
    const std::size_t source_units = DeclarationPass(c);
    result.StackAddress = StackAddress(c);
    StatementPass(c);
    std::vector<std::u16string>().swap(
        c.LineStatements);  // not needed any more: room for the listing
    ResolveFixups(c);
    result.Listing = ListingText(c, OutputBase(source_path), result.StackAddress, source_units);
    result.Hex = HexFileText(c.Code);

    if (!c.StructureStack.empty()) {
        c.Messages.push_back(
            Diagnostic{DiagnosticKind::Program,
                       0,
                       {},
                       u"缺少 " + Decimal(static_cast<std::int64_t>(c.StructureStack.size())) +
                           u" 个 匹配的 }"});
    }
    PlaceDiagnostics(c);
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.CodeSize = c.CodeAddress;
    if (c.Messages.empty()) {
        c.Code.Symbols = DeclaredSymbols(c);
        result.Code = std::move(c.Code);
    }
    result.Diagnostics = std::move(c.Messages);
    FillMessageLines(result);
    return result;
}

// The native (UTF-8) path without its last three characters, a character being a lead
// byte with its continuation bytes; an invalid byte counts as a character of its own.
std::string NativeBase(const std::string& path) {
    std::size_t end = path.size();
    for (int removed = 0; removed < 3 && end > 0; ++removed) {
        std::size_t start = end - 1;
        std::size_t limit = end >= 4 ? end - 4 : 0;
        while (start > limit && (static_cast<unsigned char>(path[start]) & 0xC0) == 0x80) --start;
        unsigned char lead = static_cast<unsigned char>(path[start]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        end = start + length == end ? start : end - 1;
    }
    return path.substr(0, end);
}

// A failed output turns the compile into a failure: the sentence becomes one more problem.
void FailOutput(CompileResult& result, std::u16string error) {
    if (!result.OutputError.empty()) result.OutputError += u"; ";
    result.OutputError += error;
    result.Diagnostics.push_back(Diagnostic{DiagnosticKind::Output, 0, {}, std::move(error)});
    FillMessageLines(result);
}

// A failed compile leaves neither file behind (also none from an earlier compile).
void RemoveOutput(CompileResult& result, const std::filesystem::path& file) {
    std::error_code ec;
    // Only files are ours to remove; a folder of that name was never written by us.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ec))) return;
    std::filesystem::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        FailOutput(result, u"无法删除文件 \"" + FromUtf8(Utf8OfPath(file)) + u"\": " +
                               FromUtf8(ec.message()));
    }
}

// Is the output file another name of the source (a hard link or a symbolic link to it)?
// A clean compile would overwrite the source and a failed one delete it.
bool IsSourceFile(const std::filesystem::path& output, const std::filesystem::path& source) {
    std::error_code ec;
    return std::filesystem::equivalent(output, source, ec) && !ec;
}

// The compiler's outputs can be made again at any time, so they are put in place
// atomically but not synced to the disk (which costs more than the whole compile).
void WriteOutput(CompileResult& result, const std::filesystem::path& file, std::string_view bytes) {
    if (!result.Succeeded) return;
    std::string error;
    if (!WriteFileAtomically(file, bytes, error, false)) FailOutput(result, FromUtf8(error));
}

}  // namespace

CompileResult CompileDocument(const LineSource& source, std::u16string_view source_path) {
    return Compile(source, source_path);
}

CompileResult CompileDocument(const Document& document, std::u16string_view source_path) {
    return CompileDocument(DocumentLines(document), source_path);
}

CompileResult CompileFile(const LineSource& source, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding) {
    const std::string native = Utf8OfPath(source_path);
    CompileResult result = Compile(source, FromUtf8(native));
    // Writing (or, on failure, removing) an output that is the source itself or lies
    // outside its folder would destroy a file the user never named: touch nothing.
    if (std::u16string unsafe = UnsafeOutputReason(source_path); !unsafe.empty()) {
        FailOutput(result, std::move(unsafe));
        return result;
    }
    const std::string base = NativeBase(native);
    const std::filesystem::path listing_file = PathFromUtf8(base + "LIS");
    const std::filesystem::path hex_file = PathFromUtf8(base + "HEX");
    const bool listing_is_source = IsSourceFile(listing_file, source_path);
    const bool hex_is_source = IsSourceFile(hex_file, source_path);
    if (listing_is_source || hex_is_source) {
        const std::filesystem::path& name = listing_is_source ? listing_file : hex_file;
        FailOutput(result, u"无法写入文件 \"" + FromUtf8(Utf8OfPath(name)) +
                               u"\": 它就是源文件, 请把源文件另存为 .QEL 文件");
    }
    WriteOutput(result, listing_file, EncodeText(result.Listing, listing_encoding));
    WriteOutput(result, hex_file, result.Hex);
    if (!result.Succeeded) {
        if (!listing_is_source) RemoveOutput(result, listing_file);
        if (!hex_is_source) RemoveOutput(result, hex_file);
    }
    return result;
}

CompileResult CompileFile(const Document& document, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding) {
    return CompileFile(DocumentLines(document), source_path, listing_encoding);
}

std::u16string UnsafeOutputReason(const std::filesystem::path& source_path) {
    std::u16string name = FromUtf8(Utf8OfPath(source_path.filename()));
    if (name.size() < 3) {
        return u"文件名 \"" + name +
               u"\" 太短: 输出文件名由源文件名去掉最后三个字符 (扩展名 QEL) 得到";
    }
    std::u16string text = FromUtf8(Utf8OfPath(source_path));
    std::u16string base = OutputBase(text);
    if (base + u"HEX" == text || base + u"LIS" == text) {
        return u"源文件 \"" + text +
               u"\" 会被输出文件覆盖: 输出文件名由源文件名去掉最后三个字符再加上 HEX 和 LIS "
               u"得到, 请把源文件改名为 .QEL 文件";
    }
    return {};
}

std::u16string OutputBase(std::u16string_view source_path) {
    return std::u16string(
        source_path.substr(0, source_path.size() >= 3 ? source_path.size() - 3 : 0));
}

void CompileStatement(Compilation& c, std::u16string_view statement) {
    // clear and append: assign() would check first whether the statement lies inside the
    // string it replaces, which it never does.
    c.CurrentStatement.clear();
    c.CurrentStatement.append(statement);
    // The tests "*==*", "[{}~/<>#$!*+-]*" and "[?]*", written out character by character:
    // every statement of the program meets them.
    bool defines = false;
    for (std::size_t i = 1; i < statement.size(); ++i) {
        if (statement[i] == u'=' && statement[i - 1] == u'=') {
            defines = true;
            break;
        }
    }
    if (defines) {
        DefineConstant(c, statement);
        return;
    }
    if (statement.empty()) return;
    switch (statement[0]) {
        case u'{':
        case u'}':
        case u'~':
        case u'/':
        case u'<':
        case u'>':
        case u'#':
        case u'$':
        case u'!':
        case u'*':
        case u'+':
        case u'-':
            return CompilePrefixStatement(c, statement);
        case u'?':
            return CompileCondition(c, statement);
        default:
            return CompileAssignment(c, statement);
    }
}

}  // namespace qel

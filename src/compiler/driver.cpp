#include "compiler/driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "codegen/expressions/assignment.h"
#include "codegen/statements/condition.h"
#include "codegen/statements/prefix.h"
#include "common/text.h"
#include "common/wildcard.h"
#include "compiler/declarations.h"
#include "compiler/output.h"
#include "compiler/structures.h"

namespace qel {

namespace {

// The 8051's program memory ends at FFFFH.
constexpr std::int32_t kCodeSpaceEnd = 0x10000;

void DeclareStackVariable(Compilation& c) {
    c.CurrentLine = c.Source.LineCount() + 1;
    std::u16string text = u"$:$temp,";
    DeclareBytes(c, text);
}

std::int32_t StackAddress(const Compilation& c) {
    const std::u16string* address = c.ByteSymbols.Find(u"$temp");
    if (address == nullptr || address->size() != 2) return 0;
    return HexDigitValue((*address)[0]) * 16 + HexDigitValue((*address)[1]);
}

// What normalising does with a character below 128; all others are kept as they are.
enum class Role : std::uint8_t { Keep, Drop, Comment, Apart, Colon };

constexpr std::array<Role, 128> kRoles = [] {
    std::array<Role, 128> roles{};
    roles[' '] = roles['\t'] = Role::Drop;
    roles[';'] = Role::Comment;
    roles['{'] = roles['}'] = Role::Apart;
    roles[':'] = Role::Colon;
    return roles;
}();

// Normalises line into out, which has room for 3 * line.size() + 1 units, and returns the
// end of the text. colon tells whether the text has a ":": only such a line can be a
// declaration or have a label.
char16_t* NormaliseInto(std::u16string_view line, char16_t* out, bool& colon) {
    char16_t* const begin = out;
    colon = false;
    for (char16_t ch : line) {
        const Role role = ch < 128 ? kRoles[ch] : Role::Keep;
        if (role == Role::Keep) {
            *out++ = ch;
        } else if (role == Role::Comment) {
            break;
        } else if (role == Role::Apart) {  // "{" -> ",{,"
            *out++ = u',';
            *out++ = ch;
            *out++ = u',';
        } else if (role == Role::Colon) {
            colon = true;
            *out++ = ch;
        }
    }
    if (out != begin && out[-1] != u',') *out++ = u',';
    return out;
}

// Normalises every line and hands those with a ":" to the declaration handlers; what
// they leave of such a line is kept for pass 2. The other lines (nearly all) keep nothing:
// pass 2 normalises them again from the source, which costs less than the pages their
// texts would fill. Returns the number of source units, for sizing the code text.
std::size_t PassOne(Compilation& c) {
    std::size_t units = 0;
    // The normalised text is written into one buffer for all lines, which only grows.
    std::u16string buffer;
    std::u16string text;  // a line with a ":", for the declaration handlers
    const std::int32_t line_count = c.Source.LineCount();  // (a virtual call: asked once)
    for (std::int32_t i = 1; i <= line_count; ++i) {
        c.CurrentLine = i;
        const std::u16string_view line = c.Source.Line(i);
        units += line.size();
        // Only a line with a ":" needs its normalised text in this pass.
        if (!HasLabelColon(line)) continue;
        if (buffer.size() < line.size() * 3 + 1) buffer.resize(line.size() * 3 + 1);
        bool colon = false;
        const char16_t* end = NormaliseInto(line, buffer.data(), colon);
        text.assign(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        DeclareLine(c, text);
        c.CodeLines.Set(static_cast<std::size_t>(i), text);
    }
    return units;
}

// Applies an "@" origin of the line, or records where the line starts.
void PlaceLine(Compilation& c, std::int32_t line) {
    std::int32_t origin = c.LineAddress[line];
    if (origin == 0) {
        c.LineAddress[line] = c.CodeAddress;
    } else if (origin > c.CodeAddress) {
        c.CodeAddress = origin;
    } else if (origin < c.CodeAddress) {
        c.Report(u": 绝对地址太小!");
    }
}

void PassTwo(Compilation& c) {
    c.CodeAddress = 0;
    bool overflow_reported = false;
    std::u16string buffer;  // one for the normalised text of every line
    const std::int32_t line_count = c.Source.LineCount();
    for (std::int32_t i = 1; i <= line_count; ++i) {
        c.CurrentLine = i;
        c.LineCode.clear();
        PlaceLine(c, i);
        // The statements: a line with a ":" as the declaration handlers left it, any other
        // as it normalises (the same as in pass 1, so the ":" test agrees with pass 1's).
        const std::u16string_view line = c.Source.Line(i);
        if (buffer.size() < line.size() * 3 + 1) buffer.resize(line.size() * 3 + 1);
        bool colon = false;
        const char16_t* end = NormaliseInto(line, buffer.data(), colon);
        std::u16string_view rest =
            colon
                ? c.CodeLines[static_cast<std::size_t>(i)]
                : std::u16string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        while (!rest.empty()) {
            std::size_t comma = rest.find(u',');
            std::u16string_view statement = rest.substr(0, comma);
            rest =
                comma == std::u16string_view::npos ? std::u16string_view{} : rest.substr(comma + 1);
            CompileStatement(c, statement);
        }
        // A line with a ":" mostly has its code take the place of its statements; the
        // code of the others follows on at the end of the buffer.
        c.CodeLines.Set(static_cast<std::size_t>(i), c.LineCode);
        // Code beyond FFFFH would wrap round in the HEX image; say so once, where it
        // first happens.
        if (c.CodeAddress > kCodeSpaceEnd && !overflow_reported) {
            c.Report(u": 代码地址超出 0FFFFH!");
            overflow_reported = true;
        }
    }
}

// The value of a table entry written in hex digits ("3A", "0100").
std::int64_t HexValue(std::u16string_view digits) {
    std::int64_t value = 0;
    for (char16_t digit : digits) value = value * 16 + std::max(HexDigitValue(digit), 0);
    return value;
}

std::int64_t SymbolValue(const Compilation& c, const Compilation::Declared& declared) {
    const std::u16string_view name = declared.Name;
    switch (declared.Kind) {
        case SymbolKind::Byte:
            return HexValue(*c.ByteSymbols.Find(name));
        case SymbolKind::Bit:
            return HexValue(*c.BitSymbols.Find(name));
        case SymbolKind::External:
            return HexValue(*c.AddressSymbols.Find(name));
        case SymbolKind::Label: {
            // ":" and the 1-based line of the label; the line's code address.
            const std::int64_t line =
                HexValue(std::u16string_view(*c.AddressSymbols.Find(name)).substr(1));
            return c.LineAddress[static_cast<std::size_t>(line)];
        }
        case SymbolKind::Constant:
            return *c.ConstantSymbols.Find(name);
    }
    return 0;
}

// The program as data, once every line's code is final: the user's names first (in the
// order declared), then the built-ins and $temp.
Program MakeProgram(const Compilation& c) {
    Program program;
    const std::int32_t line_count = c.Source.LineCount();
    program.Lines.resize(static_cast<std::size_t>(line_count));
    for (std::int32_t i = 1; i <= line_count; ++i) {
        ProgramLine& line = program.Lines[static_cast<std::size_t>(i - 1)];
        line.Address = c.LineAddress[static_cast<std::size_t>(i)];
        const std::u16string_view code = c.CodeLines[static_cast<std::size_t>(i)];
        line.Bytes.reserve(code.size() / 2);
        for (std::size_t k = 0; k + 1 < code.size(); k += 2) {
            line.Bytes.push_back(static_cast<std::uint8_t>(HexValue(code.substr(k, 2))));
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Compilation::Declared& declared : c.Declarations) {
            if ((declared.Line >= 0) != (pass == 0)) continue;
            program.Symbols.push_back(ProgramSymbol{declared.Name, declared.Kind,
                                                    SymbolValue(c, declared), declared.Line});
        }
    }
    return program;
}

std::u16string FormatSeconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", seconds);
    return FromUtf8(buffer);
}

void FillMessageLines(CompileResult& result) {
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
    result.Problems.push_back(std::move(error));
    FillMessageLines(result);
}

// A failed compile leaves neither file behind (also none from an earlier compile, nor the
// spare that holds the one before).
void RemoveOutput(CompileResult& result, const std::filesystem::path& file) {
    AtomicFileWriter::RemoveSpare(file);
    std::error_code ec;
    // Only files are ours to remove; a folder of that name was never written by us.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ec))) return;
    std::filesystem::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        FailOutput(result,
                   u"无法删除文件 \"" + FromUtf8(file.string()) + u"\": " + FromUtf8(ec.message()));
    }
}

// Is the output file another name of the source (a hard link or a symbolic link to it)?
// A clean compile would overwrite the source and a failed one delete it.
bool IsSourceFile(const std::filesystem::path& output, const std::filesystem::path& source) {
    std::error_code ec;
    return std::filesystem::equivalent(output, source, ec) && !ec;
}

// Where the listing goes while the compiler makes it: into the result's text, into the
// LIS file (encoded piece by piece, so that the listing of a large source is never held
// whole), or both. Given an open HEX file, the HEX text goes there in pieces as well.
class ListingOutput {
  public:
    ListingOutput(std::u16string* text, AtomicFileWriter* file, TextEncoding encoding,
                  AtomicFileWriter* hex_file = nullptr)
        : text_(text), file_(file), encoder_(encoding), hex_file_(hex_file) {}

    // Sizes the text once for all the line entries still to come.
    void Reserve(const LineSource& source, const Compilation& c) {
        if (text_ == nullptr) return;
        std::size_t size = text_->size();
        const std::int32_t line_count = source.LineCount();
        for (std::int32_t i = 1; i <= line_count; ++i) {
            size += source.Line(i).size() + c.CodeLines[i].size() + 24;
        }
        text_->reserve(size);
    }
    // A piece of whole lines.
    void Add(std::u16string_view piece) {
        if (text_ != nullptr) *text_ += piece;
        if (file_ != nullptr && file_->IsOpen()) {
            // Room for a write's worth and for the most a piece of the compiler's can encode
            // to (the encoder makes room for four bytes a unit), so that it never grows.
            // (A new string has a few bytes of room already: compare with what is needed.)
            if (bytes_.capacity() < kFileWrite) bytes_.reserve(2 * kFileWrite + 4 * piece.size());
            encoder_.Append(piece, bytes_);
            // The bytes go to the file in writes of at least kFileWrite: the writer passes
            // such a write straight on instead of copying it into a buffer of its own.
            if (bytes_.size() >= kFileWrite) Finish();
        }
    }
    // Hands the bytes still held to the file; before the file is committed.
    void Finish() {
        if (file_ != nullptr && file_->IsOpen() && !bytes_.empty()) file_->Write(bytes_);
        bytes_.clear();
    }
    // After the listing: the HEX text, or "" when it went to the open HEX file, made in
    // pieces in the listing's byte buffer (its pages are in use already).
    std::string Hex(const Compilation& c) {
        if (hex_file_ == nullptr || !hex_file_->IsOpen()) return HexFileText(c);
        bytes_.clear();
        if (bytes_.capacity() < 2 * kFileWrite) bytes_.reserve(2 * kFileWrite);
        HexText hex(bytes_);
        const std::int32_t line_count = c.Source.LineCount();
        for (std::int32_t i = 1; i <= line_count; ++i) {
            hex.Add(c.CodeLines[static_cast<std::size_t>(i)], c.LineAddress[i],
                    c.LineAddress[i + 1]);
            if (bytes_.size() >= kFileWrite) {
                hex_file_->Write(bytes_);
                bytes_.clear();
            }
        }
        hex.End();
        hex_file_->Write(bytes_);
        bytes_.clear();
        return {};
    }

  private:
    // Few enough pages to touch (each costs more than a write) and few enough writes:
    // 16 KB pieces are some 35 writes for the listing of a 30,000-statement program.
    static constexpr std::size_t kFileWrite = 16 * 1024;

    std::u16string* text_;
    AtomicFileWriter* file_;
    TextEncoder encoder_;
    AtomicFileWriter* hex_file_;
    std::string bytes_;
};

CompileResult Compile(const LineSource& source, std::u16string_view source_path,
                      ListingOutput& listing);

// The compiler's outputs can be made again at any time, so they are put in place
// atomically but not synced to the disk (which costs more than the whole compile), and
// written over the spare the last compile left.
bool WriteOutput(const std::filesystem::path& path, std::string_view bytes, std::string& error) {
    AtomicFileWriter out;
    if (!out.Open(path, error, true)) return false;
    out.Write(bytes);
    return out.Commit(error, false);
}

CompileResult CompileToDisk(const LineSource& source, const std::filesystem::path& source_path,
                            TextEncoding listing_encoding, bool keep_listing) {
    const std::string native = source_path.string();
    // Writing (or, on failure, removing) an output that is the source itself or lies
    // outside its folder would destroy a file the user never named: touch nothing.
    if (std::u16string unsafe = UnsafeOutputReason(source_path); !unsafe.empty()) {
        std::u16string text;
        ListingOutput listing(keep_listing ? &text : nullptr, nullptr, listing_encoding);
        CompileResult result = Compile(source, FromUtf8(native), listing);
        result.Listing = std::move(text);
        FailOutput(result, std::move(unsafe));
        return result;
    }
    const std::string base = NativeBase(native);
    const std::filesystem::path listing_file(base + "LIS");
    const std::filesystem::path hex_file(base + "HEX");

    const bool listing_is_source = IsSourceFile(listing_file, source_path);
    const bool hex_is_source = IsSourceFile(hex_file, source_path);
    const bool clash = listing_is_source || hex_is_source;
    AtomicFileWriter lis;
    std::string lis_error;
    const bool lis_open = !clash && lis.Open(listing_file, lis_error, true);
    // Without a listing to keep (qelc), the HEX text is not kept either: it goes to its
    // file in pieces as it is made.
    const bool stream_hex = !keep_listing;
    AtomicFileWriter hex;
    std::string hex_error;
    const bool hex_open = stream_hex && !clash && hex.Open(hex_file, hex_error, true);
    std::u16string text;
    ListingOutput listing(keep_listing ? &text : nullptr, &lis, listing_encoding,
                          hex_open ? &hex : nullptr);
    CompileResult result = Compile(source, FromUtf8(native), listing);
    result.Listing = std::move(text);
    if (clash) {
        const std::filesystem::path& name = listing_is_source ? listing_file : hex_file;
        FailOutput(result, u"无法写入文件 \"" + FromUtf8(name.string()) +
                               u"\": 它就是源文件, 请把源文件另存为 .QEL 文件");
    }

    if (result.Succeeded) {
        std::string error;
        if (!lis_open) {
            FailOutput(result, FromUtf8(lis_error));
        } else if (!lis.Commit(error, false)) {
            FailOutput(result, FromUtf8(error));
        } else if (stream_hex && !hex_open) {
            FailOutput(result, FromUtf8(hex_error));
        } else if (stream_hex ? !hex.Commit(error, false)
                              : !WriteOutput(hex_file, result.Hex, error)) {
            FailOutput(result, FromUtf8(error));
        }
    }
    lis.Abandon();
    hex.Abandon();
    if (!result.Succeeded) {
        if (!listing_is_source) RemoveOutput(result, listing_file);
        if (!hex_is_source) RemoveOutput(result, hex_file);
    }
    return result;
}

}  // namespace

CompileResult CompileFile(const LineSource& source, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding) {
    return CompileToDisk(source, source_path, listing_encoding, true);
}

CompileResult CompileFile(const Document& document, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding) {
    return CompileFile(DocumentLines(document), source_path, listing_encoding);
}

CompileResult CompileToFiles(const LineSource& source, const std::filesystem::path& source_path,
                             TextEncoding listing_encoding) {
    return CompileToDisk(source, source_path, listing_encoding, false);
}

CompileResult CompileToFiles(const Document& document, const std::filesystem::path& source_path,
                             TextEncoding listing_encoding) {
    return CompileToFiles(DocumentLines(document), source_path, listing_encoding);
}

std::u16string UnsafeOutputReason(const std::filesystem::path& source_path) {
    std::u16string name = FromUtf8(source_path.filename().string());
    if (name.size() < 3) {
        return u"文件名 \"" + name +
               u"\" 太短: 输出文件名由源文件名去掉最后三个字符 (扩展名 QEL) 得到";
    }
    std::u16string text = FromUtf8(source_path.string());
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

std::u16string NormaliseLine(std::u16string_view line) {
    std::u16string out;
    NormaliseLine(line, out);
    return out;
}

void NormaliseLine(std::u16string_view line, std::u16string& out) {
    out.resize(line.size() * 3 + 1);
    bool colon = false;
    const char16_t* end = NormaliseInto(line, out.data(), colon);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

bool HasLabelColon(std::u16string_view line) {
    // ":" and ";" differ only in the lowest bit: one comparison a character finds both.
    // Most lines have neither, so four characters are tested at a time first: a unit
    // of (word | 1) ^ ";;;;" is 0 where the word holds ":" or ";" (the zero-unit test
    // below never misses one; a hit is checked character by character).
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kHighs = 0x8000800080008000ull;
    constexpr std::uint64_t kSemicolons = 0x003B003B003B003Bull;
    std::size_t i = 0;
    for (; i + 4 <= line.size(); i += 4) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + i, sizeof word);
        const std::uint64_t v = (word | kOnes) ^ kSemicolons;
        if (((v - kOnes) & ~v & kHighs) != 0) break;
    }
    for (; i < line.size(); ++i) {
        if ((line[i] | 1) == u';') return line[i] == u':';
    }
    return false;
}

void DeclareLine(Compilation& c, std::u16string& text) {
    // All four patterns need a ":"; most lines (statements only) have none.
    if (text.find(u':') == std::u16string::npos) return;
    if (Matches<u".*:*">(text)) {
        DeclareBits(c, text);
    } else if (Matches<u"$$*:*">(text)) {
        DeclareExternals(c, text);
    } else if (Matches<u"$*:*">(text)) {
        DeclareBytes(c, text);
    } else if (Matches<u"*:*">(text)) {
        DeclareLabel(c, text);
    }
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

CompileResult CompileDocument(const LineSource& source, std::u16string_view source_path) {
    std::u16string text;
    ListingOutput listing(&text, nullptr, TextEncoding::Utf8);
    CompileResult result = Compile(source, source_path, listing);
    result.Listing = std::move(text);
    return result;
}

CompileResult CompileDocument(const Document& document, std::u16string_view source_path) {
    return CompileDocument(DocumentLines(document), source_path);
}

namespace {

CompileResult Compile(const LineSource& source, std::u16string_view source_path,
                      ListingOutput& listing) {
    CompileResult result;
    std::u16string base = OutputBase(source_path);
    listing.Add(ListingHeader(base));
    auto start = std::chrono::steady_clock::now();

    Compilation c(source);
    const std::int32_t line_count = source.LineCount();
    c.CodeLines.Reset(static_cast<std::size_t>(line_count) + 2);
    c.LineAddress.assign(static_cast<std::size_t>(line_count) + 2, 0);

    DeclareBuiltIns(c);
    const std::size_t units = PassOne(c);
    // Room for the code of every line at once (it is mostly shorter than the source), so
    // that the buffer never grows by copying.
    c.CodeLines.Reserve(units);
    DeclareStackVariable(c);
    result.StackAddress = StackAddress(c);
    listing.Add(ListingStackLine(result.StackAddress));

    PassTwo(c);

    listing.Reserve(source, c);
    // The entries are written into one buffer and go out when it is full: one encoding
    // per some hundred lines instead of per line, and the bytes gather for the write.
    // Small, as its pages count.
    constexpr std::size_t kListingPiece = 4 * 1024;
    std::u16string piece(kListingPiece, u'\0');
    std::size_t used = 0;
    for (std::int32_t i = 1; i <= line_count; ++i) {
        c.CurrentLine = i;
        ResolveMarkers(c);
        // One Line call for both the size and the text (the view lasts until the next).
        const std::u16string_view text = source.Line(i);
        const std::size_t room = ListingLineSize(text, c, i);
        if (piece.size() - used < room) {
            if (used != 0) listing.Add(std::u16string_view(piece.data(), used));
            used = 0;
            if (piece.size() < room) piece.resize(room);
        }
        used = static_cast<std::size_t>(PutListingLine(piece.data() + used, text, c, i) -
                                        piece.data());
    }
    if (used != 0) listing.Add(std::u16string_view(piece.data(), used));
    listing.Finish();
    result.Hex = listing.Hex(c);

    if (!c.StructureStack.empty()) {
        c.Messages.push_back(u"缺少 " +
                             Decimal(static_cast<std::int64_t>(c.StructureStack.size())) +
                             u" 个 匹配的 }");
    }

    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.CodeSize = c.CodeAddress;
    if (c.Messages.empty()) result.Code = MakeProgram(c);
    result.Problems = std::move(c.Messages);
    FillMessageLines(result);
    return result;
}

}  // namespace

}  // namespace qel

// The state of one compilation. Every translator reads the current statement from here,
// appends its code bytes and fix-ups through the Emit functions (which advance
// CodeAddress) and reports problems here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/document.h"
#include "common/symbol_table.h"
#include "common/text.h"
#include "compiler/diagnostic.h"
#include "compiler/program.h"

namespace qel {

// A place in a line's code that pass 3 fills in, once every address is known.
enum class FixupKind : std::uint8_t {
    Absolute,  // 2 bytes: the target's address, high byte first
    Relative,  // 1 byte: the signed distance to the target from the next byte
};

enum class FixupTargetKind : std::uint8_t {
    Line,            // the code address of a 0-based line (a label's)
    StructureBegin,  // where a structure's "{" stands in the code
    StructureEnd,    // where its "}" stands
};

struct FixupTarget {
    FixupTargetKind Kind = FixupTargetKind::Line;
    std::int32_t Index = 0;  // the line, or the structure's number

    bool operator==(const FixupTarget&) const = default;
};

struct Fixup {
    std::int32_t SourceIndex = 0;  // the 0-based line whose code it is in
    std::uint32_t At = 0;          // the first byte it fills, as an index into that code
    FixupKind Kind = FixupKind::Absolute;
    std::uint8_t Width = 2;  // the bytes it fills
    FixupTarget Target;
};

// What an address table entry holds: an external variable's address, or a label's line.
struct AddressValue {
    SymbolKind Kind = SymbolKind::External;  // External or Label
    std::int32_t Value = 0;                  // the address, or the 0-based line

    bool operator==(const AddressValue&) const = default;
};

// CurrentStructure outside every structure.
inline constexpr std::int32_t kNoStructure = -1;

struct Compilation {
    explicit Compilation(const LineSource& source) : Source(source) {}
    // A Document is read through an adapter the compilation holds. A copy of such a
    // compilation reads through the original's adapter: the original must outlive it.
    explicit Compilation(const Document& document)
        : document_lines_(std::in_place, document), Source(*document_lines_) {}

  private:
    std::optional<DocumentLines> document_lines_;

  public:
    // The view an At call gives lasts until the next call: whoever needs a line's text
    // across another call of At copies it.
    const LineSource& Source;

    // By 0-based line index 0..Source.Size(), the last one being the place after the source
    // where the compiler's own declarations go: the normalised statements pass 1 leaves of a
    // line (declarations consumed, labels cut off), for pass 2. LineAddresses holds the "@"
    // origin of a line after pass 1 (0 = none) and the line's code address after pass 2; the
    // element Source.Size() stays 0.
    std::vector<std::u16string> LineStatements;
    std::vector<std::int32_t> LineAddresses;
    // The program pass 2 makes: each line's address and bytes (0 where a fix-up goes), which
    // pass 3 completes from Fixups (every line's, in the order of the lines).
    Program Code;
    std::vector<Fixup> Fixups;

    std::int32_t CodeAddress = 0;
    // The 0-based line being compiled: -1 before the first (while the built-ins are
    // declared), Source.Size() after the last.
    std::int32_t LineIndex = -1;
    // The code of the line being compiled (0 where a fix-up goes), moved into Code when
    // the line is done.
    std::vector<std::uint8_t> LineBytes;
    std::u16string CurrentStatement;

    // The names, by what they name: bits and bytes share one set of names (a name is
    // either), labels and external variables another, constants a third.
    SymbolTable<std::int32_t> BitSymbols;   // bit address 00H..FFH
    SymbolTable<std::int32_t> ByteSymbols;  // byte address 00H..FFH
    SymbolTable<AddressValue> AddressSymbols;
    SymbolTable<std::int64_t> ConstantSymbols;

    std::int64_t NextBit = 0;
    std::int64_t NextByte = 0;
    std::int64_t NextExternal = 0;

    // Structures: numbers 1..9999 given out in source order of "{" (0 is the spare number
    // of those beyond). Their begin and end addresses by number, -1 while not known.
    std::vector<std::int32_t> StructureBegins;
    std::vector<std::int32_t> StructureEnds;
    std::vector<std::int32_t> StructureStack;  // innermost last
    // Beside StructureStack: where each open structure began (OpenLine and Begin), moved
    // to Code.Structures when it closes.
    std::vector<ProgramStructure> StructureOpenings;
    std::int32_t StructureCount = 0;
    // The innermost structure's number; kNoStructure outside all (and 0 after a "}"
    // without its "{", as for the spare number).
    std::int32_t CurrentStructure = kNoStructure;

    // Every name entered in a table, in the order entered, with the 0-based line that
    // declares it (-1 for the built-ins and $temp); the values are read from the tables
    // when the compile is done.
    struct Declared {
        std::u16string Name;
        SymbolKind Kind = SymbolKind::Byte;
        std::int32_t Line = -1;
    };
    std::vector<Declared> Declarations;
    void RecordDeclaration(std::u16string_view name, SymbolKind kind);

    // The messages, in the order they arose; the driver places them on their lines.
    std::vector<Diagnostic> Messages;

    // A message about the line being compiled (LineIndex + 1): Report(u"绝对地址太小!") on
    // line index 11 is listed as "12: 绝对地址太小!". subject is the statement or name it is
    // about, if any.
    void Report(std::u16string_view text, std::u16string_view subject = {});
    // A message about a statement or name of the line: subject + rest, e.g.
    // ReportAbout(u"N", u" 重复定义!") gives "12: N 重复定义!".
    void ReportAbout(std::u16string_view subject, std::u16string_view rest);
    // The form most translators use, about the current statement:
    // ReportStatement(u" 语句错!") gives "12: +Q 语句错!".
    void ReportStatement(std::u16string_view reason) { ReportAbout(CurrentStatement, reason); }
    // Appends code bytes to the line and advances CodeAddress by them.
    void Emit(std::uint8_t byte) {
        LineBytes.push_back(byte);
        ++CodeAddress;
    }
    void Emit(std::initializer_list<std::uint8_t> bytes) {
        LineBytes.insert(LineBytes.end(), bytes);
        CodeAddress += static_cast<std::int32_t>(bytes.size());
    }
    // Appends the bytes of a fix-up (0 until pass 3 fills them in) and the fix-up itself.
    void EmitFixup(FixupKind kind, FixupTarget target);
    // An address operand: an external address or number as two bytes, high first, or a
    // label as the fix-up for its line's address.
    void EmitAddress(const AddressValue& address);
};

}  // namespace qel

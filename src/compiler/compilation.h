// The state of one compilation. Every translator reads the current statement from here,
// appends its code to LineCode (in the code tables' hex text, with fix-up markers, see
// structures.h), advances CodeAddress and reports problems here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/document.h"
#include "common/symbol_table.h"
#include "common/text.h"
#include "compiler/program.h"

namespace qel {

// A place in a line's code that pass 3 fills in, once every address is known.
enum class FixupKind : std::uint8_t {
    Label,             // 2 bytes: the address of the label's line, high byte first
    StructureAddress,  // 2 bytes: the begin or end address of a structure
    StructureOffset,   // 1 byte: the signed distance to it from the next byte
};

struct Fixup {
    std::int32_t SourceIndex = 0;  // the 0-based line whose code it is in
    std::uint32_t At = 0;          // the first byte it fills, as an index into that code
    FixupKind Kind = FixupKind::Label;
    std::int32_t LabelIndex = 0;  // Label: the label's 0-based line
    // Structure: "{" or "}" and its four-digit number, the key of StructureAddresses.
    std::u16string Structure;
};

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
    std::u16string LineCode;
    std::u16string CurrentStatement;

    // Bit and byte addresses as 2 hex digits; AddressSymbols as 4 hex digits (external
    // variable) or ":" + 4 hex digits of a 0-based line index (label).
    SymbolTable<std::u16string> BitSymbols;
    SymbolTable<std::u16string> ByteSymbols;
    SymbolTable<std::u16string> AddressSymbols;
    SymbolTable<std::int64_t> ConstantSymbols;

    std::int64_t NextBit = 0;
    std::int64_t NextByte = 0;
    std::int64_t NextExternal = 0;

    // Structures: numbers "0001".."9999" given out in source order of "{".
    // The keys are "{" or "}" and four digits, in which case does not arise.
    SymbolTable<std::int32_t> StructureAddresses;  // "{0001" / "}0001"
    std::vector<std::u16string> StructureStack;    // innermost last
    // Beside StructureStack: where each open structure began (OpenLine and Begin), moved
    // to Code.Structures when it closes.
    std::vector<ProgramStructure> StructureOpenings;
    std::int32_t StructureCount = 0;
    std::u16string CurrentStructure;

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

    // The lines of the message list, in the order they arose (no summary).
    std::vector<std::u16string> Messages;

    // Adds the message line number (LineIndex + 1) + text, e.g. Report(u": 绝对地址太小!")
    // on line index 11 gives "12: 绝对地址太小!".
    void Report(std::u16string_view text);
    // Adds the line number + ": " + CurrentStatement + reason, the form most translators use:
    // ReportStatement(u" 语句错!") gives "12: +Q 语句错!".
    void ReportStatement(std::u16string_view reason);
    // Appends code text standing for `bytes` bytes and advances CodeAddress by them.
    void Emit(std::u16string_view code, int bytes);
    // Appends plain hex text (two digits a byte, no markers).
    void EmitHex(std::u16string_view hex) { Emit(hex, static_cast<int>(hex.size() / 2)); }
};

}  // namespace qel

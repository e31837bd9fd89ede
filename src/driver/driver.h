// The compile driver: three passes over the source (declarations, statements, fix-ups),
// then the listing, the HEX text, the program as data and the lines of the message list.
// Front ends (qelc, the IDE) call CompileFile; whoever needs no files calls CompileDocument.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/document.h"
#include "common/text_codec.h"
#include "compiler/compilation.h"
#include "compiler/diagnostic.h"
#include "compiler/first_pass.h"
#include "compiler/program.h"

namespace qel {

struct CompileResult {
    // Exactly the lines the message list shows: on failure the count line, an empty line
    // and the messages; on success the empty line / time / size / stack summary.
    std::vector<std::u16string> MessageLines;
    // Only the problems, in the order they arose (no summary lines), as data.
    std::vector<Diagnostic> Diagnostics;
    // The same problems as the message list spells them (MessageLine of each).
    std::vector<std::u16string> Problems;
    bool Succeeded = false;

    std::u16string Listing;  // the LIS text (CR LF line ends)
    std::string Hex;         // the HEX text (ASCII, CR LF line ends)
    std::int32_t CodeSize = 0;
    std::int32_t StackAddress = 0;
    double Seconds = 0.0;

    // Set by CompileFile when an output file could not be written or removed; the text
    // says which file and why. A compile with an output error has failed.
    std::u16string OutputError;

    // The code, each line's address and the symbols; complete when Succeeded.
    Program Code;
};

// Each compile reads its source either from a Document or from any LineSource (a source
// file's lines decoded one at a time when asked, say); the two give the same result for
// the same lines.

// Compiles in memory. source_path only names the listing ("base + QEL  列表文件:").
CompileResult CompileDocument(const LineSource& source, std::u16string_view source_path);
CompileResult CompileDocument(const Document& document, std::u16string_view source_path);

// Compiles and writes base + "LIS" (in listing_encoding) and base + "HEX", where base is
// the path without its last three characters, each atomically (a temporary file beside it,
// renamed into place); on any message both files are removed.
CompileResult CompileFile(const LineSource& source, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding = TextEncoding::Gbk);
CompileResult CompileFile(const Document& document, const std::filesystem::path& source_path,
                          TextEncoding listing_encoding = TextEncoding::Gbk);

// Why the outputs of source_path cannot be written safely, or "" when they can: a file
// name shorter than three characters (the outputs would land outside its folder) or a
// source whose own name is an output name ("demo.HEX").
std::u16string UnsafeOutputReason(const std::filesystem::path& source_path);

// The output base name: the path without its last three characters.
std::u16string OutputBase(std::u16string_view source_path);

// Pass 2 dispatch of one statement to its translator (constants, prefix statements,
// conditions, assignments).
void CompileStatement(Compilation& c, std::u16string_view statement);

}  // namespace qel

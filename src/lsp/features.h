// The answers to the requests about one document, each turned into the protocol's JSON:
// hover, definition, references, highlights, outline, folding, completion, semantic tokens,
// rename and inlay hints. They read the text, the symbol adapter and the last check; the
// server decides which document and hands the parameters over.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/check.h"
#include "lsp/symbol_index.h"
#include "lsp/text_document.h"

namespace qel::lsp {

using Json = nlohmann::json;

// A request the text cannot answer as asked ("P1 是内置的名字, 不能改名"): answered with
// the protocol's RequestFailed error and this message.
struct RequestFailed {
    std::string Message;
};

struct DocumentView {
    const std::string& Uri;
    const TextDocument& Text;
    const SymbolIndex& Index;
    // The last check of this very text, or null while it is not checked.
    const CheckResult* Check = nullptr;
    PositionEncoding Encoding = PositionEncoding::Utf16;
};

// The semantic token types, in the order the legend gives them.
const std::vector<std::string>& SemanticTokenTypes();

// Positions and ranges in the client's encoding.
Json PositionJson(const DocumentView& view, TextPosition at);
Json RangeJson(const DocumentView& view, std::int32_t line, std::int32_t start, std::int32_t end);
// The place a protocol position names in a text.
TextPosition PlaceIn(const TextDocument& text, const Json& position, PositionEncoding encoding);
TextPosition PlaceOf(const DocumentView& view, const Json& position);

Json Hover(const DocumentView& view, const Json& params);
Json Definition(const DocumentView& view, const Json& params);
Json References(const DocumentView& view, const Json& params);
Json DocumentHighlights(const DocumentView& view, const Json& params);
Json DocumentSymbols(const DocumentView& view);
Json FoldingRanges(const DocumentView& view);
Json Completion(const DocumentView& view, const Json& params);
// The whole text, or the lines a "range" covers.
Json SemanticTokens(const DocumentView& view, const Json* range);
// Throws RequestFailed for a name that may not be renamed, or a new name that cannot be.
Json PrepareRename(const DocumentView& view, const Json& params);
Json Rename(const DocumentView& view, const Json& params);
Json InlayHints(const DocumentView& view, const Json& params);

// The diagnostics of a check.
Json Diagnostics(const DocumentView& view, const std::vector<Problem>& problems);

}  // namespace qel::lsp

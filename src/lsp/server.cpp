/*
 * Keeps the open documents by URI and turns each client message into responses, notifications and
 * scheduled checks, all passed to the sink as finished JSON objects. Receive parses a batch of
 * frames and hands each message to Handle, which splits requests from notifications. didOpen and
 * didChange give a document a new revision and a check time. The caller polls NextCheckDue and
 * TakeDueCheck, compiles the CheckJob itself and returns the result through ApplyCheck, which
 * drops results of an older revision and otherwise publishes diagnostics. Document requests see
 * the text, a lazily built SymbolIndex and the check only when it matches the current revision.
 */
#include "lsp/server.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "lsp/features.h"

namespace qel::lsp {

struct Server::OpenDocument {
    std::string Uri;
    TextDocument Text;
    // The version as the client sent it, null when absent; it goes out with diagnostics only when
    // it is an integer.
    Json Version;
    // Drawn from the server-wide next_revision_, so revisions never repeat across documents and
    // are at least 1 once Changed has run; compared with CheckResult::Revision to tell a current
    // check from a stale one.
    std::uint64_t Revision = 0;
    std::optional<Clock::time_point> CheckDue;  // a check is wanted at this time
    // May belong to an older revision; DocumentRequest and IndexOf use it only when the revisions
    // match.
    std::shared_ptr<const CheckResult> Check;   // the last one applied (of any revision)
    // The adapter over the current text, made when first asked after a change.
    std::unique_ptr<SymbolIndex> Index;
    // Whether Index was built with a check of the current revision; an index built from text alone
    // is rebuilt once such a check arrives.
    bool IndexFromCheck = false;
};

namespace {

// The request parameters of a method, or an empty object.
const Json& ParamsOf(const Json& message) {
    // Static so the returned reference stays valid after the call.
    static const Json kNone = Json::object();
    const auto found = message.find("params");
    return found == message.end() ? kNone : *found;
}

// Accepts strings and integers; null, floats, objects and arrays are not ids here.
bool IsId(const Json& id) {
    return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

// JSON text keeps the string "1" and the number 1 apart: they become "\"1\"" and "1".
std::string IdKey(const Json& id) {
    return id.dump();
}

}  // namespace

Server::Server(Sink sink, std::chrono::milliseconds pause)
    : sink_(std::move(sink)), pause_(pause) {}

Server::~Server() = default;

// Two passes: every cancellation in the batch is recorded before any message is handled. Example:
// frames [request id 7, $/cancelRequest id 7] put "7" into cancelled_ first, so request 7 is
// answered RequestCancelled.
void Server::Receive(const std::vector<Frame>& frames, Clock::time_point now) {
    std::vector<Json> messages;
    messages.reserve(frames.size());
    for (const Frame& frame : frames) {
        if (!frame.Ok) {
            // Kept in place so message order is preserved; Handle answers a discarded value with
            // ParseError.
            messages.emplace_back(Json::value_t::discarded);
            continue;
        }
        // Without exceptions, a body that is not JSON parses to a discarded value.
        messages.push_back(Json::parse(frame.Body, nullptr, false));
        const Json& message = messages.back();
        if (message.is_object() && message.value("method", Json()) == "$/cancelRequest") {
            const Json& params = ParamsOf(message);
            if (params.is_object() && params.contains("id") && IsId(params["id"])) {
                cancelled_.insert(IdKey(params["id"]));
            }
        }
    }
    for (const Json& message : messages) {
        // Messages after "exit" in the same batch are ignored.
        if (exited_) break;
        Handle(message, now);
    }
    // A cancellation of a request answered before it came has nothing left to do.
    cancelled_.clear();
}

void Server::Handle(const Json& message, Clock::time_point now) {
    if (message.is_discarded()) {
        RespondError(nullptr, ErrorCode::ParseError, "message is not JSON");
        return;
    }
    if (!message.is_object()) {
        RespondError(nullptr, ErrorCode::InvalidRequest, "message is not a JSON object");
        return;
    }
    const auto method = message.find("method");
    const auto id = message.find("id");
    if (method == message.end()) {
        // An answer to one of the server's own requests (a refresh): nothing to do.
        if (id != message.end() && (message.contains("result") || message.contains("error"))) {
            return;
        }
        // The id is echoed only when it is valid; otherwise the error carries a null id.
        RespondError(id != message.end() && IsId(*id) ? *id : Json(), ErrorCode::InvalidRequest,
                     "message has no method");
        return;
    }
    // An "id": null also lands here, since IsId rejects null.
    if (!method->is_string() || (id != message.end() && !IsId(*id))) {
        RespondError(id != message.end() && IsId(*id) ? *id : Json(), ErrorCode::InvalidRequest,
                     "method or id has the wrong type");
        return;
    }
    const Json& params = ParamsOf(message);
    if (id == message.end()) {
        HandleNotification(method->get<std::string>(), params, now);
    } else {
        HandleRequest(*id, method->get<std::string>(), params, now);
    }
}

void Server::HandleRequest(const Json& id, const std::string& method, const Json& params,
                           Clock::time_point now) {
    // Checked before anything else, so even initialize can be cancelled; erasing stops the entry
    // from matching again within this batch.
    if (cancelled_.erase(IdKey(id)) > 0) {
        RespondError(id, ErrorCode::RequestCancelled, "request cancelled");
        return;
    }
    // A second initialize passes these checks and fails inside Initialize with RequestFailed.
    // After shutdown every request, including another shutdown, gets InvalidRequest.
    if (!initialized_ && method != "initialize") {
        RespondError(id, ErrorCode::ServerNotInitialized, "server not initialized");
        return;
    }
    if (shutdown_) {
        RespondError(id, ErrorCode::InvalidRequest, "server is shut down");
        return;
    }
    // Handlers signal missing or mistyped params through the JSON library's exceptions from at()
    // and get(), which become InvalidParams; RequestFailed carries its own message. Other
    // exceptions are not caught here.
    try {
        if (method == "initialize") {
            Respond(id, Initialize(params, now));
        } else if (method == "shutdown") {
            Respond(id, Shutdown(params, now));
        } else if (method.starts_with("textDocument/")) {
            Respond(id, DocumentRequest(method, params));
        } else {
            RespondError(id, ErrorCode::MethodNotFound, "unknown method " + method);
        }
    } catch (const RequestFailed& failed) {
        RespondError(id, ErrorCode::RequestFailed, failed.Message);
    } catch (const Json::exception& wrong) {
        RespondError(id, ErrorCode::InvalidParams, std::string("invalid params: ") + wrong.what());
    }
}

void Server::HandleNotification(const std::string& method, const Json& params,
                                Clock::time_point now) {
    // Accepted in any state, even before initialize; ExitCode reports 1 unless shutdown came
    // first.
    if (method == "exit") {
        exited_ = true;
        return;
    }
    // Before initialize or after shutdown, notifications are dropped without a reply, as are
    // unknown methods below.
    if (!initialized_ || shutdown_) return;
    // A notification has no answer: one whose parameters are wrong is dropped.
    try {
        if (method == "textDocument/didOpen") {
            DidOpen(params, now);
        } else if (method == "textDocument/didChange") {
            DidChange(params, now);
        } else if (method == "textDocument/didClose") {
            DidClose(params);
        } else if (method == "workspace/didChangeConfiguration") {
            DidChangeConfiguration(params);
        }
    } catch (const Json::exception&) {
    } catch (const RequestFailed&) {
    }
}

void Server::Respond(const Json& id, Json result) {
    sink_({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::RespondError(const Json& id, ErrorCode code, const std::string& message) {
    sink_({{"jsonrpc", "2.0"},
           {"id", id},
           {"error", {{"code", static_cast<int>(code)}, {"message", message}}}});
}

void Server::Notify(const std::string& method, Json params) {
    sink_({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// Ids are the strings "qel-1", "qel-2", and so on; the client's answers have no method and Handle
// ignores them.
void Server::SendRequest(const std::string& method) {
    sink_(
        {{"jsonrpc", "2.0"}, {"id", "qel-" + std::to_string(next_request_++)}, {"method", method}});
}

Json Server::Initialize(const Json& params, Clock::time_point) {
    if (initialized_) throw RequestFailed{"already initialized"};
    const Json capabilities = params.value("capabilities", Json::object());
    const Json general = capabilities.value("general", Json::object());
    const Json encodings = general.value("positionEncodings", Json::array());
    // UTF-8 is chosen only when the client lists "utf-8"; otherwise UTF-16. The choice is echoed
    // in the capabilities and used for every later position conversion.
    encoding_ = std::find(encodings.begin(), encodings.end(), Json("utf-8")) != encodings.end()
                    ? PositionEncoding::Utf8
                    : PositionEncoding::Utf16;
    const Json workspace = capabilities.value("workspace", Json::object());
    inlay_refresh_ =
        workspace.value("inlayHint", Json::object()).value("refreshSupport", false) == true;
    // Read before initialized_ is set, so the first answer already reflects the inlayHints option.
    if (params.contains("initializationOptions")) ReadSettings(params["initializationOptions"]);
    initialized_ = true;
    Json types = SemanticTokenTypes();
    return {{"capabilities",
             {{"positionEncoding", encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
              {"hoverProvider", true},
              {"definitionProvider", true},
              {"referencesProvider", true},
              {"documentHighlightProvider", true},
              {"documentSymbolProvider", true},
              {"foldingRangeProvider", true},
              {"completionProvider", {{"resolveProvider", false}}},
              {"semanticTokensProvider",
               {{"legend", {{"tokenTypes", std::move(types)}, {"tokenModifiers", Json::array()}}},
                {"full", true},
                {"range", true}}},
              {"renameProvider", {{"prepareProvider", true}}},
              {"inlayHintProvider", true}}},
            {"serverInfo", {{"name", "qel-lsp"}, {"version", QEL_VERSION}}}};
}

// Dropping every document means no check is due any more, and ApplyCheck ignores results that
// arrive later.
Json Server::Shutdown(const Json&, Clock::time_point) {
    shutdown_ = true;
    documents_.clear();
    return nullptr;
}

// An unknown URI becomes RequestFailed; a missing field throws a JSON exception instead.
Server::OpenDocument& Server::DocumentOf(const Json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    const auto found = documents_.find(uri);
    if (found == documents_.end()) throw RequestFailed{"文档没有打开: " + uri};
    return *found->second;
}

// Example: an edit resets Index; a hover before the check builds an index without it; when the
// check of that revision arrives, the next request rebuilds it once with the check, and later
// requests reuse it.
const SymbolIndex& Server::IndexOf(OpenDocument& document) {
    const bool checked = document.Check && document.Check->Revision == document.Revision;
    if (!document.Index || (checked && !document.IndexFromCheck)) {
        document.Index = std::make_unique<SymbolIndex>(document.Text.Lines(),
                                                       checked ? document.Check.get() : nullptr);
        document.IndexFromCheck = checked;
    }
    return *document.Index;
}

Json Server::DocumentRequest(const std::string& method, const Json& params) {
    OpenDocument& document = DocumentOf(params);
    // A check of an older revision is withheld so features never mix it with the newer text.
    const bool checked = document.Check && document.Check->Revision == document.Revision;
    const DocumentView view{document.Uri, document.Text, IndexOf(document),
                            checked ? document.Check.get() : nullptr, encoding_};
    if (method == "textDocument/hover") return Hover(view, params);
    if (method == "textDocument/definition") return Definition(view, params);
    if (method == "textDocument/references") return References(view, params);
    if (method == "textDocument/documentHighlight") return DocumentHighlights(view, params);
    if (method == "textDocument/documentSymbol") return DocumentSymbols(view);
    if (method == "textDocument/foldingRange") return FoldingRanges(view);
    if (method == "textDocument/completion") return Completion(view, params);
    if (method == "textDocument/semanticTokens/full") return SemanticTokens(view, nullptr);
    if (method == "textDocument/semanticTokens/range")
        return SemanticTokens(view, &params.at("range"));
    if (method == "textDocument/prepareRename") return PrepareRename(view, params);
    if (method == "textDocument/rename") return Rename(view, params);
    if (method == "textDocument/inlayHint") {
        // Off by default; enabled only through settings.
        return inlay_hints_ ? InlayHints(view, params) : Json::array();
    }
    // Any other "textDocument/" method ends here as RequestFailed rather than MethodNotFound.
    throw RequestFailed{"unknown method " + method};
}

// The new revision makes a check already running for this document stale. The due time replaces
// any pending one, so each keystroke pushes the check back.
void Server::Changed(OpenDocument& document, Clock::time_point due) {
    document.Revision = next_revision_++;
    document.Index.reset();
    document.CheckDue = due;
}

// Opening a URI that is already open replaces that entry, including its check and index.
void Server::DidOpen(const Json& params, Clock::time_point now) {
    const Json& item = params.at("textDocument");
    auto document = std::make_unique<OpenDocument>();
    document->Uri = item.at("uri").get<std::string>();
    document->Text.SetText(FromUtf8(item.at("text").get<std::string>()));
    document->Version = item.value("version", Json());
    // A document just opened is checked at once; typing waits for the pause.
    Changed(*document, now);
    documents_[document->Uri] = std::move(document);
}

void Server::DidChange(const Json& params, Clock::time_point now) {
    OpenDocument& document = DocumentOf(params);
    // Changes apply in order, each range measured against the text left by the previous change; a
    // change without a range replaces the whole text.
    for (const Json& change : params.at("contentChanges")) {
        const std::u16string text = FromUtf8(change.at("text").get<std::string>());
        if (!change.contains("range")) {
            document.Text.SetText(text);
            continue;
        }
        const Json& range = change["range"];
        // Positions are converted with the encoding agreed in initialize.
        const TextPosition from = PlaceIn(document.Text, range.at("start"), encoding_);
        const TextPosition to = PlaceIn(document.Text, range.at("end"), encoding_);
        document.Text.Replace(from, to, text);
    }
    document.Version = params.at("textDocument").value("version", Json());
    Changed(document, now + pause_);
}

void Server::DidClose(const Json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    // Closing a URI that is not open publishes nothing.
    if (documents_.erase(uri) == 0) return;
    // Its problems leave the client's list with it.
    Notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}});
}

// A refresh goes out only when the setting actually flips and the client announced refresh
// support.
void Server::DidChangeConfiguration(const Json& params) {
    const bool before = inlay_hints_;
    ReadSettings(params.value("settings", Json()));
    if (before != inlay_hints_ && inlay_refresh_) SendRequest("workspace/inlayHint/refresh");
}

void Server::ReadSettings(const Json& settings) {
    if (!settings.is_object()) return;
    // {"QEL": {"inlayHints": true}} from a client's settings (VS Code's section; other
    // clients write "qel"), or {"inlayHints": true} as initialization options.
    const char* section = settings.contains("QEL") ? "QEL" : "qel";
    // "QEL" wins when both sections exist; with neither, the object itself is read as the
    // settings.
    const Json qel = settings.contains(section) ? settings[section] : settings;
    // A missing or non-boolean inlayHints leaves the previous value.
    if (qel.is_object() && qel.contains("inlayHints") && qel["inlayHints"].is_boolean()) {
        inlay_hints_ = qel["inlayHints"].get<bool>();
    }
}

// The earliest due time over all documents, or nullopt so the caller can wait without a deadline.
std::optional<Clock::time_point> Server::NextCheckDue() const {
    std::optional<Clock::time_point> first;
    for (const auto& [uri, document] : documents_) {
        if (document->CheckDue && (!first || *document->CheckDue < *first)) {
            first = document->CheckDue;
        }
    }
    return first;
}

// Only documents due at or before now qualify; the earliest wins, and ties go to the first in URI
// order. Example: a due at 10, b at 5, now 8 gives b.
std::optional<CheckJob> Server::TakeDueCheck(Clock::time_point now) {
    OpenDocument* due = nullptr;
    for (auto& [uri, document] : documents_) {
        if (!document->CheckDue || *document->CheckDue > now) continue;
        if (due == nullptr || *document->CheckDue < *due->CheckDue) due = document.get();
    }
    if (due == nullptr) return std::nullopt;
    // Cleared so the same revision is not handed out twice; a later change sets it again.
    due->CheckDue.reset();
    // The job holds its own lines, so the text can keep changing while it is compiled.
    return CheckJob{due->Uri, due->Revision, due->Text.Lines()};
}

void Server::ApplyCheck(const std::string& uri, CheckResult result) {
    const auto found = documents_.find(uri);
    // Outdated: the document changed or closed while it was checked.
    if (shutdown_ || found == documents_.end() || found->second->Revision != result.Revision) {
        return;
    }
    OpenDocument& document = *found->second;
    // IndexOf below now sees a matching check and rebuilds the index with it.
    document.Check = std::make_shared<const CheckResult>(std::move(result));
    const DocumentView view{document.Uri, document.Text, IndexOf(document), document.Check.get(),
                            encoding_};
    Json params = {{"uri", document.Uri},
                   {"diagnostics", Diagnostics(view, document.Check->Problems)}};
    // Diagnostics carry a version only when the client sent an integer one.
    if (document.Version.is_number_integer()) params["version"] = document.Version;
    Notify("textDocument/publishDiagnostics", std::move(params));
    // Asks the client to request hints again, since the index now holds the new check.
    if (inlay_hints_ && inlay_refresh_) SendRequest("workspace/inlayHint/refresh");
}

}  // namespace qel::lsp

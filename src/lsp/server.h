// The language server without its process: the protocol's life cycle, the open documents
// and their sync, the dispatch of requests to the answers of features.h, and the checks that
// give the diagnostics. Time and the compile thread belong to the caller (main.cpp runs
// checks on a thread of their own, a test or the fuzzer runs them in place), so everything
// here is single-threaded and can be driven message by message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/check.h"
#include "lsp/symbol_index.h"
#include "lsp/text_document.h"
#include "lsp/transport.h"

namespace qel::lsp {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The protocol's error codes.
enum class ErrorCode : int {
    ParseError = -32700,
    InvalidRequest = -32600,
    MethodNotFound = -32601,
    InvalidParams = -32602,
    InternalError = -32603,
    ServerNotInitialized = -32002,
    RequestCancelled = -32800,
    RequestFailed = -32803,
};

// A compile a document waits for: the text as it was when the check was taken.
struct CheckJob {
    std::string Uri;
    std::uint64_t Revision = 0;
    std::vector<std::u16string> Lines;
};

class Server {
  public:
    using Sink = std::function<void(const Json&)>;
    // The pause after the last change before a document is checked, as the IDE waits.
    static constexpr std::chrono::milliseconds kDefaultPause{300};

    explicit Server(Sink sink, std::chrono::milliseconds pause = kDefaultPause);
    ~Server();

    // The frames read since the last call: each body handled in order, each header that
    // could not be read answered with a parse error. A request whose cancellation is among
    // them is answered as cancelled.
    void Receive(const std::vector<Frame>& frames, Clock::time_point now);
    // One message.
    void Handle(const Json& message, Clock::time_point now);

    bool Exited() const { return exited_; }
    // 0 after a shutdown, 1 for an exit without one.
    int ExitCode() const { return shutdown_ ? 0 : 1; }

    // When the next check is due, if any document waits for one.
    std::optional<Clock::time_point> NextCheckDue() const;
    // The check that is due first, if due by `now`; the document stops waiting for it.
    std::optional<CheckJob> TakeDueCheck(Clock::time_point now);
    // A check done: its diagnostics published when it is of the document's current text.
    void ApplyCheck(const std::string& uri, CheckResult result);

  private:
    struct OpenDocument;
    using Handler = Json (Server::*)(const Json& params, Clock::time_point now);

    void HandleRequest(const Json& id, const std::string& method, const Json& params,
                       Clock::time_point now);
    void HandleNotification(const std::string& method, const Json& params, Clock::time_point now);
    void Respond(const Json& id, Json result);
    void RespondError(const Json& id, ErrorCode code, const std::string& message);
    void Notify(const std::string& method, Json params);
    void SendRequest(const std::string& method);

    Json Initialize(const Json& params, Clock::time_point now);
    Json Shutdown(const Json& params, Clock::time_point now);
    Json DocumentRequest(const std::string& method, const Json& params);

    void DidOpen(const Json& params, Clock::time_point now);
    void DidChange(const Json& params, Clock::time_point now);
    void DidClose(const Json& params);
    void DidChangeConfiguration(const Json& params);
    void ReadSettings(const Json& settings);

    OpenDocument& DocumentOf(const Json& params);
    const SymbolIndex& IndexOf(OpenDocument& document);
    void Changed(OpenDocument& document, Clock::time_point due);

    Sink sink_;
    std::chrono::milliseconds pause_;
    bool initialized_ = false;
    bool shutdown_ = false;
    bool exited_ = false;
    PositionEncoding encoding_ = PositionEncoding::Utf16;
    bool inlay_hints_ = false;
    bool inlay_refresh_ = false;
    std::uint64_t next_revision_ = 1;
    std::int64_t next_request_ = 1;
    std::map<std::string, std::unique_ptr<OpenDocument>> documents_;
    std::set<std::string> cancelled_;  // ids (as JSON text) cancelled before being handled
};

}  // namespace qel::lsp

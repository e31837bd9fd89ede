// The adapter's side of the conversation: responses and events, numbered and framed, written
// whole by one thread at a time (the message thread answers requests while the run thread
// reports stops and serial output).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qel::dap {

using Json = nlohmann::json;

enum class Failure { Ordinary, DoesNotCompile };

// The id of a failed launch or restart whose program does not compile.
inline constexpr int kDoesNotCompileId = 2;

class Channel {
  public:
    // write receives each framed message, header and body together.
    explicit Channel(std::function<void(std::string_view)> write);

    // A successful response to request (its seq and command), with an optional body.
    void Respond(const Json& request, Json body = nullptr);
    // A failed response with message. Only the failure of something the user asked for
    // explicitly (a launch, a step, an edit of a value) is shown to them; a look at the chip
    // that fails (a hover, a watch, a view) answers quietly where it was asked. A program
    // that does not compile is quiet as well: its problems belong in the editor's list, and
    // the error's id tells the client so.
    void Fail(const Json& request, const std::string& message, Failure failure = Failure::Ordinary);
    void Event(std::string_view name, Json body = nullptr);

  private:
    void Send(Json message);

    std::mutex mutex_;
    std::function<void(std::string_view)> write_;
    long long seq_ = 1;
};

}  // namespace qel::dap

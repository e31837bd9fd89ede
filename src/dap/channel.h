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

class Channel {
  public:
    // write receives each framed message, header and body together.
    explicit Channel(std::function<void(std::string_view)> write);

    // A successful response to request (its seq and command), with an optional body.
    void Respond(const Json& request, Json body = nullptr);
    // A failed response: message is what the user is shown.
    void Fail(const Json& request, const std::string& message);
    void Event(std::string_view name, Json body = nullptr);

  private:
    void Send(Json message);

    std::mutex mutex_;
    std::function<void(std::string_view)> write_;
    long long seq_ = 1;
};

}  // namespace qel::dap

#include "dap/channel.h"

#include <algorithm>
#include <iterator>

#include "dap/framing.h"

namespace qel::dap {

namespace {

// The fields of a request that a response repeats; a request too broken to have them is
// answered as request 0 with no command.
Json ResponseTo(const Json& request, bool success) {
    Json r = Json::object();
    r["type"] = "response";
    const Json* seq = request.is_object() && request.contains("seq") ? &request["seq"] : nullptr;
    r["request_seq"] = seq != nullptr && seq->is_number_integer() ? seq->get<long long>() : 0;
    const Json* command =
        request.is_object() && request.contains("command") ? &request["command"] : nullptr;
    r["command"] = command != nullptr && command->is_string() ? command->get<std::string>() : "";
    r["success"] = success;
    return r;
}

// The requests that stand for an explicit action of the user, whose failure they should see.
bool ShownToUser(const Json& request) {
    static constexpr std::string_view kActions[] = {
        "launch",  "restart",  "continue",        "next",        "stepIn",
        "stepOut", "stepBack", "reverseContinue", "setVariable", "writeMemory"};
    const Json* command =
        request.is_object() && request.contains("command") ? &request["command"] : nullptr;
    if (command == nullptr || !command->is_string()) return false;
    const std::string& name = command->get_ref<const std::string&>();
    return std::find(std::begin(kActions), std::end(kActions), name) != std::end(kActions);
}

}  // namespace

Channel::Channel(std::function<void(std::string_view)> write) : write_(std::move(write)) {}

void Channel::Respond(const Json& request, Json body) {
    Json r = ResponseTo(request, true);
    if (!body.is_null()) r["body"] = std::move(body);
    Send(std::move(r));
}

void Channel::Fail(const Json& request, const std::string& message, Failure failure) {
    Json r = ResponseTo(request, false);
    r["message"] = message;
    const bool compile = failure == Failure::DoesNotCompile;
    r["body"] = {{"error",
                  {{"id", compile ? kDoesNotCompileId : 1},
                   {"format", message},
                   {"showUser", !compile && ShownToUser(request)}}}};
    Send(std::move(r));
}

void Channel::Event(std::string_view name, Json body) {
    Json e = {{"type", "event"}, {"event", name}};
    if (!body.is_null()) e["body"] = std::move(body);
    Send(std::move(e));
}

void Channel::Send(Json message) {
    const std::lock_guard lock(mutex_);
    message["seq"] = seq_++;
    // Text that is not UTF-8 (a file name, the program's serial bytes) is replaced rather
    // than thrown about.
    write_(Frame(message.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

}  // namespace qel::dap

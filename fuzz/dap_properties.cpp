/*
 * Runs one in-process debug adapter session on the demo program: initialize, a launch stopped on
 * entry, one breakpoint and configurationDone, then up to kMaxPieces pieces of fuzz input. Each
 * piece is followed by a pause and a fixed well-formed step. StepAfter chooses that step from the
 * piece's index. CheckMessages then walks every message the adapter wrote, in order. The result is
 * empty when every property held, otherwise a sentence saying what broke.
 */
#include "dap_properties.h"

#include <nlohmann/json.hpp>

#include "dap/in_process_client.h"

namespace qelfuzz {

namespace {

using nlohmann::json;

// Caps how many pieces one input may produce, so the time one input takes has a bound; bytes past
// the 24th NUL are never read.
constexpr std::size_t kMaxPieces = 24;

const char* const kDemo = QEL_SOURCE_DIR "/examples/demo.QEL";

struct Step {
    const char* Command;
    json Arguments;
};

// Steps go round by piece index: piece 10 gets "next" again, piece 11 "stackTrace", and so on.
const Step& StepAfter(std::size_t piece) {
    static const Step kSteps[] = {
        {"next", {{"threadId", 1}}},
        {"stackTrace", {{"threadId", 1}}},
        {"stepIn", {{"threadId", 1}}},
        {"variables", {{"variablesReference", 1}}},
        {"stepBack", {{"threadId", 1}}},
        {"evaluate", {{"expression", "pattern"}, {"context", "hover"}}},
        {"readMemory", {{"memoryReference", "I:0x30"}, {"count", 16}}},
        {"setVariable", {{"variablesReference", 1}, {"name", "R0"}, {"value", "7"}}},
        {"disassemble", {{"memoryReference", "0x0000"}, {"instructionCount", 8}}},
        {"stepOut", {{"threadId", 1}}},
    };
    return kSteps[piece % std::size(kSteps)];
}

// Every message a proper body: an object, numbered 1, 2, 3, ... with a known type.
std::string CheckMessages(const std::vector<json>& messages) {
    // The seq numbers of responses and events count together from 1, one per message: 1, 2, 4
    // fails at the third message.
    long long expected = 1;
    for (const json& m : messages) {
        if (!m.is_object()) return "the adapter wrote something that is not a JSON object";
        // A missing seq reads as -1 and a missing success as true, so only an explicitly failed
        // response needs a message.
        if (m.value("seq", -1LL) != expected++)
            return "the adapter's messages are not numbered in order";
        const std::string type = m.value("type", "");
        if (type != "response" && type != "event") return "a message of type '" + type + "'";
        if (type == "response" && !m.value("success", true) && !m.contains("message")) {
            return "a failed response without a message";
        }
    }
    return "";
}

}  // namespace

std::string CheckDapSession(std::string_view data) {
    qel::dap::InProcessClient client;
    // The result of initialize is not checked; the launch result is, since with no launched
    // program the steps would test nothing.
    client.Request("initialize", {{"adapterID", "qel"}});
    if (!client.Request("launch", {{"program", kDemo}, {"stopOnEntry", true}})
             .value("success", false)) {
        return "the demo does not launch";
    }
    client.Request("setBreakpoints",
                   {{"source", {{"path", kDemo}}}, {"breakpoints", json::array({{{"line", 21}}})}});
    client.Request("configurationDone");
    qel::dap::MessageReader reader;
    std::size_t piece = 0;
    while (piece < kMaxPieces) {
        const std::size_t cut = data.find('\0');
        const std::string_view bytes = data.substr(0, cut);
        bool connected = true;
        // A piece with an odd first byte goes, without that byte, to the framing reader, which
        // lives across pieces, so a frame may start in one piece and end in a later one.
        if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 1) != 0) {
            reader.Feed(bytes.substr(1));
            std::string text;
            // Takes every complete frame that is buffered; a broken frame is passed to Unreadable
            // and a whole one sent as a body, until only an incomplete rest is left or the client
            // disconnects.
            for (qel::dap::ReadStatus s;
                 connected && (s = reader.Next(text)) != qel::dap::ReadStatus::Incomplete;) {
                if (s == qel::dap::ReadStatus::Broken) {
                    client.Raw().Unreadable(text);
                } else {
                    connected = client.SendBody(text);
                }
            }
        } else {
            // An empty piece, or one whose first byte is even, is sent whole, first byte included,
            // as a single body.
            connected = client.SendBody(bytes);
        }
        if (!connected) break;
        // Whatever the piece started is paused, so that the step below has a stopped chip.
        client.Request("pause", {{"threadId", 1}});
        client.Raw().WaitUntilStopped();
        const Step& step = StepAfter(piece++);
        client.Request(step.Command, step.Arguments);
        // LastSeq is the step's own request, so a step that gets no answer, or two, breaks the
        // property.
        if (client.ResponsesTo(client.LastSeq()) != 1) {
            return std::string("the step ") + step.Command + " did not get exactly one response";
        }
        // A step the pieces sent into an endless loop is paused as well.
        if (!client.Raw().WaitUntilStopped(std::chrono::milliseconds(200))) {
            client.Request("pause", {{"threadId", 1}});
            client.Raw().WaitUntilStopped();
        }
        // With no NUL left, the piece just handled was the last one.
        if (cut == std::string_view::npos) break;
        data.remove_prefix(cut + 1);
    }
    return CheckMessages(client.Messages());
}

}  // namespace qelfuzz

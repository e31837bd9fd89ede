/*
 * Drives a language server through one client session built from fuzz input and checks every
 * message it writes. Preamble frames an initialize request, the initialized notification and a
 * didOpen of a fixed document. CheckServerSession appends the input to that preamble, either raw
 * or as NUL-separated bodies each framed with its length. It feeds the whole in 97-byte pieces
 * through a MessageReader, hands each batch of frames to the server and then runs the checks that
 * are due. The output callback records the first rule broken, as judged by CheckOutput, or any
 * output after exit.
 */
#include "lsp_properties.h"

#include <chrono>
#include <vector>

#include "lsp/check.h"
#include "lsp/server.h"
#include "lsp/transport.h"

namespace qelfuzz {
namespace {

using qel::lsp::Json;

// utf8 decides whether the client offers utf-8 as a position encoding; the caller takes it from
// the low bit of the second input byte, so the fuzz input reaches sessions both with and without
// the offer.
std::string Preamble(bool utf8) {
    const Json encodings = utf8 ? Json::array({"utf-8"}) : Json::array();
    const Json messages[] = {
        {{"jsonrpc", "2.0"},
         {"id", 0},
         {"method", "initialize"},
         {"params",
          {{"capabilities",
            {{"general", {{"positionEncodings", encodings}}},
             {"workspace", {{"inlayHint", {{"refreshSupport", true}}}}}}},
           {"initializationOptions", {{"inlayHints", true}}}}}},
        {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}},
        {{"jsonrpc", "2.0"},
         {"method", "textDocument/didOpen"},
         {"params",
          {{"textDocument",
            {{"uri", "file:///f.QEL"},
             {"languageId", "qel"},
             {"version", 1},
             {"text",
              "$30H:计数😀,x,\n.0:b,\nK==5\nloop: x=#K ; 注释\n{ ?b=1< , *loop\n  计数😀=x\n}\n"
              "@0100H: x.1=b\n"}}}}}},
    };
    std::string bytes;
    // Each message is serialized and framed with its own length, so the preamble reaches the
    // reader whole, ahead of the fuzz bytes.
    for (const Json& message : messages) bytes += qel::lsp::FrameMessage(message.dump());
    return bytes;
}

// What is wrong with one message the server wrote, or "".
std::string CheckOutput(const Json& message) {
    if (!message.is_object()) return "output is not an object";
    if (message.value("jsonrpc", "") != "2.0") return "output without jsonrpc 2.0";
    // A message with a method is a request or a notification; only the method's type is checked,
    // so it may carry an id or not.
    if (message.contains("method")) {
        return message["method"].is_string() ? "" : "output method is not a string";
    }
    if (!message.contains("id")) return "response without id";
    const bool result = message.contains("result");
    const bool error = message.contains("error");
    // Equal flags cover both bad cases: neither member present, or both present.
    if (result == error) return "response needs exactly one of result and error";
    if (error && !message["error"].value("code", Json()).is_number_integer()) {
        return "error without a numeric code";
    }
    return "";
}

}  // namespace

std::string CheckServerSession(std::string_view data) {
    std::string broken;
    bool exited = false;
    qel::lsp::Server server(
        [&](const Json& message) {
            // Only the first broken rule is kept, so the returned text names the earliest fault in
            // the output.
            if (!broken.empty()) return;
            // exited is set only after Receive returns, so this flags output from the check jobs
            // run after the Receive in which the server exited.
            if (exited) broken = "output after exit";
            // Every output can be written, whatever text it holds.
            (void)message.dump(-1, ' ', false, Json::error_handler_t::replace);
            if (broken.empty()) broken = CheckOutput(message);
        },
        std::chrono::milliseconds(0));
    // An initial "F" chooses framed mode and is then removed; in raw mode that first byte stays
    // part of the stream.
    const bool framed = !data.empty() && data[0] == 'F';
    // The second byte's low bit picks the encoding offer in either mode; in framed mode the same
    // byte is also the first byte of the first body.
    std::string input = Preamble(data.size() > 1 && (data[1] & 1) != 0);
    if (framed) {
        data.remove_prefix(1);
        while (!data.empty()) {
            // find returns npos when no NUL is left, and min turns that into the rest of the data
            // as the last body; e.g. "a\0\0b" gives the bodies "a", "" and "b", while "a\0" gives
            // only "a".
            const std::size_t end = std::min(data.find('\0'), data.size());
            input += qel::lsp::FrameMessage(data.substr(0, end));
            // end + 1 skips the NUL; min stops the last body, which has no NUL after it, from
            // removing past the end.
            data.remove_prefix(std::min(end + 1, data.size()));
        }
    } else {
        input += data;
    }
    qel::lsp::MessageReader reader;
    // The clock is read once, and every Receive and TakeDueCheck call gets that same instant.
    const auto now = qel::lsp::Clock::now();
    // In pieces, so that a message may end in any of them.
    for (std::size_t at = 0; at < input.size() && !exited; at += 97) {
        reader.Feed(std::string_view(input).substr(at, 97));
        std::vector<qel::lsp::Frame> frames;
        while (std::optional<qel::lsp::Frame> frame = reader.Next()) frames.push_back(*frame);
        // Frames are delivered as one batch per piece, and an empty batch is still passed when the
        // piece completes no message.
        server.Receive(frames, now);
        exited = server.Exited();
        // Due checks are drained after every piece; each result goes back through ApplyCheck, and
        // any output that produces passes through the same callback.
        while (std::optional<qel::lsp::CheckJob> job = server.TakeDueCheck(now)) {
            server.ApplyCheck(job->Uri, qel::lsp::CheckText(job->Lines, job->Revision));
        }
    }
    return broken;
}

}  // namespace qelfuzz

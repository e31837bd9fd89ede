// The base protocol's framing: bodies split anywhere, several in one read, and headers that
// cannot be read dropped without losing the messages after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/transport.h"

namespace {

using qel::lsp::Frame;
using qel::lsp::FrameMessage;
using qel::lsp::MessageReader;

// Feeds bytes in pieces of `step` and collects every frame ("!" + error for a refused one).
std::vector<std::string> ReadAll(const std::string& bytes, std::size_t step) {
    // Feeds slices of `step` bytes; substr clamps the last slice to whatever remains.
    MessageReader reader;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        reader.Feed(std::string_view(bytes).substr(i, step));
        // A loop rather than one call, because a single feed may complete several frames, or none.
        while (std::optional<Frame> frame = reader.Next()) {
            out.push_back(frame->Ok ? frame->Body : "!" + frame->Error);
        }
    }
    return out;
}

TEST(LspTransport, BodiesSurviveAnySplit) {
    // The third message has a lower-case header name, an extra blank after the colon and a second
    // header line, and must still be read as "[7]".
    const std::string bytes = FrameMessage("{\"a\":1}") + FrameMessage("") +
                              "content-length:  3\r\nContent-Type: x\r\n\r\n[7]" +
                              FrameMessage("\"计数\"");
    // Step 1 splits every header and body byte; step 1000 delivers the whole input in one feed.
    for (std::size_t step : {1u, 2u, 5u, 13u, 1000u}) {
        EXPECT_EQ(ReadAll(bytes, step),
                  (std::vector<std::string>{"{\"a\":1}", "", "[7]", "\"计数\""}))
            << step;
    }
}

TEST(LspTransport, BrokenHeadersAreRefusedAndReadingGoesOn) {
    const struct {
        std::string header;
        std::string error;
    } cases[] = {
        {"Content-Type: x\r\n\r\n", "!header without Content-Length"},
        {"Content-Length: 1x\r\n\r\n", "!Content-Length is not a number"},
        {"Content-Length: -1\r\n\r\n", "!Content-Length is not a number"},
        {"Content-Length:\r\n\r\n", "!Content-Length is not a number"},
        {"garbage\r\n\r\n", "!header line without ':'"},
        {"Content-Length: 99999999999999999999999\r\n\r\n", "!Content-Length is not a number"},
    };
    for (const auto& c : cases) {
        // Each broken header is followed by a good frame. The expected pair, the error then "{}",
        // shows that reading resumes at the next message.
        EXPECT_EQ(ReadAll(c.header + FrameMessage("{}"), 3),
                  (std::vector<std::string>{c.error, "{}"}))
            << c.header;
    }
}

TEST(LspTransport, AnOversizedBodyIsSkippedWithoutBeingKept) {
    MessageReader reader;
    // Ten bytes over the limit; the refusal comes from the header alone, before any body byte
    // arrives.
    const std::size_t size = MessageReader::kMaxBody + 10;
    reader.Feed("Content-Length: " + std::to_string(size) + "\r\n\r\n");
    std::optional<Frame> refused = reader.Next();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Ok);
    // The body's bytes are dropped as they come; the message after it is read.
    const std::string chunk(1 << 20, 'x');
    // Fed in 1 MiB chunks, the last trimmed to the remainder, so exactly `size` body bytes are
    // dropped. A zero Buffered() after each feed shows nothing is held.
    for (std::size_t fed = 0; fed < size; fed += chunk.size()) {
        reader.Feed(std::string_view(chunk).substr(0, std::min(chunk.size(), size - fed)));
        EXPECT_FALSE(reader.Next());
        EXPECT_EQ(reader.Buffered(), 0u);
    }
    // The next message starts directly after the dropped body.
    reader.Feed(FrameMessage("[]"));
    std::optional<Frame> next = reader.Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Body, "[]");
}

TEST(LspTransport, AHeaderThatNeverEndsIsRefusedOnce) {
    MessageReader reader;
    reader.Feed(std::string(MessageReader::kMaxHeader + 100, 'h'));
    std::optional<Frame> refused = reader.Next();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Error, "header too long");
    // At most three bytes may stay buffered after the refusal, however long the header grew.
    EXPECT_LT(reader.Buffered(), 4u);
    // The blank line that ends the dropped header gives one more refused frame, then the framed
    // "1" is read normally.
    reader.Feed("\r\n\r\n" + FrameMessage("1"));
    std::vector<std::string> rest;
    while (std::optional<Frame> frame = reader.Next())
        rest.push_back(frame->Ok ? frame->Body : "!");
    EXPECT_EQ(rest, (std::vector<std::string>{"!", "1"}));
}

}  // namespace

// The base protocol of the language server: each message is a header ("Content-Length: N",
// CR LF, any other header lines, an empty line) and N bytes of JSON. Reading is incremental
// so that the same code serves a pipe, a test and the fuzzer, and never trusts a header: a
// header that cannot be read costs its own bytes and nothing more.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lsp {

// One step of reading: a complete body, or the reason a header was dropped.
struct Frame {
    bool Ok = true;
    std::string Body;   // the JSON text when Ok
    std::string Error;  // why the header was refused when not Ok
};

class MessageReader {
  public:
    // Bodies above this are refused (their bytes are skipped): no QEL source comes near it.
    static constexpr std::size_t kMaxBody = 256u << 20;
    // A header without its empty line after this many bytes is refused.
    static constexpr std::size_t kMaxHeader = 8192;

    void Feed(std::string_view bytes);
    // The next frame, or nothing until more bytes are fed.
    std::optional<Frame> Next();
    // Bytes fed but not yet given out or dropped.
    std::size_t Buffered() const { return buffer_.size() - used_; }

  private:
    std::optional<Frame> ReadHeader();
    void Drop(std::size_t count);

    std::string buffer_;
    std::size_t used_ = 0;               // bytes of buffer_ already consumed
    std::optional<std::size_t> length_;  // a header was read: the body's length
    std::size_t skip_ = 0;               // bytes of a refused body still to drop
};

// The header and body of one outgoing message.
std::string FrameMessage(std::string_view body);

}  // namespace qel::lsp

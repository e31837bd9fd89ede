// The Debug Adapter Protocol's base layer: each message is a header ("Content-Length: N",
// other fields ignored, lines ended by CR LF, the header by an empty line) and N bytes of
// JSON. Bytes arrive in whatever pieces the pipe gives; the reader hands out whole bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::dap {

enum class ReadStatus {
    Message,     // a whole body is ready
    Incomplete,  // more bytes are needed
    Broken,      // a header that cannot be read: skipped, with the reason
};

class MessageReader {
  public:
    // No body may be larger than this; a header that announces more is broken.
    static constexpr std::size_t kMaxBody = 64u << 20;
    // A header is a few dozen bytes; this many without an empty line is not one.
    static constexpr std::size_t kMaxHeader = 8192;

    void Feed(std::string_view bytes);
    // The next body (Message) or why a header was skipped (Broken) into text.
    ReadStatus Next(std::string& text);

  private:
    void Compact();

    std::string buffer_;
    std::size_t start_ = 0;  // where the unread bytes begin
};

// A body with its header, ready to write.
std::string Frame(std::string_view body);

}  // namespace qel::dap

/*
 * Reads framed messages from a byte stream fed in pieces of any size, and frames outgoing ones.
 * Feed appends to a buffer and Next takes frames from it. `used_` marks the bytes already handed
 * out, so messages are not erased one by one, and Feed compacts the buffer. Next first reads a
 * header into `length_` and then waits for that many body bytes. A refused oversized body sets
 * `skip_`, and later feeds discard those bytes before buffering anything, so the stream stays in
 * step.
 */
#include "lsp/transport.h"

#include <algorithm>
#include <charconv>

#include "common/text.h"

namespace qel::lsp {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Header names are compared ignoring ASCII case, byte by byte.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(static_cast<char16_t>(a[i])) != UpperAscii(static_cast<char16_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The Content-Length of a header block (its lines without the final empty one), or the
// reason there is none.
std::optional<std::size_t> ContentLength(std::string_view header, std::string& error) {
    std::optional<std::size_t> length;
    while (!header.empty()) {
        // The last line has no CR LF, because the header is passed without its terminator; min
        // maps npos to the end.
        const std::size_t end = std::min(header.find("\r\n"), header.size());
        const std::string_view line = header.substr(0, end);
        header.remove_prefix(std::min(end + 2, header.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            error = "header line without ':'";
            return std::nullopt;
        }
        // Headers other than Content-Length are ignored.
        if (!SameName(Trim(line.substr(0, colon)), "Content-Length")) continue;
        const std::string_view value = Trim(line.substr(colon + 1));
        std::size_t parsed = 0;
        const auto [end_of_number, code] =
            std::from_chars(value.data(), value.data() + value.size(), parsed);
        // Rejects an empty value, a sign, trailing characters and a number too large for size_t.
        if (value.empty() || code != std::errc() || end_of_number != value.data() + value.size()) {
            error = "Content-Length is not a number";
            return std::nullopt;
        }
        // When Content-Length appears more than once, the last one counts.
        length = parsed;
    }
    if (!length) error = "header without Content-Length";
    return length;
}

}  // namespace

void MessageReader::Feed(std::string_view bytes) {
    // What was consumed goes before the buffer grows, so it never holds more than one
    // message and the bytes after it.
    if (used_ > 0 && used_ >= buffer_.size() / 2) {
        buffer_.erase(0, used_);
        used_ = 0;
    }
    // The rest of a refused body is discarded before anything new is kept.
    if (skip_ > 0) {
        const std::size_t skipped = std::min(skip_, bytes.size());
        skip_ -= skipped;
        bytes.remove_prefix(skipped);
    }
    buffer_.append(bytes);
}

void MessageReader::Drop(std::size_t count) {
    // Clamped so that `used_` never passes the buffer's end.
    used_ = std::min(buffer_.size(), used_ + count);
}

std::optional<Frame> MessageReader::ReadHeader() {
    const std::string_view rest = std::string_view(buffer_).substr(used_);
    const std::size_t end = rest.find(kHeaderEnd);
    if (end == std::string_view::npos) {
        // Below the limit the header may still be arriving.
        if (rest.size() <= kMaxHeader) return std::nullopt;
        // Keep the last few bytes: they may start the end of the header.
        Drop(rest.size() - (kHeaderEnd.size() - 1));
        return Frame{false, {}, "header too long"};
    }
    std::string error;
    const std::optional<std::size_t> length = ContentLength(rest.substr(0, end), error);
    // The header's bytes are consumed even when it is refused, so the next read starts after it.
    Drop(end + kHeaderEnd.size());
    if (!length) return Frame{false, {}, error};
    if (*length > kMaxBody) {
        // Drops the part of the refused body already buffered and leaves the rest to Feed: with
        // 1000 bytes buffered, skip_ becomes length - 1000.
        const std::size_t here = std::min(*length, Buffered());
        Drop(here);
        skip_ = *length - here;
        return Frame{false, {}, "message too large"};
    }
    length_ = *length;
    return std::nullopt;
}

std::optional<Frame> MessageReader::Next() {
    // Nothing is parsed until the refused body has been skipped.
    if (skip_ > 0) return std::nullopt;
    if (!length_) {
        // ReadHeader returns a frame only on refusal; on success it sets length_.
        if (std::optional<Frame> refused = ReadHeader()) return refused;
        if (!length_) return std::nullopt;
    }
    if (Buffered() < *length_) return std::nullopt;
    Frame frame;
    frame.Body.assign(buffer_, used_, *length_);
    Drop(*length_);
    // Reset so that the next call reads a header again.
    length_.reset();
    return frame;
}

// Only Content-Length is written, with a byte count of the body.
std::string FrameMessage(std::string_view body) {
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message += body;
    return message;
}

}  // namespace qel::lsp

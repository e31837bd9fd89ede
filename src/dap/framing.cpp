/*
 * Splits a byte stream into Debug Adapter Protocol bodies and frames outgoing ones. MessageReader
 * keeps one buffer with a read offset. Feed drops the consumed bytes, then appends. Next finds the
 * end of the header and reads Content-Length. It then either waits without consuming, hands out a
 * body, or skips past a bad header so that later messages can still be read.
 */
#include "dap/framing.h"

#include <cctype>
#include <optional>

namespace qel::dap {

namespace {

constexpr std::string_view kEnd = "\r\n\r\n";
constexpr std::string_view kLengthField = "Content-Length";

// Field names are compared without regard to ASCII case, so "content-length" matches too.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The Content-Length of a header (its lines without the final empty one), or nothing.
std::optional<std::size_t> ContentLength(std::string_view header, std::string& why) {
    std::optional<std::size_t> length;
    while (!header.empty()) {
        const std::size_t eol = header.find("\r\n");
        const std::string_view line = header.substr(0, eol);
        // A last line without CR LF is taken whole.
        header.remove_prefix(eol == std::string_view::npos ? header.size() : eol + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            why = "消息头有一行没有冒号";
            return std::nullopt;
        }
        // Other fields are ignored; if Content-Length appears more than once, the last one wins.
        if (!SameWord(Trim(line.substr(0, colon)), "Content-Length")) continue;
        const std::string_view digits = Trim(line.substr(colon + 1));
        std::size_t n = 0;
        for (const char c : digits) {
            // Checking n before each multiply keeps it at most kMaxBody when it is multiplied, so
            // n * 10 + 9 cannot overflow size_t.
            if (c < '0' || c > '9' || n > MessageReader::kMaxBody) {
                why = "Content-Length 不是不超过 64 MB 的长度";
                return std::nullopt;
            }
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits.empty() || n > MessageReader::kMaxBody) {
            why = "Content-Length 不是不超过 64 MB 的长度";
            return std::nullopt;
        }
        length = n;
    }
    if (!length) why = "消息头没有 Content-Length";
    return length;
}

}  // namespace

void MessageReader::Feed(std::string_view bytes) {
    // Compacting here rather than in Next keeps start_ steady through a run of Next calls and
    // moves the bytes only once per piece fed.
    Compact();
    buffer_.append(bytes);
}

void MessageReader::Compact() {
    if (start_ == 0) return;
    buffer_.erase(0, start_);
    start_ = 0;
}

ReadStatus MessageReader::Next(std::string& text) {
    const std::string_view unread = std::string_view(buffer_).substr(start_);
    const std::size_t end = unread.find(kEnd);
    if (end == std::string_view::npos) {
        // Unread bytes with no header end are waited on until they pass 8 KB; only then are they
        // treated as broken.
        if (unread.size() <= kMaxHeader) return ReadStatus::Incomplete;
        // Skip to the last place a header may start; keep a tail that may be the start of
        // one.
        const std::size_t again = unread.rfind(kLengthField);
        // If "Content-Length" appears past the start, the reader skips to it so it becomes the
        // next header. If it is absent or at 0, where skipping 0 would never advance, the last 13
        // bytes are kept; they may be the front of the field name split across pieces.
        start_ += again != 0 && again != std::string_view::npos
                      ? again
                      : unread.size() - (kLengthField.size() - 1);
        text = "消息头超过 8 KB";
        return ReadStatus::Broken;
    }
    std::string why;
    const auto length = ContentLength(unread.substr(0, end), why);
    if (!length) {
        // Bytes before a real header (what a broken client left) are skipped up to it.
        const std::size_t again = unread.substr(0, end).find(kLengthField, 1);
        start_ += again != std::string_view::npos ? again : end + kEnd.size();
        text = why;
        return ReadStatus::Broken;
    }
    const std::size_t body = end + kEnd.size();
    // Nothing is consumed until the whole body has arrived, so the next call parses the same
    // header again.
    if (unread.size() - body < *length) return ReadStatus::Incomplete;
    text.assign(unread.substr(body, *length));
    start_ += body + *length;
    return ReadStatus::Message;
}

std::string Frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

}  // namespace qel::dap

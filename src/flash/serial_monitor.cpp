/*
 * Turns the raw bytes a serial port delivers into display text, turns typed lines back into bytes,
 * and runs the loop that joins the two. MonitorDecoder carries two pieces of state across Feed
 * calls: pending_, which holds the bytes of an unfinished character, and afterCr_, which lets a CR
 * LF split between two reads still yield one newline. RunMonitor reads in kSlice slices and passes
 * each read to Feed, or calls Finish when a read comes back empty. After showing the text, it
 * sends every waiting typed line through EncodeTyped to the port.
 */
#include "flash/serial_monitor.h"

#include <cstdio>

#include "common/gbk.h"
#include "common/text.h"

namespace qel::flash {

namespace {

// Writes one byte as two uppercase hex digits in brackets, so 0x1B becomes "[1B]"; the 8-byte
// buffer fits those four characters and the terminator.
void AppendHex(std::string& out, unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "[%02X]", byte);
    out += text;
}

// How long the line may be quiet before held bytes are given up on.
constexpr std::chrono::milliseconds kSlice{50};

}  // namespace

MonitorDecoder::MonitorDecoder(MonitorEncoding encoding)
    : encoding_(encoding),
      gbk_(encoding == MonitorEncoding::Gbk ? std::make_unique<GbkConverter>() : nullptr) {}

MonitorDecoder::~MonitorDecoder() = default;

int MonitorDecoder::Utf8Character(std::size_t i, std::string& out) const {
    const auto lead = static_cast<unsigned char>(pending_[i]);
    // The expected length comes from the lead byte alone: 0xE4 gives 3. A lead below 0xC0 gives 1,
    // so it is never waited for and goes straight to Utf8Sequence.
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t have = pending_.size() - i;
    // Example: E4 BD arrives alone. have 2 is less than need 3, BD is a continuation byte and E4
    // is in range, so -1 holds both bytes for the next read.
    if (have < need) {
        // Wait only while what is there can still become a character.
        for (std::size_t k = 1; k < have; ++k) {
            if ((static_cast<unsigned char>(pending_[i + k]) & 0xC0) != 0x80) return 0;
        }
        // Leads 0xC0, 0xC1 and those above 0xF4 never begin a valid UTF-8 character, so waiting on
        // them would only delay their hex display.
        if (lead < 0xC2 || lead > 0xF4) return 0;
        return -1;
    }
    char32_t cp = 0;
    const std::size_t length = Utf8Sequence(pending_, i, cp);
    // Zero from Utf8Sequence counts as no character, and Feed then shows the lead byte in hex.
    if (length == 0) return 0;
    AppendUtf8(out, cp);
    return static_cast<int>(length);
}

int MonitorDecoder::GbkCharacter(std::size_t i, std::string& out) {
    const auto lead = static_cast<unsigned char>(pending_[i]);
    // A nonzero result from Single counts as a one-byte character; zero means the lead must be
    // paired with the next byte.
    if (const char16_t single = gbk_->Single(lead); single != 0) {
        AppendUtf8(out, single);
        return 1;
    }
    // 0xFF is refused before any second byte is looked at, so it never makes Feed wait.
    if (lead == 0xFF) return 0;
    // When the lead is the last held byte, -1 keeps it in pending_ until its trail byte arrives or
    // Finish shows it.
    if (i + 1 >= pending_.size()) return -1;
    const char16_t pair = gbk_->Pair(lead, static_cast<unsigned char>(pending_[i + 1]));
    if (pair == 0) return 0;
    AppendUtf8(out, pair);
    return 2;
}

int MonitorDecoder::Character(std::size_t i, std::string& out) {
    return encoding_ == MonitorEncoding::Utf8 ? Utf8Character(i, out) : GbkCharacter(i, out);
}

std::string MonitorDecoder::Feed(std::span<const std::uint8_t> bytes) {
    // New bytes join whatever an earlier call held, so i indexes the combined buffer.
    pending_.append(bytes.begin(), bytes.end());
    std::string out;
    std::size_t i = 0;
    while (i < pending_.size()) {
        const auto byte = static_cast<unsigned char>(pending_[i]);
        // cr is taken before the branches, so afterCr_ is true only right after a CR. The next
        // byte can then skip an LF, even when it arrives in a later Feed.
        const bool cr = byte == '\r';
        // Example: CR LF gives one "\n", because the CR emits it and the LF emits nothing. LF CR
        // gives two.
        if (byte == '\n' && afterCr_) {
            // The second half of CR LF.
        } else if (byte == '\r' || byte == '\n') {
            out += '\n';
        } else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
            out += static_cast<char>(byte);
        } else if (byte < 0x80) {
            AppendHex(out, byte);
        } else {
            const int length = Character(i, out);
            // The character is incomplete, so the loop stops here, leaving it and every byte after
            // it in pending_.
            if (length < 0) break;
            if (length == 0) {
                // Only this byte is shown in hex; the shared ++i below makes the next byte be
                // tried afresh as a lead.
                AppendHex(out, byte);
            } else {
                i += static_cast<std::size_t>(length);
                afterCr_ = false;
                // continue skips the shared ++i, because i has already moved past the whole
                // character.
                continue;
            }
        }
        afterCr_ = cr;
        ++i;
    }
    // Only consumed bytes are dropped; when the loop reached the end, pending_ ends up empty.
    pending_.erase(0, i);
    return out;
}

std::string MonitorDecoder::Finish() {
    std::string out;
    // Every held byte is shown in hex. afterCr_ is left as it was, so an LF arriving after a quiet
    // gap that followed a CR is still swallowed.
    for (const char c : pending_) AppendHex(out, static_cast<unsigned char>(c));
    pending_.clear();
    return out;
}

std::string EncodeTyped(std::string_view line, MonitorEncoding encoding,
                        std::string_view lineEnding) {
    std::string bytes;
    if (encoding == MonitorEncoding::Utf8) {
        bytes.assign(line);
    } else {
        GbkConverter gbk;
        for (const char16_t c : FromUtf8(line)) {
            // ASCII passes through as one byte without consulting the GBK table.
            if (c < 0x80) {
                bytes += static_cast<char>(c);
                continue;
            }
            const std::uint16_t code = gbk.Encode(c);
            if (code == 0) {
                bytes += '?';
            } else if (code > 0xFF) {
                bytes += static_cast<char>(code >> 8);
                bytes += static_cast<char>(code & 0xFF);
            } else {
                bytes += static_cast<char>(code);
            }
        }
    }
    // The line ending is appended exactly as given, after the encoding, in either encoding.
    bytes += lineEnding;
    return bytes;
}

PortError RunMonitor(Port& port, const MonitorSettings& settings, const MonitorHooks& hooks) {
    if (PortError error = port.Configure(settings.Baud, Parity::None)) return error;
    MonitorDecoder decoder(settings.Encoding);
    std::vector<std::uint8_t> received;
    while (!hooks.Stop()) {
        received.clear();
        if (PortError error = port.Read(received, kSlice)) return error;
        // An empty read means the line was quiet for kSlice, so held bytes are flushed as hex
        // rather than kept indefinitely.
        const std::string text = received.empty() ? decoder.Finish() : decoder.Feed(received);
        if (!text.empty()) hooks.Show(text);
        // Every waiting line is sent before the next read, and the first write error ends the
        // monitor with that error.
        while (const std::optional<std::string> line = hooks.NextLine()) {
            const std::string bytes = EncodeTyped(*line, settings.Encoding, settings.LineEnding);
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            if (PortError error = port.Write({data, bytes.size()})) return error;
        }
    }
    return {};
}

}  // namespace qel::flash

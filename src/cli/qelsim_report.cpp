/*
 * Builds the two end-of-run reports from plain structs: a one-line JSON object and a JUnit XML
 * document. JsonReport writes file, chip and crystal, then either the final machine state
 * (AddState, plus AddFarSide when a far UART side is attached) or the start error, then every
 * expectation and the exit status. JunitReport writes one suite holding the run's own case
 * followed by one case per expectation, with counts gathered first. Text from UART bytes passes
 * through AddText, so undecodable bytes still show up as hexadecimal. XML attributes and text all
 * go through XmlEscape.
 */
#include "cli/qelsim_report.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/qelsim_uart.h"
#include "common/text.h"
#include "sim/names.h"

namespace qel::qelsim {

namespace {

// Covers both attribute values and element text: the four markup characters become entities, and
// every other byte, including multi-byte UTF-8, is copied unchanged.
std::string XmlEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML 1.0 has no other control characters, not even as references.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char ref[8];
                    const bool allowed = c == '\n' || c == '\r' || c == '\t';
                    // Tab, CR and LF become numeric references such as "&#9;", so attribute-value
                    // normalisation cannot turn them into spaces. Other control bytes become the
                    // literal text "\x01", because XML 1.0 forbids them even as references.
                    std::snprintf(ref, sizeof ref, allowed ? "&#%d;" : "\\x%02X",
                                  static_cast<unsigned char>(c));
                    out += ref;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

using Json = nlohmann::ordered_json;

// Bytes as text in their encoding for JSON: a byte that is no character becomes U+FFFD (the
// bytes themselves go beside the text, see AddText).
std::string JsonText(std::string_view bytes, TextEncoding encoding) {
    std::u16string text = DecodeText(bytes, encoding);
    for (char16_t& c : text) {
        // Only code units in DC80–DCFF are replaced; every other decoded unit, including real
        // non-ASCII characters, is kept.
        if (c >= 0xDC80 && c <= 0xDCFF) c = 0xFFFD;
    }
    return ToUtf8(text);
}

// "key": the text, and "key_bytes": their hexadecimal where the text does not show them.
void AddText(Json& json, const std::string& key, std::string_view bytes, TextEncoding encoding) {
    json[key] = JsonText(bytes, encoding);
    const std::string hex = BytesWhereTextDiffers(bytes);
    // The "_bytes" key is written only when BytesWhereTextDiffers returns something, so plain text
    // produces a single key.
    if (!hex.empty()) json[key + "_bytes"] = hex;
}

// "uart_baud":9600,"uart_far":"OK","framing_errors":[{"index":0,"byte":65,"cycle":123}],
// "rx_framing_errors":[{"index":0,"cycle":456}],"cut_off":{"index":2,"cycle":789} or null:
// indices from 0, cycles from reset.
void AddFarSide(Json& json, const FarSide& far, TextEncoding encoding) {
    json["uart_baud"] = far.Baud;
    AddText(json, "uart_far", far.Text, encoding);
    Json errors = Json::array();
    // far.Errors holds indices into far.Frames; only the low 8 bits of each frame's value are
    // reported as the byte.
    for (const std::size_t i : far.Errors) {
        errors.push_back(
            {{"index", i}, {"byte", far.Frames[i].Value & 0xFF}, {"cycle", far.Frames[i].Cycle}});
    }
    json["framing_errors"] = std::move(errors);
    Json chip = Json::array();
    for (const sim::FramingError& e : far.ChipErrors) {
        chip.push_back({{"index", e.Frame}, {"cycle", e.Cycle}});
    }
    json["rx_framing_errors"] = std::move(chip);
    // The key is set to null first, so cut_off appears in every far-side report.
    json["cut_off"] = nullptr;
    if (far.CutOff) {
        // The last frame is read here, so this relies on Frames being non-empty whenever CutOff is
        // set.
        json["cut_off"] = {{"index", far.Frames.size() - 1}, {"cycle", far.Frames.back().Cycle}};
    }
}

// {what, op, want, got, ok}: numbers as numbers (cycles, seconds, a location's value), text
// as text (UART, with want_bytes and got_bytes where the text does not show the bytes), the
// stop as its word; got and ok are null for an expectation the run did not reach.
Json ExpectationJson(const Expectation& e) {
    Json json = {{"what", e.Name}, {"op", e.Op}};
    switch (e.Kind) {
        case ExpectKind::Location:
        case ExpectKind::UartPrefix:
            // A UART location compares text and a memory location compares a number, so both the
            // want and got types follow Where.Uart.
            if (e.Where.Uart) {
                AddText(json, "want", e.Expected.Text, e.Encoding);
                if (e.Judged) AddText(json, "got", e.Got.Text, e.Encoding);
            } else {
                json["want"] = e.Expected.Number;
                if (e.Judged) json["got"] = e.Got.Number;
            }
            break;
        case ExpectKind::Cycles:
        case ExpectKind::CyclesAtMost:
            json["want"] = e.Count;
            if (e.Judged) json["got"] = e.GotCount;
            break;
        case ExpectKind::TimeAtMost:
            json["want"] = e.Seconds;
            if (e.Judged) json["got"] = e.GotSeconds;
            break;
        case ExpectKind::Stop:
            json["want"] = e.ExpectedText;
            if (e.Judged) json["got"] = e.GotText;
            break;
    }
    // Unjudged expectations never set "got"; this keeps the key present in every entry as null.
    if (!json.contains("got")) json["got"] = nullptr;
    json["ok"] = e.Judged ? Json(e.Ok) : Json(nullptr);
    return json;
}

// Two uppercase digits per byte, most significant nibble first: {0x0A, 0xF3} gives "0AF3".
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

void AddState(Json& json, const JsonRun& run) {
    json["stop"] = run.Stop;
    // Empty strings and an absent line are written as null rather than "" or 0, so readers can
    // test for presence.
    json["until"] = run.Until.empty() ? Json(nullptr) : Json(run.Until);
    json["pc"] = run.Pc;
    json["line"] = run.Line ? Json(*run.Line) : Json(nullptr);
    json["label"] = run.Label.empty() ? Json(nullptr) : Json(run.Label);
    json["instructions"] = run.Instructions;
    json["cycles"] = run.Cycles;
    json["seconds"] = run.Seconds;
    json["iram"] = HexOf(run.Iram);
    Json sfr = Json::object();
    // SFRs keep the order of run.Sfr, because ordered_json preserves insertion order.
    for (const auto& [name, value] : run.Sfr) sfr[name] = value;
    json["sfr"] = std::move(sfr);
    AddText(json, "uart_out", run.UartOut, run.UartEncoding);
    if (run.Far != nullptr) AddFarSide(json, *run.Far, run.UartEncoding);
}

}  // namespace

std::string JsonReport(const JsonRun& run) {
    Json json = {{"file", run.File}, {"chip", run.Chip}};
    // A whole crystal frequency is written as an integer, so 12e6 prints 12000000 rather than
    // 12000000.0, while 11059200.5 stays a double.
    const auto whole = static_cast<std::uint64_t>(run.XtalHz);
    json["xtal_hz"] = static_cast<double>(whole) == run.XtalHz ? Json(whole) : Json(run.XtalHz);
    if (run.Error.empty()) {
        AddState(json, run);
    } else {
        json["error"] = run.Error;
    }
    Json expect = Json::array();
    for (const Expectation& e : run.Expectations) expect.push_back(ExpectationJson(e));
    json["expect"] = std::move(expect);
    json["status"] = run.Status;
    json["ok"] = run.Status == 0;
    // The indent of -1 gives a single line; ensure_ascii false keeps UTF-8 as is, and the replace
    // handler turns invalid UTF-8 into U+FFFD instead of throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JunitReport(const JunitRun& run) {
    // The run's own case counts as one failure or one error. Each unjudged expectation is skipped,
    // and each judged expectation that is not ok is a failure. Example: a run Failure with three
    // expectations, one failed and one unjudged, gives tests=4, failures=2, skipped=1.
    int failures = run.RunVerdict == JunitRun::Verdict::Failure ? 1 : 0;
    const int errors = run.RunVerdict == JunitRun::Verdict::Error ? 1 : 0;
    int skipped = 0;
    for (const Expectation& e : run.Expectations) {
        skipped += e.Judged ? 0 : 1;
        failures += e.Judged && !e.Ok ? 1 : 0;
    }
    const std::string tests = std::to_string(run.Expectations.size() + 1);
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.6f", run.WallSeconds);
    const std::string name = XmlEscape(run.Suite);
    // The string opens with a quote that closes the preceding name attribute, so it must follow
    // name directly in both elements.
    const std::string counts = "\" tests=\"" + tests + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\" time=\"" + wall + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + name + counts + ">\n";
    // skipped is written only on testsuite; testsuites carries the other counts alone.
    xml +=
        "  <testsuite name=\"" + name + counts + " skipped=\"" + std::to_string(skipped) + "\">\n";
    xml += "    <properties>\n";
    for (const auto& [key, value] : run.Properties) {
        xml += "      <property name=\"" + XmlEscape(key) + "\" value=\"" + XmlEscape(value) +
               "\"/>\n";
    }
    xml += "    </properties>\n";
    xml += "    <testcase classname=\"" + name + "\" name=\"" + XmlEscape(run.RunCase) +
           "\" time=\"" + wall + "\"";
    // A passing run case is self-closing; any other verdict nests one element named after the
    // verdict, holding RunMessage.
    if (run.RunVerdict == JunitRun::Verdict::Passed) {
        xml += "/>\n";
    } else {
        const char* tag = run.RunVerdict == JunitRun::Verdict::Error ? "error" : "failure";
        xml += ">\n      <" + std::string(tag) + " message=\"" + XmlEscape(run.RunMessage) +
               "\"/>\n    </testcase>\n";
    }
    for (const Expectation& e : run.Expectations) {
        xml += "    <testcase classname=\"" + name + "\" name=\"" + XmlEscape(e.Text) +
               "\" time=\"0\"";
        if (e.Judged && e.Ok) {
            xml += "/>\n";
            continue;
        }
        // A judged failure shows its own FailureLine, while an unjudged expectation reuses the
        // run's message as the reason it was skipped.
        xml += e.Judged ? ">\n      <failure message=\"" + XmlEscape(e.FailureLine()) + "\"/>\n"
                        : ">\n      <skipped message=\"" + XmlEscape(run.RunMessage) + "\"/>\n";
        xml += "    </testcase>\n";
    }
    // Everything in SystemOut goes through XmlEscape, so control bytes appear as references or \x
    // escapes.
    xml += "    <system-out>" + XmlEscape(run.SystemOut) + "</system-out>\n";
    return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace qel::qelsim

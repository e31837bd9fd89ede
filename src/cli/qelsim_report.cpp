#include "cli/qelsim_report.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "cli/qelsim_uart.h"
#include "sim/names.h"

namespace qel::qelsim {

namespace {

// A JSON string of bytes taken as the characters U+0000..U+00FF.
std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", b);
            out += escape;
        } else if (b >= 0x80) {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonValue(const Value& value) {
    return value.IsText ? JsonString(value.Text) : std::to_string(value.Number);
}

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

// ,"uart_baud":9600,"uart_far":"OK","framing_errors":[{"index":0,"byte":65,"cycle":123}],
// "rx_framing_errors":[{"index":0,"cycle":456}]: indices from 0, cycles from reset.
std::string FarSideJson(const FarSide& far) {
    std::string json = ",\"uart_baud\":" + std::to_string(far.Baud);
    json += ",\"uart_far\":" + JsonString(far.Text) + ",\"framing_errors\":[";
    for (std::size_t k = 0; k < far.Errors.size(); ++k) {
        const sim::FarFrame& f = far.Frames[far.Errors[k]];
        json += (k == 0 ? "" : ",") + std::string("{\"index\":") + std::to_string(far.Errors[k]) +
                ",\"byte\":" + std::to_string(f.Value & 0xFF) +
                ",\"cycle\":" + std::to_string(f.Cycle) + "}";
    }
    json += "],\"rx_framing_errors\":[";
    for (std::size_t k = 0; k < far.ChipErrors.size(); ++k) {
        json += (k == 0 ? "" : ",") + std::string("{\"index\":") +
                std::to_string(far.ChipErrors[k].Frame) +
                ",\"cycle\":" + std::to_string(far.ChipErrors[k].Cycle) + "}";
    }
    return json + "]";
}

}  // namespace

std::string JsonReport(const sim::Machine& m, sim::StopReason stop, double seconds,
                       const std::vector<Expectation>& expectations, const FarSide* far) {
    std::string json = "{\"stop\":\"" + std::string(sim::StopName(stop)) + "\"";
    json += ",\"pc\":" + std::to_string(m.Pc());
    json += ",\"instructions\":" + std::to_string(m.Instructions());
    json += ",\"cycles\":" + std::to_string(m.Cycles());
    char number[32];
    std::snprintf(number, sizeof number, "%.9g", seconds);
    json += ",\"seconds\":" + std::string(number);
    json += ",\"iram\":\"";
    for (int a = 0; a < m.IramSize(); ++a) {
        std::snprintf(number, sizeof number, "%02X", m.Iram(static_cast<std::uint8_t>(a)));
        json += number;
    }
    json += "\",\"sfr\":{";
    bool first = true;
    for (const sim::ChipName& sfr : sim::SfrNames()) {
        if (sfr.Only8052 && m.GetChip() != sim::Chip::I8052) continue;
        if (!first) json += ',';
        first = false;
        json += "\"" + std::string(sfr.Name) + "\":" + std::to_string(m.Sfr(sfr.Address));
    }
    const auto& log = m.TransmitLog();
    json += "},\"uart_out\":" + JsonString(std::string(log.begin(), log.end()));
    if (far != nullptr) json += FarSideJson(*far);
    json += ",\"expect\":[";
    for (std::size_t i = 0; i < expectations.size(); ++i) {
        const Expectation& e = expectations[i];
        if (i != 0) json += ',';
        // A location's values as numbers (or UART's text); the other checks as they read.
        const bool location = e.Kind == ExpectKind::Location;
        json += "{\"loc\":" + JsonString(e.Name) +
                ",\"expected\":" + (location ? JsonValue(e.Expected) : JsonString(e.ExpectedText)) +
                ",\"got\":" + (location ? JsonValue(e.Got) : JsonString(e.GotText)) +
                ",\"ok\":" + (e.Ok ? "true" : "false") + "}";
    }
    return json + "]}";
}

std::string JunitReport(const JunitRun& run) {
    int failures = run.RunVerdict == JunitRun::Verdict::Failure ? 1 : 0;
    const int errors = run.RunVerdict == JunitRun::Verdict::Error ? 1 : 0;
    for (const Expectation& e : run.Expectations) failures += e.Ok ? 0 : 1;
    const std::string tests = std::to_string(run.Expectations.size() + 1);
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.6f", run.WallSeconds);
    const std::string name = XmlEscape(run.Suite);
    const std::string counts = "\" tests=\"" + tests + "\" failures=\"" + std::to_string(failures) +
                               "\" errors=\"" + std::to_string(errors) + "\" time=\"" + wall + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"" + name + counts + ">\n";
    xml += "  <testsuite name=\"" + name + counts + " skipped=\"0\">\n";
    xml += "    <properties>\n";
    for (const auto& [key, value] : run.Properties) {
        xml += "      <property name=\"" + XmlEscape(key) + "\" value=\"" + XmlEscape(value) +
               "\"/>\n";
    }
    xml += "    </properties>\n";
    xml += "    <testcase classname=\"" + name + "\" name=\"" + XmlEscape(run.RunCase) +
           "\" time=\"" + wall + "\"";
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
        if (e.Ok) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n      <failure message=\"" + XmlEscape(e.FailureLine()) + "\"/>\n";
        xml += "    </testcase>\n";
    }
    xml += "    <system-out>" + XmlEscape(run.SystemOut) + "</system-out>\n";
    return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace qel::qelsim

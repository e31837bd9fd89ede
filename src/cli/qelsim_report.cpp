#include "cli/qelsim_report.h"

#include <array>
#include <cstdio>
#include <string_view>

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
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string Expectation::FailureLine() const {
    return Name + ": got " + FormatValue(Got, Where) + ", expected " + FormatValue(Expected, Where);
}

std::string JsonReport(const sim::Machine& m, sim::StopReason stop, double seconds,
                       const std::vector<Expectation>& expectations) {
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
    json += ",\"expect\":[";
    for (std::size_t i = 0; i < expectations.size(); ++i) {
        const Expectation& e = expectations[i];
        if (i != 0) json += ',';
        json += "{\"loc\":" + JsonString(e.Name) + ",\"expected\":" + JsonValue(e.Expected) +
                ",\"got\":" + JsonValue(e.Got) + ",\"ok\":" + (e.Ok ? "true" : "false") + "}";
    }
    return json + "]}";
}

std::string JunitReport(const std::string& program, const std::vector<Expectation>& expectations,
                        double seconds) {
    int failures = 0;
    for (const Expectation& e : expectations) failures += e.Ok ? 0 : 1;
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", seconds);
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites tests=\"" + std::to_string(expectations.size()) + "\" failures=\"" +
           std::to_string(failures) + "\">\n";
    xml += "  <testsuite name=\"" + XmlEscape(program) + "\" tests=\"" +
           std::to_string(expectations.size()) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"0\" time=\"" + time + "\">\n";
    for (const Expectation& e : expectations) {
        xml += "    <testcase classname=\"" + XmlEscape(program) + "\" name=\"" +
               XmlEscape(e.Text) + "\"";
        if (e.Ok) {
            xml += "/>\n";
            continue;
        }
        xml += ">\n      <failure message=\"" + XmlEscape(e.FailureLine()) + "\"/>\n";
        xml += "    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace qel::qelsim

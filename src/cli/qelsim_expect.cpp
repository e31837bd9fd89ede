/*
 * Turns the text of one --expect or --set into an Expectation, and later judges it against the
 * stopped run. ParseExpectation handles the pseudo-locations cycles, time and stop itself and
 * passes everything else, UART included, to the location parser. CheckOutcome settles every kind
 * that a RunOutcome alone can answer, and Check reads the machine for the rest. Each judged
 * Expectation carries its own Got, GotText and Ok, so reports read the results from it after
 * Check. SecondsText and ParseDuration convert between seconds and the unit-suffixed times that
 * time<= takes and that messages show.
 */
#include "cli/qelsim_expect.h"

#include <charconv>
#include <cstdio>

#include "cli/qelsim_options.h"
#include "cli/qelsim_uart.h"

namespace qel::qelsim {

namespace {

// Strips only spaces and tabs, from both ends; any other whitespace stays and makes the number
// parse that follows fail.
std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

// The words of --expect stop=...: those of the JSON's "stop".
bool IsStopWord(std::string_view word) {
    return word == "until" || word == "halt" || word == "cycles" || word == "error";
}

// Fills Where, Expected and ExpectedText of e and returns "" or the first error. The location is
// resolved before the value is parsed, because the value's form and range depend on it: a number
// up to Max(), or a quoted text for UART.
std::string ParseLocationValue(std::string_view name, std::string_view value,
                               const qel::Program* program, sim::Chip chip, Expectation& e) {
    std::string error;
    const auto where = ParseLocation(name, program, chip, error);
    if (!where) return error;
    e.Where = *where;
    const auto parsed = ParseValue(value, e.Where, error, e.Encoding);
    if (!parsed) return error;
    e.Expected = *parsed;
    e.ExpectedText = FormatValue(e.Expected, e.Where, e.Encoding);
    return "";
}

}  // namespace

// Picks the unit by magnitude: below 1 ms in microseconds, below 1 s in milliseconds, otherwise
// seconds. For example, 0.0025 with the default 9 digits gives "2.5ms", since %g drops trailing
// zeros. Zero and negative values fall into the microsecond branch.
std::string SecondsText(double seconds, int digits) {
    char text[48];
    if (seconds < 1e-3) {
        std::snprintf(text, sizeof text, "%.*gus", digits, seconds * 1e6);
    } else if (seconds < 1) {
        std::snprintf(text, sizeof text, "%.*gms", digits, seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.*gs", digits, seconds);
    }
    return text;
}

std::optional<double> ParseDuration(std::string_view text) {
    struct Unit {
        std::string_view Suffix;
        double Scale;
    };
    // The two-letter suffixes must be tried before "s", because each of them also ends with s;
    // otherwise "5ms" would match "s" and leave "5m" to fail the number parse.
    static constexpr Unit kUnits[] = {{"ms", 1e-3}, {"us", 1e-6}, {"ns", 1e-9}, {"s", 1}};
    const std::string trimmed = Trim(text);
    std::string_view rest = trimmed;
    double scale = 0;
    for (const Unit& u : kUnits) {
        // The strict > requires at least one character before the unit, so a bare "ms" or "s" is
        // rejected. "0.5ms" leaves "0.5" with scale 1e-3, giving 0.0005.
        if (rest.size() > u.Suffix.size() && rest.ends_with(u.Suffix)) {
            rest.remove_suffix(u.Suffix.size());
            scale = u.Scale;
            break;
        }
    }
    // Without a unit there is no duration: a bare "5" is refused rather than read as seconds.
    if (scale == 0) return {};
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The whole remainder must be the number, and negative times are refused. Trim has already
    // removed leading blanks, and the loop above removed those before the unit, as in "2 s".
    if (ec != std::errc() || end != rest.data() + rest.size() || value < 0) return {};
    return value * scale;
}

std::string ParseExpectation(std::string_view text, const qel::Program* program, sim::Chip chip,
                             bool for_set, Expectation& e, TextEncoding uart) {
    // e is reset first so that an error leaves no fields from an earlier parse; Text keeps the
    // input for the reports either way.
    e = Expectation{};
    e.Text = std::string(text);
    const std::size_t eq = text.find('=');
    // Splits at the first '=', so a UART text may itself contain '='. An operator character just
    // before it, as in cycles<=5 or UART^="OK", is peeled off the name below.
    if (eq == std::string_view::npos || eq == 0) return "要写成 位置=值";
    std::string name = Trim(text.substr(0, eq));
    const std::string value = Trim(text.substr(eq + 1));
    char op = '=';
    if (name.ends_with('<') || name.ends_with('^')) {
        op = name.back();
        name = Trim(name.substr(0, name.size() - 1));
    }
    e.Name = name;
    e.Op = op == '<' ? "<=" : op == '^' ? "^=" : "=";
    e.Encoding = uart;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // cycles, time and stop are matched case-insensitively and only for --expect. With for_set
    // they fall through and are looked up as ordinary locations.
    if (!for_set && lower == "cycles") {
        if (op == '^') return "cycles 只能用 = 或 <=";
        const auto n = ParseCount(value);
        if (!n) return "cycles 要一个机器周期数, 不能是 \"" + value + "\"";
        e.Kind = op == '<' ? ExpectKind::CyclesAtMost : ExpectKind::Cycles;
        e.Count = *n;
        e.ExpectedText = (op == '<' ? "<= " : "") + std::to_string(*n);
        return "";
    }
    if (!for_set && lower == "time") {
        if (op != '<') return "time 只能用 <=, 如 time<=0.5ms";
        const auto seconds = ParseDuration(value);
        if (!seconds) return "time 要一个带单位 (s, ms, us, ns) 的时间, 不能是 \"" + value + "\"";
        e.Kind = ExpectKind::TimeAtMost;
        e.Seconds = *seconds;
        e.ExpectedText = "<= " + value;
        return "";
    }
    if (!for_set && lower == "stop") {
        if (op != '=' || !IsStopWord(value)) return "stop 要 until, halt, cycles 或 error 之一";
        e.Kind = ExpectKind::Stop;
        e.ExpectedText = value;
        return "";
    }
    // Past the special names, <= is never allowed, and ^= is allowed only for UART. The kind is
    // set before the location parse, which leaves it alone.
    if (op == '<') return "只有 cycles 和 time 能用 <=";
    if (op == '^') {
        if (for_set || lower != "uart") return "只有 UART 能用 ^= (以某段文本开头)";
        e.Kind = ExpectKind::UartPrefix;
    }
    if (std::string error = ParseLocationValue(name, value, program, chip, e); !error.empty()) {
        return error;
    }
    if (e.Kind == ExpectKind::UartPrefix) e.ExpectedText += " 开头的文本";
    return "";
}

namespace {

// UART as the far side at its own rate received it: a byte with a framing error, or one the
// end of the run cut off, makes the check fail even when its bits happen to read right.
void CheckFarSide(Expectation& e, const FarSide& far) {
    e.Got = Value{0, far.Text, true};
    e.GotText = FormatValue(e.Got, e.Where, e.Encoding);
    const bool prefix = e.Kind == ExpectKind::UartPrefix;
    // The whole text, a frame cut off by the end of the run included, or the prefix's bytes.
    const std::size_t covered = prefix ? e.Expected.Text.size() : far.Frames.size();
    const bool same = prefix ? far.Text.starts_with(e.Expected.Text) : far.Text == e.Expected.Text;
    const std::string note = FramingNote(far, covered);
    if (!note.empty()) e.GotText += " (" + note + ")";
    // A matching text still fails when FramingNote reports anything for the covered bytes; the
    // note is appended to the received text either way.
    e.Ok = same && note.empty();
}

// Without a far side, the bytes the simulator sent on TXD are compared: in full for a plain UART
// location, and as a prefix for UartPrefix.
void CheckText(Expectation& e, const std::string& sent) {
    e.Got = Value{0, sent, true};
    e.GotText = FormatValue(e.Got, e.Where, e.Encoding);
    e.Ok = e.Kind == ExpectKind::Location ? sent == e.Expected.Text
                                          : sent.starts_with(e.Expected.Text);
}

}  // namespace

bool CheckOutcome(Expectation& e, const RunOutcome& outcome) {
    // Judged is set up front and withdrawn only for a non-UART location, which the caller must
    // read from the machine. A false return leaves e otherwise untouched.
    e.Judged = true;
    switch (e.Kind) {
        case ExpectKind::Location:
        case ExpectKind::UartPrefix:
            if (!e.Where.Uart) {
                e.Judged = false;
                return false;
            }
            // With --uart-baud, the far side's reception replaces the raw transmitted bytes.
            if (outcome.Far != nullptr) {
                CheckFarSide(e, *outcome.Far);
            } else {
                CheckText(e, outcome.Uart);
            }
            return true;
        case ExpectKind::Cycles:
        case ExpectKind::CyclesAtMost:
            e.GotCount = outcome.Cycles;
            e.GotText = std::to_string(outcome.Cycles);
            e.Ok = e.Kind == ExpectKind::Cycles ? outcome.Cycles == e.Count
                                                : outcome.Cycles <= e.Count;
            return true;
        case ExpectKind::TimeAtMost:
            e.GotSeconds = outcome.Seconds;
            e.GotText = SecondsText(outcome.Seconds);
            // A little slack for the decimal fraction of the limit ("0.1ms" is not exact).
            e.Ok = outcome.Seconds <= e.Seconds * (1 + 1e-12);
            return true;
        case ExpectKind::Stop:
            // A Stop expectation only holds a word that IsStopWord accepted; it passes when
            // StopName of the reason equals that word.
            e.GotText = std::string(sim::StopName(outcome.Reason));
            e.Ok = e.GotText == e.ExpectedText;
            return true;
    }
    return false;
}

void Check(Expectation& e, const sim::Machine& machine, const RunOutcome& outcome) {
    // Everything except a machine location is settled from the outcome. Only the rest reads the
    // machine, and the two Values are compared whole with their defaulted ==.
    if (CheckOutcome(e, outcome)) return;
    e.Judged = true;
    e.Got = Read(machine, e.Where);
    e.GotText = FormatValue(e.Got, e.Where, e.Encoding);
    e.Ok = e.Got == e.Expected;
}

// Kept in order of appearance, duplicates included; the result is empty when no stop= was given.
std::vector<std::string> ExpectedStops(const std::vector<Expectation>& expectations) {
    std::vector<std::string> stops;
    for (const Expectation& e : expectations) {
        if (e.Kind == ExpectKind::Stop) stops.push_back(e.ExpectedText);
    }
    return stops;
}

std::string Expectation::FailureLine() const {
    return Name + ": 实际是 " + GotText + ", 期望 " + ExpectedText;
}

}  // namespace qel::qelsim

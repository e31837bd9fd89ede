/*
 * Turns flash session progress and results into what the user sees, either as readable text or as
 * one JSON object per line. `Reporter::OnProgress` receives every progress report. It sends
 * writing progress to `Writing` and prints each other step only once, when the step changes.
 * `EndBar` closes an open terminal progress bar before any other output, so the next text starts
 * on a fresh line. `Finished`, `Problem`, `Close`, `Notice` and `Serial` add the end-of-session,
 * error, closing, notice and monitor output.
 */
#include "cli/qelflash_report.h"

#include <cstdio>

#include "common/platform/console.h"

namespace qel::qelflash {

namespace {

using flash::Step;

constexpr std::string_view kPowerPrompt = "请给单片机重新上电 (断电后再通电)…";

// Formats with three decimals, e.g. 11059200 Hz gives "11.059 MHz".
std::string Megahertz(std::uint32_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f MHz", hz / 1e6);
    return text;
}

// Whole kilobytes print as KB, e.g. 8192 gives "8 KB"; 1000 stays in bytes, and so does 0, because
// of the bytes > 0 test.
std::string SizeText(std::uint32_t bytes) {
    if (bytes % 1024 == 0 && bytes > 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " 字节";
}

// `None` and any value not listed fall through to "none".
const char* VerifiedName(flash::Verification verified) {
    switch (verified) {
        case flash::Verification::Summed:
            return "summed";
        case flash::Verification::Acknowledged:
            return "acknowledged";
        case flash::Verification::None:
            break;
    }
    return "none";
}

// Builds one JSON object a field at a time.
class JsonObject {
  public:
    // Returns `*this` so that fields can be chained; the key order in the output is the call
    // order.
    JsonObject& Text(std::string_view key, std::string_view value) {
        return Raw(key, JsonText(value));
    }
    JsonObject& Number(std::string_view key, std::uint64_t value) {
        return Raw(key, std::to_string(value));
    }
    JsonObject& Flag(std::string_view key, bool value) {
        return Raw(key, value ? "true" : "false");
    }
    // The first field opens the brace and each later one adds a comma; `json` must already be
    // valid JSON, since it is inserted verbatim.
    JsonObject& Raw(std::string_view key, std::string_view json) {
        text_ += text_.empty() ? "{" : ",";
        text_ += JsonText(key) + ":" + std::string(json);
        return *this;
    }
    // An object with no fields still comes out as "{}".
    std::string Done() const { return text_.empty() ? "{}" : text_ + "}"; }

  private:
    std::string text_;
};

// `list.size() > 1` means something already follows "[", so a comma goes before every word except
// the first.
std::string JsonWords(const std::vector<std::string>& words) {
    std::string list = "[";
    for (const std::string& word : words) list += (list.size() > 1 ? "," : "") + JsonText(word);
    return list + "]";
}

void AddChip(JsonObject& object, const flash::ChipInfo& chip) {
    // `%04X` pads to at least four uppercase hex digits; `snprintf` cuts the text to seven
    // characters so that it fits the buffer.
    char id[8];
    std::snprintf(id, sizeof id, "%04X", chip.ModelId);
    object.Text("model", chip.ModelName)
        .Text("model_id", id)
        .Text("protocol", flash::GenerationName(chip.Gen))
        .Text("version", chip.BootLoaderVersion)
        .Number("clock", chip.ClockHz)
        .Flag("calibrated", chip.ClockCalibrated)
        .Number("flash", chip.FlashBytes)
        .Number("eeprom", chip.EepromBytes)
        .Raw("options", JsonWords(chip.OptionWords));
}

}  // namespace

std::string JsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Reporter::Line(const std::string& json) {
    // The newline after each object keeps the JSON mode at exactly one object per line.
    platform::WriteText(env_.Out, json + "\n");
}

void Reporter::EndBar() {
    // Does nothing unless a `\r`-redrawn bar is on the current line; the newline keeps later text
    // from writing over the bar.
    if (!barOpen_) return;
    platform::WriteText(env_.Out, "\n");
    barOpen_ = false;
}

void Reporter::Connected(const flash::ChipInfo& chip, std::uint32_t baud) {
    if (json_) {
        JsonObject object;
        object.Text("event", "connected");
        AddChip(object, chip);
        // The handshake's rate says nothing the IDE needs; the transfer rate comes later.
        if (baud != 0) object.Number("baud", baud);
        Line(object.Done());
        return;
    }
    std::string text = "已连接: " + chip.ModelName + ", 引导程序 " + chip.BootLoaderVersion +
                       ", Flash " + SizeText(chip.FlashBytes);
    if (chip.EepromBytes > 0) text += ", EEPROM " + SizeText(chip.EepromBytes);
    // A clock of 0 is taken to mean "not yet known", and the message suggests giving the frequency
    // with `--trim`.
    if (chip.ClockHz == 0) {
        text += "\n时钟: 内部 RC, 尚未校准 (下载时请用 --trim 指定频率)";
    } else {
        text += "\n时钟: " + Megahertz(chip.ClockHz) +
                (chip.ClockCalibrated ? " (内部 RC)" : " (测得)");
    }
    for (const std::string& word : chip.OptionWords) text += "\n选项: " + word;
    platform::WriteText(env_.Out, text + "\n");
}

void Reporter::Writing(const flash::Progress& p) {
    // Repeated reports with an unchanged byte count are dropped. `lastBytes_` starts at
    // `SIZE_MAX`, so the first report always passes.
    if (p.BytesWritten == lastBytes_) return;
    lastBytes_ = p.BytesWritten;
    if (json_) {
        Line(JsonObject()
                 .Text("event", "writing")
                 .Number("bytes", p.BytesWritten)
                 .Number("total", p.BytesTotal)
                 .Number("baud", p.Baud)
                 .Done());
        return;
    }
    // A total of 0 is treated as 1 so the divisions below cannot divide by zero.
    const std::size_t total = p.BytesTotal == 0 ? 1 : p.BytesTotal;
    const int tenth = static_cast<int>(p.BytesWritten * 10 / total);
    const std::string counts =
        std::to_string(p.BytesWritten) + "/" + std::to_string(p.BytesTotal) + " 字节";
    if (env_.Terminal) {
        constexpr std::size_t kWidth = 30;
        // For example, 1536 of 4096 bytes fills 1536*30/4096 = 11 of 30 cells, so the bar is 11
        // '#' and 19 '-'. The leading `\r` redraws it in place.
        const std::size_t filled = p.BytesWritten * kWidth / total;
        const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
        platform::WriteText(env_.Out, "\r写入 [" + bar + "] " + counts);
        barOpen_ = true;
        return;
    }
    // In a pipe, a line is printed only when the tenth changes; 1536 of 4096 gives tenth 3, so
    // there are at most about eleven lines.
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    platform::WriteText(env_.Out, "写入 " + counts + "\n");
}

void Reporter::OnProgress(const flash::Progress& p) {
    // `fresh` is true for the first report and whenever the step changes. Writing skips this check
    // because `Writing` does its own deduplication.
    const bool fresh = !started_ || p.Now != last_;
    started_ = true;
    last_ = p.Now;
    if (p.Now == Step::Writing) return Writing(p);
    if (!fresh) return;
    // Every non-writing step closes the bar first, so that its line does not join the bar's line.
    EndBar();
    switch (p.Now) {
        case Step::Waiting:
            if (json_) {
                Line(JsonObject()
                         .Text("event", "waiting")
                         .Text("port", port_)
                         .Number("timeout", timeoutSeconds_)
                         .Text("message", kPowerPrompt)
                         .Done());
            } else {
                platform::WriteText(env_.Out, "串口 " + port_ + ": " + std::string(kPowerPrompt) +
                                                  " (最多等 " + std::to_string(timeoutSeconds_) +
                                                  " 秒)\n");
            }
            break;
        case Step::Connected:
            // A `Connected` report without chip details prints nothing.
            if (p.Chip) Connected(*p.Chip, p.Baud);
            break;
        case Step::Erasing:
            if (json_) {
                Line(JsonObject().Text("event", "erasing").Number("baud", p.Baud).Done());
            } else {
                platform::WriteText(env_.Out,
                                    "擦除中 (传输波特率 " + std::to_string(p.Baud) + ")\n");
            }
            break;
        case Step::Writing:
        // `Done` is reported through `Finished` and not here.
        case Step::Done:
            break;
    }
}

void Reporter::Finished(const flash::SessionResult& result) {
    EndBar();
    // A failed session is reported as a problem. A successful one prints nothing in text mode,
    // because `Close` prints the final message.
    if (!result.Ok()) return Problem(result.Message);
    if (!json_) return;
    JsonObject object;
    object.Text("event", "done");
    if (result.Chip) {
        // Model and clock are added only when the result has chip details.
        object.Text("model", result.Chip->ModelName).Number("clock", result.Chip->ClockHz);
    }
    Line(object.Number("bytes", result.BytesWritten)
             .Number("baud", result.Baud)
             .Text("verified", VerifiedName(result.Verified))
             .Text("message", result.Message)
             .Done());
}

void Reporter::Problem(const std::string& message) {
    EndBar();
    if (json_) {
        Line(JsonObject().Text("event", "error").Text("message", message).Done());
        return;
    }
    // In text mode, problems go to the error stream with the program prefix; in JSON mode they go
    // to the normal output like every other event.
    platform::WriteText(env_.Err, "qelflash: " + message + "\n");
}

void Reporter::Close(int exit, const std::string& message) {
    EndBar();
    if (!json_) {
        // In text mode, the closing message is shown only on success and only when it is not
        // empty.
        if (exit == 0 && !message.empty()) platform::WriteText(env_.Out, message + "\n");
        return;
    }
    Line(JsonObject()
             .Flag("ok", exit == 0)
             .Number("exit", static_cast<std::uint64_t>(exit))
             .Text("message", message)
             .Done());
}

void Reporter::Notice(const std::string& message) {
    if (json_) {
        Line(JsonObject().Text("event", "notice").Text("message", message).Done());
        return;
    }
    platform::WriteText(env_.Err, message + "\n");
}

void Reporter::Serial(std::string_view text) {
    if (json_) {
        Line(JsonObject().Text("event", "serial").Text("text", text).Done());
        return;
    }
    // Board text is written unchanged, with no newline added, so partial lines from the monitor
    // join up.
    platform::WriteText(env_.Out, text);
}

}  // namespace qel::qelflash

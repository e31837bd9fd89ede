/*
 * Runs the qelflash command in-process. RunQelflash parses the arguments and answers help, version
 * and argument errors itself; otherwise it hands the options to Command. Command lists ports,
 * picks a port, flashes an image and/or opens a serial terminal. Command owns a Reporter that most
 * results are handed to, and an InputLines reader of standard input that starts only with --json
 * or --monitor. Cancellation is polled through Cancelled during the session and through the
 * monitor's Stop hook. Ports are opened through MakeOpener, which wraps them in WithoutParity for
 * --no-parity.
 */
#include "cli/qelflash_command.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/qelflash_image.h"
#include "cli/qelflash_options.h"
#include "cli/qelflash_report.h"
#include "common/platform/console.h"
#include "flash/open_port.h"
#include "flash/port_list.h"
#include "flash/serial_monitor.h"

namespace qel {

namespace {

using qelflash::Options;

// Only the statuses this file produces itself; the others come from the session result's Exit.
enum FlashStatus : int { kFlashOk = 0, kFlashUnusable = 2 };

// Standard input's lines, read on a thread of their own so that waiting for the user never
// holds up the line. Unless told to wait for the input's end, the thread is left to finish
// by itself (a terminal the user never closes); what it shares lives as long as it does.
class InputLines {
  public:
    // With no input stream, Ended is set at once and no thread starts, so Ended() is true from the
    // start and Next() never yields a line. The thread gets its own copy of the shared_ptr, which
    // keeps Shared alive after this object is gone if the thread was detached.
    InputLines(std::FILE* in, bool wait) : shared_(std::make_shared<Shared>()), wait_(wait) {
        if (in == nullptr) {
            shared_->Ended = true;
            return;
        }
        reader_ = std::thread([in, shared = shared_] { ReadAll(in, *shared); });
    }
    // Without wait_, the reader may stay blocked in fgetc after this object dies. That is why
    // everything it touches lives in the shared block rather than in this object.
    ~InputLines() {
        if (!reader_.joinable()) return;
        if (wait_) {
            reader_.join();
        } else {
            reader_.detach();
        }
    }
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // Never blocks: nullopt means no complete line is queued yet, not that the input has ended.
    // Use Ended() for that.
    std::optional<std::string> Next() {
        const std::lock_guard<std::mutex> lock(shared_->Mutex);
        if (shared_->Lines.empty()) return std::nullopt;
        std::string line = std::move(shared_->Lines.front());
        shared_->Lines.pop_front();
        return line;
    }
    // True once the input has closed and every line was taken.
    bool Ended() {
        const std::lock_guard<std::mutex> lock(shared_->Mutex);
        return shared_->Ended && shared_->Lines.empty();
    }

  private:
    struct Shared {
        std::mutex Mutex;
        std::deque<std::string> Lines;
        bool Ended = false;
    };

    // Splits on '\n' and drops one trailing '\r', so a CRLF "cancel" still compares equal to
    // "cancel". Empty lines in the middle are queued. A final line without a newline is queued
    // only if non-empty: "a\nb" yields "a" and "b", "a\n" yields only "a". Ended is set under the
    // same lock as the last push, so Ended() cannot report the end before the last line is queued.
    static void ReadAll(std::FILE* in, Shared& shared) {
        std::string line;
        for (int c = std::fgetc(in);; c = std::fgetc(in)) {
            if (c == EOF || c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::lock_guard<std::mutex> lock(shared.Mutex);
                if (c != EOF || !line.empty()) shared.Lines.push_back(line);
                if (c == EOF) {
                    shared.Ended = true;
                    return;
                }
                line.clear();
                continue;
            }
            line += static_cast<char>(c);
        }
    }

    std::shared_ptr<Shared> shared_;
    bool wait_;
    std::thread reader_;
};

// A port that leaves parity out whatever it is asked: --no-parity, for pseudo-terminals,
// which cannot carry it.
class WithoutParity final : public flash::Port {
  public:
    // Every call except Configure is passed through unchanged; Configure drops the parity it was
    // asked for.
    explicit WithoutParity(std::unique_ptr<flash::Port> inner) : inner_(std::move(inner)) {}
    flash::PortError Configure(std::uint32_t baud, flash::Parity) override {
        return inner_->Configure(baud, flash::Parity::None);
    }
    flash::PortError Read(std::vector<std::uint8_t>& out,
                          std::chrono::milliseconds deadline) override {
        return inner_->Read(out, deadline);
    }
    flash::PortError Write(std::span<const std::uint8_t> bytes) override {
        return inner_->Write(bytes);
    }
    flash::PortError Drain() override { return inner_->Drain(); }
    flash::PortError Flush() override { return inner_->Flush(); }
    flash::PortError SetLine(flash::ModemLine line, bool on) override {
        return inner_->SetLine(line, on);
    }
    void Close() override { inner_->Close(); }

  private:
    std::unique_ptr<flash::Port> inner_;
};

// Uses env.Open when given, otherwise the real serial ports, with the failure in opened.Error.
// With noParity only successful opens are wrapped; a failed open passes through with its error.
flash::PortOpener MakeOpener(const FlashEnvironment& env, bool noParity) {
    flash::PortOpener base = env.Open;
    if (!base) {
        base = [](const std::string& name) {
            flash::OpenedPort opened;
            opened.Opened = flash::OpenSerialPort(name, opened.Error);
            return opened;
        };
    }
    if (!noParity) return base;
    return [base](const std::string& name) {
        flash::OpenedPort opened = base(name);
        if (opened.Opened)
            opened.Opened = std::make_unique<WithoutParity>(std::move(opened.Opened));
        return opened;
    };
}

class Command {
  public:
    // report_ and input_ read o_, so o_ must stay declared before them. Standard input is read
    // only when --json or --monitor needs it; otherwise input_ gets null and starts no thread.
    Command(Options options, FlashEnvironment& env)
        : o_(std::move(options)),
          env_(env),
          report_(env, o_.Json),
          input_(o_.Json || o_.MonitorBaud ? env.In : nullptr, env.WaitForInput) {}

    int Run();

  private:
    // Reports the problem and closes the report with the same text, and returns status so callers
    // can write return Fail(...).
    int Fail(int status, const std::string& message) {
        report_.Problem(message);
        report_.Close(status, message);
        return status;
    }
    bool Interrupted() const { return env_.Interrupted != nullptr && env_.Interrupted->load(); }
    // Ctrl+C, or with --json a "cancel" line or the input closing.
    bool Cancelled();
    int ListPorts();
    std::string ChoosePort();
    int Flash(const flash::FlashImage* image);
    int Monitor(int status, const std::string& message);

    Options o_;
    FlashEnvironment& env_;
    qelflash::Reporter report_;
    InputLines input_;
    bool cancelled_ = false;
};

// Ctrl+C always counts. Without --json, only the latched cancelled_ counts. With --json, every
// queued line is drained: a "cancel" line latches cancelled_, as does the input having closed.
// Once latched, it stays true and the queue is no longer read here.
bool Command::Cancelled() {
    if (Interrupted()) return true;
    if (!o_.Json || cancelled_) return cancelled_;
    while (const std::optional<std::string> line = input_.Next()) {
        if (*line == "cancel") cancelled_ = true;
    }
    if (input_.Ended()) cancelled_ = true;
    return cancelled_;
}

// With --json, writes one "port" event per line, then closes with the count. In text mode it
// writes a description or "none found", with no Close.
int Command::ListPorts() {
    const std::vector<flash::PortInfo> ports = flash::ListSerialPorts({env_.SysfsRoot});
    if (o_.Json) {
        for (const flash::PortInfo& port : ports) {
            platform::WriteText(env_.Out,
                                "{\"event\":\"port\",\"port\":" + qelflash::JsonText(port.Name) +
                                    ",\"description\":" + qelflash::JsonText(port.Description) +
                                    ",\"usb\":" + (port.Usb ? "true" : "false") + "}\n");
        }
        report_.Close(kFlashOk, std::to_string(ports.size()) + " 个串口");
        return kFlashOk;
    }
    if (ports.empty()) {
        platform::WriteText(env_.Out, "没有找到串口\n");
        return kFlashOk;
    }
    platform::WriteText(env_.Out, flash::DescribePorts(ports));
    return kFlashOk;
}

// The only USB serial port, or "" after saying why there is no one port to take.
std::string Command::ChoosePort() {
    // Exactly one USB port is taken even when non-USB ports also exist. With none, every port is
    // listed; with two or more, only the USB ones. Trailing newlines from DescribePorts are cut so
    // the message ends on text. Fail has already reported, so the caller just returns
    // kFlashUnusable on "".
    const std::vector<flash::PortInfo> ports = flash::ListSerialPorts({env_.SysfsRoot});
    const std::vector<flash::PortInfo> usb = flash::UsbPorts(ports);
    if (usb.size() == 1) return usb.front().Name;
    std::string message;
    if (usb.empty()) {
        message = "没有找到 USB 串口, 请插上下载线, 或用 -p 指定串口";
        if (!ports.empty()) message += ". 现有的串口:\n" + flash::DescribePorts(ports);
    } else {
        message = "有 " + std::to_string(usb.size()) + " 个 USB 串口, 请用 -p 指定其中一个:\n" +
                  flash::DescribePorts(usb);
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    Fail(kFlashUnusable, message);
    return "";
}

// The local steady clock is only used if env_ gives none; it outlives RunSession because the
// session runs within this call. A null image (--info) is passed as an empty FlashImage. After a
// successful session with --monitor, Monitor does the closing report; otherwise it is closed here.
int Command::Flash(const flash::FlashImage* image) {
    flash::SteadyClock steady;
    flash::SessionIo io;
    io.Open = MakeOpener(env_, o_.NoParity);
    io.Time = env_.Time != nullptr ? env_.Time : &steady;
    io.OnProgress = [this](const flash::Progress& p) { report_.OnProgress(p); };
    io.Cancelled = [this] { return Cancelled(); };
    flash::SessionOptions session = o_.Session;
    session.PortName = o_.Port;
    const flash::FlashImage none;
    const flash::SessionResult result = flash::RunSession(session, image ? *image : none, io);
    report_.Finished(result);
    const int status = static_cast<int>(result.Exit);
    if (result.Ok() && o_.MonitorBaud) return Monitor(status, result.Message);
    report_.Close(status, result.Message);
    return status;
}

// status and message are the flash result, or kFlashOk and "" when only the terminal was asked
// for. A success message is shown before the terminal's notice.
int Command::Monitor(int status, const std::string& message) {
    if (status == kFlashOk && !message.empty()) {
        if (o_.Json) {
            report_.Notice(message);
        } else {
            platform::WriteText(env_.Out, message + "\n");
        }
    }
    // Opened without the WithoutParity wrapper, whatever --no-parity says.
    flash::OpenedPort opened = MakeOpener(env_, false)(o_.Port);
    if (!opened.Opened) return Fail(kFlashUnusable, opened.Error.Message);
    const bool gbk = o_.MonitorEncoding == flash::MonitorEncoding::Gbk;
    report_.Notice("串口终端: " + o_.Port + ", " + std::to_string(*o_.MonitorBaud) + " 波特, " +
                   (gbk ? "GBK" : "UTF-8") + ". 输入的行发给单片机, Ctrl+C 退出");
    flash::MonitorSettings settings;
    settings.Baud = *o_.MonitorBaud;
    settings.Encoding = o_.MonitorEncoding;
    flash::MonitorHooks hooks;
    hooks.Show = [this](std::string_view text) { report_.Serial(text); };
    // With --json, a "cancel" line is swallowed and latches cancelled_, which the Stop hook then
    // sees, instead of being sent to the chip.
    hooks.NextLine = [this]() -> std::optional<std::string> {
        std::optional<std::string> line = input_.Next();
        if (line && o_.Json && *line == "cancel") {
            cancelled_ = true;
            return std::nullopt;
        }
        return line;
    };
    hooks.Stop = [this] { return Interrupted() || cancelled_ || input_.Ended(); };
    const flash::PortError error = flash::RunMonitor(*opened.Opened, settings, hooks);
    // The port is closed before any error is reported, and the returned status is the flash's, not
    // the monitor's.
    opened.Opened->Close();
    if (error) return Fail(kFlashUnusable, error.Message);
    // On a terminal the user saw it close; the IDE and VS Code are told.
    if (o_.Json) report_.Close(status, "串口终端已关闭");
    return status;
}

// Order matters. --list-ports needs nothing else. The file is loaded before any port is chosen, so
// file problems are reported without touching ports. The timeout is truncated to whole seconds
// with a floor of 1 (500ms gives 1, 2.5s gives 2). With no file and no --info, CheckTogether has
// ensured --monitor was given, so only the terminal opens.
int Command::Run() {
    if (o_.ListPorts) return ListPorts();
    flash::FlashImage image;
    if (!o_.File.empty()) {
        if (std::string problem = qelflash::LoadFlashImage(o_.File, image); !problem.empty()) {
            return Fail(kFlashUnusable, problem);
        }
    }
    if (o_.Port.empty()) {
        o_.Port = ChoosePort();
        if (o_.Port.empty()) return kFlashUnusable;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(o_.Session.Timeout);
    report_.SetPort(o_.Port, static_cast<std::uint32_t>(std::max<long long>(1, seconds.count())));
    if (o_.File.empty() && !o_.Session.InfoOnly) return Monitor(kFlashOk, "");
    return Flash(o_.File.empty() ? nullptr : &image);
}

}  // namespace

// Help and version are answered only when parsing succeeded. ParseOptions returns at the first of
// them, so later arguments go unchecked. On an error the Reporter is built from the partly parsed
// options, so a --json given before the bad argument still gets a JSON report.
int RunQelflash(const std::vector<std::string>& args, FlashEnvironment& env) {
    Options o;
    const std::string error = qelflash::ParseOptions(args, o);
    if (error.empty() && o.Help) {
        platform::WriteText(env.Out, qelflash::kHelp);
        return kFlashOk;
    }
    if (error.empty() && o.Version) {
        platform::WriteText(env.Out, std::string("qelflash (QEL编译器6) ") + QEL_VERSION + "\n");
        return kFlashOk;
    }
    if (!error.empty()) {
        qelflash::Reporter report(env, o.Json);
        report.Problem(error + ". " + qelflash::kUsageHint);
        report.Close(kFlashUnusable, error);
        return kFlashUnusable;
    }
    Command command(std::move(o), env);
    return command.Run();
}

}  // namespace qel

/*
 * Runs one qelsim simulation from the command line through to its reports. `RunQelsim` parses the
 * options and handles `--help` and `--version`. On a parse error it still builds a `Session`, so
 * that the JUnit and JSON reports record the failure. `Session::Run` loads the program, then
 * `Prepare` turns the `--until`, `--pin`, UART, `--set` and `--expect` options into machine setup
 * and expectations and opens the trace and VCD files. `Simulate` runs the machine and resumes past
 * each breakpoint until some `--until` reaches its wanted arrival. `Finish` judges the stop and
 * the expectations into one status combined through `Worse`, then writes the summary, JUnit and
 * JSON.
 */
#include "cli/qelsim_command.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/qelsim_expect.h"
#include "cli/qelsim_locations.h"
#include "cli/qelsim_options.h"
#include "cli/qelsim_program.h"
#include "cli/qelsim_report.h"
#include "cli/qelsim_trace.h"
#include "cli/qelsim_uart.h"
#include "common/platform/console.h"
#include "common/platform/file_read.h"
#include "common/platform/path_text.h"
#include "common/text.h"
#include "sim/machine.h"
#include "sim/names.h"
#include "sim/opcodes.h"

namespace qel {

namespace {

using qelsim::Expectation;
using qelsim::JunitRun;
using qelsim::Options;

using Clock = std::chrono::steady_clock;

// Routes all console output through the platform text writer.
void Print(std::FILE* stream, const std::string& text) {
    platform::WriteText(stream, text);
}

// Wall-clock time, used for the JUnit report; `start_` is set when the `Session` is constructed.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The more serious of two statuses: 2, then 3, then 1, then 0.
int Worse(int a, int b) {
    // Indexed by status, so both statuses must be 0 to 3. For example, `Worse(3, 2)` compares
    // `kRank[2]` = 3 with `kRank[3]` = 2 and returns 2.
    static constexpr int kRank[] = {0, 1, 3, 2};  // by status: 0 < 1 < 3 < 2
    return kRank[b] > kRank[a] ? b : a;
}

// The stop in the summary line's words.
std::string StopWords(sim::StopReason reason) {
    switch (reason) {
        case sim::StopReason::Breakpoint:
            return "到达 --until";
        case sim::StopReason::CycleLimit:
            return "到了周期上限";
        case sim::StopReason::Halt:
            return "停机";
        case sim::StopReason::Error:
            return "未定义的指令";
        default:
            // Any other stop reason gets the generic word.
            return "停下";
    }
}

// The stop words that the --expect stop=... texts name, as given (they may not parse).
std::vector<std::string> StopsNamed(const std::vector<std::string>& expects) {
    std::vector<std::string> words;
    for (std::string text : expects) {
        // Spaces are removed first, so "stop = halt" is read as "stop=halt". Only the
        // all-lowercase and all-uppercase prefixes are accepted, and a value must follow the '='.
        std::erase(text, ' ');
        if (text.size() > 5 && (text.starts_with("stop=") || text.starts_with("STOP="))) {
            words.push_back(text.substr(5));
        }
    }
    return words;
}

// An --until: where, and at which arrival there ("done#2": the second).
struct UntilPoint {
    // Text is kept exactly as given, including any "#n". `Count` is the arrival wanted; `Seen` is
    // how many arrivals at `Address` have been counted so far.
    std::string Text;
    std::uint16_t Address = 0;
    std::uint64_t Count = 1;
    std::uint64_t Seen = 0;
    // As the report names it: "done (0123H)", "done#2 (0123H)", "0100H".
    std::string Name() const {
        const std::string address = sim::QelHex(Address, 4);
        // A text that parses as a whole number is named by its address alone; any other text keeps
        // its wording, e.g. "done#2" at 0123H gives "done#2 (0123H)".
        return qelsim::ParseCount(Text) ? address : Text + " (" + address + ")";
    }
};

// Fills `u` and returns "" on success or the error sentence otherwise. Only the last '#' splits
// off the count, which must be at least 1. The remaining text is tried first as an address up to
// 0xFFFF, then as a label of the loaded source program.
std::string ParseUntil(const std::string& text, const qel::Program* program, UntilPoint& u) {
    u.Text = text;
    std::string where = text;
    if (const std::size_t hash = text.rfind('#'); hash != std::string::npos) {
        const auto count = qelsim::ParseCount(text.substr(hash + 1));
        if (!count || *count == 0) return "--until " + text + ": # 后面要一个从 1 起的到达次数";
        u.Count = *count;
        where = text.substr(0, hash);
    }
    // A number above 0xFFFF is not taken as an address; it falls through to the label lookup and
    // fails there.
    if (const auto address = qelsim::ParseCount(where); address && *address <= 0xFFFF) {
        u.Address = static_cast<std::uint16_t>(*address);
        return "";
    }
    const qel::ProgramSymbol* label = program != nullptr ? program->Find(FromUtf8(where)) : nullptr;
    // A symbol that exists but is not a label is rejected just like an unknown name.
    if (label == nullptr || label->Kind != qel::SymbolKind::Label) {
        return "--until " + text + ": " +
               (program != nullptr ? "既不是地址也不是程序里的标号"
                                   : "不是地址 (0100H 或十进制; HEX 程序没有标号)");
    }
    u.Address = static_cast<std::uint16_t>(label->Value);
    return "";
}

// What a finished run found: its exit status, the problems for standard error and the report.
struct Findings {
    // Starts at passed and only rises, through `Worse`.
    int Status = kQelsimPassed;
    std::string Problems;
    JunitRun Run;
    // A problem of the run itself: the status rises to why, the run's case takes verdict.
    void Fail(int why, JunitRun::Verdict verdict, const std::string& problem);
};

// One run of qelsim from the parsed options to its reports.
class Session {
  public:
    // `start_` is initialised here as well, so the wall time includes loading and preparing.
    Session(const Options& o, std::FILE* out, std::FILE* err)
        : o_(o), out_(out), err_(err), machine_(o.Chip) {}

    int Run();
    // A run that could not start: the problem on standard error, an error in the report.
    int CouldNotRun(const std::string& problem);

  private:
    std::string Prepare();
    sim::RunResult Simulate();
    sim::RunResult RunPlain();
    sim::RunResult RunObserved();
    static void AfterStep(void* self);
    // True when the stop at a breakpoint is an --until's wanted arrival.
    bool Arrived();
    std::string OpenOutputs();
    bool CloseOutputs();
    int Finish(const sim::RunResult& result);
    void JudgeStop(const sim::RunResult& result, Findings& f) const;
    void JudgeExpectations(const qelsim::RunOutcome& outcome, Findings& f);
    std::string Summary(const sim::RunResult& result, double seconds,
                        const qelsim::FarSide* far) const;
    void AddProperties(JunitRun& run, const sim::RunResult& result, double seconds,
                       const qelsim::FarSide* far) const;
    std::string Problem(const std::string& text) const {
        return qelsim::Where(o_.Program, program_ ? &*program_ : nullptr, machine_.Pc()) + text;
    }
    void WriteJunit(JunitRun& run, int& status);
    std::string RunCaseName() const;
    qelsim::JsonRun JsonBase(int status) const;
    std::string StopLabel() const;
    std::optional<std::int32_t> StopLine() const;

    const Options& o_;
    std::FILE* out_;
    std::FILE* err_;
    Clock::time_point start_ = Clock::now();
    sim::Machine machine_;
    // Left empty when loading yields no source program; `--until` labels, stop lines and stop
    // labels are then unavailable.
    std::optional<qel::Program> program_;
    std::vector<Expectation> expectations_;
    // Holds only the `--until` points that parsed. `RunCaseName` compares its size with the option
    // count to tell whether they were all resolved.
    std::vector<UntilPoint> untils_;
    // The raw files are owned here and closed in `CloseOutputs`; the writers below only write into
    // them.
    std::FILE* trace_file_ = nullptr;
    std::FILE* vcd_file_ = nullptr;
    std::unique_ptr<qelsim::TraceWriter> trace_;
    std::unique_ptr<qelsim::VcdWriter> vcd_;
    std::string reached_;  // the --until reached, by its report name
};

// Applies the options in order and returns at the first error, which `Run` passes to
// `CouldNotRun`. Each `--until` sets a breakpoint at its address. Several points at one address
// share that breakpoint, and `Arrived` counts each one separately.
std::string Session::Prepare() {
    const qel::Program* program = program_ ? &*program_ : nullptr;
    for (const std::string& text : o_.Until) {
        UntilPoint u;
        if (std::string error = ParseUntil(text, program, u); !error.empty()) return error;
        machine_.SetBreakpoint(u.Address);
        untils_.push_back(u);
    }
    std::vector<sim::PinEvent> pins;
    for (const std::string& pin : o_.Pins) {
        const auto event = qelsim::ParsePin(pin);
        if (!event) return "--pin " + pin + ": 要写成 P3.2=0 或 P3.2=1@周期";
        pins.push_back(*event);
    }
    machine_.SchedulePins(pins);
    // A baud rate of 0 means no far-side UART is attached.
    if (o_.UartBaud != 0) qelsim::ConnectFarSide(machine_, o_.Xtal, o_.UartBaud);
    if (o_.UartIn) {
        std::string error;
        const auto bytes = qelsim::ParseText(*o_.UartIn, error, o_.UartEncoding);
        if (!bytes) return "--uart-in: " + error;
        machine_.SetReceiveScript(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    for (const std::string& set : o_.Sets) {
        Expectation e;
        if (std::string error = qelsim::ParseExpectation(set, program, o_.Chip, true, e);
            !error.empty()) {
            return "--set " + set + ": " + error;
        }
        // `--set` accepts only numeric values, written into the machine before the run starts;
        // text values are rejected.
        if (e.Expected.IsText || !qelsim::Write(machine_, e.Where, e.Expected.Number)) {
            return "--set " + set + ": 这个位置不能设置";
        }
    }
    for (const std::string& text : o_.Expects) {
        Expectation e;
        if (std::string error =
                qelsim::ParseExpectation(text, program, o_.Chip, false, e, o_.UartEncoding);
            !error.empty()) {
            return "--expect " + text + ": " + error;
        }
        expectations_.push_back(std::move(e));
    }
    // The output files are opened last, so an option error found earlier leaves no empty trace or
    // VCD file behind.
    return OpenOutputs();
}

std::string Session::OpenOutputs() {
    const qel::Program* program = program_ ? &*program_ : nullptr;
    if (!o_.Trace.empty()) {
        trace_file_ = platform::OpenStream(PathFromUtf8(o_.Trace), "wb");
        // A file opened before a later failure stays in its member, and `CouldNotRun` closes it
        // through `CloseOutputs`.
        if (trace_file_ == nullptr) return o_.Trace + ": 无法写入";
        trace_ = std::make_unique<qelsim::TraceWriter>(trace_file_, machine_, program);
    }
    if (!o_.Vcd.empty()) {
        vcd_file_ = platform::OpenStream(PathFromUtf8(o_.Vcd), "wb");
        if (vcd_file_ == nullptr) return o_.Vcd + ": 无法写入";
        vcd_ = std::make_unique<qelsim::VcdWriter>(vcd_file_, machine_, o_.Xtal);
    }
    return "";
}

bool Session::CloseOutputs() {
    bool ok = true;
    // `ok` stays on the right of each `&&`, so every finish and close still runs after an earlier
    // failure.
    if (trace_) ok = trace_->Finish() && ok;
    if (vcd_) ok = vcd_->Finish(machine_) && ok;
    for (std::FILE* file : {trace_file_, vcd_file_}) {
        if (file != nullptr) ok = std::fclose(file) == 0 && ok;
    }
    // Clearing the file pointers makes a second call close nothing again.
    trace_file_ = vcd_file_ = nullptr;
    return ok;
}

// Called at each breakpoint stop. Each point at the current PC that has not yet had its arrivals
// counts one more. The first point to reach its count sets `reached_`. For "done#2", the first
// stop gives `Seen` = 1 and the run resumes; the second gives 2 and the run ends.
bool Session::Arrived() {
    bool arrived = false;
    for (UntilPoint& u : untils_) {
        if (u.Address != machine_.Pc() || u.Seen >= u.Count) continue;
        if (++u.Seen == u.Count && !arrived) {
            arrived = true;
            reached_ = u.Name();
        }
    }
    return arrived;
}

sim::RunResult Session::RunPlain() {
    sim::RunLimits limits;
    limits.MaxCycles = o_.MaxCycles;
    for (;;) {
        const sim::RunResult result = machine_.Run(limits);
        // A breakpoint stop that no `--until` wanted yet just resumes the run; every other stop
        // ends the loop.
        if (result.Reason != sim::StopReason::Breakpoint || Arrived()) return result;
    }
}

// Every step seen by the trace and the waveform, through the machine's watched run.
void Session::AfterStep(void* self) {
    Session& s = *static_cast<Session*>(self);
    if (s.trace_) s.trace_->After(s.machine_);
    if (s.vcd_) s.vcd_->After(s.machine_);
}

sim::RunResult Session::RunObserved() {
    sim::RunLimits limits;
    limits.MaxCycles = o_.MaxCycles;
    for (;;) {
        const sim::RunResult result = machine_.RunWatched(limits, &Session::AfterStep, this);
        if (result.Reason != sim::StopReason::Breakpoint || Arrived()) return result;
    }
}

sim::RunResult Session::Simulate() {
    // The slower watched run is used only when a trace or VCD writer exists.
    return trace_ || vcd_ ? RunObserved() : RunPlain();
}

// The run's case: after the --until points (as given when the run could not resolve them),
// else after the stop an --expect names, else "halt".
std::string Session::RunCaseName() const {
    std::string name;
    // Unresolved points are named by their raw text, because `untils_` is incomplete. For example,
    // `--expect` "stop=halt" and "STOP=error" with no `--until` give "stop=halt|error".
    const bool resolved = untils_.size() == o_.Until.size();
    for (std::size_t i = 0; i < o_.Until.size(); ++i) {
        name += (name.empty() ? "" : ", ") + (resolved ? untils_[i].Name() : o_.Until[i]);
    }
    if (!name.empty()) return name;
    for (const std::string& word : StopsNamed(o_.Expects)) name += (name.empty() ? "" : "|") + word;
    return name.empty() ? "halt" : "stop=" + name;
}

qelsim::JsonRun Session::JsonBase(int status) const {
    qelsim::JsonRun run;
    run.File = o_.Program;
    run.Chip = o_.Chip == sim::Chip::I8051 ? "8051" : "8052";
    run.XtalHz = o_.Xtal;
    run.Status = status;
    run.UartEncoding = o_.UartEncoding;
    return run;
}

// Closes any open output files first. Each `--expect` text still becomes a JUnit case, so the case
// count matches a run that worked.
int Session::CouldNotRun(const std::string& problem) {
    CloseOutputs();
    Print(err_, problem + "\n");
    int status = kQelsimFailed;
    JunitRun run;
    run.Suite = o_.Name.empty() ? o_.Program : o_.Name;
    run.RunCase = RunCaseName();
    run.RunVerdict = JunitRun::Verdict::Error;
    run.RunMessage = problem;
    run.WallSeconds = SecondsSince(start_);
    run.SystemOut = problem + "\n";
    // Every expectation keeps its case, skipped, so that a dashboard's counts stay put.
    for (const std::string& text : o_.Expects) {
        Expectation e;
        e.Text = text;
        run.Expectations.push_back(std::move(e));
    }
    WriteJunit(run, status);
    if (o_.Json) {
        qelsim::JsonRun json = JsonBase(status);
        json.Error = problem;
        json.Expectations = expectations_;  // those that parsed, not judged
        Print(out_, qelsim::JsonReport(json) + "\n");
    }
    return status;
}

// No file is written without `--junit`. A failed open, short write or failed close prints the
// error and sets the status to `kQelsimFailed`.
void Session::WriteJunit(JunitRun& run, int& status) {
    if (o_.Junit.empty()) return;
    std::FILE* file = platform::OpenStream(PathFromUtf8(o_.Junit), "wb");
    const std::string xml = qelsim::JunitReport(run);
    const bool written =
        file != nullptr && std::fwrite(xml.data(), 1, xml.size(), file) == xml.size();
    // A failed close clears `file`, so the single check below covers it too.
    if (file != nullptr && std::fclose(file) != 0) file = nullptr;
    if (!written || file == nullptr) {
        Print(err_, o_.Junit + ": 无法写入 JUnit 报告\n");
        status = kQelsimFailed;
    }
}

int Session::Run() {
    // Load, prepare, run and finish happen in that order. A failure before the run goes to
    // `CouldNotRun` and never starts the machine.
    std::string error = qelsim::LoadProgram(o_.Program, machine_, program_);
    if (!error.empty()) return CouldNotRun(error);
    error = Prepare();
    if (!error.empty()) return CouldNotRun("qelsim: " + error);
    const sim::RunResult result = Simulate();
    return Finish(result);
}

// Verdicts are compared by enum order with a strict `>`, so among problems with the same verdict
// the first one keeps the case's message.
void Findings::Fail(int why, JunitRun::Verdict verdict, const std::string& problem) {
    Status = Worse(Status, why);
    Problems += problem + "\n";
    if (verdict > Run.RunVerdict) {
        Run.RunVerdict = verdict;
        Run.RunMessage = problem;
    }
}

void Session::JudgeStop(const sim::RunResult& result, Findings& f) const {
    // A stop that an --expect stop=... names is the one the run was meant to end with.
    const std::vector<std::string> stops = qelsim::ExpectedStops(expectations_);
    // A stop named by `--expect stop=...` is not judged here; the expectation itself checks it.
    if (std::ranges::find(stops, sim::StopName(result.Reason)) != stops.end()) return;
    const std::string pc = sim::QelHex(machine_.Pc(), 4);
    switch (result.Reason) {
        case sim::StopReason::Error:
            f.Fail(kQelsimFailed, JunitRun::Verdict::Error,
                   Problem("未定义的指令 " + sim::QelHex(machine_.Code(machine_.Pc()), 2) +
                           ", 在 " + pc));
            return;
        case sim::StopReason::CycleLimit:
            f.Fail(kQelsimCycleLimit, JunitRun::Verdict::Error,
                   Problem("到了周期上限 " + std::to_string(o_.MaxCycles) + ": 运行了 " +
                           std::to_string(machine_.Cycles()) +
                           " 个机器周期 (在指令之间检查), 停在 " + pc));
            return;
        default:
            // With no `--until`, a halt or other stop is accepted. With `--until` points, a stop
            // that is not at a breakpoint means the wanted arrival never came.
            if (untils_.empty() || result.Reason == sim::StopReason::Breakpoint) return;
            f.Fail(kQelsimExpectFailed, JunitRun::Verdict::Failure,
                   Problem("没有到达 --until " + RunCaseName() + ": 在 " + pc + " " +
                           std::string(result.Reason == sim::StopReason::Halt ? "停机" : "停下")));
    }
}

void Session::JudgeExpectations(const qelsim::RunOutcome& outcome, Findings& f) {
    for (Expectation& e : expectations_) {
        // `Check` records `Ok` on each expectation, which the JUnit and JSON reports later read.
        qelsim::Check(e, machine_, outcome);
        if (e.Ok) continue;
        f.Status = Worse(f.Status, kQelsimExpectFailed);
        f.Problems += o_.Program + ": " + e.FailureLine() + "\n";
    }
    if (outcome.Far == nullptr) return;
    // Far-side UART problems are added to the printed problems but leave the status as it is.
    for (const std::string& line : qelsim::FarSideProblems(*outcome.Far, o_.Xtal)) {
        f.Problems += o_.Program + ": " + line + "\n";
    }
}

std::optional<std::int32_t> Session::StopLine() const {
    if (!program_) return std::nullopt;
    const auto line = program_->LineCovering(machine_.Pc());
    // One is added to the line from `LineCovering` for the reported line number.
    return line ? std::optional<std::int32_t>(*line + 1) : std::nullopt;
}

// The label at the stop, or the nearest one before it with the distance ("loop+3").
std::string Session::StopLabel() const {
    if (!program_) return "";
    const qel::ProgramSymbol* best = nullptr;
    for (const qel::ProgramSymbol& s : program_->Symbols) {
        // Built-in labels and labels above the PC are skipped. Among equal values, the first one
        // found is kept.
        if (s.Kind != qel::SymbolKind::Label || s.BuiltIn() || s.Value > machine_.Pc()) continue;
        if (best == nullptr || s.Value > best->Value) best = &s;
    }
    if (best == nullptr) return "";
    const std::int64_t distance = machine_.Pc() - best->Value;
    // For example, with "loop" at 0010H and the PC at 0013H, the label is "loop+3".
    return ToUtf8(best->Name) + (distance == 0 ? "" : "+" + std::to_string(distance));
}

// "停机于 0005H (第 7 行): 3 条指令, 5 个机器周期, 0.000005 秒", and with a far side a line of
// what it received.
std::string Session::Summary(const sim::RunResult& result, double seconds,
                             const qelsim::FarSide* far) const {
    // A breakpoint stop is always a wanted arrival here, since other breakpoint stops resume, so
    // `reached_` names it.
    std::string summary = result.Reason == sim::StopReason::Breakpoint
                              ? "到达 --until " + reached_
                              : StopWords(result.Reason) + "于 " + sim::QelHex(machine_.Pc(), 4);
    if (const auto line = StopLine()) summary += " (第 " + std::to_string(*line) + " 行)";
    char figures[160];
    std::snprintf(figures, sizeof figures, ": %llu 条指令, %llu 个机器周期, %.6f 秒\n",
                  static_cast<unsigned long long>(machine_.Instructions()),
                  static_cast<unsigned long long>(machine_.Cycles()), seconds);
    summary += figures;
    if (far != nullptr) {
        summary += "UART " + std::to_string(o_.UartBaud) + " 波特: 对方收到 " +
                   std::to_string(far->Text.size()) + " 个字节, " +
                   std::to_string(far->Errors.size()) + " 个帧错误" +
                   (far->CutOff ? ", 1 个被运行结束截断" : "") + "; 串口收到的帧中 " +
                   std::to_string(far->ChipErrors.size()) + " 个帧错误\n";
    }
    return summary;
}

void Session::AddProperties(JunitRun& run, const sim::RunResult& result, double seconds,
                            const qelsim::FarSide* far) const {
    char number[40];
    std::snprintf(number, sizeof number, "%.9g", seconds);
    run.Properties = {{"stop", std::string(sim::StopName(result.Reason))},
                      {"pc", sim::QelHex(machine_.Pc(), 4)},
                      {"cycles", std::to_string(machine_.Cycles())},
                      {"instructions", std::to_string(machine_.Instructions())},
                      {"simulated_seconds", number},
                      {"xtal_hz", std::to_string(static_cast<std::uint64_t>(o_.Xtal))}};
    if (far == nullptr) return;
    run.Properties.insert(run.Properties.end(),
                          {{"uart_baud", std::to_string(o_.UartBaud)},
                           {"uart_far_bytes", std::to_string(far->Text.size())},
                           {"uart_framing_errors", std::to_string(far->Errors.size())},
                           {"uart_rx_framing_errors", std::to_string(far->ChipErrors.size())}});
}

int Session::Finish(const sim::RunResult& result) {
    // Twelve oscillator periods per machine cycle: for example, 5 cycles at 12000000 Hz give
    // 5*12/12000000 = 0.000005 s.
    const double seconds = static_cast<double>(machine_.Cycles()) * 12.0 / o_.Xtal;
    std::optional<qelsim::FarSide> far_side;
    if (o_.UartBaud != 0) {
        // The last argument tells the far side whether the run ended in a halt.
        far_side = qelsim::ReadFarSide(machine_, o_.Xtal, o_.UartBaud,
                                       result.Reason == sim::StopReason::Halt);
    }
    const qelsim::FarSide* far = far_side ? &*far_side : nullptr;
    const auto& log = machine_.TransmitLog();
    const qelsim::RunOutcome outcome{result.Reason, machine_.Cycles(), seconds,
                                     std::string(log.begin(), log.end()), far};
    Findings f;
    f.Run.Suite = o_.Name.empty() ? o_.Program : o_.Name;
    f.Run.RunCase = RunCaseName();
    JudgeStop(result, f);
    JudgeExpectations(outcome, f);
    // Problems reach standard error before the files are closed and before the summary is printed.
    Print(err_, f.Problems);
    const bool closed = CloseOutputs();
    if (!closed) {
        Print(err_, "qelsim: 无法写完 --trace 或 --vcd 的文件\n");
        f.Status = Worse(f.Status, kQelsimFailed);
    }
    const std::string summary = Summary(result, seconds, far);
    AddProperties(f.Run, result, seconds, far);
    f.Run.SystemOut = summary + f.Problems;
    f.Run.Expectations = expectations_;
    f.Run.WallSeconds = SecondsSince(start_);
    // `WriteJunit` may raise the status, and this happens before `JsonBase` reads it, so the JSON
    // status includes a JUnit write failure.
    WriteJunit(f.Run, f.Status);
    if (!o_.Json) {
        Print(out_, summary);
        return f.Status;
    }
    qelsim::JsonRun json = JsonBase(f.Status);
    json.Stop = std::string(sim::StopName(result.Reason));
    json.Until = reached_;
    json.Pc = machine_.Pc();
    json.Line = StopLine();
    json.Label = StopLabel();
    json.Instructions = machine_.Instructions();
    json.Cycles = machine_.Cycles();
    json.Seconds = seconds;
    // The JSON report lists all internal RAM bytes from address 0 up to `IramSize`.
    for (int a = 0; a < machine_.IramSize(); ++a) {
        json.Iram.push_back(machine_.Iram(static_cast<std::uint8_t>(a)));
    }
    for (const sim::ChipName& sfr : sim::SfrNames()) {
        // 8052-only SFRs are left out when simulating an 8051.
        if (sfr.Only8052 && machine_.GetChip() != sim::Chip::I8052) continue;
        json.Sfr.emplace_back(std::string(sfr.Name), machine_.Sfr(sfr.Address));
    }
    json.UartOut = outcome.Uart;
    json.Far = far;
    json.Expectations = expectations_;
    Print(out_, qelsim::JsonReport(json) + "\n");
    return f.Status;
}

}  // namespace

int RunQelsim(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    Options o;
    const std::string error = qelsim::ParseOptions(args, o);
    // `--help` and `--version` take effect only when parsing succeeded.
    if (error.empty() && o.Help) {
        Print(out, qelsim::kHelp);
        return kQelsimPassed;
    }
    if (error.empty() && o.Version) {
        Print(out, std::string("qelsim (QEL编译器6) ") + QEL_VERSION + "\n");
        return kQelsimPassed;
    }
    if (!error.empty()) {
        // The reports are written even now, so that CI sees the run as an error.
        o = qelsim::ReportOptions(args);
        Session session(o, out, err);
        return session.CouldNotRun("qelsim: " + error + ". " + qelsim::kUsageHint);
    }
    Session session(o, out, err);
    return session.Run();
}

}  // namespace qel

/*
 * Serves the Debug Adapter Protocol over a simulated chip. Receive parses each JSON message,
 * checks that it is a request, and dispatches it through a static command table to member
 * handlers, which answer through channel_. Execution happens on the runner_ thread: Run sets
 * running_ and job_ under mutex_ and wakes the thread. RunThread then advances the session in
 * slices, yields to any request waiting in Hold, and, when the run ends, sends "stopped" and
 * notifies idle_. EndRun and the destructor stop a run by setting pause_, plus quiet_ to suppress
 * the stop event. Breakpoints are kept per path in requested_ and reapplied whenever a program
 * loads or they change.
 */
#include "dap/adapter.h"

#include "common/platform/path_text.h"
#include "common/text.h"
#include "sim/opcodes.h"

namespace qel::dap {

namespace {

// Instructions (at least machine cycles) a run does between two looks at its orders: a few
// milliseconds of the engine, so that a pause or a request waits no longer than that.
constexpr std::uint64_t kSlice = 200'000;

// Missing or non-object arguments yield a shared empty object, so handlers can always look up
// keys. The static outlives every call, so the returned reference stays valid.
const Json& Arguments(const Json& request) {
    static const Json kNone = Json::object();
    const auto it = request.find("arguments");
    return it != request.end() && it->is_object() ? *it : kNone;
}

// Compares normalized forms, so two spellings of the same file match; errors from normalization
// are ignored.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) ==
           std::filesystem::weakly_canonical(b, ignored);
}

// An absent key or a non-integer value gives nullopt, so a line written as 3.0 or "3" is skipped.
std::optional<std::int64_t> Integer(const Json& args, const char* name) {
    const auto it = args.find(name);
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

}  // namespace

// The runner thread starts here and blocks in RunThread until a job arrives or exit_ is set.
Adapter::Adapter(std::function<void(std::string_view)> write)
    : channel_(std::move(write)), runner_([this] { RunThread(); }) {}

// Setting pause_ makes a run in progress stop at its next check, and quiet_ keeps it from sending
// "stopped". exit_ then ends the thread's wait, so join returns.
Adapter::~Adapter() {
    {
        const std::lock_guard lock(mutex_);
        exit_ = true;
        quiet_ = true;
        pause_ = true;
    }
    wake_.notify_all();
    runner_.join();
}

// Built once, on first use. A command not in this table is answered with a failure by Receive.
const std::map<std::string, Adapter::Handler, std::less<>>& Adapter::Handlers() {
    static const std::map<std::string, Handler, std::less<>> kHandlers = {
        {"initialize", &Adapter::Initialize},
        {"launch", &Adapter::Launch},
        {"setBreakpoints", &Adapter::SetBreakpoints},
        {"setExceptionBreakpoints", &Adapter::SetExceptionBreakpoints},
        {"configurationDone", &Adapter::ConfigurationDone},
        {"restart", &Adapter::Restart},
        {"terminate", &Adapter::Terminate},
        {"disconnect", &Adapter::Disconnect},
        {"continue", &Adapter::Continue},
        {"next", &Adapter::Next},
        {"stepIn", &Adapter::StepIn},
        {"stepOut", &Adapter::StepOut},
        {"stepBack", &Adapter::StepBack},
        {"reverseContinue", &Adapter::ReverseContinue},
        {"pause", &Adapter::Pause},
        {"threads", &Adapter::Threads},
        {"stackTrace", &Adapter::StackTrace},
        {"source", &Adapter::Source},
        {"scopes", &Adapter::Scopes},
        {"variables", &Adapter::Variables},
        {"setVariable", &Adapter::SetVariable},
        {"evaluate", &Adapter::Evaluate},
        {"readMemory", &Adapter::ReadMemory},
        {"writeMemory", &Adapter::WriteMemory},
        {"disassemble", &Adapter::Disassemble},
    };
    return kHandlers;
}

// Parsing does not throw: a malformed body comes back as discarded. The message must be an object
// whose type is "request", with a string command and an integer seq. Returns false once a
// disconnect has been handled, so the caller can stop reading.
bool Adapter::Receive(std::string_view body) {
    if (disconnected_) return false;
    Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded()) {
        channel_.Fail(Json(), "消息不是 JSON");
        return true;
    }
    if (!request.is_object() || request.value("type", Json()) != "request" ||
        !request.contains("command") || !request["command"].is_string() ||
        !request.contains("seq") || !request["seq"].is_number_integer()) {
        channel_.Fail(request, "消息不是请求 (缺少 type, seq 或 command)");
        return true;
    }
    const std::string command = request["command"].get<std::string>();
    const auto& handlers = Handlers();
    const auto handler = handlers.find(command);
    if (handler == handlers.end()) {
        channel_.Fail(request, "不支持的请求 " + command);
        return true;
    }
    try {
        (this->*handler->second)(request, Arguments(request));
    } catch (const std::exception& e) {
        // An argument of the wrong type: nlohmann's accessors throw, nothing has changed.
        channel_.Fail(request, "请求 " + command + " 的参数类型不对");
    }
    return !disconnected_;
}

void Adapter::Unreadable(const std::string& why) {
    channel_.Fail(Json(), "无法读取的消息: " + why);
}

// waiting_ is raised before blocking on the mutex. RunThread checks it between slices and releases
// the lock, so a request waits at most one slice. waiting_ drops once the lock is held.
std::unique_lock<std::mutex> Adapter::Hold() {
    ++waiting_;
    std::unique_lock lock(mutex_);
    --waiting_;
    return lock;
}

// Fails the request and returns false when no program is loaded, or, with stopped_only, while a
// run is going.
bool Adapter::Ready(const Json& request, bool stopped_only) {
    if (!debuggee_.Loaded()) {
        channel_.Fail(request, "还没有加载程序 (先启动调试)");
        return false;
    }
    if (stopped_only && running_) {
        channel_.Fail(request, "程序正在运行");
        return false;
    }
    return true;
}

// Returns false if the limit passes while a run is still going.
bool Adapter::WaitUntilStopped(std::chrono::milliseconds limit) {
    std::unique_lock lock = Hold();
    return idle_.wait_for(lock, limit, [this] { return !running_; });
}

// --- Life cycle --------------------------------------------------------------------------

void Adapter::Initialize(const Json& request, const Json& args) {
    // Client lines count from 1 unless the client says otherwise; invalidated and memory events
    // stay off unless the client announces support.
    lines_from_1_ = args.value("linesStartAt1", true);
    invalidated_events_ = args.value("supportsInvalidatedEvent", false);
    memory_events_ = args.value("supportsMemoryEvent", false);
    channel_.Respond(request, {{"supportsConfigurationDoneRequest", true},
                               {"supportsStepBack", true},
                               {"supportsSetVariable", true},
                               {"supportsEvaluateForHovers", true},
                               {"supportsRestartRequest", true},
                               {"supportsReadMemoryRequest", true},
                               {"supportsWriteMemoryRequest", true},
                               {"supportsDisassembleRequest", true},
                               {"supportsTerminateRequest", true}});
}

// configured_ is reset so that the next configurationDone starts the new program. "initialized" is
// sent only after the launch response.
void Adapter::Launch(const Json& request, const Json& args) {
    LaunchSettings settings;
    if (std::string error = ReadLaunchSettings(args, settings); !error.empty()) {
        channel_.Fail(request, error);
        return;
    }
    if (!Load(request, settings)) return;
    configured_ = false;
    channel_.Respond(request);
    // Breakpoints map onto lines only once the program is known: ask for them now.
    channel_.Event("initialized");
}

// EndRun comes first, so the runner is not advancing the session while debuggee_ reloads. The lock
// is released before any message is sent. A compile failure also goes to the debug console as
// stderr and fails with DoesNotCompile; any other error is a plain failure.
bool Adapter::Load(const Json& request, const LaunchSettings& settings) {
    EndRun();
    std::unique_lock lock = Hold();
    bool does_not_compile = false;
    if (std::string error = debuggee_.Load(settings, &does_not_compile); !error.empty()) {
        lock.unlock();
        if (!does_not_compile) {
            channel_.Fail(request, error);
            return false;
        }
        // The problems in the debug console too, for a client without the language server.
        channel_.Event("output", {{"category", "stderr"}, {"output", error + "\n"}});
        channel_.Fail(request, error, Failure::DoesNotCompile);
        return false;
    }
    ApplyBreakpoints();
    return true;
}

// Without stop-on-entry, the request is answered by Run, which starts a continue. Otherwise it is
// answered here with an "entry" stop.
void Adapter::Start(const Json& request, bool stop_on_entry) {
    if (!stop_on_entry) {
        Run(request, sim::StepKind::Continue);
        return;
    }
    channel_.Respond(request);
    channel_.Event("stopped", {{"reason", "entry"}, {"threadId", 1}, {"allThreadsStopped", true}});
}

void Adapter::SetBreakpoints(const Json& request, const Json& args) {
    const Json source = args.value("source", Json::object());
    const std::filesystem::path path =
        PathFromUtf8(source.is_object() ? source.value("path", std::string()) : "");
    std::vector<std::int32_t> lines;
    if (const auto it = args.find("breakpoints"); it != args.end() && it->is_array()) {
        for (const Json& b : *it) {
            const auto line = b.is_object() ? Integer(b, "line") : std::nullopt;
            if (line) lines.push_back(static_cast<std::int32_t>(*line - (lines_from_1_ ? 1 : 0)));
        }
    } else if (const auto old = args.find("lines"); old != args.end() && old->is_array()) {
        for (const Json& l : *old) {
            if (l.is_number_integer()) {
                lines.push_back(
                    static_cast<std::int32_t>(l.get<std::int64_t>() - (lines_from_1_ ? 1 : 0)));
            }
        }
    }
    Json body;
    {
        std::unique_lock lock = Hold();
        requested_[path] = std::move(lines);
        ApplyBreakpoints();
        body = BreakpointsFor(path);
    }
    channel_.Respond(request, {{"breakpoints", std::move(body)}});
}

// Callers hold the lock. Every breakpoint is cleared, then each requested line of any path
// matching the loaded program is set. This happens only when the program was loaded from source.
void Adapter::ApplyBreakpoints() {
    if (!debuggee_.Loaded() || !debuggee_.FromSource()) return;
    sim::DebugSession& session = debuggee_.Session();
    session.ClearBreakpoints();
    for (const auto& [path, lines] : requested_) {
        if (!SamePath(path, debuggee_.Path())) continue;
        for (const std::int32_t line : lines) session.SetBreakpoint(line, true);
    }
}

Json Adapter::BreakpointsFor(const std::filesystem::path& path) {
    Json out = Json::array();
    const bool ours =
        debuggee_.Loaded() && debuggee_.FromSource() && SamePath(path, debuggee_.Path());
    for (const std::int32_t line : requested_[path]) {
        const auto real = ours ? debuggee_.Session().CodeLineFrom(line) : std::nullopt;
        if (!real) {
            out.push_back({{"verified", false},
                           {"line", ClientLine(line)},
                           {"message", ours ? "这一行及以后没有代码" : "不是正在调试的程序"}});
            continue;
        }
        out.push_back({{"id", *real + 1},
                       {"verified", true},
                       {"line", ClientLine(*real)},
                       {"source", SourceJson()}});
    }
    return out;
}

// No exception filters are offered, so the answer is always an empty list.
void Adapter::SetExceptionBreakpoints(const Json& request, const Json&) {
    channel_.Respond(request, {{"breakpoints", Json::array()}});
}

// Only the first configurationDone after a load starts the program; a repeated one is just
// acknowledged.
void Adapter::ConfigurationDone(const Json& request, const Json&) {
    if (!debuggee_.Loaded()) {
        channel_.Fail(request, "还没有加载程序 (先启动调试)");
        return;
    }
    if (configured_) {
        channel_.Respond(request);
        return;
    }
    configured_ = true;
    Start(request, debuggee_.Settings().StopOnEntry);
}

// Keeps the current settings unless the request carries new arguments. Ready is called with
// stopped_only false, so a restart during a run is allowed; Load's EndRun stops that run without a
// stop event.
void Adapter::Restart(const Json& request, const Json& args) {
    LaunchSettings settings = debuggee_.Settings();
    if (const auto it = args.find("arguments"); it != args.end() && it->is_object()) {
        if (std::string error = ReadLaunchSettings(*it, settings); !error.empty()) {
            channel_.Fail(request, error);
            return;
        }
    }
    if (!Ready(request, false) || !Load(request, settings)) return;
    Start(request, settings.StopOnEntry);
}

// EndRun stops any run quietly, so the client sees "terminated" and no "stopped".
void Adapter::Terminate(const Json& request, const Json&) {
    EndRun();
    channel_.Respond(request);
    channel_.Event("terminated");
}

// After this response, disconnected_ makes Receive return false and ignore further messages.
void Adapter::Disconnect(const Json& request, const Json&) {
    EndRun();
    channel_.Respond(request);
    disconnected_ = true;
}

// --- Runs ----------------------------------------------------------------------------------

void Adapter::Continue(const Json& request, const Json&) {
    Run(request, sim::StepKind::Continue);
}

void Adapter::Next(const Json& request, const Json&) {
    Run(request, sim::StepKind::Over);
}

void Adapter::StepIn(const Json& request, const Json&) {
    Run(request, sim::StepKind::Into);
}

void Adapter::StepOut(const Json& request, const Json&) {
    Run(request, sim::StepKind::Out);
}

// running_ is tested and set under the lock, so a second run request during a run fails instead of
// queuing. pause_ and quiet_ are cleared so leftovers from an earlier stop do not end this run at
// once.
void Adapter::Run(const Json& request, sim::StepKind kind) {
    if (!debuggee_.Loaded()) {
        channel_.Fail(request, "还没有加载程序 (先启动调试)");
        return;
    }
    std::unique_lock lock = Hold();
    if (running_) {
        lock.unlock();
        channel_.Fail(request, "程序正在运行");
        return;
    }
    running_ = true;
    pause_ = false;
    quiet_ = false;
    // The answer goes before the run starts, so that it comes before the stop.
    if (kind == sim::StepKind::Continue) {
        channel_.Respond(request, {{"allThreadsContinued", true}});
    } else {
        channel_.Respond(request);
    }
    job_ = kind;
    lock.unlock();
    wake_.notify_all();
}

// Returns at once when nothing runs. Otherwise it asks for a quiet pause and waits on idle_ until
// the runner clears running_.
void Adapter::EndRun() {
    std::unique_lock lock = Hold();
    if (!running_) return;
    quiet_ = true;
    pause_ = true;
    idle_.wait(lock, [this] { return !running_; });
}

// Answers at once. The "stopped" event with reason "pause" comes from the runner when it next
// checks pause_, within one slice.
void Adapter::Pause(const Json& request, const Json&) {
    pause_ = true;
    channel_.Respond(request);
}

// Holds mutex_ except while waiting for a job, yielding to a waiting request, or sending events. A
// run ends when Advance returns anything other than None, or on pause. quiet_ is read before the
// flags are reset, then idle_ wakes EndRun and WaitUntilStopped.
void Adapter::RunThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return job_.has_value() || exit_; });
        if (exit_) return;
        const sim::StepKind kind = *job_;
        job_.reset();
        sim::DebugSession& session = debuggee_.Session();
        session.Begin(kind);
        sim::StepEnd end = sim::StepEnd::None;
        while (end == sim::StepEnd::None) {
            // A request waiting for the chip goes first.
            while (waiting_.load() > 0) {
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            if (pause_) {
                session.Pause();
                end = sim::StepEnd::Paused;
                break;
            }
            // Output produced in the slice is sent right after it, so the console keeps pace with
            // a long run.
            end = session.Advance(kSlice);
            SendOutput(lock);
        }
        const bool quiet = quiet_;
        const Json stopped = StoppedBody(end);
        running_ = false;
        pause_ = false;
        quiet_ = false;
        if (!quiet) {
            lock.unlock();
            channel_.Event("stopped", stopped);
            lock.lock();
        }
        idle_.notify_all();
    }
}

// The lock is released while the event is sent and taken again before returning, as the caller
// expects.
void Adapter::SendOutput(std::unique_lock<std::mutex>& lock) {
    std::string text = debuggee_.TakeOutput();
    if (text.empty()) return;
    lock.unlock();
    channel_.Event("output", {{"category", "stdout"}, {"output", std::move(text)}});
    lock.lock();
}

// A finished step, or an end with no reason, reports "step". A breakpoint id is the current
// 0-based line plus one, matching BreakpointsFor. A halt after a failure reports the opcode byte
// at the program counter and the counter itself as an exception.
Json Adapter::StoppedBody(sim::StepEnd end) {
    Json body = {{"threadId", 1}, {"allThreadsStopped", true}};
    const sim::Machine& chip = debuggee_.Chip();
    switch (end) {
        case sim::StepEnd::Done:
        case sim::StepEnd::None:
            body["reason"] = "step";
            break;
        case sim::StepEnd::Breakpoint: {
            body["reason"] = "breakpoint";
            if (const auto line = debuggee_.Session().CurrentLine()) {
                body["hitBreakpointIds"] = Json::array({*line + 1});
            }
            break;
        }
        case sim::StepEnd::Paused:
            body["reason"] = "pause";
            break;
        case sim::StepEnd::Halted:
            if (chip.Failed()) {
                const std::string what = "未定义的指令 " + sim::QelHex(chip.Code(chip.Pc()), 2) +
                                         " (在 " + sim::QelHex(chip.Pc(), 4) + ")";
                body["reason"] = "exception";
                body["description"] = what;
                body["text"] = what;
            } else {
                body["reason"] = "halt";
                body["description"] = "程序已停机";
            }
            break;
    }
    return body;
}

// Steps back under the lock and discards any output the session produced. Whether or not there was
// history to undo, it reports a "step" stop.
void Adapter::StepBack(const Json& request, const Json&) {
    if (!Ready(request)) return;
    {
        std::unique_lock lock = Hold();
        debuggee_.Session().StepBack();
        debuggee_.TakeOutput();
    }
    channel_.Respond(request);
    channel_.Event("stopped", {{"reason", "step"}, {"threadId", 1}, {"allThreadsStopped", true}});
}

// If no breakpoint line is met and the history runs out at instruction 0, the stop is reported as
// "entry" rather than "step".
void Adapter::ReverseContinue(const Json& request, const Json&) {
    if (!Ready(request)) return;
    Json stopped = {{"threadId", 1}, {"allThreadsStopped", true}, {"reason", "step"}};
    {
        std::unique_lock lock = Hold();
        sim::DebugSession& session = debuggee_.Session();
        // Back line by line until a line with a breakpoint, or as far as the history goes.
        while (session.StepBack()) {
            const auto line = session.CurrentLine();
            if (line && session.HasBreakpoint(*line)) {
                stopped["reason"] = "breakpoint";
                stopped["hitBreakpointIds"] = Json::array({*line + 1});
                break;
            }
        }
        if (stopped["reason"] == "step" && session.Instructions() == 0) stopped["reason"] = "entry";
        debuggee_.TakeOutput();
    }
    channel_.Respond(request);
    channel_.Event("stopped", std::move(stopped));
}

// Sent only when the client announced supportsInvalidatedEvent in initialize.
void Adapter::ChipChanged() {
    if (invalidated_events_) channel_.Event("invalidated", {{"areas", Json::array({"variables"})}});
}

}  // namespace qel::dap

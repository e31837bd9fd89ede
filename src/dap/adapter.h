// The debug adapter: requests in, responses and events out, over the same debug session the
// IDE drives. Runs (continue, the steps) go on a thread of their own in slices, so that the
// message thread keeps reading and a pause is heard between two slices; everything that
// touches the chip holds one lock, which the run thread gives up between slices when a
// request is waiting for it.
//
//     Adapter adapter([](std::string_view framed) { write(framed); });
//     MessageReader reader;  ... for each body: if (!adapter.Receive(body)) break;
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "dap/channel.h"
#include "dap/debuggee.h"
#include "dap/memory_reference.h"

namespace qel::dap {

class Adapter {
  public:
    // write receives each framed message; it is called from the message thread and from the
    // run thread, one at a time.
    explicit Adapter(std::function<void(std::string_view)> write);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // One message body. Returns false once the client has disconnected: nothing more is
    // read after that.
    bool Receive(std::string_view body);
    // A message whose header could not be read: answered with an error response.
    void Unreadable(const std::string& why);

    // Blocks until no run is under way (tests and benchmarks wait for a stop this way), or
    // until limit has passed; false when a run still goes on.
    bool WaitUntilStopped(std::chrono::milliseconds limit = std::chrono::minutes(1));

  private:
    using Handler = void (Adapter::*)(const Json& request, const Json& args);
    static const std::map<std::string, Handler, std::less<>>& Handlers();

    // Requests: life cycle and configuration.
    void Initialize(const Json& request, const Json& args);
    void Launch(const Json& request, const Json& args);
    void SetBreakpoints(const Json& request, const Json& args);
    void SetExceptionBreakpoints(const Json& request, const Json& args);
    void ConfigurationDone(const Json& request, const Json& args);
    void Restart(const Json& request, const Json& args);
    void Terminate(const Json& request, const Json& args);
    void Disconnect(const Json& request, const Json& args);
    // Running and stepping.
    void Continue(const Json& request, const Json& args);
    void Next(const Json& request, const Json& args);
    void StepIn(const Json& request, const Json& args);
    void StepOut(const Json& request, const Json& args);
    void StepBack(const Json& request, const Json& args);
    void ReverseContinue(const Json& request, const Json& args);
    void Pause(const Json& request, const Json& args);
    // Looking at the chip (adapter_views.cpp).
    void Threads(const Json& request, const Json& args);
    void StackTrace(const Json& request, const Json& args);
    void Source(const Json& request, const Json& args);
    void Scopes(const Json& request, const Json& args);
    void Variables(const Json& request, const Json& args);
    void SetVariable(const Json& request, const Json& args);
    void Evaluate(const Json& request, const Json& args);
    void ReadMemory(const Json& request, const Json& args);
    void WriteMemory(const Json& request, const Json& args);
    void Disassemble(const Json& request, const Json& args);

    // The lock over the debuggee, taken before the run thread's next slice.
    std::unique_lock<std::mutex> Hold();
    // Fails the request and returns false when no program is loaded or a run is under way.
    bool Ready(const Json& request, bool stopped_only = true);
    // Loads the program anew (a run under way ends); false when it failed, with request
    // answered.
    bool Load(const Json& request, const LaunchSettings& settings);
    // After a load: answers request and stops on entry, or runs.
    void Start(const Json& request, bool stop_on_entry);
    // The memory reference of a request (and its offset); fails request when there is none.
    std::optional<MemoryPlace> Place(const Json& request, const Json& args);
    // Answers request, then starts a run of the kind.
    void Run(const Json& request, sim::StepKind kind);
    // Ends a run under way without a stopped event (restart, terminate, disconnect).
    void EndRun();
    void RunThread();
    Json StoppedBody(sim::StepEnd end);
    // After the program was (re)loaded: the breakpoints asked for, on its lines.
    void ApplyBreakpoints();
    Json BreakpointsFor(const std::filesystem::path& path);
    void SendOutput(std::unique_lock<std::mutex>& lock);
    // The source of the program, for frames and instructions (null for a HEX file).
    Json SourceJson() const;
    // Where a frame stands: the QEL file, or for a HEX file its disassembly (Source serves it).
    Json FrameSourceJson() const;
    int ClientLine(std::int32_t line) const { return line + (lines_from_1_ ? 1 : 0); }
    void ChipChanged();

    Channel channel_;
    bool lines_from_1_ = true;
    bool invalidated_events_ = false;
    bool memory_events_ = false;
    bool disconnected_ = false;

    std::mutex mutex_;
    Debuggee debuggee_;
    // Breakpoint lines (0-based) per source, as the client last set them.
    std::map<std::filesystem::path, std::vector<std::int32_t>> requested_;
    bool configured_ = false;

    // The run thread's orders and state, under mutex_.
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<sim::StepKind> job_;
    std::atomic<bool> running_{false};  // read without the lock by Ready
    bool quiet_ = false;
    bool exit_ = false;
    std::atomic<bool> pause_{false};
    std::atomic<int> waiting_{0};
    // Last: it starts running at construction, when everything above must exist.
    std::thread runner_;
};

}  // namespace qel::dap

// qel-lsp: the language server on standard input and output. One thread reads and frames
// the client's bytes, the main thread answers, and one more compiles the checks, so that
// answers never wait for a compile of a long program.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/platform/console.h"
#include "lsp/server.h"

namespace {

using qel::lsp::CheckJob;
using qel::lsp::CheckResult;
using qel::lsp::Clock;
using qel::lsp::Frame;

constexpr char kHelp[] =
    "用法: qel-lsp [--stdio] [--pause-ms N]\n"
    "\n"
    "QEL 的语言服务器 (Language Server Protocol 3.17), 经标准输入和输出与编辑器对话.\n"
    "诊断与 qelc 对同一文本给出的消息相同, 在最后一次修改之后停顿一会儿给出.\n"
    "\n"
    "选项:\n"
    "  --stdio        经标准输入和输出通信 (默认, 也是唯一的方式)\n"
    "  --pause-ms N   最后一次修改之后等多少毫秒再检查 (默认 300)\n"
    "  -h, --help     显示本帮助并退出\n"
    "  -V, --version  显示版本并退出\n";

struct InputEnd {};
struct CheckDone {
    std::string Uri;
    CheckResult Result;
};
// The frames of one read come as one event, so that a cancellation written together with
// its request is seen before the request is answered.
using Frames = std::vector<Frame>;
using Event = std::variant<Frames, InputEnd, CheckDone>;

// What the threads hand the main thread.
class Events {
  public:
    void Push(Event event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }
    // Everything queued, waiting until something is or `until` has passed.
    std::deque<Event> Wait(std::optional<Clock::time_point> until) {
        std::unique_lock lock(mutex_);
        auto waiting = [this] { return !events_.empty(); };
        if (until) {
            ready_.wait_until(lock, *until, waiting);
        } else {
            ready_.wait(lock, waiting);
        }
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Event> events_;
};

// Raw bytes both ways: no newline translation, no buffering of a message's tail.
void WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ReadInput(Events& events) {
    qel::lsp::MessageReader reader;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) break;
        reader.Feed(std::string_view(buffer, static_cast<std::size_t>(count)));
        Frames frames;
        while (std::optional<Frame> frame = reader.Next()) frames.push_back(std::move(*frame));
        if (!frames.empty()) events.Push(std::move(frames));
    }
    events.Push(InputEnd{});
}

// Compiles one job at a time on a thread of its own.
class Checker {
  public:
    explicit Checker(Events& events) : events_(events), thread_([this] { Run(); }) {}
    bool Busy() const { return busy_; }
    void Start(CheckJob job) {
        busy_ = true;
        {
            std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        wanted_.notify_one();
    }
    // Called by the main thread when the result arrives.
    void Done() { busy_ = false; }
    std::thread& Thread() { return thread_; }

  private:
    void Run() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wanted_.wait(lock, [this] { return job_.has_value(); });
            CheckJob job = std::move(*job_);
            job_.reset();
            lock.unlock();
            events_.Push(CheckDone{job.Uri, qel::lsp::CheckText(job.Lines, job.Revision)});
        }
    }

    Events& events_;
    bool busy_ = false;  // main thread only
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::optional<CheckJob> job_;
    std::thread thread_;
};

int Serve(std::chrono::milliseconds pause) {
    // Never destroyed: the threads wait on them until the process ends.
    static Events events;
    qel::lsp::Server server(
        [](const qel::lsp::Json& message) {
            WriteAll(qel::lsp::FrameMessage(
                message.dump(-1, ' ', false, qel::lsp::Json::error_handler_t::replace)));
        },
        pause);
    std::thread reader([] { ReadInput(events); });
    reader.detach();
    static Checker checker(events);
    checker.Thread().detach();
    for (;;) {
        std::optional<Clock::time_point> due;
        if (!checker.Busy()) due = server.NextCheckDue();
        std::vector<Frame> frames;
        bool input_ended = false;
        for (Event& event : events.Wait(due)) {
            if (Frames* read = std::get_if<Frames>(&event)) {
                std::move(read->begin(), read->end(), std::back_inserter(frames));
            } else if (CheckDone* done = std::get_if<CheckDone>(&event)) {
                checker.Done();
                server.ApplyCheck(done->Uri, std::move(done->Result));
            } else {
                input_ended = true;
            }
        }
        server.Receive(frames, Clock::now());
        if (server.Exited()) return server.ExitCode();
        // The client went away without "exit".
        if (input_ended) return 1;
        if (!checker.Busy()) {
            if (std::optional<CheckJob> job = server.TakeDueCheck(Clock::now())) {
                checker.Start(std::move(*job));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qel::platform::UseBinaryStdio();
    std::chrono::milliseconds pause = qel::lsp::Server::kDefaultPause;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--stdio") continue;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("qel-lsp (QEL编译器6) %s\n", QEL_VERSION);
            return 0;
        }
        if (arg == "--pause-ms" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (end != nullptr && *end == '\0' && value >= 0 && value <= 60000) {
                pause = std::chrono::milliseconds(value);
                continue;
            }
        }
        std::fprintf(stderr, "qel-lsp: 无法理解的参数 \"%s\" (qel-lsp --help 显示用法)\n", argv[i]);
        return 2;
    }
    const int status = Serve(pause);
    // The reader may still wait on standard input and the checker on its next job: the
    // process ends without waiting for them.
    std::_Exit(status);
}

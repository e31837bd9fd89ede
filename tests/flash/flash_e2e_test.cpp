// qelflash end to end: the program, run as a user runs it, against the pretend chip on a
// pseudo-terminal, one generation of boot loader at a time and with the faults a real line
// and a real chip produce.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/hex.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What the flasher prints when a session fails after the erase. The tests expect it exactly in
// those cases.
const char kErasedButUnwritten[] = "芯片已擦除, 程序未完整写入, 请重新下载";

// status stays -1 when the pipes could not be made. out holds every standard-output line,
// including those a handler answered.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
    // Standard output first, then standard error, so the two streams' relative order is lost.
    std::string all() const { return out + err; }
};

// Called with each line the program prints on standard output; what it returns (if anything)
// is written to the program's standard input, except kInterrupt, which is Ctrl+C: SIGINT.
using LineHandler = std::function<std::string(const std::string&)>;
const std::string kInterrupt = "\x03";

// A missing file reads as empty text.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The child closes descriptors 3 to 255 so it holds no copy of the parent's pipe ends. Otherwise
// the parent would never read end-of-file, and closing the input pipe would not reach the child.
// execv needs a full path; 127 marks a failed exec.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// The exit code, or 128 plus the signal number for a killed child, so SIGKILL gives 137.
int waitStatus(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs a program to its end (interrupted after timeoutMs), standard input held open throughout:
// for qelflash --json, standard input closing means cancel.
Outcome run(const std::vector<std::string>& argv, int timeoutMs, LineHandler onLine = {}) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = spawn(argv, in[0], out[1], err[1]);
    // The parent drops the ends the child now owns, so end-of-file arrives when the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    std::string pending;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // At the first deadline the child gets SIGINT and two more seconds; at the second it is
        // killed and the loop stops.
        if (std::chrono::steady_clock::now() > end) {
            // Ctrl+C first, as a user would; then no more waiting.
            if (outcome.timedOut) {
                kill(pid, SIGKILL);
                break;
            }
            outcome.timedOut = true;
            kill(pid, SIGINT);
            end += std::chrono::seconds(2);
        }
        // A negative descriptor makes poll ignore that entry once its stream has closed.
        pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // The short poll timeout keeps the deadline checked even while the child prints nothing.
        if (poll(fds, 2, 50) <= 0) continue;
        char buffer[4096];
        if (fds[0].revents) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                outOpen = false;
            else
                pending.append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[1].revents) {
            const ssize_t n = read(err[0], buffer, sizeof buffer);
            if (n <= 0)
                errOpen = false;
            else
                outcome.err.append(buffer, static_cast<std::size_t>(n));
        }
        // Only complete lines reach the handler, and a partial line waits in pending for the rest.
        // Each line is recorded before it is answered.
        for (std::size_t at; (at = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, at);
            pending.erase(0, at + 1);
            outcome.out += line + "\n";
            const std::string answer = onLine ? onLine(line) : "";
            if (answer == kInterrupt) {
                kill(pid, SIGINT);
                continue;
            }
            // A failed write to the child's input ends handling of this batch of lines.
            if (!answer.empty() && write(in[1], answer.data(), answer.size()) < 0) break;
        }
    }
    // Keeps a last line that had no newline.
    outcome.out += pending;
    // Standard input closes only now, after both output streams have ended, so the child never
    // reads this as a cancel during the run.
    close(in[1]);
    close(out[0]);
    close(err[0]);
    outcome.status = waitStatus(pid);
    return outcome;
}

// The pretend chip as a separate program; its terminal's path is the first line it prints.
class PretendChip {
  public:
    // Runs the chip program with its image, log and a 20-second idle timeout. Its stdin is
    // /dev/null and its stderr goes to chip.err. The constructor blocks until the first line, the
    // terminal's path, arrives. If the pipe fails, port_ stays empty and no process exists.
    PretendChip(const fs::path& dir, std::vector<std::string> args) : dir_(dir) {
        std::vector<std::string> argv = {QEL_PRETEND_CHIP,
                                         "--image-out",
                                         (dir / "image.bin").string(),
                                         "--log",
                                         (dir / "chip.log").string(),
                                         "--idle-timeout-s",
                                         "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        int out[2];
        if (pipe(out) != 0) return;
        const int err = open((dir / "chip.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        pid_ = spawn(argv, none, out[1], err);
        close(out[1]);
        close(err);
        close(none);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') port_ += c;
        close(out[0]);
    }
    ~PretendChip() { stop(); }

    const std::string& port() const { return port_; }

    // Stops the chip if it still runs, and its exit status (1: the host broke the protocol).
    int stop() {
        // Safe to call again: after the first stop it returns the saved status.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        status_ = waitStatus(pid_);
        pid_ = -1;
        return status_;
    }

    Bytes image() {
        // Stops the chip before reading image.bin.
        stop();
        const std::string bytes = readFile(dir_ / "image.bin");
        return Bytes(bytes.begin(), bytes.end());
    }
    std::string log() const { return readFile(dir_ / "chip.log") + readFile(dir_ / "chip.err"); }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string port_;
};

// An Intel HEX data record: length, address, type 00, the data, then the two's complement of the
// byte sum. Example: one byte 0x12 at address 0 sums to 0x13, so the checksum is 0xED.
std::string hexRecord(std::uint16_t address, const std::uint8_t* data, std::size_t size) {
    unsigned sum = static_cast<unsigned>(size) + (address >> 8) + (address & 0xFF);
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(size), address);
    std::string line = text;
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(text, sizeof text, "%02X", data[i]);
        line += text;
        sum += data[i];
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

// Records of 16 bytes each, with the address cast to 16 bits, so a program must fit in 64 KiB.
// Ends with the end-of-file record.
std::string toHex(const Bytes& program) {
    std::string text;
    for (std::size_t at = 0; at < program.size(); at += 16) {
        const std::size_t size = std::min<std::size_t>(16, program.size() - at);
        text += hexRecord(static_cast<std::uint16_t>(at), program.data() + at, size);
    }
    return text + ":00000001FF\n";
}

// A linear congruential sequence, the same bytes for the same seed, each taken from bits 16-23.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    unsigned x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
        if (b == 0xFF) b = 0x7E;  // never looks erased
    }
    return bytes;
}

// The number after the last "erased " in the chip log, or 0 when the log has none. std::stoul
// throws if no digits follow.
std::size_t erasedBytes(const std::string& log) {
    std::size_t at = log.rfind("erased ");
    if (at == std::string::npos) return 0;
    return std::stoul(log.substr(at + 7));
}

// The chip holds the program, padding to its 512-byte round-up, erased flash up to what the
// chip erased, and the old program beyond that.
void expectProgrammed(const Bytes& image, const Bytes& program, const Bytes& old,
                      std::size_t erased) {
    ASSERT_EQ(image.size(), old.size());
    ASSERT_GE(erased, program.size());
    for (std::size_t i = 0; i < program.size(); ++i) {
        ASSERT_EQ(image[i], program[i]) << "地址 " << i;
    }
    // Example: a 1000-byte program is padded up to 1024. Bytes 1000 to 1023 may be 0xFF or 0x00,
    // bytes from 1024 up to the erased count must be 0xFF, and the rest must still be the old
    // program.
    const std::size_t padded = std::min(image.size(), (program.size() + 511) / 512 * 512);
    for (std::size_t i = program.size(); i < padded; ++i) {
        ASSERT_TRUE(image[i] == 0xFF || image[i] == 0x00) << "填充字节, 地址 " << i;
    }
    for (std::size_t i = padded; i < erased; ++i) ASSERT_EQ(image[i], 0xFF) << "地址 " << i;
    for (std::size_t i = erased; i < image.size(); ++i) ASSERT_EQ(image[i], old[i]) << "地址 " << i;
}

std::vector<std::string> jsonEvents(const std::string& out) {
    std::vector<std::string> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Spaces are removed first, so the search finds "event":" however the program spaces its
        // JSON. Lines without an event are skipped.
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        const std::size_t at = line.find("\"event\":\"");
        if (at == std::string::npos) continue;
        const std::size_t from = at + 9;
        events.push_back(line.substr(from, line.find('"', from) - from));
    }
    return events;
}

// Any of the flasher's success words, or "ok": true with or without a space, counts as a claim of
// success.
bool claimsSuccess(const Outcome& outcome) {
    const std::string text = outcome.all();
    return text.find("成功") != std::string::npos || text.find("下载完成") != std::string::npos ||
           text.find("\"ok\":true") != std::string::npos ||
           text.find("\"ok\": true") != std::string::npos;
}

struct GenerationCase {
    const char* generation;
    std::vector<std::string> chipArgs;
    std::vector<std::string> flashArgs;
    std::size_t flashSize;
};

class FlashEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef QEL_QELFLASH
        GTEST_SKIP() << "qelflash is not built in this tree";
#endif
        // One directory per process and test, emptied first so files from an earlier run cannot
        // interfere.
        dir_ = fs::path(::testing::TempDir()) /
               ("qelflash-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        // A failed test leaves its directory for inspection.
        if (!HasFailure()) fs::remove_all(dir_, ignored);
    }

    // Writes the old program the chip starts with; `size` is its flash.
    std::vector<std::string> oldImage(std::size_t size) {
        // The old program always uses seed 77. It is kept in old_ so a test can check what
        // survives on the chip.
        old_ = pattern(size, 77);
        writeFile(dir_ / "old.bin", std::string(old_.begin(), old_.end()));
        return {"--image-in", (dir_ / "old.bin").string(), "--flash-size", std::to_string(size)};
    }

    std::string program(const Bytes& bytes) {
        writeFile(dir_ / "program.hex", toHex(bytes));
        return (dir_ / "program.hex").string();
    }

    Outcome flash(const std::string& port, std::vector<std::string> args, int timeoutMs = 30000,
                  LineHandler onLine = {}) {
        return run(flashCommand(port, std::move(args)), timeoutMs, onLine);
    }

    static std::vector<std::string> flashCommand(const std::string& port,
                                                 std::vector<std::string> args) {
#ifdef QEL_QELFLASH
        // Every run passes --no-parity in front of the test's own arguments.
        std::vector<std::string> argv = {QEL_QELFLASH, "-p", port, "--no-parity"};
#else
        std::vector<std::string> argv = {"/bin/false", port};
#endif
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    fs::path dir_;
    Bytes old_;
};

std::vector<GenerationCase> generations() {
    // stc15 appears twice: once with a given clock, once as an uncalibrated model that needs
    // --trim to write.
    return {
        {"stc89", {}, {}, 8192},
        {"stc89a", {}, {}, 8192},
        {"stc12a", {}, {}, 2048},
        {"stc12", {}, {}, 61440},
        {"stc15a", {}, {}, 4096},
        {"stc15", {"--clock", "11059200"}, {}, 4096},
        {"stc15", {"--model", "IAP15F2K61S2", "--uncalibrated"}, {"--trim", "22118"}, 62464},
        {"stc8", {}, {}, 65024},
    };
}

TEST_F(FlashEndToEnd, EveryGenerationHoldsTheProgramAndErasedFlashBeyondIt) {
    const Bytes bytes = pattern(1000, 5);
    const std::string file = program(bytes);
    for (const auto& c : generations()) {
        SCOPED_TRACE(std::string(c.generation) + (c.flashArgs.empty() ? "" : " " + c.flashArgs[0]));
        std::vector<std::string> chipArgs = oldImage(c.flashSize);
        // The generation goes in front of the image options, and the case's own options go after
        // them.
        chipArgs.insert(chipArgs.begin(), {"--generation", c.generation});
        chipArgs.insert(chipArgs.end(), c.chipArgs.begin(), c.chipArgs.end());
        PretendChip chip(dir_, chipArgs);
        std::vector<std::string> args = c.flashArgs;
        args.push_back(file);
        const Outcome outcome = flash(chip.port(), args);
        const Bytes image = chip.image();
        EXPECT_EQ(chip.stop(), 0) << chip.log();
        EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
        // A successful run must not print the erased-but-unwritten warning.
        EXPECT_EQ(outcome.all().find(kErasedButUnwritten), std::string::npos);
        expectProgrammed(image, bytes, old_, erasedBytes(chip.log()));
        // The generations whose acknowledgements carry the block's sum say so; the others
        // only that the chip took the block.
        const bool sums =
            std::string(c.generation) == "stc89" || std::string(c.generation) == "stc12a" ||
            std::string(c.generation) == "stc12" || std::string(c.generation) == "stc15a";
        EXPECT_NE(outcome.all().find(sums ? "已校验" : "已确认"), std::string::npos)
            << outcome.all();
        if (!sums) {
            EXPECT_EQ(outcome.all().find("已校验"), std::string::npos) << outcome.all();
        }
    }
}

TEST_F(FlashEndToEnd, QelSourceIsCompiledAndWritten) {
    // Compiles the example in the test's directory with the real compiler, then reads back the
    // bytes it should produce.
    fs::copy_file(fs::path(QEL_SOURCE_DIR) / "examples" / "demo.QEL", dir_ / "demo.QEL");
    const std::string command =
        "cd '" + dir_.string() + "' && '" + QEL_QELC + "' demo.QEL >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto hex = qel::sim::ParseHex(readFile(dir_ / "demo.HEX"));
    ASSERT_TRUE(hex.Ok()) << hex.Error;
    std::size_t end = hex.Bytes.size();
    while (end > 0 && hex.Bytes[end - 1] == 0xFF) --end;
    const Bytes expected(hex.Bytes.begin(), hex.Bytes.begin() + static_cast<std::ptrdiff_t>(end));
    // The HEX is removed so that the flasher gets only the .QEL file.
    fs::remove(dir_ / "demo.HEX");

    // An immediately invoked lambda builds the chip's arguments in place.
    PretendChip chip(dir_, [&] {
        auto args = oldImage(8192);
        args.insert(args.begin(), {"--generation", "stc89a"});
        return args;
    }());
    const Outcome outcome = flash(chip.port(), {(dir_ / "demo.QEL").string()});
    const Bytes image = chip.image();
    EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
    expectProgrammed(image, expected, old_, erasedBytes(chip.log()));
}

TEST_F(FlashEndToEnd, JsonEventsComeInOrderAndEndInOneVerdict) {
    PretendChip chip(dir_, [&] {
        auto args = oldImage(4096);
        args.insert(args.begin(), {"--generation", "stc15", "--clock", "11059200"});
        return args;
    }());
    const Outcome outcome = flash(chip.port(), {"--json", program(pattern(700, 9))});
    EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
    const auto events = jsonEvents(outcome.out);
    // At least the five events checked by position must be present.
    ASSERT_GE(events.size(), 5u) << outcome.out;
    EXPECT_EQ(events.front(), "waiting");
    EXPECT_EQ(events[1], "connected");
    EXPECT_EQ(events[2], "erasing");
    EXPECT_EQ(events[3], "writing");
    EXPECT_EQ(events.back(), "done");
    for (const auto& event : events) EXPECT_NE(event, "error") << outcome.out;
    // The last JSON object printed is the verdict, which must report success and exit status 0.
    std::string last = outcome.out.substr(outcome.out.rfind('{'));
    last.erase(std::remove(last.begin(), last.end(), ' '), last.end());
    EXPECT_NE(last.find("\"ok\":true"), std::string::npos) << last;
    EXPECT_NE(last.find("\"exit\":0"), std::string::npos) << last;
}

// exit is the expected status. afterErase says whether the erased-but-unwritten warning must
// appear, and whether the old image must stay untouched.
struct FaultCase {
    const char* name;
    const char* generation;
    std::vector<std::string> chipArgs;
    int exit;
    bool afterErase;
};

// Every way a session can go wrong once the chip has answered: the exit status, the chip's
// flash as the flasher leaves it, and no word of success.
TEST_F(FlashEndToEnd, FaultsEndWithTheirStatusAndNeverClaimSuccess) {
    // Failures after the erase exit with 1. An unsupported model exits with 2 before anything is
    // erased.
    const std::vector<FaultCase> faults = {
        {"wrong block sum", "stc89", {"--fault", "bad-sum"}, 1, true},
        {"wrong block sum, frame", "stc15", {"--fault", "bad-sum", "--clock", "11059200"}, 1, true},
        {"missing acknowledgement", "stc12", {"--fault", "no-ack"}, 1, true},
        {"silent mid-write", "stc8", {"--fault", "silent"}, 1, true},
        {"unsupported model", "stc8", {"--model", "STC8H1K08"}, 2, false},
        {"unsupported model", "stc8", {"--model", "f754"}, 2, false},
    };
    const std::string file = program(pattern(1500, 3));
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> chipArgs = oldImage(8192);
        chipArgs.insert(chipArgs.begin(), {"--generation", f.generation});
        chipArgs.insert(chipArgs.end(), f.chipArgs.begin(), f.chipArgs.end());
        PretendChip chip(dir_, chipArgs);
        // --timeout 5 keeps the silent and missing-acknowledgement cases short.
        const Outcome outcome = flash(chip.port(), {"--timeout", "5", file});
        const Bytes image = chip.image();
        EXPECT_EQ(outcome.status, f.exit) << outcome.all() << chip.log();
        EXPECT_FALSE(claimsSuccess(outcome)) << outcome.all();
        EXPECT_EQ(outcome.all().find(kErasedButUnwritten) != std::string::npos, f.afterErase)
            << outcome.all();
        if (!f.afterErase) {
            EXPECT_EQ(image, old_) << "nothing may be erased";
        }
        // "VIOLATION" in the chip's log would mean the host broke the protocol.
        EXPECT_EQ(chip.log().find("VIOLATION"), std::string::npos) << chip.log();
    }
}

TEST_F(FlashEndToEnd, ProgramTooBigForTheModelIsRefusedBeforeTheErase) {
    PretendChip chip(dir_, [&] {
        auto args = oldImage(2048);
        args.insert(args.begin(), {"--generation", "stc12a"});
        return args;
    }());
    // 3000 bytes do not fit the 2048-byte flash, so the run must end with 2 and leave the old
    // image.
    const Outcome outcome = flash(chip.port(), {"--timeout", "5", program(pattern(3000, 4))});
    EXPECT_EQ(outcome.status, 2) << outcome.all() << chip.log();
    EXPECT_FALSE(claimsSuccess(outcome));
    EXPECT_EQ(chip.image(), old_);
}

TEST_F(FlashEndToEnd, ChipThatNeverAnswersTimesOutWithStatus3) {
    // The chip never powers on within the flasher's timeout.
    PretendChip chip(dir_, {"--generation", "stc89", "--power-on-pulses", "100000"});
    // The flasher gives up after 2 seconds; the runner's own 20-second limit only guards against a
    // hang.
    const Outcome outcome = flash(chip.port(), {"--timeout", "2", program(pattern(100, 1))}, 20000);
    EXPECT_EQ(outcome.status, 3) << outcome.all();
    EXPECT_FALSE(claimsSuccess(outcome));
}

TEST_F(FlashEndToEnd, PortsThatCannotBeUsed) {
    const std::string file = program(pattern(100, 1));
    // A path that does not exist is refused with status 2.
    const Outcome missing = flash((dir_ / "ttyNONE").string(), {"--timeout", "2", file});
    EXPECT_EQ(missing.status, 2) << missing.all();
    EXPECT_FALSE(claimsSuccess(missing));

    // A second qelflash on a port the first one holds.
    PretendChip chip(dir_, {"--generation", "stc89", "--power-on-pulses", "100000"});
    const auto argv = flashCommand(chip.port(), {"--timeout", "3", file});
    Outcome first;
    // The first flasher gets 800 ms to open the port. The second must then be refused as busy with
    // status 2. The first still times out with 3, because the chip never powers on.
    std::thread holder([&] { first = run(argv, 20000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const Outcome second = flash(chip.port(), {"--timeout", "1", file});
    holder.join();
    EXPECT_EQ(second.status, 2) << second.all();
    EXPECT_NE(second.all().find("串口正被占用"), std::string::npos) << second.all();
    EXPECT_EQ(first.status, 3) << first.all();
}

// Cancel while the flasher waits for the chip (it powers on only after some 30 pulses, about
// a second): nothing may be erased.
TEST_F(FlashEndToEnd, CancelBeforeTheEraseLeavesTheChipAsItWas) {
    PretendChip chip(dir_, [&] {
        auto args = oldImage(8192);
        args.insert(args.begin(), {"--generation", "stc89a", "--power-on-pulses", "30"});
        return args;
    }());
    const Outcome outcome = flash(
        chip.port(), {"--json", program(pattern(2000, 6))}, 30000, [](const std::string& line) {
            // The line with the waiting event is answered with "cancel" on standard input.
            return line.find("\"waiting\"") != std::string::npos ? "cancel\n" : "";
        });
    EXPECT_NE(outcome.status, 0) << outcome.all();
    EXPECT_FALSE(claimsSuccess(outcome)) << outcome.all();
    EXPECT_EQ(outcome.all().find(kErasedButUnwritten), std::string::npos) << outcome.all();
    EXPECT_EQ(chip.image(), old_);
    // The last event reported is an error.
    EXPECT_EQ(jsonEvents(outcome.out).back(), "error") << outcome.out;
}

// Cancel while the chip erases (slowly, so that the line arrives then): the flasher stops at
// the next frame and says the chip must be written again.
TEST_F(FlashEndToEnd, CancelAfterTheEraseSaysTheChipMustBeWrittenAgain) {
    PretendChip chip(dir_, [&] {
        auto args = oldImage(8192);
        args.insert(args.begin(), {"--generation", "stc89a", "--erase-delay-ms", "500"});
        return args;
    }());
    // Cancels only once, on the first line with the erasing event.
    bool sent = false;
    const Outcome outcome = flash(chip.port(), {"--json", program(pattern(6000, 6))}, 30000,
                                  [&](const std::string& line) -> std::string {
                                      if (sent || line.find("\"erasing\"") == std::string::npos)
                                          return "";
                                      sent = true;
                                      return "cancel\n";
                                  });
    EXPECT_TRUE(sent);
    EXPECT_NE(outcome.status, 0) << outcome.all();
    EXPECT_FALSE(claimsSuccess(outcome)) << outcome.all();
    EXPECT_NE(outcome.all().find(kErasedButUnwritten), std::string::npos) << outcome.all();
    // The image differs from the old one because the chip was already erased.
    EXPECT_NE(chip.image(), old_);
    EXPECT_EQ(chip.log().find("VIOLATION"), std::string::npos) << chip.log();
}

TEST_F(FlashEndToEnd, SlowEraseAndRefusedBaudAreWaitedOutAndFallenBackFrom) {
    const Bytes bytes = pattern(1200, 8);
    const std::string file = program(bytes);
    // The generations that test a rate before switching to it fall back when the chip cannot
    // follow; the slow erase takes longer than a frame's usual deadline.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"stc15", {"--erase-delay-ms", "1500", "--clock", "11059200"}},
        {"stc89", {"--max-baud", "57600"}},
        {"stc12", {"--max-baud", "38400"}},
    };
    for (const auto& [generation, extra] : cases) {
        SCOPED_TRACE(generation);
        std::vector<std::string> chipArgs = oldImage(4096);
        chipArgs.insert(chipArgs.begin(), {"--generation", generation});
        chipArgs.insert(chipArgs.end(), extra.begin(), extra.end());
        PretendChip chip(dir_, chipArgs);
        const Outcome outcome = flash(chip.port(), {file});
        const Bytes image = chip.image();
        EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
        EXPECT_EQ(chip.stop(), 0) << chip.log();
        expectProgrammed(image, bytes, old_, erasedBytes(chip.log()));
        // The maximum rate the chip accepts must appear in the flasher's report.
        if (extra[0] == "--max-baud") {
            EXPECT_NE(outcome.all().find(extra[1]), std::string::npos)
                << "the rate used is reported";
        }
    }
}

// The handshake and transfer rates are the ones asked for, and --erase-eeprom reaches the chip.
TEST_F(FlashEndToEnd, RatesAndEepromEraseAreTheOnesAsked) {
    const Bytes bytes = pattern(900, 12);
    const std::string file = program(bytes);
    struct Case {
        const char* generation;
        std::vector<std::string> flashArgs;
        std::vector<std::string> chipSaw;
    };
    const std::vector<Case> cases = {
        {"stc15",
         {"-l", "9600", "-b", "57600", "--erase-eeprom"},
         {"boot at 9600 baud", "switched to 576", "erase code and EEPROM"}},
        {"stc89", {"-l", "4800", "-b", "38400"}, {"boot at 4800 baud", "switched to 384"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        std::vector<std::string> chipArgs = oldImage(4096);
        chipArgs.insert(chipArgs.begin(), {"--generation", c.generation, "--clock", "11059200"});
        PretendChip chip(dir_, chipArgs);
        std::vector<std::string> args = c.flashArgs;
        args.push_back(file);
        const Outcome outcome = flash(chip.port(), args);
        const Bytes image = chip.image();
        EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
        // Each expected phrase must appear somewhere in the chip's log.
        for (const auto& seen : c.chipSaw)
            EXPECT_NE(chip.log().find(seen), std::string::npos) << seen;
        expectProgrammed(image, bytes, old_, erasedBytes(chip.log()));
    }
}

// --info reads the chip and leaves it as it was, on every generation's status packet.
TEST_F(FlashEndToEnd, InfoNamesTheChipAndWritesNothing) {
    for (const auto& c : generations()) {
        SCOPED_TRACE(c.generation);
        std::vector<std::string> chipArgs = oldImage(c.flashSize);
        chipArgs.insert(chipArgs.begin(), {"--generation", c.generation});
        chipArgs.insert(chipArgs.end(), c.chipArgs.begin(), c.chipArgs.end());
        PretendChip chip(dir_, chipArgs);
        std::vector<std::string> args = {"--info", "--timeout", "5"};
        args.insert(args.end(), c.flashArgs.begin(), c.flashArgs.end());
        const Outcome outcome = flash(chip.port(), args);
        EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
        EXPECT_EQ(chip.image(), old_);
        EXPECT_EQ(chip.stop(), 0) << chip.log();
        // No line of the log starts with "erased ", so no erase took place.
        EXPECT_EQ(chip.log().find("\nerased "), std::string::npos) << chip.log();
    }
    // A chip whose RC clock was never calibrated is still identified without --trim, which
    // only writing needs; its clock is said to be uncalibrated, not 0 MHz.
    std::vector<std::string> chipArgs = oldImage(62464);
    // Without --trim, a chip that was never calibrated must still be identified.
    chipArgs.insert(chipArgs.begin(),
                    {"--generation", "stc15", "--model", "IAP15F2K61S2", "--uncalibrated"});
    PretendChip chip(dir_, chipArgs);
    const Outcome outcome = flash(chip.port(), {"--info", "--timeout", "5"});
    EXPECT_EQ(outcome.status, 0) << outcome.all() << chip.log();
    EXPECT_NE(outcome.out.find("尚未校准"), std::string::npos) << outcome.all();
    EXPECT_EQ(outcome.out.find("0.000 MHz"), std::string::npos) << outcome.all();
    EXPECT_EQ(chip.image(), old_);
}

// After the reset the new program runs and greets at 9600 baud; --monitor shows it at that
// rate, and shows no such text at another.
TEST_F(FlashEndToEnd, MonitorShowsWhatTheNewProgramSends) {
    const std::string file = program(pattern(300, 2));
    // The new program greets only at 9600, so at 4800 no greeting line can end.
    for (const char* baud : {"9600", "4800"}) {
        SCOPED_TRACE(baud);
        PretendChip chip(dir_, {"--generation", "stc89a", "--greeting", "hello QEL\r\n",
                                "--greeting-baud", "9600", "--greeting-interval-ms", "50"});
        int greetings = 0;
        // At the wrong rate no line may ever end: the run is then interrupted after a while.
        const Outcome outcome =
            flash(chip.port(), {"--monitor", baud, file}, 4000, [&](const std::string& line) {
                greetings += line.find("hello QEL") != std::string::npos;
                return greetings == 3 ? kInterrupt : "";
            });
        // The download completes in both cases; only the monitor's rate differs.
        EXPECT_NE(outcome.out.find("下载完成"), std::string::npos) << outcome.all();
        if (std::string(baud) == "9600") {
            EXPECT_FALSE(outcome.timedOut) << outcome.all();
            EXPECT_GE(greetings, 3) << outcome.all();
        } else {
            EXPECT_EQ(greetings, 0) << outcome.all();
        }
    }
}

}  // namespace

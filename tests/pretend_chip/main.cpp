// qel_pretend_chip: an STC boot loader of one generation behind a pseudo-terminal, for testing
// the flasher without a board. Prints the terminal's path on the first line of its output,
// plays one chip until the host resets it (or it is stopped), then writes the flash image it
// holds and exits; nonzero, with the reason, when the host broke the protocol.
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "chip.h"
#include "line.h"
#include "recorded.h"

namespace {

using pretend::Config;
using pretend::Fault;

// Set only by onStop; the main loop checks it on each pass, so a signal ends the run within about
// one 10 ms read and the flash image is still saved.
volatile std::sig_atomic_t stopRequested = 0;

void onStop(int) {
    stopRequested = 1;
}

// The parsed command line: config goes to the chip, and the other fields steer loading, saving,
// logging and the run's time limits. lifetimeSeconds has no option, so every run is capped at 120
// s.
struct Arguments {
    Config config;
    std::string imageIn;
    std::string imageOut;
    std::string logPath;
    std::size_t flashSize = 0;
    unsigned seed = 1;
    double clockHz = 0;
    int idleSeconds = 30;
    int lifetimeSeconds = 120;
};

const char kUsage[] =
    "用法: qel_pretend_chip --generation stc89|stc89a|stc12a|stc12|stc15a|stc15|stc8 [选项]\n"
    "  --model 名称或十六进制ID   --clock HZ   --uncalibrated   --flash-size 字节\n"
    "  --image-in 文件 | --seed N   --image-out 文件   --log 文件\n"
    "  --power-on-pulses N   --no-chatter   --fault bad-sum|no-ack|silent   --fault-block N\n"
    "  --erase-delay-ms N   --write-delay-ms N   --max-baud N   --idle-timeout-s N\n"
    "  --greeting 文本 --greeting-baud N [--greeting-interval-ms N] [--greeting-count N]\n";

// Base 10 only; the whole text must be digits and the value must not be negative: "12" gives true,
// while "12x", "-3" and "" give false.
bool number(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value >= 0;
}

bool parseFault(const std::string& text, Fault& fault) {
    if (text == "bad-sum")
        fault = Fault::BadSum;
    else if (text == "no-ack")
        fault = Fault::NoAck;
    else if (text == "silent")
        fault = Fault::Silent;
    else
        return false;
    return true;
}

// One option with its value; false with a message when it is not known or not valid.
bool applyValue(Arguments& a, const std::string& name, const std::string& value) {
    long n = 0;
    Config& c = a.config;
    // Choosing a generation also resets the model to that generation's default, so a --model given
    // before --generation is overwritten; it has to come after.
    if (name == "--generation") {
        const auto generation = pretend::generationByName(value);
        if (!generation) return false;
        c.generation = *generation;
        c.model = pretend::defaultModel(*generation);
        return true;
    }
    if (name == "--model") {
        const auto model = pretend::modelByNameOrId(value);
        if (!model) return false;
        c.model = *model;
        return true;
    }
    // Text options take any value; the comma expression stores it and returns true.
    if (name == "--image-in") return a.imageIn = value, true;
    if (name == "--image-out") return a.imageOut = value, true;
    if (name == "--log") return a.logPath = value, true;
    if (name == "--greeting") return c.greeting = value, true;
    if (name == "--fault") return parseFault(value, c.fault);
    // Every remaining option needs a non-negative decimal number; an unknown name with a numeric
    // value reaches the final else and fails.
    if (!number(value, n)) return false;
    if (name == "--clock")
        c.clockHz = static_cast<double>(n);
    else if (name == "--flash-size")
        a.flashSize = static_cast<std::size_t>(n);
    else if (name == "--seed")
        a.seed = static_cast<unsigned>(n);
    else if (name == "--power-on-pulses")
        c.powerOnPulses = static_cast<int>(n);
    else if (name == "--fault-block")
        c.faultBlock = static_cast<int>(n);
    else if (name == "--erase-delay-ms")
        c.eraseDelayMs = static_cast<int>(n);
    else if (name == "--write-delay-ms")
        c.writeDelayMs = static_cast<int>(n);
    else if (name == "--max-baud")
        c.maxBaud = static_cast<int>(n);
    else if (name == "--greeting-baud")
        c.greetingBaud = static_cast<int>(n);
    else if (name == "--greeting-interval-ms")
        c.greetingIntervalMs = static_cast<int>(n);
    else if (name == "--greeting-count")
        c.greetingCount = static_cast<int>(n);
    else if (name == "--idle-timeout-s")
        a.idleSeconds = static_cast<int>(n);
    else
        return false;
    return true;
}

// Walks argv from left to right. The two flags stand alone, and every other option consumes the
// next argument as its value, so a missing or bad value stops parsing with the usage text.
// --generation is the only required option.
bool parse(int argc, char** argv, Arguments& a) {
    bool haveGeneration = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--uncalibrated") {
            a.config.uncalibrated = true;
            continue;
        }
        if (name == "--no-chatter") {
            a.config.chatter = false;
            continue;
        }
        if (i + 1 >= argc || !applyValue(a, name, argv[i + 1])) {
            std::cerr << "qel_pretend_chip: 选项有误: " << name << "\n" << kUsage;
            return false;
        }
        haveGeneration = haveGeneration || name == "--generation";
        ++i;
    }
    if (!haveGeneration) {
        std::cerr << kUsage;
        return false;
    }
    // The recorded STC8 was calibrated to 24 MHz; the others run an 11.0592 MHz crystal.
    const bool stc8 = a.config.generation == pretend::Generation::Stc8;
    a.config.clockHz = a.clockHz > 0 ? a.clockHz : (stc8 ? 24e6 : 11059200);
    // A greeting without a rate has nothing to be sent at, so the pair is checked together.
    if (!a.config.greeting.empty() && a.config.greetingBaud <= 0) {
        std::cerr << "qel_pretend_chip: --greeting 需要 --greeting-baud\n";
        return false;
    }
    return true;
}

// Sizes the image from --flash-size when it is given, otherwise from the model's code size.
// Without --image-in the bytes come from a Mersenne Twister seeded with --seed, so the same seed
// gives the same image on each run.
bool loadImage(Arguments& a) {
    const std::size_t size = a.flashSize ? a.flashSize : a.config.model.codeSize;
    std::vector<std::uint8_t>& image = a.config.image;
    if (a.imageIn.empty()) {
        std::mt19937 random(a.seed);
        image.resize(size);
        for (auto& b : image) b = static_cast<std::uint8_t>(random());
        return true;
    }
    std::ifstream in(a.imageIn, std::ios::binary);
    if (!in) {
        std::cerr << "qel_pretend_chip: 无法读取 " << a.imageIn << "\n";
        return false;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A shorter file is padded with FF bytes and a longer one is cut to the flash size: a 100-byte
    // file with 4096 bytes of flash gets 3996 FF bytes appended.
    image.resize(size, 0xFF);
    return true;
}

void saveImage(const std::string& path, const std::vector<std::uint8_t>& image) {
    // With no --image-out, nothing is written.
    if (path.empty()) return;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
}

int run(const Arguments& a) {
    pretend::Line line;
    if (auto error = line.open()) {
        std::cerr << "qel_pretend_chip: " << *error << "\n";
        return 2;
    }
    pretend::Log log(a.logPath);
    log.line(std::string("chip ") + std::string(pretend::generationName(a.config.generation)) +
             " " + std::string(a.config.model.name) + " id " + pretend::hex(a.config.model.id, 4));
    auto chip = pretend::makeChip(a.config, line, log);
    // The path goes out with endl, which flushes it, so a test reading the first line of output
    // can open the terminal at once.
    std::cout << line.slavePath() << std::endl;

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto lastHeard = started;
    auto lastGreeting = started;
    const auto interval = std::chrono::milliseconds(a.config.greetingIntervalMs);
    // Ends when the chip reports it has finished, on a signal, or at one of the time limits below.
    while (!stopRequested && !chip->finished()) {
        const auto bytes = line.read(10);
        const auto now = Clock::now();
        if (!bytes.empty()) {
            chip->onBytes(bytes);
            lastHeard = now;
        }
        // tick runs once per greeting interval whatever the line carries, so the greeting keeps
        // its pace while the host is talking.
        if (now - lastGreeting >= interval) {
            chip->tick();
            lastGreeting = now;
        }
        // Two limits end the run: no bytes from the host for idleSeconds, or lifetimeSeconds since
        // the start. In both cases the image is still saved below.
        if (now - lastHeard > std::chrono::seconds(a.idleSeconds) ||
            now - started > std::chrono::seconds(a.lifetimeSeconds)) {
            log.line("idle: the host went away");
            break;
        }
    }
    // Saved in every outcome, a broken protocol included, so the written flash can always be
    // inspected.
    saveImage(a.imageOut, chip->flash());
    log.line("end " + chip->summary());
    // Exit 1 for a protocol violation and 0 otherwise; setup failures in run and main give 2.
    if (chip->broken()) {
        std::cerr << "qel_pretend_chip: 主机违反协议: " << chip->violation() << "\n";
        return 1;
    }
    std::cerr << "qel_pretend_chip: 结束: " << chip->summary() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse(argc, argv, arguments) || !loadImage(arguments)) return 2;
    // Replaces the default termination on SIGTERM and SIGINT, so stopping the chip ends the loop
    // normally and still writes the image and the summary.
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return run(arguments);
}

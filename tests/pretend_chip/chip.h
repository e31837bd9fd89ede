// One pretend chip: a boot loader of one generation holding a flash image, behind a Line.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line.h"
#include "recorded.h"

namespace pretend {

enum class Fault { None, BadSum, NoAck, Silent };

struct Config {
    Generation generation = Generation::Stc89;
    Model model{};
    double clockHz = 11059200;
    bool uncalibrated = false;        // stc15/stc8: reports no clock, so the host must be told one
    std::vector<std::uint8_t> image;  // the old program; its size is the flash's
    int powerOnPulses = 4;            // pulses the host sends before the chip is "switched on"
    bool chatter = true;              // the old program talks while the host waits
    Fault fault = Fault::None;
    int faultBlock = 1;  // counted from 0 among the written blocks
    int eraseDelayMs = 0;
    int writeDelayMs = 0;  // before each block's acknowledgement: a write long enough to cancel
    int maxBaud = 0;       // above this the chip cannot follow the host (0: no limit)
    std::string greeting;
    int greetingBaud = 0;
    int greetingIntervalMs = 100;
    int greetingCount = 0;  // 0: until stopped
};

class Log {
  public:
    explicit Log(const std::string& path);
    void line(const std::string& text);

  private:
    std::ofstream out_;
};

class Chip {
  public:
    Chip(Config config, Line& line, Log& log);
    virtual ~Chip() = default;

    void onBytes(const std::vector<std::uint8_t>& bytes);
    // Called when the line has been quiet for a while; runs the new program's greeting.
    void tick();
    bool finished() const;
    bool broken() const { return violation_.has_value(); }
    const std::string& violation() const { return *violation_; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    std::string summary() const;

  protected:
    enum class Stage { Handshake, Switched, Erased, Writing, Options, Reset };

    // What each generation does with a frame from the host (its payload, from the command on).
    virtual void onFrame(const std::vector<std::uint8_t>& payload) = 0;
    // A pulse byte (7F, FE or 92) between frames, after the status packet.
    virtual void onPulse() {}
    virtual void sendStatus() = 0;
    // The answer to the first pulses after power-on; the status packet by default.
    virtual void onBoot() { sendStatus(); }
    // The rate a host moves to as soon as it has sent this frame, without waiting for the
    // answer (0: it waits at the rate it sent at; -1: any rate, as after the reset, when a
    // monitor may take the line at once). The chip may read the frame after the move.
    virtual int rateRightAfter(const std::vector<std::uint8_t>& payload) const {
        (void)payload;
        return 0;
    }

    void reply(const std::vector<std::uint8_t>& payload);
    // Answers at a new rate, once the host has moved there.
    void replyAt(const std::vector<std::uint8_t>& payload, int baud);
    void replyGarbled(const std::vector<std::uint8_t>& payload);
    void sendRaw(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> frame(const std::vector<std::uint8_t>& payload) const;
    void expectBauds(std::vector<int> bauds) { accepted_ = std::move(bauds); }
    void fail(const std::string& message);
    void note(const std::string& message) { log_.line(message); }

    void eraseFlash(std::size_t bytes);
    // Writes one block; false (after failing) when it is out of place.
    bool writeBlock(std::size_t address, const std::uint8_t* data, std::size_t size);
    // Sends a write's acknowledgement, unless a fault says otherwise.
    void ackBlock(std::vector<std::uint8_t> payload, bool carriesSum);
    void slowErase();
    bool requireStage(std::uint8_t command, Stage low, Stage high);
    void reset();
    bool refused(int baud) const { return config_.maxBaud > 0 && baud > config_.maxBaud; }
    int hostBaud() const { return line_.hostBaud(); }

    int checksumBytes_ = 2;
    int handshakeBaud_ = 0;
    int chipBaud_ = 0;
    Stage stage_ = Stage::Handshake;
    std::size_t nextAddress_ = 0;
    int blocksWritten_ = 0;
    Config config_;
    std::vector<std::uint8_t> status_;
    std::vector<std::uint8_t> flash_;

  private:
    enum class Power { Off, On, Running };

    void onPowerOffByte(std::uint8_t byte);
    void parse();
    bool takeFrame();
    bool baudAccepted(const std::vector<std::uint8_t>& payload) const;

    Line& line_;
    Log& log_;
    Power power_ = Power::Off;
    bool booted_ = false;
    bool silent_ = false;
    int pulsesBeforePower_ = 0;
    int greetingsSent_ = 0;
    std::size_t erasedBytes_ = 0;
    std::vector<int> accepted_;
    std::vector<std::uint8_t> input_;
    std::optional<std::string> violation_;
};

std::unique_ptr<Chip> makeChip(const Config& config, Line& line, Log& log);

std::string hex(std::uint32_t value, int digits = 2);

}  // namespace pretend

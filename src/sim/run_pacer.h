// Pacing a run against a clock: how far a program may have run by now when it is to go at
// a given rate (machine cycles at the crystal's rate for real time, a tenth or a hundredth
// of it, or a few instructions a second for an animation), and how fast it actually went.
// The clock is handed in, so that the pacing can be tested without waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace qel::sim {

// Nanoseconds of a monotonic clock.
using PaceClock = std::function<std::int64_t()>;

enum class RunSpeed : std::uint8_t {
    RealTime,   // machine cycles at the crystal's rate
    Tenth,      // a tenth of that
    Hundredth,  // a hundredth
    Animation,  // one instruction a step, a few steps a second
    Full,       // as fast as the engine goes
};

// The fraction of real time a speed runs at; nothing for Full and Animation, which are not
// paced by cycles.
std::optional<double> SpeedFraction(RunSpeed speed);
// Machine cycles a second at real time for a crystal of the given frequency.
double CyclesPerSecond(double crystal_mhz);

// Keeps a count (cycles or instructions) up with the clock: by time t after Start the count
// may have reached its start + rate * t, plus a lead that lets a short step finish at once.
// A run that falls far behind (the process was stalled) does not race to catch up: what is
// more than max_lag behind is forgiven.
class RunPacer {
  public:
    explicit RunPacer(PaceClock clock);

    void Start(std::uint64_t count, double per_second, double lead_seconds = 0.01,
               double max_lag_seconds = 0.25);
    // How many more may run now, given the count reached so far (0: none yet).
    std::uint64_t Allowance(std::uint64_t count);
    // Nanoseconds until the next one is due at count (0 when it is due now).
    std::int64_t WaitNanoseconds(std::uint64_t count) const;
    double PerSecond() const { return per_second_; }

  private:
    double Target() const;

    PaceClock clock_;
    std::int64_t start_time_ = 0;
    double start_count_ = 0;
    double per_second_ = 1;
    double lead_ = 0;
    double max_lag_ = 0;
};

// How fast a count grows over the last second or so of the clock: used for the status
// bar's "rate against real time".
class RateMeter {
  public:
    explicit RateMeter(PaceClock clock, std::int64_t window_nanoseconds = 1'000'000'000);

    void Start(std::uint64_t count);
    // Notes the count now; returns the count's growth per second over the window (nothing
    // before a tenth of the window has passed).
    std::optional<double> Note(std::uint64_t count);

  private:
    struct Sample {
        std::int64_t Time = 0;
        std::uint64_t Count = 0;
    };
    PaceClock clock_;
    std::int64_t window_ = 0;
    std::deque<Sample> samples_;
};

}  // namespace qel::sim

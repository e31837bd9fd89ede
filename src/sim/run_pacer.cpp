/*
 * Paces a count, such as machine cycles, to a wall-clock rate and measures the rate it actually
 * reaches. RunPacer records the clock and count at Start; Allowance then says how many more counts
 * may run now, and WaitNanoseconds says how long to wait before the next one is due. RateMeter
 * keeps timed samples of a rising count and reports counts per second over a sliding window. Both
 * read time only through their PaceClock, in nanoseconds.
 */
#include "sim/run_pacer.h"

#include <algorithm>
#include <cmath>

namespace qel::sim {

namespace {

constexpr double kNanoseconds = 1e9;

}  // namespace

std::optional<double> SpeedFraction(RunSpeed speed) {
    switch (speed) {
        case RunSpeed::RealTime:
            return 1.0;
        case RunSpeed::Tenth:
            return 0.1;
        case RunSpeed::Hundredth:
            return 0.01;
        case RunSpeed::Animation:
        case RunSpeed::Full:
            break;
    }
    // Animation and Full are not a fraction of real time, so they give no value.
    return std::nullopt;
}

// For example, a 12 MHz crystal gives 1,000,000 machine cycles a second.
double CyclesPerSecond(double crystal_mhz) {
    // A machine cycle is twelve periods of the crystal.
    return crystal_mhz * 1e6 / 12.0;
}

RunPacer::RunPacer(PaceClock clock) : clock_(std::move(clock)) {}

void RunPacer::Start(std::uint64_t count, double per_second, double lead_seconds,
                     double max_lag_seconds) {
    start_time_ = clock_();
    start_count_ = static_cast<double>(count);
    per_second_ = per_second > 0 ? per_second : 1;
    // The lead is how far the count may run ahead of real time, at least one count: 0.01 s at 1e6
    // a second allows 10000.
    lead_ = std::max(1.0, std::floor(lead_seconds * per_second_));
    max_lag_ = std::max(1.0, max_lag_seconds * per_second_);
}

double RunPacer::Target() const {
    const auto elapsed = static_cast<double>(std::max<std::int64_t>(0, clock_() - start_time_));
    return start_count_ + elapsed * per_second_ / kNanoseconds + lead_;
}

std::uint64_t RunPacer::Allowance(std::uint64_t count) {
    const auto done = static_cast<double>(count);
    double target = Target();
    // Without this cap, a long stall would let the count rush ahead afterwards to catch up.
    if (target - done > max_lag_ + lead_) {
        // Fallen behind: start again from here with the longest lag allowed.
        start_count_ -= target - done - max_lag_ - lead_;
        target = done + max_lag_ + lead_;
    }
    if (target <= done) return 0;
    return static_cast<std::uint64_t>(target - done);
}

std::int64_t RunPacer::WaitNanoseconds(std::uint64_t count) const {
    // The wait lasts until Target passes count + 1, so that one more count is allowed.
    const double missing = static_cast<double>(count) + 1 - Target();
    if (missing <= 0) return 0;
    return static_cast<std::int64_t>(std::ceil(missing * kNanoseconds / per_second_));
}

RateMeter::RateMeter(PaceClock clock, std::int64_t window_nanoseconds)
    : clock_(std::move(clock)), window_(std::max<std::int64_t>(1, window_nanoseconds)) {}

void RateMeter::Start(std::uint64_t count) {
    samples_.clear();
    samples_.push_back({clock_(), count});
}

std::optional<double> RateMeter::Note(std::uint64_t count) {
    const std::int64_t now = clock_();
    // A count that goes backwards restarts the meter instead of giving a negative rate.
    if (samples_.empty() || count < samples_.back().Count) {
        Start(count);
        return std::nullopt;
    }
    samples_.push_back({now, count});
    // Keep one sample at or before the window's start, so the rate spans the whole window.
    while (samples_.size() > 2 && samples_[1].Time <= now - window_) samples_.pop_front();
    const Sample& first = samples_.front();
    const std::int64_t span = now - first.Time;
    // Spans shorter than a tenth of the window give no rate, so early readings do not jump about.
    if (span < window_ / 10) return std::nullopt;
    return static_cast<double>(count - first.Count) * kNanoseconds / static_cast<double>(span);
}

}  // namespace qel::sim

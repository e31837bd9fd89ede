// Time as the flasher's session sees it: read and waited on through this interface, so a test
// runs a thirty-second wait for the chip in no time at all.
#pragma once

#include <chrono>

namespace qel::flash {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The real one.
class SteadyClock final : public Clock {
  public:
    std::chrono::steady_clock::time_point Now() const override {
        return std::chrono::steady_clock::now();
    }
    void SleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace qel::flash

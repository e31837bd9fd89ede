/*
 * Carries out the real clock's waits by blocking the calling thread.
 */
#include "flash/clock.h"

#include <thread>

namespace qel::flash {

void SteadyClock::SleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace qel::flash

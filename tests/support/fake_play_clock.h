// A play clock for pacing tests: each thread has its own virtual millisecond time, which only its
// sleeps advance, so a routine's waits can be read off exactly and nothing really waits long.
#pragma once

#include "recorder/play_clock.h"

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fixture {

class FakePlayClock : public PlayClock {
public:
    uint32_t TickMs() override;
    uint32_t NowSeconds() override { return 1700000000u + TickMs() / 1000; }
    // Advances the calling thread's time; really sleeps a little so that waiting loops do not spin.
    void SleepMs(uint32_t ms) override;

    // Every sleep with its thread, in call order.
    struct Sleep {
        std::thread::id thread;
        uint32_t ms;
    };
    std::vector<Sleep> Sleeps();
    uint32_t LongestSleep();
    // Called after each sleep on the sleeping thread (e.g. to request a stop).
    std::function<void(uint32_t ms)> afterSleep;

private:
    std::mutex m_mutex;
    std::vector<Sleep> m_sleeps;
};

// Installs a clock for the lifetime of the object.
class ScopedPlayClock {
public:
    explicit ScopedPlayClock(PlayClock* clock) { SetPlayClock(clock); }
    ~ScopedPlayClock() { SetPlayClock(nullptr); }
};

}  // namespace fixture

// The clock of the play routines: a millisecond tick, calendar seconds and sleeping. Tests install a fake
// clock so that pacing is checked without waiting.
#pragma once

#include <atomic>
#include <cstdint>

class PlayClock {
public:
    virtual ~PlayClock() = default;
    // Milliseconds from an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickMs() = 0;
    // Seconds since 1970 on the local wall clock (the time base of the records).
    virtual uint32_t NowSeconds() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// The clock in use: the system's unless a test installed another (null restores the system's).
PlayClock& CurrentPlayClock();
void SetPlayClock(PlayClock* clock);

// Longest single sleep of a routine; every slice looks at the stop flag first.
constexpr uint32_t kSleepSliceMs = 40;

// Sleeps `ms` in slices of at most 40 ms. Returns false as soon as `stopped()` is true (without
// sleeping the rest), true when the whole time was slept.
template <class StopFn>
bool SleepUnlessStopped(PlayClock& clock, uint32_t ms, StopFn stopped)
{
    while (ms > 0) {
        if (stopped()) return false;
        const uint32_t slice = ms < kSleepSliceMs ? ms : kSleepSliceMs;
        clock.SleepMs(slice);
        ms -= slice;
    }
    return !stopped();
}

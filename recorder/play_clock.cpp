/*
 * Play code gets its time through CurrentPlayClock, which falls back to the system clock while the
 * atomic pointer is null; SetPlayClock stores the pointer without owning it, so an installed clock
 * must outlive its use.
 */
#include "recorder/play_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace {

class SystemPlayClock : public PlayClock {
public:
    uint32_t TickMs() override
    {
        using namespace std::chrono;
        // The cast keeps the low 32 bits, so ticks wrap after about 49.7 days.
        return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    uint32_t NowSeconds() override
    {
        // Records count local wall-clock seconds as if they were UTC.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // At UTC+8 this adds 28800 seconds.
        return uint32_t(now + local.tm_gmtoff);
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemPlayClock g_systemClock;
std::atomic<PlayClock*> g_pPlayClock{nullptr};

}  // namespace

PlayClock& CurrentPlayClock()
{
    PlayClock* clock = g_pPlayClock.load();
    return clock ? *clock : g_systemClock;
}

void SetPlayClock(PlayClock* clock)
{
    g_pPlayClock = clock;
}

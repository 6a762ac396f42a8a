/*
 * Keeps virtual time per thread and logs the sleeps of all threads in one list under a mutex.
 */
#include "tests/support/fake_play_clock.h"

#include <algorithm>
#include <chrono>

namespace fixture {

namespace {
// Belongs to the thread, not to a clock object, so a new clock on the same thread goes on from the
// old time.
thread_local uint32_t t_virtualMs = 0;
}

uint32_t FakePlayClock::TickMs()
{
    return t_virtualMs;
}

void FakePlayClock::SleepMs(uint32_t ms)
{
    t_virtualMs += ms;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sleeps.push_back({std::this_thread::get_id(), ms});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Called without the lock, so the callback may itself ask for Sleeps().
    if (afterSleep) afterSleep(ms);
}

std::vector<FakePlayClock::Sleep> FakePlayClock::Sleeps()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

uint32_t FakePlayClock::LongestSleep()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t longest = 0;
    for (const Sleep& s : m_sleeps) longest = std::max(longest, s.ms);
    return longest;
}

}  // namespace fixture

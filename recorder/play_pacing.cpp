#include "recorder/play_pacing.h"

#include "recorder/side_data.h"

#include <algorithm>
#include <cmath>

uint32_t VideoWaitCapMs(int32_t durationMs, uint32_t frameCount)
{
    if (frameCount == 0 || durationMs <= 0) return 1000;
    return std::min<uint32_t>(1000, uint32_t(durationMs) / frameCount);
}

uint32_t VideoSleepMs(uint32_t durationMs, uint32_t elapsedMs, uint32_t capMs, int e)
{
    uint32_t wait = durationMs > elapsedMs ? durationMs - elapsedMs : 0;
    if (wait > 1000) wait = capMs;
    const uint32_t ms = uint32_t(double(wait) / PowerOfTwo(e));
    return ms > 7 ? ms - 7 : 0;
}

namespace {
double PacedStep(uint32_t durationMs, uint32_t capMs, int e)
{
    return double(durationMs > 1000 ? capMs : durationMs) / PowerOfTwo(e);
}
}  // namespace

uint32_t VideoPacer::AfterFrame(uint32_t t0, uint32_t now, uint32_t durationMs, uint32_t capMs, int e)
{
    // Every speed keeps a time line: the plain per-frame rule takes the 7 ms work allowance from each
    // frame again, which above x1 (a quarter of 40 ms is 10 ms) made x4 play at about x12.
    (void)t0;
    const double step = PacedStep(durationMs, capMs, e) + m_fraction;
    if (!m_anchored || e != m_speed) {
        // A new time line starts where this picture is: a slow first frame (the decoder opening, a seek)
        // does not make the next ones rush.
        m_anchored = true;
        m_speed = e;
        m_nextDue = now;
        m_fraction = 0;
    }
    m_nextDue += uint32_t(step);
    m_fraction = step - std::floor(step);
    int32_t left = int32_t(m_nextDue - now);
    if (left < -kMaxLateMs) {
        m_nextDue = now;
        left = 0;
    }
    return left > 7 ? uint32_t(left) - 7 : 0;
}

void VideoPacer::Skip(uint32_t durationMs, uint32_t capMs, int e)
{
    if (!m_anchored || e > 0 || e != m_speed) return;
    const double step = PacedStep(durationMs, capMs, e) + m_fraction;
    m_nextDue += uint32_t(step);
    m_fraction = step - std::floor(step);
}

uint32_t AudioSleepMs(uint32_t durationMs, uint32_t elapsedMs, int e)
{
    const uint32_t wait = durationMs > elapsedMs ? durationMs - elapsedMs : 0;
    const uint32_t ms = uint32_t(double(wait) / PowerOfTwo(e));
    return ms > 8 ? ms - 8 : 0;
}

int AudioVolumeFor(int playbackVolume)
{
    return int(std::sqrt(double(std::clamp(playbackVolume, 0, 100))) * 5.5 + 45);
}

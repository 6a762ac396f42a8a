// The pacing of the play routines: how long a routine sleeps after a frame at a speed, and the volume
// handed to the audio output. Plain arithmetic over the frame's times, shared by file and time play.
#pragma once

#include <cstdint>

// Pacing. The video wait: the frame's duration less the time spent on it, long gaps (over 1000 ms) cut
// to `capMs`, divided by the speed factor 2^e; 7 ms are left for the next frame's work (no sleep at
// 7 ms or less). The audio wait is the same without the cap, leaving 8 ms.
uint32_t VideoSleepMs(uint32_t durationMs, uint32_t elapsedMs, uint32_t capMs, int e);
uint32_t AudioSleepMs(uint32_t durationMs, uint32_t elapsedMs, int e);
// Keeps a window's pictures on the record's time line at speeds up to x1. Each wait follows the rule
// above, but counted from where the previous picture was due rather than from when its work ended, so
// the 7 ms left for the next frame's work are not taken from it a second time (which made the
// pictures run ahead of the record by 7 ms a frame). Fast forward (e > 0) uses the rule as it stands.
class VideoPacer {
public:
    // The sleep after a frame whose work began at t0 and ended at `now` (the first picture of a time
    // line waits its own duration less the 7 ms).
    uint32_t AfterFrame(uint32_t t0, uint32_t now, uint32_t durationMs, uint32_t capMs, int e);
    // A frame that was not drawn keeps its place on the time line.
    void Skip(uint32_t durationMs, uint32_t capMs, int e);
    // After a pause or a seek the time line starts again.
    void Reset() { m_anchored = false; }

    // A window this far behind its time line starts a new one instead of rushing to catch up.
    static constexpr int32_t kMaxLateMs = 200;

private:
    bool m_anchored = false;
    int m_speed = 0;
    uint32_t m_nextDue = 0;   // tick at which the next picture's work should end
    double m_fraction = 0;    // below-millisecond part of m_nextDue
};

// The cap of the video wait: the average frame duration, at most 1000 ms.
uint32_t VideoWaitCapMs(int32_t durationMs, uint32_t frameCount);

// The volume handed to the audio output for the page's volume 0..100: sqrt(v) * 5.5 + 45.
int AudioVolumeFor(int playbackVolume);

// The state that synchronised playback by time shares between its driver (on the user-interface thread)
// and the time-play routines of every window: one play state, one speed and one current time for all
// windows, and each window's clock, so that a window running ahead can wait for the slower ones.
#pragma once

#include "recorder/play_clock.h"

#include <atomic>
#include <cstdint>

constexpr int kTimePlayWindows = 8;

struct TimePlayState {
    std::atomic<int> m_bTimePlay{0};         // the driver acts only while this is set
    std::atomic<int> m_nTimePlayState{2};    // PlayState of all windows: 0 step, 1 pause, 2 stop, 3 play
    std::atomic<int> m_nTimePlaySpeed{0};    // speed exponent -5..5 of all windows
    std::atomic<int> m_nSelectedCell{0};     // the panel's selected cell: its overlay is shown, its sound heard
    std::atomic<uint32_t> m_nCurrentTime{0}; // the current time of the play, seconds since 1970
    std::atomic<uint32_t> m_nTickTime{0};    // the current time when the driver's last tick began
    std::atomic<int> m_bEventMode{0};        // playing event segments: a video routine ends after the segment
    std::atomic<uint32_t> m_nSegmentEnd{0};
    // Per window: record start + time stamp / 1000 of its last frame (0: none yet).
    std::atomic<uint32_t> m_nWindowTime[kTimePlayWindows] = {};
    // Per window: position of the last frame in ms since 1970 (0: the window has no clock).
    std::atomic<uint64_t> m_anWindowClock[kTimePlayWindows] = {};
    // Per window: a record covers the current time; decides whose overlay texts are shown.
    std::atomic<int> m_abWindowHasRecord[kTimePlayWindows] = {};
    // Per window: time-play routines were started and the video routine has not ended yet.
    std::atomic<int> m_abWindowBusy[kTimePlayWindows] = {};
    // Per window: the record of the last start could not be opened (taken by the driver).
    std::atomic<int> m_abOpenFailed[kTimePlayWindows] = {};
    // A seek of the whole play (the slider, key Left, the return to x1), queued by the playback page
    // after it stopped every window and carried out by the driver at its next tick.
    std::atomic<int> m_bSeekPending{0};
    std::atomic<uint32_t> m_nSeekTime{0};
    // Counts the starts and seeks of the play. A stop the driver asks for names the play it was asked
    // in, and is dropped when the user started or moved the play since.
    std::atomic<uint32_t> m_nPlayGeneration{0};

    // Every window was stopped: the play is off, at x1, and a seek not yet carried out is dropped.
    void Stop()
    {
        m_bSeekPending = 0;
        m_bTimePlay = 0;
        m_nTimePlaySpeed = 0;
        m_nTimePlayState = 2;
    }
    // Asks the driver to start every window again at `seconds` (the windows were stopped). `playState`
    // is the play's state before the stop: a paused play, or one in a step, stays paused at the new
    // time; any other plays on. The play counts as on from now, and a stop asked for before the seek
    // no longer applies.
    void QueueSeek(uint32_t seconds, int playState)
    {
        m_nTimePlayState = playState == 0 || playState == 1 ? 1 : 3;
        m_nSeekTime = seconds;
        m_nCurrentTime = seconds;
        m_bSeekPending = 1;
        ++m_nPlayGeneration;
        m_bTimePlay = 1;
    }

    // Moves the current time forward to `seconds`, never back: several routines advance it at once and
    // the one whose data ended must not pull it behind the others.
    void AdvanceCurrentTime(uint32_t seconds)
    {
        uint32_t now = m_nCurrentTime.load();
        while (seconds > now && !m_nCurrentTime.compare_exchange_weak(now, seconds)) {}
    }

    // Resets the per-window slots, as at every start of the play (after every window was stopped).
    void ResetWindows()
    {
        for (int i = 0; i < kTimePlayWindows; ++i) {
            m_nWindowTime[i] = 0;
            m_anWindowClock[i] = 0;
            m_abWindowHasRecord[i] = 0;
            m_abWindowBusy[i] = 0;
            m_abOpenFailed[i] = 0;
        }
    }
};

// A window may run at most this far ahead of the slowest other window.
constexpr uint64_t kWindowLeadMs = 100;
// The longest a window waits for the slower ones before it shows its frame anyway.
constexpr uint32_t kSlowerWindowWaitMs = 10000;

// True when window w is at most 100 ms ahead of the slowest other window that has a clock (or when no
// other window has one). Windows outside 0..7 are always in step.
bool IsWindowClockInStep(const TimePlayState& state, int w);

// Waits in 1 ms steps while window w is ahead, until it is in step, `stopped()` is true, or 10 s have
// passed on the monotonic tick (a wall-clock change must not shorten or stretch the wait). True when it
// waited at all.
template <class StopFn>
bool WaitForSlowerWindows(const TimePlayState& state, int w, PlayClock& clock, StopFn stopped)
{
    const uint32_t t0 = clock.TickMs();
    bool waited = false;
    for (;;) {
        if (IsWindowClockInStep(state, w) || stopped()) return waited;
        clock.SleepMs(1);
        waited = true;
        if (clock.TickMs() - t0 >= kSlowerWindowWaitMs) return true;
    }
}

/*
 * Compares one window's clock with the others' without taking a lock, so waiting callers poll it.
 */
#include "recorder/time_play_state.h"

bool IsWindowClockInStep(const TimePlayState& state, int w)
{
    if (w < 0 || w >= kTimePlayWindows) return true;
    uint64_t slowest = 0;
    for (int j = 0; j < kTimePlayWindows; ++j) {
        if (j == w) continue;
        const uint64_t clock = state.m_anWindowClock[j].load();
        if (clock != 0 && (slowest == 0 || clock < slowest)) slowest = clock;
    }
    if (slowest == 0) return true;
    // With slowest 5000, a clock of 5100 is in step and 5101 is not; 0 always passes.
    return state.m_anWindowClock[w].load() <= slowest + kWindowLeadMs;
}

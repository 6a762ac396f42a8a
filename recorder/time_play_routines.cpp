#include "recorder/time_play_routines.h"

#include "recorder/audio_routine.h"
#include "recorder/map_messages.h"
#include "recorder/mypthread.h"
#include "recorder/play_routines.h"
#include "recorder/time_play_state.h"
#include "recorder/video_routine.h"

#include <memory>

namespace {

// The page as the time-play routines see it: everything as the playback page gives it, but the current
// time only ever moves forward (several windows advance it at once).
class TimePlayPageLink : public PlaybackPageLink {
public:
    TimePlayPageLink(PlaybackPageLink& page, TimePlayState& shared) : m_page(page), m_shared(shared) {}

    WindowHandle Handle() const override { return m_page.Handle(); }
    void GetSearchRange(uint32_t* start, uint32_t* end) const override { m_page.GetSearchRange(start, end); }
    int GetAspectMode() const override { return m_page.GetAspectMode(); }
    RenderTarget* CellTarget(int nWnd) override { return m_page.CellTarget(nWnd); }
    void GetPanelSize(int* width, int* height) const override { m_page.GetPanelSize(width, height); }
    void SetCurrentTime(uint32_t seconds) override { m_shared.AdvanceCurrentTime(seconds); }
    TimePlayState* SharedTimePlay() override { return &m_shared; }

private:
    PlaybackPageLink& m_page;
    TimePlayState& m_shared;
};

std::unique_ptr<PlayThreadArg> TakeTimeArg(void* p, TimePlayState** shared)
{
    std::unique_ptr<PlayThreadArg> arg(static_cast<PlayThreadArg*>(p));
    *shared = arg && arg->page ? arg->page->SharedTimePlay() : nullptr;
    if (!arg || !arg->window || !*shared || arg->nWnd < 0 || arg->nWnd >= kTimePlayWindows) {
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    return arg;
}

bool IsCurrentStart(const PlayWindowState& w, uint32_t generation)
{
    return w.m_nStartGeneration.load() == generation;
}

// Only the selected window shows its overlay texts while another window has a record.
void ApplyOverlayVisibility(PlayWindowState& w, const TimePlayState& shared, int n)
{
    bool visible;
    if (shared.m_nSelectedCell.load() == n) {
        visible = true;
    } else {
        bool otherHasRecord = false;
        for (int j = 0; j < kTimePlayWindows; ++j)
            if (j != n && shared.m_abWindowHasRecord[j].load()) otherHasRecord = true;
        if (!otherHasRecord) return;
        visible = false;
    }
    for (OsdText& slot : w.m_osd) slot.visible = visible;
}

}  // namespace

void* TimeVideoPlayThread(void* p)
{
    TimePlayState* shared = nullptr;
    const std::unique_ptr<PlayThreadArg> arg = TakeTimeArg(p, &shared);
    if (!arg) return nullptr;
    PlayWindowState& w = *arg->window;
    const int n = arg->nWnd;
    const uint32_t generation = arg->generation;
    TimePlayPageLink page(*arg->page, *shared);
    VideoRoutine r(arg->window, &page, generation);

    // The window is free again: the driver starts whatever covers the current time at its next tick.
    auto freeWindow = [&](bool openFailed) {
        if (!IsCurrentStart(w, generation)) return;
        shared->m_anWindowClock[n] = 0;
        shared->m_abWindowHasRecord[n] = 0;
        if (openFailed) shared->m_abOpenFailed[n] = 1;
        w.DropSeeks(SEEK_VIDEO);
        w.m_bStopAudio = true;  // the window's audio routine ends with the video
        w.SetAudioHeld(true);
        shared->m_abWindowBusy[n] = 0;
    };

    if (r.Stopped()) {
        freeWindow(false);
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    PostedMapSink(page.Handle()).ClearTrack();
    if (!r.Open(w.Item())) {
        // A record that cannot be opened is reported, so that the driver passes over it.
        freeWindow(!r.Stopped());
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    r.StartRenderer();
    w.RequestSeek(shared->m_nCurrentTime.load(), SEEK_VIDEO);
    // Started paused (a seek of a paused play): the picture shown is the one at the current time.
    r.ApplyPendingSeek(w.PlayStateNow() == PLAY_PAUSE);
    shared->m_abWindowHasRecord[n] = 1;
    // The audio routine follows the video's start.
    w.RequestSeek(shared->m_nTickTime.load(), SEEK_AUDIO);
    const uint64_t clockBase = uint64_t(r.StartTime()) * 1000;
    shared->m_anWindowClock[n] = clockBase;
    PlayClock& clock = CurrentPlayClock();

    if (r.Duration() > 0) {
        do {
            ApplyOverlayVisibility(w, *shared, n);
            if (r.Stopped()) break;
            const int speed = w.SpeedNow();
            if (!r.ReadFrame(speed)) {
                // The record's data ended (or failed): the play goes on from the record's end time.
                if (!r.Stopped()) shared->AdvanceCurrentTime(r.EndTime());
                break;
            }
            shared->m_anWindowClock[n] = clockBase + r.Info().timestamp;
            // A window ahead of the slowest waits, at normal speed and slower; fast forward never waits.
            // Nor does a paused or stepping play: the pause holds the slower windows where they are, so
            // the one ahead would wait out the whole 10 s before its picture of the pause or the step.
            if (speed <= 0)
                WaitForSlowerWindows(*shared, n, clock,
                                     [&r, &w] { return r.Stopped() || w.PlayStateNow() != PLAY_PLAY; });
            if (!r.TakeSideData()) break;
            if (!r.Decode(speed)) continue;  // not drawn, no wait, no time update
            if (r.CatchingUp()) continue;
            if (r.Stopped()) break;
            r.Present();  // also moves the current time forward to this picture
            if (r.Stopped()) break;
            r.Pace(speed);
            shared->m_nWindowTime[n] = r.StartTime() + r.Info().timestamp / 1000;
            shared->AdvanceCurrentTime(shared->m_nWindowTime[n].load());
            if (shared->m_bEventMode.load() && shared->m_nCurrentTime.load() > shared->m_nSegmentEnd.load()) break;
            if (r.Stopped()) break;
            // The step of the whole play is over once a window showed its picture: the play is paused
            // (the other windows pause after their own picture, as do windows started meanwhile).
            if (w.PlayStateNow() == PLAY_STEP) {
                int step = PLAY_STEP;
                shared->m_nTimePlayState.compare_exchange_strong(step, PLAY_PAUSE);
            }
            r.WaitWhilePaused();
        } while (!r.Stopped() && !r.AtEnd());
    }

    r.Close();
    freeWindow(false);
    mypthread::SignalCurrentExit();
    return nullptr;
}

void* TimeAudioPlayThread(void* p)
{
    TimePlayState* shared = nullptr;
    const std::unique_ptr<PlayThreadArg> arg = TakeTimeArg(p, &shared);
    if (!arg) return nullptr;
    PlayWindowState& w = *arg->window;
    const int n = arg->nWnd;
    AudioRoutine r(arg->window, arg->generation);
    if (r.Stopped() || !r.Open(w.AudioItem())) {
        if (IsCurrentStart(w, arg->generation)) w.DropSeeks(SEEK_AUDIO);
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    // Who is heard is decided per frame below; the routine itself only waits while paused.
    if (IsCurrentStart(w, arg->generation)) w.SetAudioHeld(false);
    r.StartOutput();
    w.RequestSeek(shared->m_nTickTime.load(), SEEK_AUDIO);
    while (!r.AtEnd()) {
        if (r.Stopped()) break;
        r.ApplyPendingSeek();
        if (!r.ReadFrame()) break;
        if (!r.Decode()) continue;
        if (r.Stopped()) break;
        const int speed = w.SpeedNow();
        // Of all windows only the selected one is heard, only at normal speed, and only while its video
        // routine plays.
        const bool audible = speed == 0 && shared->m_nSelectedCell.load() == n && shared->m_abWindowBusy[n].load() &&
                             !w.AudioHeldNow();
        r.Output(audible);
        r.Pace(speed);
        if (r.Stopped()) break;
        r.WaitWhilePausedOrHeld();
    }
    r.Close();
    if (IsCurrentStart(w, arg->generation)) {
        w.DropSeeks(SEEK_AUDIO);
        w.SetAudioHeld(true);
    }
    mypthread::SignalCurrentExit();
    return nullptr;
}

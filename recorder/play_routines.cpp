#include "recorder/play_routines.h"

#include "recorder/audio_routine.h"
#include "recorder/video_routine.h"

#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"
#include "recorder/h264_decoder.h"
#include "recorder/map_messages.h"
#include "recorder/mypthread.h"
#include "recorder/qk_file.h"
#include "recorder/side_data.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

std::mutex g_csWindowStop;

namespace {

std::atomic<PlaybackPageLink*> g_pPageLink{nullptr};

// The window a routine plays in; none, with the end signal given, when its argument names none.
std::unique_ptr<PlayThreadArg> TakeArg(void* p)
{
    std::unique_ptr<PlayThreadArg> arg(static_cast<PlayThreadArg*>(p));
    if (!arg || !arg->window) {
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    return arg;
}

}  // namespace

// ---- starting and stopping ----

bool StartFilePlay(PlaybackPageLink* page, int nWnd, const RecordItem& item, int playState, int speed)
{
    LocalThread* lt = GetLocalThread(nWnd);
    if (!lt || !page) return false;
    WindowStart start;
    start.item = item;
    start.playState = playState;
    start.speed = speed;
    start.openedDirectly = g_bFileOpenedDirectly.exchange(false);
    return lt->Start(page, start);
}

void SetPlaybackPageLink(PlaybackPageLink* page)
{
    g_pPageLink = page;
}

void StopLocalThreads(int count)
{
    std::lock_guard<std::mutex> lock(g_csWindowStop);
    const int windows = std::min(count, kPlayWindowCount);
    // Every window is told first, so that all routines wind down together; then each is waited for.
    for (int n = 0; n < windows; ++n) {
        LocalThread* lt = GetLocalThread(n);
        if (!lt) continue;
        lt->State()->m_bStopVideo = true;
        lt->State()->m_bStopAudio = true;
    }
    for (int n = 0; n < windows; ++n)
        if (LocalThread* lt = GetLocalThread(n)) lt->Stop();
    if (PlaybackPageLink* page = g_pPageLink.load()) page->OnLocalThreadsStopped();
}

// ---- the video routine ----

void* VideoPlayThread(void* p)
{
    const std::unique_ptr<PlayThreadArg> arg = TakeArg(p);
    if (!arg) return nullptr;
    PlayWindowState& w = *arg->window;
    PlaybackPageLink* page = arg->page;
    VideoRoutine r(arg->window, page, arg->generation);
    if (!page) {
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    PostedMapSink(page->Handle()).ClearTrack();

    uint32_t t1 = 0, t2 = 0;
    page->GetSearchRange(&t1, &t2);
    const bool inRange = w.ItemInRange(t1, t2);
    if (!inRange || !r.Open(w.Item())) {
        if (!r.Stopped()) w.DropSeeks(SEEK_VIDEO);
        if (inRange && !r.Stopped()) {
            // A record that does not open ends like one that ran out: its audio stops, Play comes back.
            w.m_bStopAudio = true;
            w.SetAudioHeld(true);
            PostMessage(page->Handle(), WM_PLAY_FILE_END, 0, 0);
            PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, WindowPositionToken(w), MakeLParam(-2, arg->nWnd));
        }
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, WindowPositionToken(w), MakeLParam(int32_t(r.StartTime()), -1));
    r.StartRenderer();

    if (r.Duration() > 0) {
        do {
            if (r.Stopped()) break;
            r.ApplyPendingSeek(w.PlayStateNow() == PLAY_PAUSE);
            if (!r.ReadFrame(w.SpeedNow()) || !r.TakeSideData()) break;
            if (!r.Decode(w.SpeedNow())) continue;  // not drawn, no wait; the loop test still looks at the time stamp
            if (r.CatchingUp()) continue;           // a paused seek decodes up to its target
            r.Present();
            if (r.Stopped()) break;
            r.Pace(w.SpeedNow());
            r.WaitWhilePaused();
        } while (!r.Stopped() && !r.AtEnd());
    }

    // End of the record, a failure or a stop.
    r.Close();
    if (w.m_nStartGeneration.load() == arg->generation) {
        if (!w.m_bStopVideo) PostMessage(page->Handle(), WM_PLAY_FILE_END, 0, 0);
        w.m_bStopAudio = true;  // the audio routine ends with the video
        w.DropSeeks(SEEK_VIDEO);
        w.SetAudioHeld(true);
        w.SetSpeed(0);
        PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, WindowPositionToken(w), MakeLParam(-2, arg->nWnd));
    }
    mypthread::SignalCurrentExit();
    return nullptr;
}

// ---- the audio routine ----

void* AudioPlayThread(void* p)
{
    const std::unique_ptr<PlayThreadArg> arg = TakeArg(p);
    if (!arg) return nullptr;
    PlayWindowState& w = *arg->window;
    AudioRoutine r(arg->window, arg->generation);
    if (!r.Stopped()) w.SetAudioHeld(false);
    PlaybackPageLink* page = arg->page;
    uint32_t t1 = 0, t2 = 0;
    if (page) page->GetSearchRange(&t1, &t2);
    if (!page || !w.ItemInRange(t1, t2) || !r.Open(w.Item())) {
        if (!r.Stopped()) w.DropSeeks(SEEK_AUDIO);
        mypthread::SignalCurrentExit();
        return nullptr;
    }
    r.StartOutput();
    while (!r.AtEnd()) {
        if (r.Stopped()) break;
        r.ApplyPendingSeek();
        if (!r.ReadFrame() || !r.Decode()) break;
        const int speed = w.SpeedNow();
        r.Output(speed == 0);  // sound only at normal speed
        r.Pace(speed);
        r.WaitWhilePausedOrHeld();
        if (r.Stopped()) break;
    }
    r.Close();
    if (w.m_nStartGeneration.load() == arg->generation) {
        w.DropSeeks(SEEK_AUDIO);
        w.SetAudioHeld(true);
    }
    mypthread::SignalCurrentExit();
    return nullptr;
}

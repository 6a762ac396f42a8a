/*
 * Turns page commands into changes of one PlayWindowState, which the window shares with its video
 * and audio routines. Most methods only set or read that state; Start() and Stop() also make and
 * end the two threads. Both raise the stop flags first, then drop the wrappers, which waits for
 * the routines. Start() then fills in the new item, play state and speed before it launches a new
 * pair under one generation number. The free functions at the end keep the table of windows.
 */
#include "recorder/local_thread.h"

#include "platform/diagnostics.h"
#include "recorder/mypthread.h"
#include "recorder/play_window_state.h"

#include <algorithm>
#include <cstdio>

std::vector<std::unique_ptr<LocalThread>>& g_vLocalThread = *new std::vector<std::unique_ptr<LocalThread>>;
std::atomic<bool> g_bFileOpenedDirectly{false};

// ---- the window ----

LocalThread::LocalThread(int nWnd, AudioPlayer::OutputFactory audioOutput)
    : m_nWnd(nWnd), m_state(std::make_shared<PlayWindowState>(nWnd, std::move(audioOutput)))
{
    RecordItem none;  // nWindow -1
    m_state->SetItems(none, none, false);
}

LocalThread::~LocalThread()
{
    Stop();
}

namespace {

std::unique_ptr<mypthread> StartRoutine(void* (*routine)(void*), PlaybackPageLink* page,
                                        const std::shared_ptr<PlayWindowState>& state, uint32_t generation)
{
    auto wrapper = std::make_unique<mypthread>();
    // The argument carries the shared state, so the state lives on even if the window is destroyed
    // before the routine ends. Once the thread runs, the argument is no longer freed here; only a
    // failed start deletes it.
    auto* arg = new PlayThreadArg{page, state->nWnd, generation, state};
    if (wrapper->threadstart(routine, arg) && wrapper->threadisrunning()) return wrapper;
    delete arg;
    char line[256];
    std::snprintf(line, sizeof line, "FILE:%s,LINE:%d", __FILE__, __LINE__);
    AppendDebugLog(line, "c:\\kalvoplay.txt");
    return nullptr;
}

}  // namespace

bool LocalThread::Start(PlaybackPageLink* page, const WindowStart& start)
{
    // Tested before anything is stopped, so a call with a null page or routine leaves the current
    // playback as it was.
    if (!page || !start.video || !start.audio) return false;
    // The old routines go first: the wrappers wait for them (a routine that outlives the wait sees that
    // its start is no longer the newest and ends without touching the new one's work).
    m_state->m_bStopVideo = true;
    // Both flags go up before the first wait, so the audio routine is already winding down while
    // the video routine is waited for.
    m_state->m_bStopAudio = true;
    pThread.reset();
    pThreadAudio.reset();
    m_state->SetItems(start.item, start.audioItem, start.openedDirectly);
    m_state->SetPlayState(start.playState);
    m_state->SetSpeed(start.speed);
    // Taken after the item, play state and speed are set and before either thread exists, so the
    // new routines find their settings complete. Both get the same number and so count as one
    // start.
    const uint32_t generation = PrepareWindowStart(*m_state);
    m_state->SetStarted(true);
    auto* video = start.video;
    auto* audio = start.audio;
    if (start.audioFirst) {
        pThreadAudio = StartRoutine(audio, page, m_state, generation);
        // When a thread cannot be started, the window stays marked as started and a routine
        // launched before it keeps running; Stop() ends both conditions.
        if (!pThreadAudio) return false;
        pThread = StartRoutine(video, page, m_state, generation);
        return pThread != nullptr;
    }
    pThread = StartRoutine(video, page, m_state, generation);
    if (!pThread) return false;
    pThreadAudio = StartRoutine(audio, page, m_state, generation);
    return pThreadAudio != nullptr;
}

void LocalThread::Stop()
{
    m_state->m_bStopVideo = true;
    m_state->m_bStopAudio = true;
    pThread.reset();  // waits for the routine's end signal, at most 5 s
    pThreadAudio.reset();
    m_state->SetStarted(false);
    // Exponent 0 is normal speed, since the rate is 2^0 = 1.
    m_state->SetSpeed(0);
    m_state->SetAudioHeld(true);
}

void LocalThread::RequestStop()
{
    // The wrappers stay in place, so a later Start() or Stop() still does the waiting.
    m_state->m_bStopVideo = true;
    m_state->m_bStopAudio = true;
    m_state->SetPlayState(PLAY_STOP);
    m_state->SetPosition(0);
}

void LocalThread::Play() { m_state->SetPlayState(PLAY_PLAY); }
void LocalThread::Pause() { m_state->SetPlayState(PLAY_PAUSE); }
void LocalThread::Step() { m_state->SetPlayState(PLAY_STEP); }
void LocalThread::SetSpeed(int e) { m_state->SetSpeed(e); }
void LocalThread::HoldAudio(bool held) { m_state->SetAudioHeld(held); }
void LocalThread::RequestSeek(uint32_t seconds, unsigned targets) { m_state->RequestSeek(seconds, targets); }
void LocalThread::SetStartPending(bool pending) { m_state->SetStartPending(pending); }

void LocalThread::ReleaseAudio()
{
    // The exchange reads and clears the flag in one step, so two callers cannot both release the
    // graph for the same ready flag.
    if (m_state->m_bAudioReady.exchange(0)) m_state->m_audio.ReleaseGraph();
}

void LocalThread::SetCrop(int left, int top, int right, int bottom)
{
    std::lock_guard<std::mutex> lock(m_state->m_csRenderer);
    m_state->m_renderer.SetCrop(left, top, right, bottom);
}

void LocalThread::ResetCrop()
{
    std::lock_guard<std::mutex> lock(m_state->m_csRenderer);
    m_state->m_renderer.ResetCrop();
}

PlayWindowStatus LocalThread::Status() const { return m_state->Snapshot(); }
RecordItem LocalThread::Item() const { return m_state->Item(); }

bool LocalThread::OpenedDirectly() const { return m_state->OpenedDirectly(); }

bool LocalThread::CopyLastPicture(PlayWindowPicture* out, int timeoutMs) const
{
    return m_state->CopyLastPicture(out, timeoutMs);
}

void LocalThread::GetRendererPicture(uint32_t* width, uint32_t* height, RendererRect* crop) const
{
    // One lock covers all three reads, so the size and the crop belong to the same moment. Null
    // outputs are skipped.
    std::lock_guard<std::mutex> lock(m_state->m_csRenderer);
    if (width) *width = m_state->m_renderer.PictureWidth();
    if (height) *height = m_state->m_renderer.PictureHeight();
    if (crop) *crop = m_state->m_renderer.Crop();
}

const char* LocalThread::AudioOutputName() const { return m_state->m_audio.OutputName(); }

WPARAM LocalThread::PositionToken() const { return WindowPositionToken(*m_state); }

// ---- the eight windows ----

void CreateLocalThreads(AudioPlayer::OutputFactory audioOutput)
{
    // A second call changes nothing, and its audioOutput is ignored. The windows are pushed in
    // number order, which keeps the index equal to nWnd.
    if (!g_vLocalThread.empty()) return;
    for (int i = 0; i < kPlayWindowCount; ++i) g_vLocalThread.push_back(std::make_unique<LocalThread>(i, audioOutput));
}

void FreeLocalThreads()
{
    // The waits follow one another: with eight windows, two routines each and 5 s per routine, the
    // worst case is 80 s.
    g_vLocalThread.clear();  // each window stops its routines first
}

LocalThread* GetLocalThread(int nWnd)
{
    // The sign is tested before the cast to size_t. The size test covers calls made before
    // CreateLocalThreads() or after FreeLocalThreads(), when even index 0 gives null.
    if (nWnd < 0 || nWnd >= kPlayWindowCount || size_t(nWnd) >= g_vLocalThread.size()) return nullptr;
    return g_vLocalThread[size_t(nWnd)].get();
}

bool AnyWindowStarted()
{
    return std::any_of(g_vLocalThread.begin(), g_vLocalThread.end(),
                       [](const std::unique_ptr<LocalThread>& w) { return w->Status().started; });
}

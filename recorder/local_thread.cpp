#include "recorder/local_thread.h"

#include "recorder/equalizer.h"
#include "recorder/mypthread.h"
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

std::vector<std::unique_ptr<LocalThread>>& g_vLocalThread = *new std::vector<std::unique_ptr<LocalThread>>;
std::atomic<bool> g_bFileOpenedDirectly{false};

// ---- the shared state ----

PlayWindowState::PlayWindowState(int n, AudioPlayer::OutputFactory audioOutput) : nWnd(n), m_audio(std::move(audioOutput))
{
}

PlayWindowState::~PlayWindowState()
{
    FreeEqualizer(m_pEqualizer);
}

RecordItem PlayWindowState::Item() const
{
    std::lock_guard<std::mutex> lock(m_csItem);
    return m_item;
}

RecordItem PlayWindowState::AudioItem() const
{
    std::lock_guard<std::mutex> lock(m_csItem);
    return m_audioItem;
}

void PlayWindowState::SetItems(const RecordItem& item, const RecordItem& audioItem, bool openedDirectly)
{
    std::lock_guard<std::mutex> lock(m_csItem);
    m_item = item;
    m_audioItem = audioItem;
    m_bOpenedDirectly = openedDirectly;
}

bool PlayWindowState::ItemInRange(uint32_t t1, uint32_t t2) const
{
    std::lock_guard<std::mutex> lock(m_csItem);
    if (m_bOpenedDirectly) return true;
    const uint32_t s = m_item.row.start_time, e = m_item.row.end_time;
    return (t1 >= s || t2 >= s) && (t1 <= e || t2 <= e);
}

bool PlayWindowState::OpenedDirectly() const
{
    std::lock_guard<std::mutex> lock(m_csItem);
    return m_bOpenedDirectly;
}

void PlayWindowState::ClearOpenedDirectly()
{
    std::lock_guard<std::mutex> lock(m_csItem);
    m_bOpenedDirectly = false;
}

PlayWindowStatus PlayWindowState::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    PlayWindowStatus s;
    s.position = m_nPosition;
    s.duration = m_nDuration;
    s.startTime = m_nStartTime;
    s.endTime = m_nEndTime;
    s.state = m_nPlayState;
    s.speed = m_nSpeed;
    s.pictureSequence = m_nPictureSequence;
    s.width = m_nWidth;
    s.height = m_nHeight;
    s.started = m_bStarted;
    s.videoOpen = m_bVideoOpen;
    s.audioOpen = m_bAudioOpen;
    s.audioHeld = m_bAudioHeld;
    s.startPending = m_bStartPending;
    s.stopRequested = m_bStopVideo.load();
    s.noPicture = m_bNoPicture;
    return s;
}

int PlayWindowState::PlayStateNow() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_nPlayState;
}

int PlayWindowState::SpeedNow() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_nSpeed;
}

bool PlayWindowState::AudioHeldNow() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_bAudioHeld;
}

void PlayWindowState::SetPlayState(int state)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nPlayState = state;
}

void PlayWindowState::SetSpeed(int e)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nSpeed = std::clamp(e, -5, 5);
}

void PlayWindowState::SetAudioHeld(bool held)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bAudioHeld = held;
}

void PlayWindowState::SetStartPending(bool pending)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bStartPending = pending;
}

void PlayWindowState::SetStarted(bool started)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bStarted = started;
}

bool PlayWindowState::StepDone()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    if (m_nPlayState == PLAY_STEP) m_nPlayState = PLAY_PAUSE;
    return m_nPlayState == PLAY_PAUSE;
}

void PlayWindowState::RecordOpened(uint32_t startTime, uint32_t endTime, uint32_t durationMs, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nStartTime = startTime;
    m_nEndTime = endTime;
    m_nDuration = durationMs;
    m_nPosition = durationMs;
    m_nWidth = width;
    m_nHeight = height;
    m_bNoPicture = false;
}

void PlayWindowState::SetPosition(uint32_t positionMs)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nPosition = positionMs;
}

void PlayWindowState::SetDuration(uint32_t durationMs)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nDuration = durationMs;
}

void PlayWindowState::SetVideoOpen(bool open)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bVideoOpen = open;
}

void PlayWindowState::SetAudioOpen(bool open)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bAudioOpen = open;
}

bool PlayWindowState::NoteNoPicture(const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_bNoPicture = true;
    if (key == m_noPictureKey) return false;
    m_noPictureKey = key;
    return true;
}

void PlayWindowState::RequestSeek(uint32_t seconds, unsigned targets)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nSeekTime = seconds;
    if (targets & SEEK_VIDEO) m_bSeekVideo = true;
    if (targets & SEEK_AUDIO) m_bSeekAudio = true;
}

bool PlayWindowState::TakeSeek(SeekTarget target, uint32_t end, uint32_t* seconds)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    bool& pending = target == SEEK_VIDEO ? m_bSeekVideo : m_bSeekAudio;
    if (!pending) return false;
    pending = false;
    m_nSeekTime = std::min(m_nSeekTime, end);
    *seconds = m_nSeekTime;
    return true;
}

void PlayWindowState::DropSeeks(unsigned targets)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    if (targets & SEEK_VIDEO) m_bSeekVideo = false;
    if (targets & SEEK_AUDIO) m_bSeekAudio = false;
}

bool PlayWindowState::SeekPending(SeekTarget target) const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return target == SEEK_VIDEO ? m_bSeekVideo : m_bSeekAudio;
}

uint32_t PlayWindowState::SeekTime() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_nSeekTime;
}

void PlayWindowState::PublishPicture(const uint8_t* yv12, int width, int height, uint32_t positionMs,
                                     const OsdSlots* overlay)
{
    if (!yv12 || width <= 0 || height <= 0) return;
    const size_t bytes = size_t(width) * size_t(height) * 3 / 2;
    std::vector<OverlayText> texts = overlay ? VisibleOverlayTexts(*overlay) : std::vector<OverlayText>{};
    uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(m_csPicture);
        m_lastPicture.yv12.resize(bytes);
        std::memcpy(m_lastPicture.yv12.data(), yv12, bytes);
        m_lastPicture.width = width;
        m_lastPicture.height = height;
        m_lastPicture.position = positionMs;
        m_lastPicture.texts = std::move(texts);
        // The count moves under both locks, so a status and a copy of the same number agree.
        std::lock_guard<std::mutex> status(m_csStatus);
        sequence = ++m_nPictureSequence;
        m_bNoPicture = false;
        m_noPictureKey.clear();
        m_lastPicture.sequence = sequence;
        m_nPosition = positionMs;
        m_nWidth = width;
        m_nHeight = height;
    }
}

bool PlayWindowState::CopyLastPicture(PlayWindowPicture* out, int timeoutMs) const
{
    if (!out) return false;
    // Tried in 1 ms slices instead of a timed lock: the same bound on the wait, and a lock that the
    // thread checker sees (it does not follow the clock-based timed lock).
    std::unique_lock<std::mutex> lock(m_csPicture, std::try_to_lock);
    for (int waited = 0; !lock.owns_lock(); ++waited) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    if (m_lastPicture.sequence == 0) return false;
    *out = m_lastPicture;
    return true;
}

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
    if (!page) return false;
    // The old routines go first: the wrappers wait for them (a routine that outlives the wait sees that
    // its start is no longer the newest and ends without touching the new one's work).
    m_state->m_bStopVideo = true;
    m_state->m_bStopAudio = true;
    pThread.reset();
    pThreadAudio.reset();
    m_state->SetItems(start.item, start.audioItem, start.openedDirectly);
    m_state->SetPlayState(start.playState);
    m_state->SetSpeed(start.speed);
    const uint32_t generation = PrepareWindowStart(*m_state);
    m_state->SetStarted(true);
    auto* video = start.video ? start.video : VideoPlayThread;
    auto* audio = start.audio ? start.audio : AudioPlayThread;
    if (start.audioFirst) {
        pThreadAudio = StartRoutine(audio, page, m_state, generation);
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
    m_state->SetSpeed(0);
    m_state->SetAudioHeld(true);
}

void LocalThread::RequestStop()
{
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

bool LocalThread::CopyLastPicture(PlayWindowPicture* out, int timeoutMs) const
{
    return m_state->CopyLastPicture(out, timeoutMs);
}

void LocalThread::GetRendererPicture(uint32_t* width, uint32_t* height, RendererRect* crop) const
{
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
    if (!g_vLocalThread.empty()) return;
    for (int i = 0; i < kPlayWindowCount; ++i) g_vLocalThread.push_back(std::make_unique<LocalThread>(i, audioOutput));
}

void FreeLocalThreads()
{
    g_vLocalThread.clear();  // each window stops its routines first
}

LocalThread* GetLocalThread(int nWnd)
{
    if (nWnd < 0 || nWnd >= kPlayWindowCount || size_t(nWnd) >= g_vLocalThread.size()) return nullptr;
    return g_vLocalThread[size_t(nWnd)].get();
}

bool AnyWindowStarted()
{
    return std::any_of(g_vLocalThread.begin(), g_vLocalThread.end(),
                       [](const std::unique_ptr<LocalThread>& w) { return w->Status().started; });
}

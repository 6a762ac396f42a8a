/*
 * Holds what one play window's routines and its page share: the record being played, the play
 * status, pending seeks and the last drawn picture. Three mutexes split this up, m_csItem for the
 * records, m_csStatus for status and seeks, and m_csPicture for the picture, while the stop flags
 * and the start generation are read without them. A start first runs PrepareWindowStart; the
 * routines then take seeks and publish pictures, and other threads read copies through Snapshot
 * and CopyLastPicture. Where two locks are needed, m_csPicture is taken before m_csStatus.
 */
#include "recorder/play_window_state.h"

#include "recorder/equalizer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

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

// Both records and the flag change under one lock, so ItemInRange can't combine the flag of one
// start with the times of another.
void PlayWindowState::SetItems(const RecordItem& item, const RecordItem& audioItem, bool openedDirectly)
{
    std::lock_guard<std::mutex> lock(m_csItem);
    m_item = item;
    m_audioItem = audioItem;
    m_bOpenedDirectly = openedDirectly;
}

// True when the record's span and the range t1 .. t2 share at least one second, with the two
// bounds in either order. For a record 100..200, the range 50..300 passes (300 >= 100 and 50 <=
// 200), while 210..300 fails because both bounds lie after 200. A directly opened record passes
// whatever the range.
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

// The fields are copied under one lock and so belong to the same moment, except stopRequested, an
// atomic that can change independently of it.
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
    s.pauseReached = m_bPauseReached;
    s.notice = m_notice;
    s.noPicture = m_notice == PlayNotice::NoPicture;
    return s;
}

int PlayWindowState::PlayStateNow() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_nPlayState;
}

// Gives the state and the step count from the same moment, so a caller can compare counts to
// notice a further step request.
int PlayWindowState::PlayStateNow(uint32_t* steps) const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    *steps = m_nSteps;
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
    // Counted even when the state already is PLAY_STEP; the state alone would not show a second
    // request.
    if (state == PLAY_STEP) ++m_nSteps;
}

void PlayWindowState::SetSpeed(int e)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    // The speed is an exponent of two, so the limits are 1/32 and 32 times normal; a request of 7
    // becomes 5.
    m_nSpeed = std::clamp(e, -5, 5);
}

void PlayWindowState::SetAudioHeld(bool held)
{
    StoreLocked(m_bAudioHeld, held);
}

void PlayWindowState::SetStartPending(bool pending)
{
    StoreLocked(m_bStartPending, pending);
}

void PlayWindowState::SetStarted(bool started)
{
    StoreLocked(m_bStarted, started);
}

// Ends a single step by turning it into a pause. If another state was set in the meantime, for
// instance by resuming play, it is kept and the result is false.
bool PlayWindowState::StepDone()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    if (m_nPlayState == PLAY_STEP) m_nPlayState = PLAY_PAUSE;
    return m_nPlayState == PLAY_PAUSE;
}

void PlayWindowState::SetPauseReached(bool reached)
{
    StoreLocked(m_bPauseReached, reached);
}

void PlayWindowState::ForgetRecordTimes()
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nStartTime = 0;
    m_nEndTime = 0;
    m_nDuration = 0;
    m_nPosition = 0;
}

void PlayWindowState::RecordOpened(uint32_t startTime, uint32_t endTime, uint32_t durationMs, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_nStartTime = startTime;
    m_nEndTime = endTime;
    m_nDuration = durationMs;
    // No picture is drawn yet: the play stands at the record's start (the slider and a cut mark read
    // this before the first picture).
    m_nPosition = 0;
    m_nWidth = width;
    m_nHeight = height;
    m_notice = PlayNotice::None;
}

void PlayWindowState::SetPosition(uint32_t positionMs)
{
    StoreLocked(m_nPosition, positionMs);
}

void PlayWindowState::SetDuration(uint32_t durationMs)
{
    StoreLocked(m_nDuration, durationMs);
}

void PlayWindowState::SetVideoOpen(bool open)
{
    StoreLocked(m_bVideoOpen, open);
}

void PlayWindowState::SetAudioOpen(bool open)
{
    StoreLocked(m_bAudioOpen, open);
}

// Returns true only when the notice and key differ from the last pair noted, so a repeated failure
// is reported once. PublishPicture clears the remembered key, after which the same notice counts
// as new; RecordOpened clears only the notice itself.
bool PlayWindowState::NoteNotice(PlayNotice notice, const std::string& key)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_notice = notice;
    const std::string said = std::to_string(int(notice)) + ':' + key;
    if (said == m_noticeKey) return false;
    m_noticeKey = said;
    return true;
}

// Both targets share one time, so a newer request replaces the time of one not yet taken. Each
// target has its own flag, which lets the video and audio routines take the same seek
// independently.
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
    // The limited time is stored back, so SeekTime and the other target see it too: a request for
    // 900 with an end of 500 leaves 500.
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
    // YV12 has a full-size brightness plane and two quarter-size colour planes, hence 3/2 bytes
    // per pixel: 704 x 576 gives 608256 bytes.
    const size_t bytes = size_t(width) * size_t(height) * 3 / 2;
    // The texts are collected before locking, which keeps the time a reader must wait short.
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
        m_notice = PlayNotice::None;
        m_noticeKey.clear();
        m_lastPicture.sequence = sequence;
        m_nPosition = positionMs;
        m_nWidth = width;
        m_nHeight = height;
    }
}

// Copies the last picture, waiting about timeoutMs at most for the lock; a timeout of 0 makes a
// single attempt. On false, `out` is left unchanged.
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
    // Sequence numbers start at 1, so 0 means that no picture has been published yet.
    if (m_lastPicture.sequence == 0) return false;
    *out = m_lastPicture;
    return true;
}

// ---- starting ----

uint32_t PrepareWindowStart(PlayWindowState& window)
{
    window.m_bStopVideo = false;
    window.m_bStopAudio = false;
    window.DropSeeks(SEEK_BOTH);
    window.ForgetRecordTimes();
    window.SetPauseReached(false);
    // The new number is handed to the routines of this start. A routine from an earlier start
    // finds that its own number no longer matches and leaves the window's state alone when it
    // ends.
    return ++window.m_nStartGeneration;
}

WPARAM WindowPositionToken(const PlayWindowState& window)
{
    // The object's address serves as the token, so it is unique among windows that exist at the
    // same time.
    return WPARAM(&window);
}

// ---- the overlay ----

std::vector<OverlayText> VisibleOverlayTexts(const OsdSlots& overlay)
{
    std::vector<OverlayText> texts;
    for (const OsdText& slot : overlay)
        if (slot.visible && !slot.text.empty()) texts.push_back(OverlayText{slot.x, slot.y, slot.text});
    return texts;
}

// `window` carries the address of a PlayWindowState, which must still exist during the call.
// Snapshot locks m_csStatus here, so the caller must not hold that mutex.
int DrawOsdCallback(RenderedPicture* picture, intptr_t window)
{
    if (!picture || !window) return 0;
    const PlayWindowState& lt = *reinterpret_cast<const PlayWindowState*>(window);
    // The slots are written and read on the video routine's own thread.
    std::vector<OverlayText> texts = VisibleOverlayTexts(lt.m_osd);
    // Texts already in the picture's overlay stay in front of the ones added here.
    picture->overlay.insert(picture->overlay.end(), std::make_move_iterator(texts.begin()),
                            std::make_move_iterator(texts.end()));
    const PlayWindowStatus status = lt.Snapshot();
    // Until a size is known, the picture keeps the overlay size it came with.
    if (status.width > 0 && status.height > 0) {
        picture->overlayWidth = status.width;
        picture->overlayHeight = status.height;
    }
    return 1;
}

// The state a play window's routines share: locks, stop flags, the pending seek, the readers, the
// record played, the renderer, the audio output, the equalizer and the overlay slots. Only the routines
// (play_routines, time play) and their tests use it; pages go through LocalThread's commands and
// Status().
//
// The window and its routines hold it by shared_ptr: a routine may outlive its stop by the 5 s wait of
// its wrapper (and a window may be freed meanwhile), and it must never read freed state.
#pragma once

#include "platform/messages.h"
#include "recorder/AudioPlayer.h"
#include "recorder/VideoRenderer.h"
#include "recorder/play_window_types.h"
#include "recorder/record_item.h"
#include "recorder/side_data_step.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct QK_FileHandle;
struct EqualizerState;

struct PlayWindowState {
    PlayWindowState(int nWnd, AudioPlayer::OutputFactory audioOutput);
    ~PlayWindowState();
    PlayWindowState(const PlayWindowState&) = delete;
    PlayWindowState& operator=(const PlayWindowState&) = delete;

    const int nWnd;

    std::mutex m_csVideo;      // the video reader: open, header reads, seek, read, decode, close
    std::mutex m_csAudio;      // the audio reader, likewise
    std::mutex m_csRenderer;   // the renderer
    std::atomic<bool> m_bStopVideo{false};
    std::atomic<bool> m_bStopAudio{false};
    QK_FileHandle* m_pVideoFile = nullptr;  // under m_csVideo
    QK_FileHandle* m_pAudioFile = nullptr;  // under m_csAudio
    CVideoRenderer m_renderer;              // under m_csRenderer
    AudioPlayer m_audio;
    std::atomic<int> m_bAudioReady{0};
    EqualizerState* m_pEqualizer = nullptr;  // the audio routine's
    // The volume last handed to the audio output; none yet, so that the first frame always sets it
    // (a page volume of 0 would otherwise never reach the output, which starts at full volume).
    int m_nLastVolume = -1;
    OsdSlots m_osd;                          // the video routine's; drawn by the overlay painter
    std::vector<SeiItem> m_seiItems;
    // Counts starts; a routine whose start is no longer the newest takes that as a stop, so a routine
    // that outlived its stop never plays on in the next start's place.
    std::atomic<uint32_t> m_nStartGeneration{0};

    // ---- the record played (under m_csItem) ----
    RecordItem Item() const;
    RecordItem AudioItem() const;
    void SetItems(const RecordItem& item, const RecordItem& audioItem, bool openedDirectly);
    // Whether the item's record may play in a page searched from `start` to `end` (calendar seconds):
    // it overlaps the range, or it was opened directly.
    bool ItemInRange(uint32_t start, uint32_t end) const;
    // The item came from a PC file or folder; it stays so until the window's next start.
    bool OpenedDirectly() const;

    // ---- controls and status (under m_csStatus, so that a snapshot never tears) ----
    PlayWindowStatus Snapshot() const;
    int PlayStateNow() const;
    // The state and the number of steps asked for so far (each SetPlayState(PLAY_STEP) counts one).
    int PlayStateNow(uint32_t* steps) const;
    int SpeedNow() const;
    bool AudioHeldNow() const;
    void SetPlayState(int state);
    void SetSpeed(int e);
    void SetAudioHeld(bool held);
    void SetStartPending(bool pending);
    void SetStarted(bool started);
    // One frame was shown: a step becomes a pause. True when the window is (now) paused.
    bool StepDone();
    // The video routine waits in a pause (true) or has left it (false).
    void SetPauseReached(bool reached);
    // A new start: the status keeps nothing of the last record's time line until the new record opens
    // (a record that cannot be opened must not leave the slider on the last one's position).
    void ForgetRecordTimes();
    // The record opened: its time line and picture size.
    void RecordOpened(uint32_t startTime, uint32_t endTime, uint32_t durationMs, int width, int height);
    void SetPosition(uint32_t positionMs);
    void SetDuration(uint32_t durationMs);
    void SetVideoOpen(bool open);
    void SetAudioOpen(bool open);
    // The record `key` (file and offset) cannot be played whole, as `notice` says: the status says so.
    // True when this is news, false when the window said the same of the same record since its last
    // picture (the time play starts a window again and again on a record that ends at once).
    bool NoteNotice(PlayNotice notice, const std::string& key);

    // The pending seek: a newer request replaces an older one; each routine takes it once.
    void RequestSeek(uint32_t seconds, unsigned targets);
    // The seek target for `target` (SEEK_VIDEO or SEEK_AUDIO) when one is pending, clamped to `end`
    // (seconds since 1970); the request is then consumed for that routine.
    bool TakeSeek(SeekTarget target, uint32_t end, uint32_t* seconds);
    void DropSeeks(unsigned targets);
    bool SeekPending(SeekTarget target) const;
    // The target of the last seek requested (after a routine carried it out: as clamped).
    uint32_t SeekTime() const;

    // ---- the last picture drawn (under m_csPicture) ----
    // Keeps a copy of the picture (YV12, width x height x 3 / 2 bytes) drawn at `positionMs`, with the
    // overlay texts drawn on it, and counts it; the position of the status moves with it.
    void PublishPicture(const uint8_t* yv12, int width, int height, uint32_t positionMs,
                        const OsdSlots* overlay = nullptr);
    bool CopyLastPicture(PlayWindowPicture* out, int timeoutMs) const;

private:
    mutable std::mutex m_csItem;
    RecordItem m_item;        // the record played by file (and by the time-play video routine)
    RecordItem m_audioItem;   // the record of the time-play audio routine
    bool m_bOpenedDirectly = false;

    // One field set under the status lock, as the setters above do.
    template <class T>
    void StoreLocked(T& field, T value)
    {
        std::lock_guard<std::mutex> lock(m_csStatus);
        field = value;
    }

    mutable std::mutex m_csStatus;
    int m_nPlayState = PLAY_STOP;
    uint32_t m_nSteps = 0;     // steps asked for: tells the audio routine a new step from one it played
    int m_nSpeed = 0;          // speed exponent -5..5, rate 2^e
    bool m_bAudioHeld = true;
    bool m_bStartPending = false;
    bool m_bStarted = false;
    bool m_bVideoOpen = false;
    bool m_bAudioOpen = false;
    bool m_bPauseReached = false;
    PlayNotice m_notice = PlayNotice::None;
    std::string m_noticeKey;  // the notice and record last said; empty after a picture
    uint32_t m_nPosition = 0;
    uint32_t m_nDuration = 0;
    uint32_t m_nStartTime = 0;
    uint32_t m_nEndTime = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    uint64_t m_nPictureSequence = 0;
    uint32_t m_nSeekTime = 0;
    bool m_bSeekVideo = false;
    bool m_bSeekAudio = false;

    mutable std::mutex m_csPicture;
    PlayWindowPicture m_lastPicture;
};

// For every start of routines on a window: clears the stop flags, the pending seeks and the last
// record's times, and makes this start the window's newest; returns the generation to put in the PlayThreadArg.
uint32_t PrepareWindowStart(PlayWindowState& window);

// The word parameter of a window's WM_PLAY_FILE_RANGE messages.
WPARAM WindowPositionToken(const PlayWindowState& window);

// Renderer draw callback, given the window's state as its user value: hands the visible overlay slots
// to the picture, for the cell to paint; the text boxes end at the record's picture size.
int DrawOsdCallback(RenderedPicture* picture, intptr_t window);
// The slots that are drawn (visible, with a text), in slot order.
std::vector<OverlayText> VisibleOverlayTexts(const OsdSlots& overlay);

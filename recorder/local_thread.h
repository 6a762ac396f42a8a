// The state of one play window (0..7): locks, stop, seek and pause controls, readers, the record played,
// the window's renderer, audio output, equalizer and overlay slots. The playback page owns the eight
// records; the play routines and the page share them through the fields below.
#pragma once

#include "recorder/AudioPlayer.h"
#include "recorder/VideoRenderer.h"
#include "recorder/record_item.h"
#include "recorder/side_data_step.h"

#include "platform/qt/messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class mypthread;
struct QK_FileHandle;
struct EqualizerState;

constexpr int kPlayWindowCount = 8;

enum PlayState { PLAY_STEP = 0, PLAY_PAUSE = 1, PLAY_STOP = 2, PLAY_PLAY = 3 };

// What the play routines need from the playback page. The engine cannot link the pages, so the page
// implements this; the defaults serve a page-less run (tests, benchmarks).
class PlaybackPageLink {
public:
    virtual ~PlaybackPageLink() = default;
    // Where the routines post their messages (0: nowhere).
    virtual WindowHandle Handle() const { return 0; }
    // Calendar seconds of the last search range (start, end).
    virtual void GetSearchRange(uint32_t* start, uint32_t* end) const { *start = *end = 0; }
    // Held while a routine copies the record path out of its window's item.
    virtual std::mutex& ItemMutex() { return m_itemMutex; }
    // 0 automatic, 1 4:3, 2 16:9.
    virtual int GetAspectMode() const { return 0; }
    // The panel cell of a window, and the client size of the panel.
    virtual RenderTarget* CellTarget(int nWnd) { (void)nWnd; return nullptr; }
    virtual void GetPanelSize(int* width, int* height) const { *width = *height = 0; }
    // A paused window hands over its picture (YV12, width x height x 3 / 2 bytes), the snapshot source.
    virtual void StoreLastFrame(const uint8_t* picture, int width, int height) { (void)picture; (void)width; (void)height; }
    // The record-search page's current play time, seconds since 1970.
    virtual void SetCurrentTime(uint32_t seconds) { (void)seconds; }
    // After StopLocalThreads: the pages reset their time-play state, the speed buttons and the label.
    virtual void OnLocalThreadsStopped() {}

private:
    std::mutex m_itemMutex;
};

struct LocalThread {
    // `audioOutput` makes the window's audio output (the default: PulseAudio, else the null backend).
    explicit LocalThread(AudioPlayer::OutputFactory audioOutput = CreateDefaultAudioOutput);
    ~LocalThread();
    LocalThread(const LocalThread&) = delete;
    LocalThread& operator=(const LocalThread&) = delete;

    std::mutex m_csVideo;      // the video reader: open, header reads, seek, read, decode, close
    std::mutex m_csAudio;      // the audio reader, likewise
    std::atomic<bool> m_bStopVideo{false};
    std::atomic<bool> m_bStopAudio{false};
    mypthread* pThread = nullptr;       // wrapper of the video routine
    mypthread* pThreadAudio = nullptr;  // wrapper of the audio routine
    QK_FileHandle* m_pVideoFile = nullptr;
    QK_FileHandle* m_pAudioFile = nullptr;
    RecordItem m_item;        // the record played by file
    RecordItem m_audioItem;   // the record of the time-play audio routine
    std::atomic<bool> m_bStartPending{false};
    std::atomic<bool> m_bSeekVideo{false};
    std::atomic<bool> m_bSeekAudio{false};
    std::atomic<int> m_nPlayState{PLAY_STOP};
    std::atomic<int> m_bAudioHeld{1};
    std::atomic<uint32_t> m_nSeekTime{0};
    std::atomic<uint32_t> m_nPosition{0};
    CVideoRenderer m_renderer;
    std::mutex m_csRenderer;
    AudioPlayer m_audio;
    std::atomic<int> m_bAudioReady{0};
    EqualizerState* m_pEqualizer = nullptr;
    std::atomic<int> m_nSpeed{0};       // speed exponent -5..5, rate 2^e
    std::atomic<bool> m_bTimeBusy{false};
    std::atomic<bool> m_bTimeShown{false};
    std::atomic<int> m_nIdleTicks{0};
    std::atomic<uint32_t> m_nDuration{0};
    std::atomic<int> m_nWidth{0};
    std::atomic<int> m_nHeight{0};
    std::atomic<int> m_nFrameBytes{0};
    // The volume last handed to the audio output; none yet, so that the first frame always sets it
    // (a page volume of 0 would otherwise never reach the output, which starts at full volume).
    int m_nLastVolume = -1;
    OsdSlots m_osd;
    std::vector<SeiItem> m_seiItems;

    // The started record was opened directly (a PC file or folder, not a search result): it plays even
    // outside the search range. Set by the starter from g_bFileOpenedDirectly, per window.
    std::atomic<bool> m_bOpenedDirectly{false};
    // Counts starts; a routine whose start is no longer the newest takes that as a stop, so a routine
    // that outlived its stop never plays on in the next start's place.
    std::atomic<uint32_t> m_nStartGeneration{0};
};

// Argument of both file-play routines. The starter allocates one per routine; the routine frees it.
struct PlayThreadArg {
    PlaybackPageLink* page = nullptr;
    int nWnd = 0;
    uint32_t generation = 0;
};

// The eight windows, index = nWnd; made by CreateLocalThreads (the playback page) and freed by
// FreeLocalThreads after every routine was stopped.
extern std::vector<LocalThread*> g_vLocalThread;
void CreateLocalThreads(AudioPlayer::OutputFactory audioOutput = CreateDefaultAudioOutput);
void FreeLocalThreads();

// Noted by the pages when the next record comes from a PC file or folder rather than a search; the
// starter moves it into the started window (m_bOpenedDirectly) and clears it.
extern std::atomic<bool> g_bFileOpenedDirectly;

// The window's record, or null for an index outside 0..7 or a window not made.
LocalThread* GetLocalThread(int nWnd);

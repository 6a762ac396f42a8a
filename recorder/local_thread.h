// The public interface of a play window: the commands the pages give it and the one status snapshot they
// read. A page never touches a window's readers, locks or flags; the play routines own those (see
// recorder/play_window_state.h, which only the routines and their tests include).
//
// The playback page owns the eight windows (g_vLocalThread, index = nWnd). Commands are called on the
// user-interface thread; Status(), Item() and CopyLastPicture() are safe on any thread.
#pragma once

#include "recorder/AudioPlayer.h"
#include "recorder/VideoRenderer.h"
#include "recorder/playback_page_link.h"
#include "recorder/record_item.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class mypthread;
struct PlayWindowState;

constexpr int kPlayWindowCount = 8;

enum PlayState { PLAY_STEP = 0, PLAY_PAUSE = 1, PLAY_STOP = 2, PLAY_PLAY = 3 };

// Which routines a seek request is for.
enum SeekTarget : unsigned { SEEK_VIDEO = 1, SEEK_AUDIO = 2, SEEK_BOTH = 3 };

// What a window says of a record it cannot play whole.
enum class PlayNotice {
    None,
    NoPicture,       // it showed no picture and cannot: its frames do not decode, or it has no video
    Unopenable,      // its file or its header cannot be read: nothing of it plays
    RestUnreadable,  // it played up to a point; the rest of it cannot be read
};

// One consistent view of a window; all fields are taken together under the window's status lock.
struct PlayWindowStatus {
    uint32_t position = 0;        // ms from the record's start of the picture last drawn
    uint32_t duration = 0;        // ms; 0 before a record opened
    uint32_t startTime = 0;       // record start, seconds since 1970, captured when the record opened
    uint32_t endTime = 0;         // record end, seconds since 1970
    int state = PLAY_STOP;        // PlayState
    int speed = 0;                // speed exponent -5..5, rate 2^e
    uint64_t pictureSequence = 0; // counts the pictures drawn in this window; 0: none yet
    int width = 0;                // size of the last picture drawn
    int height = 0;
    bool started = false;         // routines were started and not yet stopped (the wrappers exist)
    bool videoOpen = false;       // the video routine has its record open
    bool audioOpen = false;       // the audio routine has its record open
    bool audioHeld = true;        // the audio routine stays muted and waits
    bool startPending = false;    // page bookkeeping: a file was chosen and awaits its routines
    bool stopRequested = false;   // a stop was asked for and the video routine has not yet started anew
    // What the window says of its record (cleared by its next picture or record); noPicture is the
    // first kind alone.
    PlayNotice notice = PlayNotice::None;
    bool noPicture = false;
};

// A copy of a window's last picture: YV12 (Y, then Cr, then Cb), width x height x 3 / 2 bytes.
struct PlayWindowPicture {
    std::vector<uint8_t> yv12;
    int width = 0;
    int height = 0;
    uint32_t position = 0;        // ms from the record's start
    uint64_t sequence = 0;        // PlayWindowStatus::pictureSequence of this picture
    std::vector<OverlayText> texts;  // the overlay texts drawn on it, in slot order
};

// What a start runs. File play uses the defaults; time play names its own routines and audio item.
// Each routine gets a new PlayThreadArg (play_routines.h) that it frees.
struct WindowStart {
    RecordItem item;              // m_item: the record of the video routine (and of file-play audio)
    RecordItem audioItem;         // m_audioItem: the record of the time-play audio routine
    int playState = PLAY_PLAY;
    int speed = 0;
    bool openedDirectly = false;  // a PC file or folder: plays even outside the search range
    void* (*video)(void*) = nullptr;  // null: VideoPlayThread
    void* (*audio)(void*) = nullptr;  // null: AudioPlayThread
    bool audioFirst = false;      // time play starts the audio routine first
};

class LocalThread {
public:
    // `audioOutput` makes the window's audio output (the default: PulseAudio, else the null backend).
    explicit LocalThread(int nWnd, AudioPlayer::OutputFactory audioOutput = CreateDefaultAudioOutput);
    // Stops the routines (as Stop()).
    ~LocalThread();
    LocalThread(const LocalThread&) = delete;
    LocalThread& operator=(const LocalThread&) = delete;

    int Number() const { return m_nWnd; }

    // ---- commands (user-interface thread) ----

    // Stops the window's routines, then starts the new pair. False when a thread could not be started
    // (logged) or `page` is null.
    bool Start(PlaybackPageLink* page, const WindowStart& start);
    // Asks both routines to stop and waits for each (at most 5 s); then speed 0 and the audio held.
    void Stop();
    // Asks both routines to stop without waiting; they end within about 40 ms. State := stop and
    // position := 0.
    void RequestStop();
    void Play();                  // state 3
    void Pause();                 // state 1
    void Step();                  // state 0: the routines show one frame, then pause
    void SetSpeed(int e);         // clamped to -5..5; applies from the next frame
    void HoldAudio(bool held);    // while held the audio routine stays muted and waits
    // One pending seek to `seconds` (since 1970; past the record's end means its end). A newer request
    // replaces one not yet carried out; each routine named in `targets` carries it out once, at its next
    // step.
    void RequestSeek(uint32_t seconds, unsigned targets = SEEK_BOTH);
    void SetStartPending(bool pending);
    // Releases the audio output's device (the program closes).
    void ReleaseAudio();
    // The renderer's crop rectangle in picture pixels (the panel's zoom), and its reset.
    void SetCrop(int left, int top, int right, int bottom);
    void ResetCrop();

    // ---- what the pages read (any thread) ----

    PlayWindowStatus Status() const;
    RecordItem Item() const;
    // A consistent copy of the last picture drawn. Waits at most `timeoutMs` for a routine that is
    // storing one; false when there is none yet or the wait ran out.
    bool CopyLastPicture(PlayWindowPicture* out, int timeoutMs = 200) const;
    // The picture size the renderer was last given, and its crop.
    void GetRendererPicture(uint32_t* width, uint32_t* height, RendererRect* crop) const;
    const char* AudioOutputName() const;
    // The word parameter of this window's WM_PLAY_FILE_RANGE messages: names the sending window.
    WPARAM PositionToken() const;

    // The state the routines share. The routines hold it by shared_ptr because one may outlive its stop
    // (the 5 s wait) and even the window; only recorder/ and its tests use it.
    const std::shared_ptr<PlayWindowState>& State() const { return m_state; }

private:
    const int m_nWnd;
    std::shared_ptr<PlayWindowState> m_state;
    std::unique_ptr<mypthread> pThread;       // wrapper of the video routine
    std::unique_ptr<mypthread> pThreadAudio;  // wrapper of the audio routine
};

// The eight windows, index = nWnd; made by CreateLocalThreads (the playback page) and freed by
// FreeLocalThreads, which stops every routine first. Windows still made at exit are left alone: the
// vector is never destroyed, so no window outlives the helpers (equalizer, audio server) it uses.
extern std::vector<std::unique_ptr<LocalThread>>& g_vLocalThread;
void CreateLocalThreads(AudioPlayer::OutputFactory audioOutput = CreateDefaultAudioOutput);
void FreeLocalThreads();

// The window, or null for an index outside 0..7 or a window not made.
LocalThread* GetLocalThread(int nWnd);

// True while some window has started routines.
bool AnyWindowStarted();

// Noted by the pages when the next record comes from a PC file or folder rather than a search;
// StartFilePlay moves it into the start (WindowStart::openedDirectly) and clears it.
extern std::atomic<bool> g_bFileOpenedDirectly;

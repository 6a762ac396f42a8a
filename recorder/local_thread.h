// The public interface of a play window: the commands the pages give it and the one status snapshot they
// read. A page never touches a window's readers, locks or flags; the play routines own those (see
// recorder/play_window_state.h, which only the routines and their tests include).
//
// The playback page owns the eight windows (g_vLocalThread, index = nWnd). Commands are called on the
// user-interface thread; Status(), Item() and CopyLastPicture() are safe on any thread.
#pragma once

#include "recorder/AudioPlayer.h"
#include "recorder/VideoRenderer.h"
#include "recorder/play_window_types.h"
#include "recorder/playback_page_link.h"
#include "recorder/record_item.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class mypthread;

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

    // Stops the window's routines, then starts the pair that `start` names. False when a thread could
    // not be started (logged), or `page` or a routine is null.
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
    // The item came from a PC file or folder rather than a search (set by the start that took it, kept
    // until the window's next start, also after its record ran out).
    bool OpenedDirectly() const;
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

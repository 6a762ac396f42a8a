// The play routines of a window: the video routine reads, decodes and draws at the window's speed
// (pause, single step, seeking, fast forward over key frames); the audio routine reads, decodes and
// plays the sound at normal speed. The page steers them only through the window's commands
// (LocalThread) and learns about them through its status and posted messages:
//   WM_MAP_CLEAR_TRACK (0, 0) at the start while the map is open;
//   WM_PLAY_FILE_RANGE (the window's position token, MakeLParam(record start in seconds, -1)) after opening;
//   WM_PLAY_FILE_END (0, 0) when the record ran out or failed (not after a stop);
//   WM_PLAY_FILE_RANGE (the window's position token, MakeLParam(-2, nWnd)) at the end.
#pragma once

#include "recorder/key_frame_index.h"
#include "recorder/local_thread.h"
#include "recorder/side_data_step.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Argument of the play routines. The window's start allocates one per routine; the routine frees it.
// It holds the window's state by shared_ptr: a routine may outlive its stop by the wrapper's 5 s wait.
struct PlayThreadArg {
    PlaybackPageLink* page = nullptr;
    int nWnd = 0;
    uint32_t generation = 0;
    std::shared_ptr<PlayWindowState> window;
};

// Thread routines (mypthread); `arg` is a PlayThreadArg that the routine frees. They end with the
// exit signal of their wrapper.
void* VideoPlayThread(void* arg);
void* AudioPlayThread(void* arg);

// Starts a record in window nWnd (LocalThread::Start with the file-play routines), moving
// g_bFileOpenedDirectly into the start. False for a window outside 0..7 or when a thread could not be
// started (logged).
bool StartFilePlay(PlaybackPageLink* page, int nWnd, const RecordItem& item, int playState, int speed);

// For every start of routines on a window: clears the stop flags and the pending seeks and makes this
// start the window's newest; returns the generation to put in the PlayThreadArg.
uint32_t PrepareWindowStart(PlayWindowState& window);

// The word parameter of a window's WM_PLAY_FILE_RANGE messages.
WPARAM WindowPositionToken(const PlayWindowState& window);

// Stops every window (callers pass 8) on the user-interface thread, holding g_csWindowStop: sets the
// stop flags, deletes the wrappers (each waits for its routine), resets the windows' speed and audio
// hold, then tells the registered page. The stop flags stay set until the next start clears them.
void StopLocalThreads(int count);
extern std::mutex g_csWindowStop;
// The page told by StopLocalThreads (null: none).
void SetPlaybackPageLink(PlaybackPageLink* page);

// Per-window events that StopLocalThreads signals; nothing waits on them.
extern std::atomic<bool> g_evWindowStop[kPlayWindowCount];
extern std::atomic<bool> g_evTimePlayStop[kPlayWindowCount];
// 0..7: signal g_evTimePlayStop[n]; 8: all eight; 9: reset all eight; other values: nothing.
void SignalWindowEvent(int n);

// Renderer draw callback: hands window nWnd's visible overlay slots to the picture, for the cell to
// paint; the text boxes end at the record's picture size.
int DrawOsdCallback(RenderedPicture* picture, intptr_t nWnd);
// The slots that are drawn (visible, with a text), in slot order.
std::vector<OverlayText> VisibleOverlayTexts(const OsdSlots& overlay);

// Pacing. The video wait: the frame's duration less the time spent on it, long gaps (over 1000 ms) cut
// to `capMs`, divided by the speed factor 2^e; 7 ms are left for the next frame's work (no sleep at
// 7 ms or less). The audio wait is the same without the cap, leaving 8 ms.
uint32_t VideoSleepMs(uint32_t durationMs, uint32_t elapsedMs, uint32_t capMs, int e);
uint32_t AudioSleepMs(uint32_t durationMs, uint32_t elapsedMs, int e);
// Keeps a window's pictures on the record's time line at speeds up to x1. Each wait follows the rule
// above, but counted from where the previous picture was due rather than from when its work ended, so
// the 7 ms left for the next frame's work are not taken from it a second time (which made the
// pictures run ahead of the record by 7 ms a frame). Fast forward (e > 0) uses the rule as it stands.
class VideoPacer {
public:
    // The sleep after a frame whose work began at t0 and ended at `now` (the first picture of a time
    // line waits its own duration less the 7 ms).
    uint32_t AfterFrame(uint32_t t0, uint32_t now, uint32_t durationMs, uint32_t capMs, int e);
    // A frame that was not drawn keeps its place on the time line.
    void Skip(uint32_t durationMs, uint32_t capMs, int e);
    // After a pause or a seek the time line starts again.
    void Reset() { m_anchored = false; }

    // A window this far behind its time line starts a new one instead of rushing to catch up.
    static constexpr int32_t kMaxLateMs = 200;

private:
    bool m_anchored = false;
    int m_speed = 0;
    uint32_t m_nextDue = 0;   // tick at which the next picture's work should end
    double m_fraction = 0;    // below-millisecond part of m_nextDue
};

// The cap of the video wait: the average frame duration, at most 1000 ms.
uint32_t VideoWaitCapMs(int32_t durationMs, uint32_t frameCount);

// The volume handed to the audio output for the page's volume 0..100: sqrt(v) * 5.5 + 45.
int AudioVolumeFor(int playbackVolume);

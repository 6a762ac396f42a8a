// What a play window is told and tells: its play states, the status snapshot the pages read, the copy
// of its last picture, what a start runs and the argument each started routine gets. Plain types, so
// the window (local_thread.h), its shared state (play_window_state.h) and the routines share them
// without including each other.
#pragma once

#include "recorder/record_item.h"
#include "recorder/render_target.h"

#include <cstdint>
#include <memory>
#include <vector>

class PlaybackPageLink;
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
    // The video routine has reached a pause (or the end of a step) and waits in it: no new picture
    // comes before a play, a step, a seek or a stop. The state above is the command; this is its effect.
    bool pauseReached = false;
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

// The file-play routines (play_routines.cpp), a start's defaults. `arg` is a PlayThreadArg that the
// routine frees; they end with the exit signal of their wrapper.
void* VideoPlayThread(void* arg);
void* AudioPlayThread(void* arg);

// What a start runs. File play uses the defaults; time play names its own routines and audio item.
// Each routine gets a new PlayThreadArg that it frees.
struct WindowStart {
    RecordItem item;              // m_item: the record of the video routine (and of file-play audio)
    RecordItem audioItem;         // m_audioItem: the record of the time-play audio routine
    int playState = PLAY_PLAY;
    int speed = 0;
    bool openedDirectly = false;  // a PC file or folder: plays even outside the search range
    void* (*video)(void*) = VideoPlayThread;
    void* (*audio)(void*) = AudioPlayThread;
    bool audioFirst = false;      // time play starts the audio routine first
};

// Argument of the play routines. The window's start allocates one per routine; the routine frees it.
// It holds the window's state by shared_ptr: a routine may outlive its stop by the wrapper's 5 s wait.
struct PlayThreadArg {
    PlaybackPageLink* page = nullptr;
    int nWnd = 0;
    uint32_t generation = 0;
    std::shared_ptr<PlayWindowState> window;
};

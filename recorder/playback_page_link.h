// What the play routines need from the playback page. The engine cannot link the pages, so the page
// implements this; the defaults serve a page-less run (tests, benchmarks). Called on the routines'
// threads: every member must be thread-safe.
#pragma once

#include "platform/messages.h"
#include "recorder/render_target.h"

#include <cstdint>

struct TimePlayState;

class PlaybackPageLink {
public:
    virtual ~PlaybackPageLink() = default;
    // Where the routines post their messages (0: nowhere).
    virtual WindowHandle Handle() const { return 0; }
    // Calendar seconds of the last search range (start, end).
    virtual void GetSearchRange(uint32_t* start, uint32_t* end) const { *start = *end = 0; }
    // 0 automatic, 1 4:3, 2 16:9.
    virtual int GetAspectMode() const { return 0; }
    // The panel cell of a window, and the client size of the panel.
    virtual RenderTarget* CellTarget(int nWnd) { (void)nWnd; return nullptr; }
    virtual void GetPanelSize(int* width, int* height) const { *width = *height = 0; }
    // The record-search page's current play time, seconds since 1970.
    virtual void SetCurrentTime(uint32_t seconds) { (void)seconds; }
    // After StopLocalThreads: the pages reset their time-play state, the speed buttons and the label.
    virtual void OnLocalThreadsStopped() {}
    // The state of the synchronised playback by time that the time-play routines share (null: none).
    virtual TimePlayState* SharedTimePlay() { return nullptr; }
};

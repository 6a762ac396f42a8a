// The video routine of a play window as a sequence of small steps over one explicit context: open the
// record, apply a pending seek, read a frame at the speed, take its side data, decode, present, pace,
// wait while paused, close. VideoPlayThread (file play) runs them in its loop; time play runs the same
// steps with its own speed, seek target and end rules.
#pragma once

#include "recorder/key_frame_index.h"
#include "recorder/map_messages.h"
#include "recorder/play_clock.h"
#include "recorder/play_pacing.h"
#include "recorder/play_window_state.h"
#include "recorder/playback_page_link.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct QK_FileHandle;

// A picture buffer that grows to the picture the stream really carries: the header's size first, then
// whatever a key frame's sequence parameter set announces.
class PictureBuffer {
public:
    void Reserve(int width, int height);
    void ReserveForKeyFrame(const uint8_t* frame, int length);
    // The size of a decoded picture of `bytes` bytes: the stream's own size when it matches, else the
    // header's; false when neither does.
    bool PictureSize(int32_t bytes, int headerWidth, int headerHeight, int* width, int* height) const;
    uint8_t* Data() { return m_data.data(); }
    int Capacity() const { return int(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
    int m_spsWidth = 0;
    int m_spsHeight = 0;
};

class VideoRoutine {
public:
    // Frames in a row that give no picture, before any picture, after which the window says that it
    // cannot show the record (about two seconds of a 25-frame stream).
    static constexpr uint32_t kNoPictureAfterFailures = 50;

    VideoRoutine(std::shared_ptr<PlayWindowState> window, PlaybackPageLink* page, uint32_t generation);
    ~VideoRoutine();  // closes the record when still open
    VideoRoutine(const VideoRoutine&) = delete;
    VideoRoutine& operator=(const VideoRoutine&) = delete;

    // A stop was asked for, or a newer start took the window over.
    bool Stopped() const;

    // Opens the record of the window's item, reads its key-frame index and header values and publishes
    // them in the window's status. False when the reader does not open: unless stopped, the window then
    // says that the record cannot be opened.
    bool Open(const RecordItem& item);
    // Sets up the window's renderer on its panel cell with the overlay callback.
    void StartRenderer();
    // Carries out the window's pending video seek, if any. While paused, the seek lands on the key frame
    // at or before the target and the frames up to the target are decoded but not shown, so that the
    // next picture shown is the one at the target. True when a seek was carried out.
    bool ApplyPendingSeek(bool paused);
    // Reads the next frame at speed exponent e. False at the end, on a failed read or a stop.
    bool ReadFrame(int e);
    // The side-data step; false when stopped or the frame is empty afterwards.
    bool TakeSideData();
    // Decodes the frame; false when it does not decode (the pacer keeps its place on the time line).
    // When no frame of the record has given a picture yet, the failures are counted (see ReportNoPicture).
    bool Decode(int e);
    // True while frames after a paused seek are decoded up to the seek target and not shown.
    bool CatchingUp();
    // Publishes the position and the picture, places the overlay lines and draws.
    void Present();
    // Draws the last decoded picture again (a pause, an aspect change).
    void Redraw();
    // Sleeps until 7 ms before the next picture is due at speed e, in slices that look at the stop.
    void Pace(int e);
    // Turns a step into a pause; while paused hands the picture to the page and redraws every 40 ms
    // until the state changes, a seek arrives or a stop. True when it paused.
    bool WaitWhilePaused();
    // Empties the overlay, releases the renderer and closes the reader. A record that ended (not a stop)
    // without any picture, although frames were tried, could not be read or it has no video at all, is
    // reported first; so is one that showed pictures but whose rest could not be read.
    void Close();

    bool AtEnd() const { return m_info.timestamp >= uint32_t(m_duration); }
    int32_t Duration() const { return m_duration; }
    uint32_t StartTime() const { return m_start; }
    uint32_t EndTime() const { return m_end; }
    const FrameInfo& Info() const { return m_info; }
    PlayWindowState& Window() { return *m_window; }

private:
    // Once per record: the window's status says so, the operation log gets a line and the page a
    // WM_PLAY_NO_PICTURE (the window's position token, nWnd).
    void ReportNoPicture();
    // Once per record, likewise: it cannot be opened, or the rest of it cannot be read.
    void ReportUnreadable(PlayNotice notice);
    void Tell(PlayNotice notice, const char* line);

    std::shared_ptr<PlayWindowState> m_window;  // shared: this routine may outlive its stop and the window
    PlaybackPageLink* m_page;
    uint32_t m_generation;
    PlayClock& m_clock;
    PostedMapSink m_map;

    QK_FileHandle* m_file = nullptr;
    std::unique_ptr<VideoFrameSource> m_source;
    KeyFrameIndex m_index;
    int32_t m_duration = 0;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_cap = 1000;

    FastForwardCursor m_cursor;
    VideoPacer m_pacer;
    SideDataStep m_side;
    std::vector<uint8_t> m_frame;
    PictureBuffer m_picture;
    FrameInfo m_info;
    uint32_t m_t0 = 0;
    int m_drawWidth = 0;
    int m_drawHeight = 0;
    bool m_hasPicture = false;
    std::string m_fileName;        // of the record open, for the operation log
    uint64_t m_base = 0;           // its offset in the file
    uint32_t m_videoFrames = 0;    // as the record's header counts them
    uint32_t m_failedDecodes = 0;  // frames that gave no picture before the first one that did
    bool m_anyFrameRead = false;
    bool m_unreadable = false;     // the header counts frames, yet the first read failed
    bool m_noPictureReported = false;
    bool m_unreadableReported = false;
    // After a paused seek: frames before this time stamp are decoded, not shown (UINT32_MAX: none).
    uint32_t m_catchUpUntil = 0;
    bool m_catchingUp = false;
};

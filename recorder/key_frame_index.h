// Fast playback over key frames: the time stamps of a record's key frames (read from the video index of
// its segments), the speed-aware frame read that jumps from key frame to key frame at speeds above x1,
// and the cursor that paces those jumps.
#pragma once

#include "recorder/play_clock.h"

#include <cstdint>
#include <functional>
#include <vector>

// Time stamps (ms on the record's time line) of the key-frame entries, in file order.
using KeyFrameIndex = std::vector<uint32_t>;

// State of fast playback; all zero when a routine starts or seeks. interval 0 = no step under way.
struct FastForwardCursor {
    uint32_t startTick = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t interval = 0;
    int phase = 0;
};

// One frame read.
struct FrameInfo {
    int length = 0;
    uint32_t timestamp = 0;
    uint32_t duration = 0;    // ms to the next video frame
    uint8_t frameType = 0;    // 3 and above: key frame
};

// Where the frames come from (a record reader, or a test double).
class VideoFrameSource {
public:
    virtual ~VideoFrameSource() = default;
    // Bytes read into `buffer` (which holds the reader's frame buffer size), 0 or less at the end.
    virtual int ReadVideoFrame(uint8_t* buffer, uint32_t* timestamp, uint32_t* duration, uint8_t* frameType) = 0;
    // Goes to the first key frame at or after `timestamp`.
    virtual void SeekToTimeStamp(uint32_t timestamp) = 0;
};

using StopQuery = std::function<bool()>;

// Fills `index` from the record at base offset `base` of the file. 0 (also when `stopped` cut it short),
// -1 on a failed open or read; what was read before a failure stays in the index. Every count is bounded
// by the file's size.
int ReadKeyFrameIndex(const char* path, int64_t base, KeyFrameIndex* index, const StopQuery& stopped = {});

// Index of the entry equal to `timestamp`, or -1 (also for an empty index).
int FindKeyFrameIndex(uint32_t timestamp, const KeyFrameIndex* index);

// Starts the next step from entry d: the first later entry at least 8 ms away at speed factor p.
void NextFastForwardStep(const KeyFrameIndex* index, uint32_t d, float p, FastForwardCursor* cursor,
                         uint32_t tick);

// Reads the next frame to show at speed exponent e (rate 2^e). e <= 0: the next frame. e > 0: frames
// between the key frames of the index, jumping 2^e entries (64 at e = 5) once a step is due. 0 with a
// frame in `buffer` and `info`, -1 at the end, on a read failure or when `stopped` says so.
int ReadVideoFrameAtSpeed(int e, VideoFrameSource& source, const KeyFrameIndex* index, uint8_t* buffer,
                          FrameInfo* info, FastForwardCursor* cursor, PlayClock& clock,
                          const StopQuery& stopped = {});

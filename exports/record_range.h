// The frames of a time range of a record, in time-stamp order: from the key frame at or before the
// range's start to the first frame at or after its end. The one reading loop of both range exports
// (into an AVI file and into a record file).
#pragma once

#include "exports/frame_buffer.h"
#include "recorder/qk_file.h"

#include <cstdint>
#include <string>

// Calendar times (seconds since 1970) that stand for the record's own start and end.
constexpr uint32_t kRecordStart = 0xFFFFFFFFu;
constexpr uint32_t kRecordEnd = 0xFFFFFFFFu;

class RecordRangeReader {
public:
    // Opens the record at byte offset `base` of `path` (system code page) and seeks to the key frame
    // at or before `start`.
    RecordRangeReader(const std::string& path, int32_t base, uint32_t start, uint32_t end);
    ~RecordRangeReader();
    RecordRangeReader(const RecordRangeReader&) = delete;
    RecordRangeReader& operator=(const RecordRangeReader&) = delete;

    // The open record, for its header values; null when it could not be opened.
    QK_FileHandle* Record() const { return m_record; }
    // The start of the range, kRecordStart resolved.
    uint32_t Start() const { return m_start; }

    struct Frame {
        const uint8_t* data = nullptr;
        int length = 0;
        uint32_t timestamp = 0;  // ms on the record's time line
        uint8_t type = 0;        // video frame type as stored
        bool audio = false;
        uint32_t time = 0;       // calendar time: the record's start + timestamp / 1000
    };
    enum class Step { Frame, End, ReadError };
    // The next frame of the range. End after the frame at or after the range's end, and at the end of
    // the record; ReadError when a frame could not be read (the range ends there).
    Step Next(Frame& frame);
    // True when the record is cut short or a read failed: the range may lack its last frames.
    bool CutShort() const;

private:
    QK_FileHandle* m_record = nullptr;
    uint32_t m_recordStart = 0;
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    bool m_done = false;
    bool m_readError = false;
    FrameBuffer m_buffer;  // written by every read
};

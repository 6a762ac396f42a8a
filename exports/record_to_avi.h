// Records into AVI files: video frames copied as they are stored (H.264), audio frames decoded to PCM,
// all in time-stamp order, written through platform/avilib. The one converter of both programs: the
// exporter converts a stand-alone record with it, the player's backups and cuts a record inside a
// recorder's record file (at its base offset) or a time range of one. No widgets here.
#pragma once

#include "exports/progress_protocol.h"
#include "exports/record_range.h"

#include <cstdint>
#include <functional>
#include <string>

enum class ConversionResult {
    Succeeded,     // every frame written and the AVI file closed complete
    Partial,       // the record is cut short or damaged: what was readable is in a complete AVI file
    SourceFailed,  // the record could not be opened, or not one frame of it could be read (no AVI file)
    TargetFailed,  // the AVI file could not be created or written (no AVI file)
    DiskFull,      // the target's file system ran full, or the file reached its size limit (no AVI file)
    Stopped,       // asked to stop between two frames (no AVI file)
};

struct ConversionHooks {
    std::function<void(int64_t totalFrames)> started;  // the record is open and its frame count known
    std::function<void()> frameDone;                   // after each written frame
    // Looked at before each frame; true stops the conversion. It may wait (a paused operation).
    std::function<bool()> stopRequested;
};

// Converts the whole record at byte offset `base` of `recordPath` into `aviPath` (paths are bytes in
// the system code page). Every outcome but Succeeded and Partial leaves no AVI file behind.
ConversionResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                    const ConversionHooks& hooks, int32_t base = 0);

struct RangeHooks {
    // After each written frame: the frame's time in seconds since 1970 (record start + time stamp).
    std::function<void(uint32_t frameTime)> progress;
    std::function<bool()> stopRequested;  // as ConversionHooks::stopRequested
};

// Converts the part of the record from calendar time `start` to `end` (seconds since 1970; kRecordStart
// and kRecordEnd stand for the record's own start and end). It begins at the key frame at or before
// `start` and ends with the first frame at or after `end`; the end of the record ends it normally.
ConversionResult ConvertRangeToAvi(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                                   const std::string& aviPath, const RangeHooks& hooks);

// Frames per second for the AVI header: video frames x 1000 / duration in ms, and 25 where that gives
// no usable rate (no duration, no frames).
double AviFrameRate(uint32_t videoFrames, int32_t durationMs);

// How a conversion's result counts for an export's outcome.
ItemResult ItemResultOf(ConversionResult result);
ExportFailure FailureOf(ConversionResult result);

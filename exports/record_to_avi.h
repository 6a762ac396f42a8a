// Records into AVI files: video frames copied as they are stored (H.264; only the recorder's side-data
// unit is escaped, see EscapeRecorderSei), audio frames decoded to PCM,
// all in time-stamp order, written through platform/avilib. The one converter of both programs: the
// exporter converts a stand-alone record with it, the player's backups and cuts a record inside a
// recorder's record file (at its base offset) or a time range of one. No widgets here.
#pragma once

#include "exports/conversion_hooks.h"
#include "exports/export_result.h"
#include "exports/record_range.h"
#include "platform/target_file.h"

#include <cstdint>
#include <functional>
#include <string>

// Converts the whole record at byte offset `base` of `recordPath` into `aviPath` (paths are bytes in
// the system code page). Every result but Done and Partial leaves no AVI file behind, and none leaves a
// half file under the name. A name that is taken (a file, a link, a pipe) is TargetFailed at once unless
// `replace` says the user agreed to replace it; nothing is ever written through it.
ExportResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                const ConversionHooks& hooks, int32_t base = 0,
                                targetfile::Replace replace = targetfile::Replace::Never);

struct RangeHooks {
    // After each written frame: the frame's time in seconds since 1970 (record start + time stamp).
    std::function<void(uint32_t frameTime)> progress;
    std::function<bool()> stopRequested;  // as ConversionHooks::stopRequested
    std::function<void()> soundDropped;   // as ConversionHooks::soundDropped
};

// Converts the part of the record from calendar time `start` to `end` (seconds since 1970; kRecordStart
// and kRecordEnd stand for the record's own start and end). It begins at the key frame at or before
// `start` and ends with the first frame at or after `end`; the end of the record ends it normally.
ExportResult ConvertRangeToAvi(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                               const std::string& aviPath, const RangeHooks& hooks);

// Frames per second for the AVI header: V video frames span V - 1 intervals over the pictures' duration
// (first to last picture's time stamp, QK_FileGetVideoDuration: sound that runs on does not count), so
// (V - 1) x 1000 / duration in ms; 25 where that gives no usable rate (one frame or none, no duration).
double AviFrameRate(uint32_t videoFrames, int32_t durationMs);

// Video frames whose NAL structure is impossible (see H264FrameStructurePossible) and frames the AVI
// writer refuses are damaged: each is written as a dropped frame (an empty chunk, so that the picture
// keeps its time against the sound) and makes the result Partial. A conversion in which no frame
// could be written fails with SourceFailed. A record that has video frames but not one whose picture
// could be written gives no file that a player opens: it fails with SourceFailed too.

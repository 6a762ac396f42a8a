// What every whole-record conversion (AVI, MP4) does the same way, whatever its writer: opening the
// record and announcing its frame count, the frame loop with its stop and progress hooks, and the tally
// of what went into the file.
#pragma once

#include "exports/conversion_hooks.h"
#include "exports/export_result.h"
#include "recorder/qk_file_handle.h"

#include <cstdint>
#include <optional>
#include <string>

struct ConversionSource {
    RecordHandle record;
    int64_t totalFrames = 0;  // video and sound frames together, as the record's index counts them
};

// Opens the record at byte offset `base` of `path` and tells `hooks.started` its frame count. The record
// is empty when it cannot be opened (`started` is not called) or counts no frame: both a problem of the
// source.
ConversionSource OpenRecordToConvert(const std::string& path, int32_t base, const ConversionHooks& hooks);

// What writing one frame did.
enum class FrameStep { Sound, Picture, Damaged, Skipped, End, ReadError, WriteError };

// What a conversion has put into its file.
struct ConversionTally {
    int64_t sound = 0;     // sound frames written
    int64_t pictures = 0;  // frames that hold a picture (not the empty ones of dropped frames)
    bool damaged = false;  // frames left out or dropped, or the record ended early
    void Count(FrameStep step)
    {
        if (step == FrameStep::Sound) ++sound;
        if (step == FrameStep::Picture) ++pictures;
        if (step == FrameStep::Damaged) damaged = true;
    }
};

// Converts the record's `total` frames one by one with `convertOne` (returning the FrameStep of the next
// frame), asking `hooks.stopRequested` before each and telling `hooks.frameDone` after each. Stopped when
// asked to stop, the target's write failure when a write failed, nothing when every frame was read; the
// file is then to be finished.
template <class Target, class ConvertOne>
std::optional<ExportResult> ConvertFrames(int64_t total, const ConversionHooks& hooks, Target& target,
                                          ConversionTally& tally, ConvertOne&& convertOne)
{
    for (int64_t n = 0; n < total; ++n) {
        if (hooks.stopRequested && hooks.stopRequested()) return ExportResult::Stopped;
        const FrameStep step = convertOne();
        if (step == FrameStep::WriteError) return target.WriteFailed();
        // The index counted `total` frames: ending before that means the record is damaged. What was
        // read so far still makes a good file.
        if (step == FrameStep::End || step == FrameStep::ReadError) {
            tally.damaged = true;
            break;
        }
        tally.Count(step);
        if (hooks.frameDone) hooks.frameDone();
    }
    return std::nullopt;
}

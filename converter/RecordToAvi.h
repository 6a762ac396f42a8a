// One record file into one AVI file: video frames copied as they are stored (H.264), audio frames
// decoded to PCM, all in time-stamp order. No widgets here; the converter dialog runs it on its
// worker thread and watches the counters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class ConversionResult {
    Succeeded,     // every frame written and the AVI file closed complete
    SourceFailed,  // the record could not be opened (no AVI file was made)
    TargetFailed,  // the AVI file could not be created
    ReadFailed,    // a frame could not be read, or the record ended before its counted frames
    WriteFailed,   // the AVI writer refused a chunk or could not finish the file
    Stopped,       // asked to stop between two frames
};

struct ConversionHooks {
    std::function<void(int totalFrames)> started;  // the record is open and its frame count known
    std::function<void()> frameDone;               // after each written frame
    std::function<bool()> stopRequested;           // looked at before each frame
};

// Paths are bytes in the system code page. Every outcome but Succeeded leaves no AVI file behind.
ConversionResult ConvertRecordToAvi(const std::string& recordPath, const std::string& aviPath,
                                    const ConversionHooks& hooks);

// Frames per second for the AVI header: video frames x 1000 / duration in ms, and 25 where that gives
// no usable rate (no duration, no frames).
double AviFrameRate(uint32_t videoFrames, int32_t durationMs);

// What a conversion tells its caller while it runs, and how the caller stops it: the same hooks for
// every writer (AVI, MP4, GPX).
#pragma once

#include <cstdint>
#include <functional>

struct ConversionHooks {
    std::function<void(int64_t totalFrames)> started;  // the record is open and its frame count known
    std::function<void()> frameDone;                   // after each written frame
    // Looked at before each frame; true stops the conversion. It may wait (a paused operation).
    std::function<bool()> stopRequested;
    // Called once before the first frame when the record's sound cannot be described in an AVI file
    // (sample size other than 8 or 16 bits, a rate of 0 or above 1,000,000): the video is written
    // without sound.
    std::function<void()> soundDropped;
};

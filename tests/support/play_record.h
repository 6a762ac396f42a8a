// Records for the play-routine tests and benchmarks: real H.264 video (libx264) with optional side data
// (overlay lines and a GPS point in every frame) and optional audio (voice-codec frames or large raw PCM
// blocks), written byte by byte by the record builder.
#pragma once

#include "recorder/record_item.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct PlayRecordOptions {
    int width = 352;              // the stream's picture size
    int height = 288;
    int headerWidth = 0;          // what the header claims (0: the stream's size)
    int headerHeight = 0;
    int frames = 10;              // 0: a record of sound only
    int gop = 25;
    uint32_t frameMs = 40;
    // Time stamps of the video frames (empty: frameMs apart from 0).
    std::vector<uint32_t> timestamps;
    bool sideData = false;        // overlay "LINE-ONE" / "LINE-TWO" and a GPS point in every frame
    // The GPS sentence of each of the first frames, with the same overlay lines (an empty one: no side
    // data in that frame); the frames after them follow `sideData`.
    std::vector<std::string> gpsSentences;
    int garbageFrames = 0;        // the first n video frames hold bytes no decoder takes (sizes and key flags kept)
    enum Audio { NoAudio, Voice, RawBigBlocks } audio = NoAudio;
    int audioFrames = 0;          // Voice: 168-byte frames of 40 ms; RawBigBlocks: 16-bit blocks of 4096 bytes
    uint32_t voiceFrameMs = 40;   // Voice: how far apart the frames' time stamps lie
    uint32_t startTime = 1700000000;
};

struct PlayRecord {
    std::string path;
    uint32_t startTime = 0;
    uint32_t endTime = 0;                   // start + duration / 1000
    int32_t durationMs = 0;
    std::vector<uint32_t> videoTimestamps;
    std::vector<uint8_t> pcm;               // the decoded audio of the whole record, in order
};

// Writes the record to `path`; false when the stream could not be made or written.
bool MakePlayRecord(const std::string& path, const PlayRecordOptions& options, PlayRecord* out);

// A search-result item for the record (row times cover it, base offset 0).
RecordItem ItemFor(const PlayRecord& record, int nWnd = 0);

}  // namespace fixture

// Record files for the converter's tests and benchmark: real H.264 video (libx264) with raw or
// voice-codec audio, laid out byte by byte by the record builder.
#pragma once

#include "tests/support/h264_stream.h"
#include "tests/support/record_builder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace converter_fixture {

enum class Audio { None, Raw8, Raw16, Adpb };

struct Spec {
    Audio audio = Audio::Raw16;
    int videoFrames = 20;
    int width = 64;
    int height = 48;
    int gop = 10;
    uint32_t videoStepMs = 40;
    uint32_t audioStepMs = 30;
    uint32_t rawBlockBytes = 240;  // bytes of one raw audio frame
    int sampleRate = 8000;
    // Frame type stored for video frame i; by default 3 on the encoder's key frames, else 0.
    std::vector<uint8_t> frameTypes;

    // For large records: encode only this many distinct frames (a multiple of gop) and repeat them;
    // grow every video frame to at least this many bytes with a filler unit; start a new segment
    // after this many video frames.
    int distinctFrames = 0;
    size_t minVideoBytes = 0;
    int videoFramesPerSegment = 0;
    // Paints the encoded pictures instead of the encoder's moving ramp (H264StreamOptions::paint).
    H264StreamOptions::Paint paint = nullptr;
    // The recorder's side-data unit (tests/support/side_data_builder.h) put in front of video frame i,
    // stored raw as the recorder stores it; the encoder's key frames, which begin with their parameter
    // sets, get none. Empty: no unit.
    std::function<std::vector<uint8_t>(int frame)> sideData;
};

struct Made {
    fixture::RecordBuilder builder;  // one segment, frames in time-stamp order
    int videoFrames = 0;
    int audioFrames = 0;
    int64_t decodedAudioBytes = 0;   // what the record's audio decodes to
    std::vector<bool> encoderKeys;   // per video frame
};

// Empty `builder` on failure (no encoder).
Made Make(const Spec& spec);

}  // namespace converter_fixture

// IMA ADPCM encoder for voice-codec frames (the inverse of HI_VOICE_DecodeFrame): makes "ADPA"/"ADPB"
// audio for fixtures and the demo medium. It keeps its own copy of the IMA tables and step, typed from the
// codec's definition, so that a fault in the product's decoder cannot be mirrored by the encoder.
#pragma once

#include <cstdint>
#include <vector>

struct VoiceEncoder {
    int32_t stepIndex = 0;  // carried from frame to frame, as a recorder's encoder does

    // Encodes 1 + 4 x k samples (k >= 0, at most 481 samples) into one frame with its 4-byte header:
    // 4 + 2 x (k + 2) bytes. An unsuitable count gives an empty frame. `decoded`, when given, receives
    // the samples a correct decoder gives back for the frame.
    std::vector<uint8_t> EncodeFrame(const int16_t* samples, int count, std::vector<int16_t>* decoded = nullptr);
};

// Samples per frame of `frameBytes` bytes (168 -> 321), or -1 when no frame has that size.
int VoiceSamplesForFrameBytes(int frameBytes);

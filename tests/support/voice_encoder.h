// IMA ADPCM encoder for voice-codec frames (the inverse of HI_VOICE_DecodeFrame): makes "ADPA"/"ADPB"
// audio for fixtures and the demo medium.
#pragma once

#include <cstdint>
#include <vector>

struct VoiceEncoder {
    int32_t stepIndex = 0;  // carried from frame to frame, as a recorder's encoder does

    // Encodes 1 + 4 x k samples (k >= 0, at most 481 samples) into one frame with its 4-byte header:
    // 4 + 2 x (k + 2) bytes. An unsuitable count gives an empty frame.
    std::vector<uint8_t> EncodeFrame(const int16_t* samples, int count);
};

// Samples per frame of `frameBytes` bytes (168 -> 321), or -1 when no frame has that size.
int VoiceSamplesForFrameBytes(int frameBytes);

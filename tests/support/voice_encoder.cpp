#include "tests/support/voice_encoder.h"

#include "platform/little_endian.h"
#include "platform/voice.h"

#include <cstdlib>

namespace {

// Picks the code whose decoded value comes nearest the sample (the encoder runs the decoder's own
// step, so the two cannot drift apart).
uint8_t EncodeNibble(int sample, int32_t* predictor, int32_t* stepIndex)
{
    const int step = kImaStepTable[*stepIndex];
    int diff = sample - *predictor;
    uint8_t code = 0;
    if (diff < 0) { code = 8; diff = -diff; }
    if (diff >= step) { code |= 4; diff -= step; }
    if (diff >= step / 2) { code |= 2; diff -= step / 2; }
    if (diff >= step / 4) { code |= 1; }
    ImaDecodeNibble(code, predictor, stepIndex);
    return code;
}

}  // namespace

std::vector<uint8_t> VoiceEncoder::EncodeFrame(const int16_t* samples, int count)
{
    if (!samples || count < 1 || (count - 1) % 4 != 0 || count > HI_VOICE_MAX_SAMPLES) return {};
    const int words = (count - 1) / 4 + 2;
    std::vector<uint8_t> frame(size_t(HI_VOICE_FRAME_HEADER_SIZE + 2 * words), 0);
    frame[0] = 0x00;
    frame[1] = 0x01;
    frame[2] = uint8_t(words);
    uint8_t* block = frame.data() + HI_VOICE_FRAME_HEADER_SIZE;
    int32_t predictor = samples[0];
    le::put16(block, uint16_t(int16_t(predictor)));
    block[2] = uint8_t(stepIndex);
    uint8_t* codes = block + 4;
    for (int i = 1; i < count; i += 2) {
        const uint8_t lo = EncodeNibble(samples[i], &predictor, &stepIndex);
        const uint8_t hi = EncodeNibble(samples[i + 1], &predictor, &stepIndex);
        codes[(i - 1) / 2] = uint8_t(lo | (hi << 4));
    }
    return frame;
}

int VoiceSamplesForFrameBytes(int frameBytes)
{
    if (frameBytes < HI_VOICE_FRAME_HEADER_SIZE + 4 || frameBytes % 2 != 0) return -1;
    const int words = (frameBytes - HI_VOICE_FRAME_HEADER_SIZE) / 2;
    if (words > HI_VOICE_MAX_PAYLOAD_WORDS) return -1;
    return 1 + 4 * (words - 2);
}

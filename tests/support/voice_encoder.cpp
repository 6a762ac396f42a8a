#include "tests/support/voice_encoder.h"

#include "platform/little_endian.h"

namespace {

// The frame: a 4-byte header (00 01, the payload length in 16-bit words, one byte), then one IMA ADPCM
// block: predictor (i16), step index (u8), a reserved byte, 4-bit codes with the low nibble first.
constexpr int kFrameHeaderBytes = 4;
constexpr int kBlockHeaderBytes = 4;
constexpr int kMaxPayloadWords = 122;
constexpr int kMaxSamples = 1 + 4 * (kMaxPayloadWords - 2);  // 481

// The IMA ADPCM step sizes and step-index changes.
constexpr int kStepSize[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kStepIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};  // by the code's magnitude (low 3 bits)

// What a decoder makes of one code: the new predictor and step index.
void ApplyCode(uint8_t code, int32_t* predictor, int32_t* stepIndex)
{
    const int step = kStepSize[*stepIndex];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    int p = *predictor + ((code & 8) ? -diff : diff);
    *predictor = p > 32767 ? 32767 : (p < -32768 ? -32768 : p);
    const int i = *stepIndex + kStepIndexChange[code & 7];
    *stepIndex = i < 0 ? 0 : (i > 88 ? 88 : i);
}

// Picks the code whose decoded value comes nearest the sample, and follows the decoder's state with it.
uint8_t EncodeNibble(int sample, int32_t* predictor, int32_t* stepIndex)
{
    const int step = kStepSize[*stepIndex];
    int diff = sample - *predictor;
    uint8_t code = 0;
    if (diff < 0) { code = 8; diff = -diff; }
    if (diff >= step) { code |= 4; diff -= step; }
    if (diff >= step / 2) { code |= 2; diff -= step / 2; }
    if (diff >= step / 4) { code |= 1; }
    ApplyCode(code, predictor, stepIndex);
    return code;
}

}  // namespace

std::vector<uint8_t> VoiceEncoder::EncodeFrame(const int16_t* samples, int count, std::vector<int16_t>* decoded)
{
    if (!samples || count < 1 || (count - 1) % 4 != 0 || count > kMaxSamples) return {};
    const int words = (count - 1) / 4 + 2;
    std::vector<uint8_t> frame(size_t(kFrameHeaderBytes + 2 * words), 0);
    frame[0] = 0x00;
    frame[1] = 0x01;
    frame[2] = uint8_t(words);
    uint8_t* block = frame.data() + kFrameHeaderBytes;
    int32_t predictor = samples[0];
    le::put16(block, uint16_t(int16_t(predictor)));
    block[2] = uint8_t(stepIndex);
    if (decoded) decoded->assign(1, int16_t(predictor));
    uint8_t* codes = block + kBlockHeaderBytes;
    for (int i = 1; i < count; i += 2) {
        const uint8_t lo = EncodeNibble(samples[i], &predictor, &stepIndex);
        if (decoded) decoded->push_back(int16_t(predictor));
        const uint8_t hi = EncodeNibble(samples[i + 1], &predictor, &stepIndex);
        if (decoded) decoded->push_back(int16_t(predictor));
        codes[(i - 1) / 2] = uint8_t(lo | (hi << 4));
    }
    return frame;
}

int VoiceSamplesForFrameBytes(int frameBytes)
{
    if (frameBytes < kFrameHeaderBytes + kBlockHeaderBytes || frameBytes % 2 != 0) return -1;
    const int words = (frameBytes - kFrameHeaderBytes) / 2;
    if (words > kMaxPayloadWords) return -1;
    return 1 + 4 * (words - 2);
}

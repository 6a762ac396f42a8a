/*
 * Decodes IMA ADPCM voice frames, each 4-bit code changing a running sample and the index of the
 * next step size. Every frame carries its own starting sample and index, so it decodes without the
 * frames before it; the caller's state only records where the last one ended. HI_VOICE_DecReset
 * must come first, because decoding checks the codec it stores.
 */
#include "platform/voice.h"

#include "platform/little_endian.h"

const int16_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const int8_t kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int16_t ImaDecodeNibble(uint8_t code, int32_t* predictor, int32_t* stepIndex)
{
    const int step = kImaStepTable[*stepIndex];
    // The step is summed in parts, so code 0 still moves by an eighth. With index 0 (step 7), code
    // 7 adds 0 + 7 + 3 + 1 = 11, and the index rises to 8.
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    int p = *predictor + ((code & 8) ? -diff : diff);
    if (p > 32767) p = 32767;
    if (p < -32768) p = -32768;
    *predictor = p;
    int i = *stepIndex + kImaIndexTable[code & 15];
    *stepIndex = i < 0 ? 0 : (i > 88 ? 88 : i);
    return int16_t(p);
}

int HI_VOICE_FrameSampleCount(const uint8_t* frame, int frameLength)
{
    if (!frame || frameLength < HI_VOICE_FRAME_HEADER_SIZE) return -1;
    if (((le::u16(frame) >> 8) & 3) != 1) return -1;
    const int words = frame[2];
    // The payload must at least hold the 4-byte block header.
    if (words < 2 || words > HI_VOICE_MAX_PAYLOAD_WORDS) return -1;
    if (HI_VOICE_FRAME_HEADER_SIZE + 2 * words > frameLength) return -1;
    // Two words are the block header; each further word holds four codes. 122 words give 1 + 4 *
    // 120 = 481 samples.
    return 1 + 4 * (words - 2);
}

int HI_VOICE_DecReset(HI_VOICE_DEC_STATE* state, int codec)
{
    if (!state) return -1;
    *state = HI_VOICE_DEC_STATE{};
    // The state is already cleared here, so after a refused codec HI_VOICE_DecodeFrame fails too.
    if (codec != HI_VOICE_CODEC_IMA_ADPCM) return -1;
    state->codec = codec;
    return 0;
}

int HI_VOICE_DecodeFrame(HI_VOICE_DEC_STATE* state, const uint8_t* frame, int frameLength, int16_t* samples,
                         int capacity, int16_t* count)
{
    if (!state || !samples || !count || state->codec != HI_VOICE_CODEC_IMA_ADPCM) return -1;
    const int n = HI_VOICE_FrameSampleCount(frame, frameLength);
    if (n < 0 || n > capacity) return -1;
    const uint8_t* block = frame + HI_VOICE_FRAME_HEADER_SIZE;
    int32_t predictor = le::i16(block);
    int32_t stepIndex = block[2];
    if (stepIndex > 88) return -1;

    samples[0] = int16_t(predictor);
    const uint8_t* codes = block + 4;
    // n is always odd, so the codes come in whole pairs and samples[i + 1] stays below n.
    for (int i = 1; i < n; i += 2) {
        const uint8_t byte = codes[(i - 1) / 2];
        samples[i] = ImaDecodeNibble(byte & 15, &predictor, &stepIndex);
        samples[i + 1] = ImaDecodeNibble(byte >> 4, &predictor, &stepIndex);
    }
    state->predictor = predictor;
    state->stepIndex = stepIndex;
    state->frames += 1;
    *count = int16_t(n);
    return 0;
}

// Voice codec frames ("ADPA", "ADPB" audio of a record): IMA ADPCM, codec number 35.
// Frame: 4-byte header (a 16-bit word whose bits 8 and 9 read 01, the payload length in 16-bit words,
// one more byte), then the payload as a standard IMA ADPCM block: predictor (i16 LE, also the first
// output sample), step index (u8, 0..88), a reserved byte, then 4-bit codes, low nibble first.
// A payload of W words gives 1 + 4 x (W - 2) samples.
#pragma once

#include <cstdint>

constexpr int HI_VOICE_CODEC_IMA_ADPCM = 35;
constexpr int HI_VOICE_FRAME_HEADER_SIZE = 4;
constexpr int HI_VOICE_MAX_PAYLOAD_WORDS = 122;
constexpr int HI_VOICE_MAX_SAMPLES = 1 + 4 * (HI_VOICE_MAX_PAYLOAD_WORDS - 2);  // 481

// Decoder state, 16 bytes, owned by the caller.
struct HI_VOICE_DEC_STATE {
    int32_t codec;
    int32_t predictor;   // last sample of the previous frame
    int32_t stepIndex;   // step index after the previous frame
    int32_t frames;      // frames decoded since the reset
};
static_assert(sizeof(HI_VOICE_DEC_STATE) == 16);

// Number of samples a frame with this header gives, or -1 when the header is malformed or its word
// count does not fit in `frameLength` bytes.
int HI_VOICE_FrameSampleCount(const uint8_t* frame, int frameLength);

// Resets the state for `codec`; 0 on success, non-zero for a codec other than 35.
int HI_VOICE_DecReset(HI_VOICE_DEC_STATE* state, int codec);

// Decodes one frame of `frameLength` bytes (from its header on) into at most `capacity` 16-bit
// samples and stores their count. 0 on success; non-zero (and nothing written) for a malformed
// header, a word count that does not fit in the frame, a bad step index, or too small an output.
int HI_VOICE_DecodeFrame(HI_VOICE_DEC_STATE* state, const uint8_t* frame, int frameLength, int16_t* samples,
                         int capacity, int16_t* count);

// The IMA ADPCM tables and the one-code step, shared with the test encoder so both follow one rule.
extern const int16_t kImaStepTable[89];
extern const int8_t kImaIndexTable[16];
// Applies one 4-bit code to (predictor, stepIndex) and gives the new sample.
int16_t ImaDecodeNibble(uint8_t code, int32_t* predictor, int32_t* stepIndex);

// The voice decoder on a run of frames cut from the input by their own headers.
#include "fuzz/fuzz_support.h"
#include "platform/voice.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HI_VOICE_DEC_STATE state;
    HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM);
    int16_t samples[HI_VOICE_MAX_SAMPLES];
    size_t at = 0;
    while (at < size) {
        const int length = int(size - at);
        const int expected = HI_VOICE_FrameSampleCount(data + at, length);
        int16_t count = -1;
        const int result = HI_VOICE_DecodeFrame(&state, data + at, length, samples, HI_VOICE_MAX_SAMPLES, &count);
        if (result != 0) {
            // A refused position moves on by a single byte, so the loop still ends and a frame
            // starting later in the input can be found.
            ++at;
            continue;
        }
        Check(count == expected && count <= HI_VOICE_MAX_SAMPLES, "a frame gives the samples its header says");
        // The frame's third byte counts its payload in 2-byte units: a value of 80 steps over the
        // header and 160 bytes.
        at += HI_VOICE_FRAME_HEADER_SIZE + 2 * size_t(data[at + 2]);
    }
    return 0;
}

// Start codes and sequence parameter sets of the H.264 code in front of the decoder.
#include "fuzz/fuzz_support.h"
#include "recorder/h264_decoder.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The limit of 1 MiB also keeps the size within an int, which the cast below needs.
    if (size > (1u << 20)) return 0;
    const int length = int(size);
    // The search resumes three bytes past each code, so every turn moves forward and the loop ends
    // at -1.
    for (int at = FindStartCode(data, length, 0); at >= 0; at = FindStartCode(data, length, at + 3)) {
        Check(at + 3 <= length && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1, "a start code is one");
        const int next = FindStartCode(data, length, at + 3);
        const int unitEnd = next >= 0 ? next : length;
        if (at + 3 < unitEnd && (data[at + 3] & 0x1F) == 7) {
            SeqParameterSet sps;
            // The header byte is skipped: with 0x67 at data[at + 3], 0x67 & 0x1F is 7 and parsing
            // starts at the byte after it.
            if (ParseSps(data + at + 4, size_t(unitEnd - at - 4), &sps) == 0)
                Check(sps.pic_width_in_mbs * 16 <= kMaxPictureSide && sps.pic_height_in_map_units * 16 <= kMaxPictureSide,
                      "an accepted picture size is bounded");
        }
    }
    SeqParameterSet sps;
    // The unframed input goes in too; its result is ignored, as only a crash counts here.
    ParseSps(data, size, &sps);
    return 0;
}

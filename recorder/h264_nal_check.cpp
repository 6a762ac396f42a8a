#include "recorder/h264_nal_check.h"

namespace {

// The NAL header byte after a start code: forbidden_zero_bit clear, nal_unit_type not 0.
bool UnitHeaderPossible(uint8_t header) { return (header & 0x80) == 0 && (header & 0x1F) != 0; }

}  // namespace

bool H264FrameStructurePossible(const uint8_t* data, int length)
{
    if (!data || length <= 0) return false;
    // Leading zero bytes, then the 01 of the first start code.
    int i = 0;
    while (i < length && data[i] == 0) ++i;
    if (i < 2 || i >= length || data[i] != 1) return false;
    // Every start code in the frame opens a unit (inside a unit, emulation prevention keeps
    // 00 00 01 from appearing).
    int zeros = i;
    for (; i < length; ++i) {
        const uint8_t b = data[i];
        if (b == 1 && zeros >= 2) {
            if (i + 1 >= length || !UnitHeaderPossible(data[i + 1])) return false;
        }
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return true;
}

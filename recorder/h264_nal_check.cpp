#include "recorder/h264_nal_check.h"

#include "recorder/side_data.h"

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
    // The recorder's side-data unit is stored raw: its payload may hold 00 00 01 (zero bytes in front of
    // an overlay item), so the walk steps over its body by the unit's own length.
    int seiAt = 0, seiLength = 0;
    const bool hasSei = RecorderSeiUnitInFrame(data, length, &seiAt, &seiLength);
    const int seiBody = hasSei ? seiAt + 5 : length;  // after its start code and NAL header
    const int seiEnd = seiAt + seiLength;
    // Every other start code in the frame opens a unit (inside a unit, emulation prevention keeps
    // 00 00 01 from appearing).
    int zeros = i;
    for (; i < length; ++i) {
        if (i == seiBody) {
            i = seiEnd - 1;
            zeros = 0;
            continue;
        }
        const uint8_t b = data[i];
        if (b == 1 && zeros >= 2) {
            if (i + 1 >= length || !UnitHeaderPossible(data[i + 1])) return false;
        }
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return true;
}

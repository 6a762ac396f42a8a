#include "recorder/h264_nal_check.h"

#include "recorder/side_data.h"

#include <algorithm>
#include <cstring>

namespace {

// The NAL header byte after a start code: forbidden_zero_bit clear, nal_unit_type not 0.
bool UnitHeaderPossible(uint8_t header) { return (header & 0x80) == 0 && (header & 0x1F) != 0; }

// Every start code (00 00 01) in data[from, to) opens a possible unit. Zero bytes before `from` do not
// count. The walk goes from one 01 byte to the next (memchr), as 01 is rare in coded pictures.
bool UnitsPossible(const uint8_t* data, int length, int from, int to)
{
    to = std::min(to, length);
    for (int i = from; i < to;) {
        const void* one = std::memchr(data + i, 1, size_t(to - i));
        if (!one) return true;
        const int at = int(static_cast<const uint8_t*>(one) - data);
        if (at - from >= 2 && data[at - 1] == 0 && data[at - 2] == 0 &&
            (at + 1 >= length || !UnitHeaderPossible(data[at + 1])))
            return false;
        i = at + 1;
    }
    return true;
}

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
    const int seiBody = seiAt + 5;  // after its start code and NAL header
    // Every other start code in the frame opens a unit (inside a unit, emulation prevention keeps
    // 00 00 01 from appearing).
    if (!hasSei || seiBody < i) return UnitsPossible(data, length, 0, length);
    return UnitsPossible(data, length, 0, seiBody) && UnitsPossible(data, length, seiAt + seiLength, length);
}

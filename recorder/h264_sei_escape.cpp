#include "recorder/h264_sei_escape.h"

#include "recorder/side_data.h"

#include <cstring>

namespace {

constexpr int kStartPatternLength = 5;   // 00 00 00 01 06: the unit's body follows its NAL header
constexpr uint8_t kRbspStopByte = 0x80;  // rbsp_stop_one_bit and alignment zeros

// True when the body (payload type, size run, payload; the closing byte apart) holds a byte that a
// reader would take as part of a start code or an emulation-prevention byte.
bool NeedsEscape(const uint8_t* body, int length)
{
    int zeros = 0;
    for (int i = 0; i < length; ++i) {
        if (zeros >= 2 && body[i] <= 3) return true;
        zeros = body[i] == 0 ? zeros + 1 : 0;
    }
    return false;
}

}  // namespace

std::span<const uint8_t> EscapeRecorderSei(const uint8_t* frame, int length, std::vector<uint8_t>& scratch)
{
    if (!frame || length <= 0) return {};
    int at = 0, unitLength = 0;
    if (!RecorderSeiUnitInFrame(frame, length, &at, &unitLength)) return {frame, size_t(length)};
    const int bodyStart = at + kStartPatternLength;
    const int closing = at + unitLength - 1;  // the closing byte
    const int bodyLength = closing - bodyStart;
    if (frame[closing] == kRbspStopByte && !NeedsEscape(frame + bodyStart, bodyLength))
        return {frame, size_t(length)};

    // At most one added byte for every two body bytes.
    scratch.resize(size_t(length) + size_t(bodyLength) / 2 + 1);
    uint8_t* out = scratch.data();
    std::memcpy(out, frame, size_t(bodyStart));
    size_t n = size_t(bodyStart);
    int zeros = 0;
    for (int i = bodyStart; i < closing; ++i) {
        const uint8_t b = frame[i];
        if (zeros >= 2 && b <= 3) {
            out[n++] = 0x03;
            zeros = 0;
        }
        out[n++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    // A body ending in 00 00 is followed by the stop byte 0x80 (above 03): nothing to escape there.
    out[n++] = kRbspStopByte;
    const int after = length - (closing + 1);
    std::memcpy(out + n, frame + closing + 1, size_t(after));
    n += size_t(after);
    return {scratch.data(), n};
}

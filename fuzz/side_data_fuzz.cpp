// The side data of a video frame: the SEI unit, its items, the overlay lines and the GPS fields.
#include "fuzz/fuzz_support.h"
#include "recorder/h264_sei_escape.h"
#include "recorder/side_data.h"

#include <cstring>
#include <vector>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    std::vector<SeiItem> items;
    int offset = 0, total = 0;
    const int found = ParseSeiItems(data, int(size), &offset, &total, &items);
    // A parsed unit is cut out of the frame by its length, so it must lie within it. (An empty marker
    // reports its nominal 9 bytes even at the frame's end; nothing cuts it.)
    if (found > 0) Check(offset >= 0 && total >= 0 && size_t(offset) + size_t(total) <= size, "the unit lies in the frame");
    for (const SeiItem& item : items) {
        Check(std::memchr(item.data, 0, sizeof item.data) != nullptr, "an item's text is terminated");
        if (item.type == kSeiItemGps) {
            GpsFields fields;
            if (ParseGpsFields(item.data, item.length, &fields) == 0) {
                GpsDegrees(fields.latitude);
                GpsDegrees(fields.longitude);
                for (const char* f : {fields.latitude, fields.northSouth, fields.longitude, fields.eastWest, fields.speed})
                    Check(std::strlen(f) < size_t(kGpsFieldSize), "a GPS field is terminated");
            }
        } else {
            char line1[kOverlayLineSize] = {}, line2[kOverlayLineSize] = {};
            SplitAtCaret(item.data, line1, line2);
            Check(line1[kOverlayLineSize - 1] == 0 && line2[kOverlayLineSize - 1] == 0, "overlay lines are terminated");
        }
    }
    // The frame as the exports write it: the unit escaped, no start pattern left inside it, every byte
    // behind it as stored.
    std::vector<uint8_t> scratch;
    const std::span<const uint8_t> escaped = EscapeRecorderSei(data, int(size), scratch);
    Check(escaped.size() >= size && escaped.size() <= size + size / 2 + 1, "escaping only adds bytes, boundedly");
    int at = 0, unitLength = 0;
    if (escaped.data() != data && RecorderSeiUnitInFrame(data, int(size), &at, &unitLength)) {
        const size_t end = size_t(at + unitLength) + (escaped.size() - size);
        for (size_t i = size_t(at) + 5; i + 2 < end; ++i)
            Check(!(escaped[i] == 0 && escaped[i + 1] == 0 && escaped[i + 2] <= 2), "no start pattern in the unit");
        Check(std::memcmp(escaped.data() + end, data + at + unitLength, size - size_t(at + unitLength)) == 0,
              "the bytes after the unit stay");
    }
    // The raw input as a GPS sentence too.
    GpsFields fields;
    ParseGpsFields(reinterpret_cast<const char*>(data), int(size), &fields);
    return 0;
}

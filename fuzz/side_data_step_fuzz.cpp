// The side-data step of the play routines over a few frames with hostile overlay texts and GPS
// sentences, and the overlay texts it hands to the painter (the painter itself needs a window system;
// these are the texts and places it is given). The first input byte picks the picture size, the track label
// (given or taken from the overlay) and the number of frames (1..4); the rest is split evenly into them.
// Properties: the step cuts exactly the recorder's unit out of a frame and keeps every other byte; the
// overlay lines are at most one stored line long; a map point's texts are signed degrees on the globe;
// the track is cleared before it holds 450 points; every painted text is in a slot that was given one.
#include "fuzz/fuzz_support.h"
#include "recorder/play_window_state.h"
#include "recorder/side_data_step.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using fuzzsupport::Check;

namespace {

bool Degrees(const char* text)
{
    char* end = nullptr;
    const double degrees = std::strtod(text, &end);
    return end != text && *end == 0 && std::fabs(degrees) <= 180.0;
}

struct CountingMap : MapSink {
    int points = 0;
    void AddPoint(const MapPoint& p) override
    {
        ++points;
        Check(points <= kMapPointsPerTrack, "the track is cleared before it holds 450 points");
        for (const std::string* text : {&p.latitude, &p.longitude}) {
            Check(!text->empty() && text->size() < size_t(kGpsFieldSize), "a position text fits its field");
            // The hemisphere's sign (or the field's own first character, or nothing) and then degrees.
            Check(Degrees(text->c_str() + 1) || Degrees(text->c_str()), "a position text is degrees on the globe");
        }
    }
    void ClearTrack() override { points = 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    static const int kWidths[] = {352, 704, 1280, 0}, kHeights[] = {240, 288, 480, 576, 720, 1080, 0, 100};
    const int width = kWidths[data[0] & 3], height = kHeights[(data[0] >> 2) & 7];
    const int frames = ((data[0] >> 5) & 3) + 1;
    static bool textsSet = false;
    if (!textsSet) {
        SetOverlayLanguageTexts({u"Car_speed:", u"N:", u"S:", u"E:", u"W:"});
        textsSet = true;
    }

    CountingMap map;
    SideDataStep step;
    step.Start((data[0] & 0x80) ? std::string() : std::string("K123_4"), &map);
    OsdSlots osd;
    std::vector<SeiItem> items;
    const size_t each = (size - 1) / size_t(frames);
    for (int f = 0; f < frames; ++f) {
        const uint8_t* in = data + 1 + size_t(f) * each;
        std::vector<uint8_t> frame(in, in + each);
        int length = int(frame.size());
        int at = 0, unitLength = 0;
        const bool hasUnit = RecorderSeiUnitInFrame(in, int(each), &at, &unitLength);
        step.BeforeDecode(frame.data(), &length, items, osd, width, height);
        Check(length >= 0 && size_t(length) <= each, "the frame only shrinks");
        if (size_t(length) < each) {
            Check(hasUnit && size_t(length) == each - size_t(unitLength), "exactly the unit is cut out");
            Check(std::memcmp(frame.data(), in, size_t(at)) == 0 &&
                      std::memcmp(frame.data() + at, in + at + unitLength, each - size_t(at + unitLength)) == 0,
                  "the bytes around the unit stay");
        }
        step.AfterDecode(osd, height);
        Check(osd[kOsdLine1Slot].text.size() < size_t(kOverlayLineSize) &&
                  osd[kOsdLine2Slot].text.size() < size_t(kOverlayLineSize),
              "an overlay line is at most a stored line");
        for (const OverlayText& text : VisibleOverlayTexts(osd)) {
            Check(!text.text.empty(), "only texts are painted");
            Check(text.text.find(u'\0') == std::u16string::npos, "a painted text ends at its length");
            Check(text.text.size() < 256 + 64, "a painted text is bounded");
        }
    }
    return 0;
}

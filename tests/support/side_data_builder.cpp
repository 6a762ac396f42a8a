/*
 * Builds SEI units with overlay texts and GPS sentences and places them in H.264 frames. Items are
 * packed by ItemListPayload, SeiUnit puts the start code, type and size run in front, and
 * InsertUnit splices the result into a copy of a frame. The functions share no state, and
 * malformed input is mostly passed through so that tests can make damaged units.
 */
#include "tests/support/side_data_builder.h"

#include <cmath>
#include <cstdio>

namespace fixture {

SideDataItem OverlayTextItem(const std::string& line1, const std::string& line2)
{
    const std::string text = line1 + "^" + line2;
    return {1, std::vector<uint8_t>(text.begin(), text.end())};
}

std::string OverlayLineOfLength(const std::string& text, size_t length)
{
    std::string line = text.substr(0, length);
    // The filler letter depends on the position in the line, not on the number of letters added:
    // AB stretched to 4 becomes ABcd. A longer text is cut to the length.
    for (size_t i = line.size(); i < length; ++i) line += char('a' + i % 26);
    return line;
}

SideDataItem GpsItem(const std::string& sentence)
{
    return {2, std::vector<uint8_t>(sentence.begin(), sentence.end())};
}

std::string GpsSentence(const std::string& latitude, const std::string& northSouth, const std::string& longitude,
                        const std::string& eastWest, const std::string& knots)
{
    // The fields are pasted in unchecked, and time, date and status are fixed.
    return "$GPRMC,120000.000,A," + latitude + "," + northSouth + "," + longitude + "," + eastWest + "," + knots +
           ",0.00,010124,,,A";
}

namespace {

// ddmm.mmmm (or dddmm.mmmm with three degree digits) of an absolute value in degrees.
std::string DegreesMinutes(double degrees, int degreeDigits)
{
    // The sign is dropped here; GpsSentenceFromDegrees expresses it through the hemisphere letter.
    const double a = std::fabs(degrees);
    int whole = int(a);
    double minutes = (a - whole) * 60.0;
    // From here on, four decimals would round up to 60.0000 minutes, so the value is carried into
    // the next degree: 22.9999999 gives 2300.0000.
    if (minutes >= 59.99995) {
        whole += 1;
        minutes = 0.0;
    }
    char text[32];
    // Width 7 keeps two digits before the point, so 5 minutes print as 05.0000. For example,
    // 22.5431 degrees become 2232.5860.
    std::snprintf(text, sizeof(text), "%0*d%07.4f", degreeDigits, whole, minutes);
    return text;
}

}  // namespace

std::string GpsSentenceFromDegrees(double latitude, double longitude, double knots)
{
    char speed[32];
    std::snprintf(speed, sizeof(speed), "%.2f", knots);
    return GpsSentence(DegreesMinutes(latitude, 2), latitude < 0 ? "S" : "N", DegreesMinutes(longitude, 3),
                       longitude < 0 ? "W" : "E", speed);
}

std::vector<uint8_t> ItemListPayload(const std::vector<SideDataItem>& items, int count)
{
    std::vector<uint8_t> p = {'x', uint8_t(count < 0 ? items.size() : size_t(count)), 0, 0};
    for (const SideDataItem& item : items) {
        p.push_back(item.type);
        // The length is a single byte, so an item must hold at most 255 bytes; 300 would be stored
        // as 44 with all 300 bytes following.
        p.push_back(uint8_t(item.data.size()));
        p.insert(p.end(), item.data.begin(), item.data.end());
    }
    return p;
}

std::vector<uint8_t> TextPayload(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> SizeRun(size_t size)
{
    // The remainder is appended even when it is 0, because a byte below 0xFF ends the run. A size
    // of 600 gives FF FF 5A, and 255 gives FF 00.
    std::vector<uint8_t> run(size / 255, 0xFF);
    run.push_back(uint8_t(size % 255));
    return run;
}

std::vector<uint8_t> SeiUnitRaw(uint8_t payloadType, const std::vector<uint8_t>& sizeRun,
                                const std::vector<uint8_t>& payload)
{
    // Sized once up front: growing a six-byte list trips GCC 12's -Warray-bounds at -O3.
    std::vector<uint8_t> u;
    u.reserve(6 + sizeRun.size() + payload.size() + 1);
    for (uint8_t b : {uint8_t(0x00), uint8_t(0x00), uint8_t(0x00), uint8_t(0x01), uint8_t(0x06), payloadType})
        u.push_back(b);
    u.insert(u.end(), sizeRun.begin(), sizeRun.end());
    u.insert(u.end(), payload.begin(), payload.end());
    // The stop bit followed by zero bits, which closes the unit on a byte boundary.
    u.push_back(0x80);
    return u;
}

std::vector<uint8_t> SeiUnit(const std::vector<uint8_t>& payload, uint8_t payloadType)
{
    return SeiUnitRaw(payloadType, SizeRun(payload.size()), payload);
}

std::vector<uint8_t> EmptyMarkerUnit()
{
    // Reads as a size run of 1, one zero payload byte and the closing byte.
    return {0x00, 0x00, 0x00, 0x01, 0x06, 0xE5, 0x01, 0x00, 0x80};
}

std::vector<uint8_t> OverlayAndGpsUnit(const std::string& line1, const std::string& line2,
                                       const std::string& sentence)
{
    std::vector<SideDataItem> items = {OverlayTextItem(line1, line2)};
    if (!sentence.empty()) items.push_back(GpsItem(sentence));
    return SeiUnit(ItemListPayload(items));
}

std::vector<uint8_t> InsertUnit(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& unit, size_t at)
{
    // A position past the end appends the unit instead of forming an invalid iterator.
    if (at > frame.size()) at = frame.size();
    std::vector<uint8_t> out(frame.begin(), frame.begin() + long(at));
    out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), frame.begin() + long(at), frame.end());
    return out;
}

}  // namespace fixture

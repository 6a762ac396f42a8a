/*
 * Checks that EscapeRecorderSei adds the missing emulation-prevention bytes to a side-data unit at
 * the front of a frame and touches nothing else. Each case puts a unit before the same slice,
 * escapes the frame, splits the result again and undoes the escaping to compare it with what was
 * stored. Frames that need no change must come back as the same memory.
 */
#include "recorder/h264_sei_escape.h"
#include "tests/support/side_data_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The slice already holds an escaped 00 00 03 01, so escaping the picture a second time would show
// up as a difference.
const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x00, 0x00, 0x03, 0x01, 0x22};

// Removes emulation-prevention bytes (the 03 of 00 00 03) as an H.264 reader does.
Bytes Unescape(const Bytes& unit)
{
    Bytes out;
    int zeros = 0;
    for (uint8_t b : unit) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// True when the bytes hold 00 00 00, 00 00 01 or 00 00 02: a start code or a pattern readers refuse.
bool HasStartPattern(const Bytes& b, size_t from, size_t to)
{
    for (size_t i = from; i + 2 < to; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] <= 2) return true;
    return false;
}

}  // namespace

TEST(EscapeRecorderSei, EscapesTheRawUnitAndLeavesEveryOtherByte)
{
    const std::string time = "2024-03-15 08:00:00";
    struct Case {
        const char* name;
        Bytes unit;
        bool changes;
    };
    Bytes closingZero = fixture::SeiUnit(fixture::TextPayload("HELLO"));
    closingZero.back() = 0x00;
    // Five zeros and a 3 show the rule: 00 00 00 00 00 03 must become 00 00 03 00 00 03 00 03. A
    // payload that ends in two zeros stays as it is, because the stop byte 0x80 behind them forms
    // no forbidden pattern.
    const Case cases[] = {
        {"short overlay item after the two zero bytes",
         fixture::OverlayAndGpsUnit("BUS-0815 CH1", time, fixture::GpsSentenceFromDegrees(52.37, 4.89, 10)), true},
        {"long overlay item (length byte 150)",
         fixture::OverlayAndGpsUnit(fixture::OverlayLineOfLength("BUS-0815", 130), time, ""), true},
        {"zero runs in the payload",
         fixture::SeiUnit({'x', 1, 0, 0, 8, 6, 0, 0, 0, 0, 0, 3}), true},
        {"payload ending in zero bytes", fixture::SeiUnit({'A', 'B', 0, 0}), false},
        {"closing byte that is no stop bit", closingZero, true},
        {"plain text payload", fixture::SeiUnit(fixture::TextPayload("HELLO^WORLD")), false},
        {"empty marker", fixture::EmptyMarkerUnit(), false},
        {"a size run of four 0xFF (refused)", fixture::SeiUnitRaw(0xF0, {0xFF, 0xFF, 0xFF, 0xFF}, Bytes(20, 0)), false},
        {"a unit claiming more than the frame", fixture::SeiUnitRaw(0xF0, {200}, {'x', 1, 0, 0, 1, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame = c.unit;
        frame.insert(frame.end(), kSlice.begin(), kSlice.end());
        Bytes scratch;
        // The result may point into frame itself, so frame has to stay alive and unchanged while
        // out is in use.
        const std::span<const uint8_t> out = EscapeRecorderSei(frame.data(), int(frame.size()), scratch);
        if (!c.changes) {
            EXPECT_EQ(out.data(), frame.data()) << "passed through without a copy";
            EXPECT_EQ(out.size(), frame.size());
            continue;
        }
        const Bytes escaped(out.begin(), out.end());
        ASSERT_GE(escaped.size(), frame.size());
        // Only the unit may grow, so all the extra bytes are counted to it; if the slice had grown
        // instead, the comparison with kSlice would fail.
        const size_t unitEnd = c.unit.size() + (escaped.size() - frame.size());
        const Bytes unit(escaped.begin(), escaped.begin() + long(unitEnd));
        EXPECT_EQ(Bytes(escaped.begin() + long(unitEnd), escaped.end()), kSlice) << "the picture stays as stored";
        EXPECT_EQ(Bytes(unit.begin(), unit.begin() + 5), (Bytes{0, 0, 0, 1, 6}));
        // Starts at index 4, the header byte, because the unit's own start code would count as a
        // hit.
        EXPECT_FALSE(HasStartPattern(unit, 4, unit.size())) << "no start pattern inside the unit";
        EXPECT_EQ(unit.back(), 0x80) << "ends with the stop bit";
        // The stored unit is compared with its closing byte set to 0x80, since a wrong one, as in
        // closingZero, is replaced and not kept.
        Bytes stored = c.unit;
        stored.back() = 0x80;
        EXPECT_EQ(Unescape(unit), stored) << "a reader gets the stored payload back";
    }
}

TEST(EscapeRecorderSei, NoUnitAndBadArguments)
{
    Bytes scratch;
    EXPECT_TRUE(EscapeRecorderSei(nullptr, 10, scratch).empty());
    EXPECT_TRUE(EscapeRecorderSei(kSlice.data(), 0, scratch).empty());
    const std::span<const uint8_t> out = EscapeRecorderSei(kSlice.data(), int(kSlice.size()), scratch);
    EXPECT_EQ(out.data(), kSlice.data());
    EXPECT_EQ(out.size(), kSlice.size());
}

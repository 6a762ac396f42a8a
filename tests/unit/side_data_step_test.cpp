#include "recorder/settings_globals.h"
#include "recorder/side_data_step.h"
#include "tests/support/side_data_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

struct RecordingMap : MapSink {
    std::vector<MapPoint> points;
    int clears = 0;
    void AddPoint(const MapPoint& point) override { points.push_back(point); }
    void ClearTrack() override { ++clears; }
};

Bytes Slice(size_t n)
{
    Bytes b = {0x00, 0x00, 0x00, 0x01, 0x65};
    for (size_t i = 0; b.size() < n; ++i) b.push_back(uint8_t(0x30 + i % 50));
    return b;
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

class SideDataStepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nGpsoverlay = 1;
        g_nConvertGPS = 0;
        SetOverlayLanguageTexts({u"Speed:", u"N:", u"S:", u"E:", u"W:"});
        step.Start("bus7", &map);
    }

    // Runs one frame carrying `unit` in front of a slice; returns the frame after the step.
    Bytes Run(const Bytes& unit, int width = 704, int height = 576)
    {
        Bytes frame = fixture::InsertUnit(Slice(200), unit);
        int length = int(frame.size());
        step.BeforeDecode(frame.data(), &length, items, osd, width, height);
        frame.resize(size_t(length));
        return frame;
    }

    Bytes Point(double latitude, double longitude, double knots = 0)
    {
        return fixture::SeiUnit(fixture::ItemListPayload(
            {fixture::GpsItem(fixture::GpsSentenceFromDegrees(latitude, longitude, knots))}));
    }

    SideDataStep step;
    RecordingMap map;
    std::vector<SeiItem> items;
    OsdSlots osd;
};

}  // namespace

TEST_F(SideDataStepTest, TextsAndPointOfOneFrameAndTheCut)
{
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
    const Bytes frame = Run(fixture::OverlayAndGpsUnit("A", "B", sentence));
    EXPECT_EQ(frame, Slice(200));  // the unit is gone, the slice untouched

    ASSERT_EQ(map.points.size(), 1u);
    EXPECT_EQ(map.points[0].label, "bus7");
    EXPECT_EQ(map.points[0].latitude, "+22.552057");
    EXPECT_EQ(map.points[0].longitude, "+114.059463");

    EXPECT_EQ(Narrow(osd[0].text), "Speed:11.508 mph");  // 10 knots = 18.52 km/h
    EXPECT_EQ(Narrow(osd[1].text), "N:22.552057");
    EXPECT_EQ(Narrow(osd[2].text), "E:114.059463");

    EXPECT_TRUE(osd[16].text.empty());  // lines are placed only after a successful decode
    step.AfterDecode(osd, 576);
    EXPECT_EQ(Narrow(osd[16].text), "A");
    EXPECT_EQ(Narrow(osd[17].text), "B");
    EXPECT_EQ(osd[16].x, 10);
    EXPECT_EQ(osd[16].y, 526);
    EXPECT_EQ(osd[17].y, 546);
}

// A long overlay item as the recorder stores it: 00 00 01 and then its length byte 150. The step takes it
// apart by the unit's own length, the GPS item after it too, and cuts the whole unit out.
TEST_F(SideDataStepTest, ALongOverlayItemAfterZeroBytesIsReadWhole)
{
    const std::string line1 = fixture::OverlayLineOfLength("BUS-0815 CH1", 130);
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
    const Bytes unit = fixture::OverlayAndGpsUnit(line1, "2024-03-15 08:00:00", sentence);
    const Bytes raw = {0, 0, 1, 150};
    ASSERT_NE(std::search(unit.begin() + 5, unit.end(), raw.begin(), raw.end()), unit.end());
    EXPECT_EQ(Run(unit), Slice(200));
    ASSERT_EQ(map.points.size(), 1u);
    step.AfterDecode(osd, 576);
    EXPECT_EQ(Narrow(osd[16].text), line1);
    EXPECT_EQ(Narrow(osd[17].text), "2024-03-15 08:00:00");
}

TEST_F(SideDataStepTest, FramesWithoutUsableSideDataStayAsTheyAre)
{
    const Bytes marker = fixture::InsertUnit(Slice(200), fixture::EmptyMarkerUnit());
    EXPECT_EQ(Run(fixture::EmptyMarkerUnit()), marker);
    EXPECT_EQ(Run({}), Slice(200));
    EXPECT_FALSE(step.HadText());
    step.AfterDecode(osd, 576);
    EXPECT_TRUE(osd[16].text.empty());
    EXPECT_TRUE(map.points.empty());
}

TEST_F(SideDataStepTest, SlotPositionsFollowThePictureSize)
{
    struct Case { int w, h; uint16_t x0, y0, x1, y1, x2; };
    for (const Case& c : {Case{704, 576, 225, 426, 145, 446, 252}, Case{352, 288, 190, 188, 110, 208, 217},
                          Case{352, 240, 190, 156, 110, 176, 217}, Case{704, 480, 225, 362, 145, 382, 252},
                          Case{1280, 720, 0, 0, 0, 0, 0}}) {
        osd = OsdSlots{};
        Run(Point(22.5, 114.0), c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_FALSE(osd[0].text.empty());
        EXPECT_EQ(osd[0].x, c.x0);
        EXPECT_EQ(osd[0].y, c.y0);
        EXPECT_EQ(osd[1].x, c.x1);
        EXPECT_EQ(osd[1].y, c.y1);
        EXPECT_EQ(osd[2].x, c.x2);
        EXPECT_EQ(osd[2].y, c.y1);
    }

    osd = OsdSlots{};
    g_nGpsoverlay = 0;  // the point still reaches the map
    Run(Point(22.5, 114.0));
    EXPECT_TRUE(osd[0].text.empty());
    EXPECT_EQ(map.points.size(), 6u);
}

TEST_F(SideDataStepTest, SouthAndWestAreSignedAndNamed)
{
    Run(Point(-33.5, -70.25));
    ASSERT_EQ(map.points.size(), 1u);
    EXPECT_EQ(map.points[0].latitude, "-33.500000");
    EXPECT_EQ(map.points[0].longitude, "-70.250000");
    EXPECT_EQ(Narrow(osd[1].text), "S:33.500000");
    EXPECT_EQ(Narrow(osd[2].text), "W:70.250000");

    // A hemisphere that is neither letter: the point goes to the map, the slots stay as they were.
    osd = OsdSlots{};
    step.Start("bus7", &map);
    Run(fixture::SeiUnit(fixture::ItemListPayload(
        {fixture::GpsItem(fixture::GpsSentence("2233.1234", "X", "11403.5678", "E", "1"))})));
    ASSERT_EQ(map.points.size(), 2u);
    EXPECT_EQ(map.points[1].latitude, "X22.552057");
    EXPECT_TRUE(osd[1].text.empty());
}

TEST_F(SideDataStepTest, JumpFilterKeepsTheLastPositionOnALongitudeJump)
{
    Run(Point(22.0, 114.0));
    Run(Point(22.0, 115.5));  // 1.5 degrees of longitude: replaced by the last position
    Run(Point(23.5, 114.0));  // 1.5 degrees of latitude: accepted
    ASSERT_EQ(map.points.size(), 3u);
    EXPECT_EQ(map.points[1].longitude, "+114.000000");
    EXPECT_EQ(map.points[2].latitude, "+23.500000");

    // Empty position fields and zero positions add nothing.
    Run(fixture::SeiUnit(fixture::ItemListPayload({fixture::GpsItem(fixture::GpsSentence("", "N", "", "E", "1"))})));
    Run(Point(0.0, 114.0));
    EXPECT_EQ(map.points.size(), 3u);
}

TEST_F(SideDataStepTest, TheTrackIsClearedEvery450Points)
{
    for (int i = 1; i <= 900; ++i) {
        Run(Point(22.0 + i * 1e-4, 114.0));
        if (i == 449) {
            EXPECT_EQ(map.clears, 0);
        }
        if (i == 450) {
            EXPECT_EQ(map.clears, 1);
        }
    }
    EXPECT_EQ(map.clears, 2);
    EXPECT_EQ(map.points.size(), 900u);

    step.Start("next", &map);  // a new run counts from 0
    for (int i = 0; i < 449; ++i) Run(Point(22.0, 114.0));
    EXPECT_EQ(map.clears, 2);
}

TEST_F(SideDataStepTest, AStopRequestEndsTheWalkOverTheItems)
{
    const std::string sentence = fixture::GpsSentenceFromDegrees(22.0, 114.0, 1);
    Bytes frame = fixture::InsertUnit(Slice(200), fixture::OverlayAndGpsUnit("A", "B", sentence));
    int length = int(frame.size());
    int calls = 0;
    step.BeforeDecode(frame.data(), &length, items, osd, 704, 576, [&] { return ++calls > 1; });
    EXPECT_TRUE(step.HadText());
    EXPECT_TRUE(map.points.empty());
    EXPECT_EQ(length, 200);  // the unit is still cut out
}

TEST(SideDataStepWindows, EachWindowKeepsItsOwnGpsState)
{
    // Two play threads with opposite hemispheres: each window's texts and map points stay its own.
    g_nConvertGPS = 0;
    struct Window {
        SideDataStep step;
        RecordingMap map;
        std::vector<SeiItem> items;
        OsdSlots osd;
    } north, south;
    north.step.Start("north", &north.map);
    south.step.Start("south", &south.map);
    auto play = [](Window& w, double latitude, double longitude) {
        const Bytes unit = fixture::SeiUnit(fixture::ItemListPayload(
            {fixture::GpsItem(fixture::GpsSentenceFromDegrees(latitude, longitude, 5))}));
        for (int i = 0; i < 2000; ++i) {
            Bytes frame = fixture::InsertUnit(Slice(100), unit);
            int length = int(frame.size());
            w.step.BeforeDecode(frame.data(), &length, w.items, w.osd, 352, 288);
        }
    };
    std::thread a([&] { play(north, 22.5, 114.25); });
    std::thread b([&] { play(south, -33.5, -70.75); });
    a.join();
    b.join();
    for (const MapPoint& p : north.map.points) {
        ASSERT_EQ(p.label, "north");
        ASSERT_EQ(p.latitude, "+22.500000");
        ASSERT_EQ(p.longitude, "+114.250000");
    }
    for (const MapPoint& p : south.map.points) {
        ASSERT_EQ(p.label, "south");
        ASSERT_EQ(p.latitude, "-33.500000");
        ASSERT_EQ(p.longitude, "-70.750000");
    }
    EXPECT_EQ(north.map.points.size(), 2000u);
    EXPECT_EQ(south.map.points.size(), 2000u);
}

TEST(TrackLabel, BusNumberUpToItsFirstUnderscore)
{
    EXPECT_EQ(TrackLabelFromBusNumber("A123_4"), "A123");
    EXPECT_EQ(TrackLabelFromBusNumber("A123"), "A123");
    EXPECT_EQ(TrackLabelFromBusNumber("_x"), "_x");
}

// A record without a bus number (a file opened by a name without "_"): its track is labelled with the
// first overlay line, which the recorder fills with the bus number and channel, as the picture shows.
TEST_F(SideDataStepTest, WithoutABusNumberTheTrackTakesTheFirstOverlayLine)
{
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
    step.Start("", &map);
    Run(fixture::SeiUnit(fixture::ItemListPayload({fixture::GpsItem(sentence)})));
    Run(fixture::OverlayAndGpsUnit("BUS-0815 CH1", "2024-03-15", sentence));
    ASSERT_EQ(map.points.size(), 2u);
    EXPECT_EQ(map.points[0].label, "") << "no overlay line seen yet";
    EXPECT_EQ(map.points[1].label, "BUS-0815 CH1");

    step.Start("bus7", &map);  // a bus number of its own stays the label
    Run(fixture::OverlayAndGpsUnit("BUS-0815 CH1", "2024-03-15", sentence));
    EXPECT_EQ(map.points.back().label, "bus7");
}

/*
 * Checks the way of a map point from a play thread to the page. PostedMapSink puts the point into
 * the shared mailbox and posts its number to a window; the receiver takes it out when Qt delivers
 * the message on the main thread, so nothing arrives until processEvents runs. The sink works only
 * while g_bMapOpen is set. The mailbox outlives a single test, so each test has to leave it empty.
 */
#include "recorder/engine_settings.h"
#include "recorder/map_messages.h"
#include "platform/qt/messages.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands in for the playback page: takes each point out of the mailbox when its message is handled.
struct MapPage : MessageReceiver {
    std::vector<MapPoint> points;
    int clears = 0;
    // Messages whose point was no longer in the mailbox when they were handled.
    int lost = 0;
    LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM) override
    {
        if (msg == WM_MAP_CLEAR_TRACK) ++clears;
        if (msg == WM_MAP_ADD_POINT) {
            MapPoint p;
            // The message carries only the point's number; the point itself is moved by this call,
            // which fails if it was dropped or already taken.
            if (TakeMapPoint(uint32_t(wParam), &p)) points.push_back(p);
            else ++lost;
        }
        return 0;
    }
};

class MapMessages : public ::testing::Test {
protected:
    void SetUp() override { handle = RegisterWindow(app, &page); }
    void TearDown() override
    {
        // The handle goes before page is destroyed, so no late message can reach a dead receiver.
        UnregisterWindow(handle);
        g_bMapOpen = false;
    }
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps a reference to argc, so the variable has to live as long as the
        // application.
        static int argc = 0;
        app = new QCoreApplication(argc, nullptr);
    }
    static void TearDownTestSuite() { delete app; }

    static inline QCoreApplication* app = nullptr;
    MapPage page;
    WindowHandle handle = 0;
};

}  // namespace

TEST_F(MapMessages, PointsTravelByValueFromManyPlayThreads)
{
    g_bMapOpen = true;
    constexpr int kWindows = 4, kPoints = 200;
    std::vector<std::thread> threads;
    std::atomic<int> finished{0};
    for (int w = 0; w < kWindows; ++w) {
        threads.emplace_back([this, w, &finished] {
            PostedMapSink sink(handle);
            for (int i = 0; i < kPoints; ++i)
                sink.AddPoint({"bus" + std::to_string(w), "+" + std::to_string(w) + "." + std::to_string(i),
                               "+" + std::to_string(100 + w) + "." + std::to_string(i)});
            // Only window 0 clears, hence the single clear expected below. The page merely counts
            // it, so its collected points stay.
            if (w == 0) sink.ClearTrack();
            ++finished;
        });
    }
    // The page takes points out while the play threads still put them in.
    while (finished.load() < kWindows) QCoreApplication::processEvents();
    for (auto& t : threads) t.join();
    // Delivers what was posted after the last round of the loop above.
    QCoreApplication::processEvents();

    EXPECT_EQ(page.lost, 0);
    EXPECT_EQ(page.clears, 1);
    ASSERT_EQ(page.points.size(), size_t(kWindows * kPoints));
    std::map<std::string, int> next;  // each window's points arrive whole and in its order
    for (const MapPoint& p : page.points) {
        // The label is "bus" and one digit, so "bus2" gives window 2. Points of different windows
        // may interleave, but within one window i must count up from 0.
        const int w = p.label[3] - '0';
        const int i = next[p.label]++;
        EXPECT_EQ(p.latitude, "+" + std::to_string(w) + "." + std::to_string(i));
        EXPECT_EQ(p.longitude, "+" + std::to_string(100 + w) + "." + std::to_string(i));
    }
    MapPoint none;
    EXPECT_FALSE(TakeMapPoint(1, &none));  // every point was taken exactly once
}

TEST_F(MapMessages, NothingIsPostedOrKeptWhileTheMapIsClosedOrThePageIsGone)
{
    PostedMapSink sink(handle);
    g_bMapOpen = false;
    sink.AddPoint({"bus", "+1.0", "+2.0"});
    sink.ClearTrack();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.points.empty());
    EXPECT_EQ(page.clears, 0);

    g_bMapOpen = true;
    PostedMapSink orphan(0);  // no such window: the point is not left in the mailbox
    orphan.AddPoint({"bus", "+1.0", "+2.0"});
    const uint32_t probe = PutMapPoint({"probe", "", ""});
    // Numbers rise by one, so a point left behind by the orphan sink would sit just before the
    // probe. A null target is allowed and simply discards the point.
    EXPECT_FALSE(TakeMapPoint(probe - 1, nullptr));
    EXPECT_TRUE(TakeMapPoint(probe, nullptr));
}

TEST_F(MapMessages, TheMailboxKeepsOnlyTheNewestPoints)
{
    const uint32_t first = PutMapPoint({"a", "1", "2"});
    // With the first point this makes one more than the capacity, so the oldest has to go.
    for (size_t i = 0; i < kMapMailboxCapacity; ++i) PutMapPoint({"b", "1", "2"});
    EXPECT_FALSE(TakeMapPoint(first, nullptr));
    const uint32_t last = PutMapPoint({"c", "3", "4"});
    MapPoint p;
    ASSERT_TRUE(TakeMapPoint(last, &p));
    EXPECT_EQ(p.label, "c");
    // Empties the mailbox for later tests; numbers already dropped just return false.
    for (uint32_t s = first + 1; s < last; ++s) TakeMapPoint(s, nullptr);
}

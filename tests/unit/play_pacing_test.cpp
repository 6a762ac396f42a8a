#include "recorder/play_routines.h"
#include "recorder/side_data.h"

#include "tests/support/fake_play_clock.h"

#include <gtest/gtest.h>

TEST(PlayPacing, VideoWaitsFollowSpeedCapAndTheSevenMillisecondRule)
{
    struct Case { uint32_t duration, elapsed, cap; int e; uint32_t sleep; };
    const Case cases[] = {
        {40, 0, 40, 0, 33},       // x1: the frame's duration less 7 ms
        {40, 5, 40, 0, 28},       // time spent on the frame is subtracted
        {40, 0, 40, 2, 3},        // x4: a quarter
        {40, 0, 40, -2, 153},     // x1/4: four times
        {5000, 0, 40, 0, 33},     // a long gap is cut to the average frame duration
        {5000, 0, 1000, 0, 993},  // which is at most 1000 ms
        {1000, 0, 40, 0, 993},    // 1000 ms itself is not a gap
        {14, 0, 40, 0, 7},
        {7, 0, 40, 0, 0},         // 7 ms or less: no sleep
        {30, 0, 40, 2, 0},
        {40, 50, 40, 0, 0},       // late frames do not wait
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoSleepMs(c.duration, c.elapsed, c.cap, c.e), c.sleep)
            << c.duration << " " << c.elapsed << " " << c.cap << " " << c.e;

    EXPECT_EQ(VideoWaitCapMs(20000, 500), 40u);
    EXPECT_EQ(VideoWaitCapMs(20000, 0), 1000u);
    EXPECT_EQ(VideoWaitCapMs(20000, 3), 1000u);
    EXPECT_EQ(VideoWaitCapMs(-5, 3), 1000u);
}

TEST(PlayPacing, AudioWaitsHaveNoCapAndLeaveEightMilliseconds)
{
    EXPECT_EQ(AudioSleepMs(40, 0, 0), 32u);
    EXPECT_EQ(AudioSleepMs(40, 0, -2), 152u);
    EXPECT_EQ(AudioSleepMs(5000, 0, 0), 4992u);
    EXPECT_EQ(AudioSleepMs(8, 0, 0), 0u);
    EXPECT_EQ(AudioSleepMs(40, 0, 3), 0u);

    EXPECT_EQ(AudioVolumeFor(0), 45);
    EXPECT_EQ(AudioVolumeFor(50), 83);
    EXPECT_EQ(AudioVolumeFor(100), 100);
}

TEST(PlayPacing, PicturesKeepTheRecordsPaceWhateverTheirWork)
{
    // 25 frames of 40 ms whose work takes 3 to 9 ms: with the plain rule each turn is 7 ms short, so
    // after 25 frames the picture would be 175 ms ahead. Kept on the time line it stays within 7 ms.
    for (int e : {0, -2, 2}) {
        SCOPED_TRACE(e);
        VideoPacer pacer;
        const uint32_t step = uint32_t(40.0 / PowerOfTwo(e));
        uint32_t now = 5000, firstDraw = 0;
        for (int i = 0; i < 25; ++i) {
            const uint32_t t0 = now;
            now += 3 + uint32_t(i % 7);  // read, decode, draw
            if (i == 0) firstDraw = now;
            const int32_t early = int32_t(firstDraw + uint32_t(i) * step - now);
            EXPECT_LE(std::abs(early), 9) << i;
            now += pacer.AfterFrame(t0, now, 40, 40, e);
        }
    }
    // Far behind: a new time line from now rather than a burst of frames without waits.
    VideoPacer pacer;
    EXPECT_EQ(pacer.AfterFrame(0, 0, 40, 40, 0), 33u);
    EXPECT_EQ(pacer.AfterFrame(33, 1000, 40, 40, 0), 0u);
    EXPECT_EQ(pacer.AfterFrame(1000, 1000, 40, 40, 0), 33u);
    // A frame that was not drawn keeps its place; a new speed starts a new time line.
    pacer.Skip(40, 40, 0);
    EXPECT_EQ(pacer.AfterFrame(1033, 1033, 40, 40, 0), 80u);
    EXPECT_EQ(pacer.AfterFrame(0, 0, 40, 40, 2), 3u);
}

TEST(PlayPacing, SleepsAreSlicedAndStopWithinOneSlice)
{
    fixture::FakePlayClock clock;
    std::atomic<bool> stop{false};
    auto stopped = [&] { return stop.load(); };
    EXPECT_TRUE(SleepUnlessStopped(clock, 100, stopped));
    EXPECT_TRUE(SleepUnlessStopped(clock, 0, stopped));
    clock.afterSleep = [&](uint32_t) { stop = true; };
    EXPECT_FALSE(SleepUnlessStopped(clock, 1270, stopped));
    std::vector<uint32_t> slices;
    for (const auto& s : clock.Sleeps()) slices.push_back(s.ms);
    EXPECT_EQ(slices, (std::vector<uint32_t>{40, 40, 20, 40}));
}

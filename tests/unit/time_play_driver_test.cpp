// The driver of synchronised playback by time, with fake windows and a fake page: which windows start
// at which time, gaps, the end of the range, event segments, and the mended faults (a failed start, a
// record that cannot be opened, an end time of 0, merged segments that ended early, a time that went
// back, windows outside 0..7).
#include "recorder/time_play_driver.h"

#include "recorder/play_window_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

constexpr uint32_t T = 1700000000u;

RecordItem Rec(int channel, uint32_t start, uint32_t end, const std::string& name = "")
{
    RecordItem r;
    r.nWindow = channel - 1;
    r.row.channel = uint8_t(channel);
    r.row.start_time = start;
    r.row.end_time = end;
    r.filename = name.empty() ? "ch" + std::to_string(channel) + "_" + std::to_string(start) + ".kvz" : name;
    return r;
}

struct FakeWindow : TimePlayWindow {
    bool busy = false;
    bool startFails = false;
    bool openFailure = false;
    int clears = 0;
    std::vector<RecordItem> starts;

    bool IsBusy() const override { return busy; }
    bool StartTimePlay(const RecordItem& item) override
    {
        starts.push_back(item);
        if (startFails) return false;
        busy = true;
        return true;
    }
    bool TakeOpenFailure() override { return std::exchange(openFailure, false); }
    void ClearPicture() override { ++clears; }
    // The routine ran out of data (or could not open its record).
    void End(bool failedToOpen = false)
    {
        busy = false;
        openFailure = failedToOpen;
    }
};

// The playback page as the driver sees it. A stop request is carried out as the page does it: after the
// tick (Deliver), only while the play that asked is still the one that runs, by stopping every window.
struct FakeView : TimePlayView {
    FakeView(TimePlayState& shared, FakeWindow* played) : state(shared), windows(played) {}
    TimePlayState& state;
    FakeWindow* windows;
    int selected = 0;
    bool maySelect = true;
    int requests = 0;
    int stops = 0;
    std::vector<uint32_t> pending;
    std::vector<uint32_t> sliderTimes;
    std::vector<std::pair<uint32_t, uint32_t>> hours;

    int SelectedCell() const override { return selected; }
    bool MaySelectCell() const override { return maySelect; }
    void SelectCell(int cell) override { selected = cell; }
    void RequestStop(uint32_t play) override
    {
        ++requests;
        pending.push_back(play);
    }
    void ShowSliderTime(uint32_t seconds) override { sliderTimes.push_back(seconds); }
    void ShowHour(uint32_t start, uint32_t end) override { hours.emplace_back(start, end); }
    void Deliver()
    {
        for (uint32_t play : std::exchange(pending, {})) {
            if (!state.m_bTimePlay.load() || play != state.m_nPlayGeneration.load()) continue;
            ++stops;
            for (int i = 0; i < kTimePlayWindows; ++i) windows[i].End();
            state.Stop();
        }
    }
};

class TimePlayDriverTest : public ::testing::Test {
protected:
    TimePlayState state;
    FakeWindow windows[kTimePlayWindows];
    FakeView view{state, windows};
    TimePlayDriver driver{state, &view};

    // One turn of the page's event loop: the timer's tick, then what the tick queued.
    void Tick()
    {
        driver.Tick();
        view.Deliver();
    }

    void SetUp() override
    {
        driver.SetMaxChannels(8);
        for (int i = 0; i < kTimePlayWindows; ++i) driver.SetWindow(i, &windows[i]);
    }
    void Load(const std::vector<RecordItem>& items, int channels = 8)
    {
        TimePlayDriver::ChannelItems map;
        for (int c = 1; c <= channels; ++c) map[c];
        for (const RecordItem& r : items) map[r.row.channel].push_back(r);
        driver.LoadRecords(map);
    }
};

TEST(RecordCoversTimeTest, LastSecondIsAGapAndBrokenEndsCoverNothing)
{
    struct Case {
        uint32_t start, end, t;
        bool covers;
    } cases[] = {
        {T, T + 60, T, true},
        {T, T + 60, T + 58, true},
        {T, T + 60, T + 59, false},   // end minus 1 counts as a gap
        {T, T + 60, T - 1, false},
        {T, 0, T + 100000, false},    // an end of 0 must not wrap to "covers every later time"
        {T, T, T, false},
        {T, T - 5, T, false},
        {T, T + 1, T, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordCoversTime(c.t, UINT32_MAX, Rec(1, c.start, c.end)), c.covers)
            << c.start << ".." << c.end << " at " << c.t;
    EXPECT_FALSE(RecordCoversTime(T + 10, T + 9, Rec(1, T, T + 60)));  // past the limit
}

TEST_F(TimePlayDriverTest, RangeIsClippedToTheRecordsAndRefusedOutsideThem)
{
    Load({Rec(1, T + 100, T + 400), Rec(2, T + 200, T + 900)});
    struct Case {
        uint32_t a, b;
        bool ok;
        uint32_t start, end;
    } cases[] = {
        {T, T + 5000, true, T + 100, T + 900},         // wider than the records
        {T + 150, T + 300, true, T + 150, T + 300},     // inside
        {T, T + 50, false, 0, 0},                       // wholly before
        {T + 1000, T + 2000, false, 0, 0},              // wholly after
    };
    for (const Case& c : cases) {
        state.Stop();
        EXPECT_EQ(driver.StartRange(c.a, c.b, false), c.ok) << c.a - T << ".." << c.b - T;
        if (!c.ok) {
            EXPECT_EQ(state.m_bTimePlay.load(), 0);
            continue;
        }
        EXPECT_EQ(driver.TimePlayStart(), c.start);
        EXPECT_EQ(state.m_nCurrentTime.load(), c.start);
        EXPECT_EQ(driver.TimePlayEnd(), c.end);
        EXPECT_EQ(driver.WindowStart(), c.start);
        EXPECT_EQ(driver.WindowEnd(), std::min(c.start + 3600, c.end));
    }
}

TEST_F(TimePlayDriverTest, LocalFolderWidensTheRangeByASecond)
{
    Load({Rec(1, T, T + 300)});
    ASSERT_TRUE(driver.StartRange(T + 10, T + 100, true));
    EXPECT_EQ(driver.TimePlayStart(), T + 9);
    EXPECT_EQ(driver.TimePlayEnd(), T + 101);
}

TEST_F(TimePlayDriverTest, WindowsOfChannelsWithARecordStartAndTheOthersIdle)
{
    Load({Rec(1, T, T + 600), Rec(3, T, T + 600), Rec(3, T + 700, T + 800)});
    ASSERT_TRUE(driver.StartRange(T, T + 800, false));
    view.selected = 1;
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 1u);
    ASSERT_EQ(windows[2].starts.size(), 1u);
    EXPECT_EQ(windows[2].starts[0].row.start_time, T);
    for (int i : {1, 3, 4, 5, 6, 7}) EXPECT_TRUE(windows[i].starts.empty()) << i;
    EXPECT_EQ(state.m_nTickTime.load(), T);
    EXPECT_EQ(view.selected, 0);  // the selected cell had no record: the lowest window with one
    // Busy windows are left alone.
    Tick();
    EXPECT_EQ(windows[0].starts.size(), 1u);
    EXPECT_EQ(view.stops, 0);
}

TEST_F(TimePlayDriverTest, SelectionStaysWhenItHasARecordOrThePanelMayNotChange)
{
    Load({Rec(1, T, T + 600), Rec(2, T, T + 600)});
    ASSERT_TRUE(driver.StartRange(T, T + 600, false));
    view.selected = 1;
    Tick();
    EXPECT_EQ(view.selected, 1);
    state.Stop();
    ASSERT_TRUE(driver.StartRange(T, T + 600, false));
    for (auto& w : windows) w.busy = false;
    view.selected = 5;
    view.maySelect = false;
    Tick();
    EXPECT_EQ(view.selected, 5);
}

// Channel 1 is selected and its record ends (its routine moved the time to its last frame's second and
// freed the window) while channel 4's record plays on: the selection stays between two records of
// channel 1 and moves to channel 4 only in a real gap of channel 1.
TEST_F(TimePlayDriverTest, TheSelectionLeavesAChannelOnlyInARealGapOfIt)
{
    struct Case {
        const char* what;
        std::vector<RecordItem> channel1;
        uint32_t endedAt;  // the current time when its routine ended
        int selectedAfter;
    } cases[] = {
        {"the next record starts at the end", {Rec(1, T, T + 6), Rec(1, T + 6, T + 12)}, T + 5, 0},
        {"the next record starts a second later", {Rec(1, T, T + 6), Rec(1, T + 7, T + 12)}, T + 6, 0},
        {"a gap of 24 s", {Rec(1, T, T + 6), Rec(1, T + 30, T + 40)}, T + 6, 3},
        {"no record follows", {Rec(1, T, T + 6)}, T + 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.Stop();
        for (auto& w : windows) w = FakeWindow{};
        std::vector<RecordItem> items = c.channel1;
        items.push_back(Rec(4, T, T + 60));
        Load(items);
        ASSERT_TRUE(driver.StartRange(T, T + 60, false));
        view.selected = 0;
        Tick();
        ASSERT_EQ(windows[0].starts.size(), 1u);
        ASSERT_EQ(windows[3].starts.size(), 1u);
        state.AdvanceCurrentTime(c.endedAt);
        state.m_abWindowHasRecord[0] = 0;
        windows[0].End();
        Tick();
        EXPECT_EQ(view.selected, c.selectedAfter);
        // Once channel 4's routine moved the time on, channel 1's next record plays in the cell kept.
        state.AdvanceCurrentTime(c.channel1.back().row.start_time);
        Tick();
        if (c.selectedAfter == 0) {
            EXPECT_EQ(windows[0].starts.size(), 2u);
            EXPECT_EQ(view.selected, 0);
        }
    }
}

TEST_F(TimePlayDriverTest, OnlyConfiguredChannelsAndWindowsZeroToSevenPlay)
{
    RecordItem wrapped = Rec(1, T, T + 600);
    wrapped.nWindow = 255;  // a channel byte of 255 read from a file: 255 + 1 wraps
    RecordItem mismatched = Rec(2, T, T + 600);
    mismatched.nWindow = 6;
    Load({wrapped, mismatched, Rec(5, T, T + 600)});
    driver.SetMaxChannels(4);
    ASSERT_TRUE(driver.StartRange(T, T + 600, false));
    Tick();
    for (auto& w : windows) EXPECT_TRUE(w.starts.empty());
}

TEST_F(TimePlayDriverTest, AGapOfTenMinutesIsSkipped)
{
    Load({Rec(1, T, T + 300), Rec(1, T + 900, T + 1200), Rec(2, T + 950, T + 1200)});
    ASSERT_TRUE(driver.StartRange(T, T + 1200, false));
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 1u);
    // The record's data ends: its routine moves the time to the record's end and frees the window.
    state.AdvanceCurrentTime(T + 300);
    state.m_abWindowHasRecord[0] = 0;
    windows[0].End();
    Tick();  // nothing covers T + 300: the time jumps to the next record start
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 900);
    EXPECT_EQ(view.stops, 0);
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 2u);
    EXPECT_EQ(windows[0].starts[1].row.start_time, T + 900);
    EXPECT_TRUE(windows[1].starts.empty());  // channel 2 starts later
}

TEST_F(TimePlayDriverTest, TheEndOfTheRangeAsksForAStopAtEveryTickUntilThePlayStops)
{
    Load({Rec(1, T, T + 300)});
    ASSERT_TRUE(driver.StartRange(T, T + 100, false));
    Tick();
    EXPECT_EQ(view.requests, 0);
    state.AdvanceCurrentTime(T + 100);
    driver.Tick();
    driver.Tick();  // the page has not got to the first request yet
    EXPECT_EQ(view.requests, 2);
    view.Deliver();
    EXPECT_EQ(view.stops, 1);
    EXPECT_EQ(state.m_bTimePlay.load(), 0);
    Tick();
    EXPECT_EQ(view.requests, 2);
}

// The play reaches its end and, before the page gets to the stop that the tick asked for, the user starts
// a new play or moves this one: the request names the ended play and is dropped.
TEST_F(TimePlayDriverTest, AStopAskedForBeforeANewStartOrASeekIsDropped)
{
    Load({Rec(1, T, T + 300)});
    // Either way the page first stops every window.
    const std::function<void()> startsAgain[] = {
        [&] { driver.StartRange(T + 50, T + 300, false); },
        [&] { state.QueueSeek(T + 20, PLAY_PLAY); },
    };
    for (const auto& again : startsAgain) {
        state.Stop();
        for (auto& w : windows) w = FakeWindow{};
        ASSERT_TRUE(driver.StartRange(T, T + 100, false));
        Tick();
        state.AdvanceCurrentTime(T + 100);
        driver.Tick();
        ASSERT_EQ(view.pending.size(), 1u);
        state.Stop();
        for (auto& w : windows) w.End();
        again();
        view.Deliver();
        EXPECT_EQ(state.m_bTimePlay.load(), 1) << "the new play runs on";
        const size_t starts = windows[0].starts.size();
        Tick();
        EXPECT_EQ(windows[0].starts.size(), starts + 1);
        EXPECT_EQ(state.m_bTimePlay.load(), 1);
    }
}

TEST_F(TimePlayDriverTest, AFailedStartLeavesTheWindowFreeAndItIsTriedAgain)
{
    Load({Rec(1, T, T + 300)});
    ASSERT_TRUE(driver.StartRange(T, T + 300, false));
    windows[0].startFails = true;
    Tick();
    EXPECT_EQ(state.m_abWindowHasRecord[0].load(), 0);
    windows[0].startFails = false;
    Tick();
    EXPECT_EQ(windows[0].starts.size(), 2u);
    EXPECT_TRUE(windows[0].busy);
}

TEST_F(TimePlayDriverTest, ARecordThatCannotBeOpenedIsSkippedNotRetried)
{
    Load({Rec(1, T, T + 300, "bad.kvz"), Rec(1, T + 400, T + 600, "good.kvz")});
    ASSERT_TRUE(driver.StartRange(T, T + 600, false));
    Tick();
    windows[0].End(/*failedToOpen=*/true);
    Tick();  // the bad record is passed over; nothing else covers T: jump to the next start
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 400);
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 2u);
    EXPECT_EQ(windows[0].starts[1].filename, "good.kvz");
}

TEST_F(TimePlayDriverTest, AnUnopenableLastRecordEndsThePlay)
{
    Load({Rec(1, T, T + 300, "bad.kvz")});
    ASSERT_TRUE(driver.StartRange(T, T + 300, false));
    Tick();
    windows[0].End(true);
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(windows[0].starts.size(), 1u);
    EXPECT_GE(view.stops, 1);
}

TEST_F(TimePlayDriverTest, AStalePictureIsClearedAfterTwentyFiveIdleTicks)
{
    Load({Rec(1, T, T + 100), Rec(2, T, T + 5000)});
    ASSERT_TRUE(driver.StartRange(T, T + 5000, false));
    Tick();
    state.AdvanceCurrentTime(T + 100);
    windows[0].End();
    for (int i = 0; i < 24; ++i) Tick();
    EXPECT_EQ(windows[0].clears, 0);
    Tick();
    EXPECT_EQ(windows[0].clears, 1);
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(windows[0].clears, 1);  // only a shown picture is cleared
    EXPECT_EQ(windows[2].clears, 0);
}

TEST_F(TimePlayDriverTest, SliderFollowsTheTimeAndTheHourWindowMovesOn)
{
    Load({Rec(1, T, T + 8000)});
    ASSERT_TRUE(driver.StartRange(T, T + 5000, false));
    Tick();
    ASSERT_FALSE(view.sliderTimes.empty());
    EXPECT_EQ(view.sliderTimes.back(), T);
    EXPECT_TRUE(view.hours.empty());
    state.AdvanceCurrentTime(T + 3600);
    Tick();
    EXPECT_EQ(view.sliderTimes.back(), T + 3600);
    ASSERT_EQ(view.hours.size(), 1u);
    EXPECT_EQ(view.hours[0], std::make_pair(T + 3600, T + 5000));  // shorter at the play's end
    state.Stop();
    state.AdvanceCurrentTime(T + 3700);
    const size_t shown = view.sliderTimes.size();
    Tick();
    EXPECT_EQ(view.sliderTimes.size(), shown);  // a stopped play no longer moves the slider
}

// The playback page's seek (slider, key Left, back to x1) as it makes it: every window stops and the seek
// is queued within one handler, with no tick between. The next tick starts the windows at the new time
// and the slider follows from there, forward or back.
TEST_F(TimePlayDriverTest, APageSeekStartsTheWindowsThereAndTheSliderFollowsAlsoBack)
{
    Load({Rec(1, T, T + 600)});
    ASSERT_TRUE(driver.StartRange(T, T + 600, false));
    Tick();
    state.AdvanceCurrentTime(T + 500);
    Tick();
    ASSERT_EQ(view.sliderTimes.back(), T + 500);
    struct Case {
        uint32_t to;
        int startsAfter;
    } cases[] = {{T + 60, 2}, {T + 400, 3}, {T + 10, 4}};
    for (const Case& c : cases) {
        state.Stop();
        windows[0].End();
        state.QueueSeek(c.to, PLAY_PLAY);
        EXPECT_EQ(state.m_bTimePlay.load(), 1) << "the play counts as on while the seek waits for its tick";
        Tick();
        ASSERT_EQ(windows[0].starts.size(), size_t(c.startsAfter)) << c.to - T;
        EXPECT_EQ(state.m_nCurrentTime.load(), c.to);
        EXPECT_EQ(view.sliderTimes.back(), c.to) << "the slider shows the time sought to";
        state.AdvanceCurrentTime(c.to + 2);
        Tick();
        EXPECT_EQ(view.sliderTimes.back(), c.to + 2) << "and follows the play from there";
    }
    // A stop after the seek and before the tick drops the seek: the play stays off.
    state.Stop();
    state.QueueSeek(T + 100, PLAY_PLAY);
    state.Stop();
    Tick();
    EXPECT_EQ(state.m_bTimePlay.load(), 0);
}

TEST(TimePlayStateTest, CurrentTimeOnlyMovesForward)
{
    TimePlayState state;
    state.m_nCurrentTime = T + 10;
    state.AdvanceCurrentTime(T + 5);
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 10);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&state, k] {
            for (uint32_t i = 0; i < 2000; ++i) state.AdvanceCurrentTime(T + 10 + i * 4 + uint32_t(k));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 10 + 1999 * 4 + 3);
}

TEST(WindowStepTest, AWindowMoreThan100MsAheadOfTheSlowestIsOutOfStep)
{
    TimePlayState state;
    const uint64_t base = uint64_t(T) * 1000;
    state.m_anWindowClock[2] = base + 500;
    EXPECT_TRUE(IsWindowClockInStep(state, 2));  // the only clock
    state.m_anWindowClock[0] = base + 400;
    state.m_anWindowClock[5] = base + 300;
    EXPECT_FALSE(IsWindowClockInStep(state, 2));  // 200 ms ahead of window 5
    state.m_anWindowClock[5] = base + 400;
    EXPECT_TRUE(IsWindowClockInStep(state, 2));   // exactly 100 ms
    state.m_anWindowClock[0] = 0;                 // no clock: not counted
    state.m_anWindowClock[5] = base + 399;
    EXPECT_FALSE(IsWindowClockInStep(state, 2));
    EXPECT_TRUE(IsWindowClockInStep(state, 5));   // the slower one never waits
    EXPECT_TRUE(IsWindowClockInStep(state, 9));
}

// A clock whose calendar seconds stand still (as after a clock change) while the tick runs; its sleeps
// only advance the tick.
class FrozenCalendarClock : public PlayClock {
public:
    uint32_t TickMs() override { return m_tick; }
    uint32_t NowSeconds() override { return T; }
    void SleepMs(uint32_t ms) override
    {
        m_tick += ms;
        if (afterSleep) afterSleep(ms);
    }
    std::function<void(uint32_t)> afterSleep;

private:
    uint32_t m_tick = 0;
};

TEST(WindowStepTest, WaitEndsWhenTheSlowerWindowCatchesUpOrAfterTenSecondsOfTicks)
{
    TimePlayState state;
    const uint64_t base = uint64_t(T) * 1000;
    state.m_anWindowClock[0] = base + 1000;
    state.m_anWindowClock[1] = base;
    FrozenCalendarClock clock;
    // The slower window catches up after 30 ms.
    clock.afterSleep = [&](uint32_t) {
        if (clock.TickMs() >= 30) state.m_anWindowClock[1] = base + 950;
    };
    const uint32_t t0 = clock.TickMs();
    EXPECT_TRUE(WaitForSlowerWindows(state, 0, clock, [] { return false; }));
    EXPECT_LT(clock.TickMs() - t0, 100u);
    // A window that no longer advances: the wait ends after 10 s on the tick, not on the calendar.
    clock.afterSleep = nullptr;
    state.m_anWindowClock[1] = base;
    const uint32_t t1 = clock.TickMs();
    EXPECT_TRUE(WaitForSlowerWindows(state, 0, clock, [] { return false; }));
    EXPECT_GE(clock.TickMs() - t1, kSlowerWindowWaitMs);
    EXPECT_LT(clock.TickMs() - t1, kSlowerWindowWaitMs + 50);
    // A stop ends it at once; in step: no wait.
    EXPECT_FALSE(WaitForSlowerWindows(state, 0, clock, [] { return true; }));
    EXPECT_FALSE(WaitForSlowerWindows(state, 1, clock, [] { return false; }));
}

TEST(EventSegmentsTest, EventsJoinWithinFiveSecondsAndEndAtTheLargestEnd)
{
    // Latest first, as the event page lists them.
    struct Case {
        const char* what;
        std::vector<uint32_t> begins, ends;
        int index, pre, post;
        std::vector<std::pair<uint32_t, uint32_t>> segments;
    } cases[] = {
        {"5 s apart join", {T + 25, T}, {T + 30, T + 10}, -1, 5, 5, {{T - 5, T + 35}}},
        {"6 s apart split", {T + 26, T}, {T + 30, T + 10}, -1, 5, 5, {{T - 5, T + 15}, {T + 21, T + 35}}},
        {"index k: k and later", {T + 100, T + 50, T}, {T + 110, T + 60, T + 10}, 1, 0, 0,
         {{T + 50, T + 60}, {T + 100, T + 110}}},
        {"index 0: the latest only", {T + 100, T}, {T + 110, T + 10}, 0, 0, 0, {{T + 100, T + 110}}},
        {"nested event keeps the longer end", {T + 10, T}, {T + 20, T + 100}, -1, 0, 0, {{T, T + 100}}},
        {"pre before 1970 stops at 0", {5}, {10}, -1, 60, 0, {{0, 10}}},
        {"index past the list", {T}, {T + 1}, 3, 0, 0, {}},
        {"no events", {}, {}, -1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto segments = BuildEventSegments(c.begins, c.ends, c.index, c.pre, c.post);
        ASSERT_EQ(segments.size(), c.segments.size()) << c.what;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].start, c.segments[i].first) << c.what;
            EXPECT_EQ(segments[i].end, c.segments[i].second) << c.what;
        }
    }
}

TEST_F(TimePlayDriverTest, EventSegmentsAreWalkedAndThePlayStopsAfterTheLast)
{
    Load({Rec(1, T, T + 1000)});
    ASSERT_TRUE(driver.StartEvents({{T + 10, T + 20}, {T + 500, T + 520}}));
    EXPECT_TRUE(driver.EventMode());
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 10);
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 1u);
    // The segment's end passed; the window still plays: wait for it.
    state.AdvanceCurrentTime(T + 21);
    Tick();
    EXPECT_EQ(driver.SegmentIndex(), 0);
    windows[0].End();
    Tick();
    EXPECT_EQ(driver.SegmentIndex(), 1);
    EXPECT_EQ(state.m_nCurrentTime.load(), T + 500);
    EXPECT_EQ(state.m_nSegmentEnd.load(), T + 520u);
    Tick();
    ASSERT_EQ(windows[0].starts.size(), 2u);
    state.AdvanceCurrentTime(T + 521);
    windows[0].End();
    const int stops = view.stops;
    Tick();
    EXPECT_FALSE(driver.EventMode());
    EXPECT_GT(view.stops, stops);
}

}  // namespace

// The time-play routines on real records, started through the driver's window adapter: windows play in
// step and free themselves at the end, the current time only moves forward, a record that cannot be
// opened is reported and stops the window's audio routine, in event play a window ends after its
// segment, a window ahead waits at x1 but never at fast speeds, only the selected window shows its
// overlay and only it is heard at x1.
#include "recorder/local_thread.h"
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"
#include "recorder/time_play_routines.h"
#include "recorder/time_play_window.h"

#include "platform/audio_output.h"
#include "platform/audio_recording.h"
#include "tests/support/fake_play_clock.h"
#include "tests/support/play_record.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr uint32_t T = 1700000000u;

// The page of the routines: the shared time-play state, nowhere to post, nowhere to draw.
class TimePage : public PlaybackPageLink {
public:
    TimePlayState* SharedTimePlay() override { return &shared; }
    TimePlayState shared;
};

class TimePlayRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 0; n < 2; ++n) recordings[n] = std::make_shared<AudioRecording>();
        CreateLocalThreads([this]() -> std::unique_ptr<AudioOutput> {
            const int n = made++;
            return n < 2 ? CreateRecordingAudioOutput(recordings[n]) : CreateNullAudioOutput();
        });
        page.shared.m_nTimePlayState = PLAY_PLAY;
        for (int n = 0; n < kTimePlayWindows; ++n)
            adapters.push_back(std::make_unique<TimePlayWindowAdapter>(n, page.shared, &page));
    }
    void TearDown() override
    {
        StopLocalThreads(kPlayWindowCount);
        FreeLocalThreads();
    }
    RecordItem Make(const std::string& name, int nWnd, int frames, bool sideData = false, bool audio = false)
    {
        fixture::PlayRecordOptions o;
        o.width = 176;
        o.height = 144;
        o.frames = frames;
        o.startTime = T;
        o.sideData = sideData;
        if (audio) {
            o.audio = fixture::PlayRecordOptions::Voice;
            o.audioFrames = frames;
        }
        fixture::PlayRecord r;
        EXPECT_TRUE(fixture::MakePlayRecord((dir / name).string(), o, &r));
        return fixture::ItemFor(r, nWnd);
    }
    bool Busy(int n) { return adapters[size_t(n)]->IsBusy(); }

    fixture::TempFolder dir{"time_play_routines_"};
    TimePage page;
    std::shared_ptr<AudioRecording> recordings[2];
    std::atomic<int> made{0};  // audio outputs are made by each window's first audio routine
    std::vector<std::unique_ptr<TimePlayWindowAdapter>> adapters;
};

TEST_F(TimePlayRoutines, WindowsPlayInStepMoveTheTimeAndFreeThemselvesAtTheEnd)
{
    const RecordItem a = Make("a.kvz", 0, 75), b = Make("b.kvz", 1, 25);
    page.shared.m_nCurrentTime = T;
    page.shared.m_nTickTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(a));
    ASSERT_TRUE(adapters[1]->StartTimePlay(b));
    EXPECT_TRUE(Busy(0));
    int64_t worstSkew = 0;
    // While both play, neither runs more than 100 ms (and a frame) ahead of the other.
    while (Busy(1)) {
        const uint64_t c0 = page.shared.m_anWindowClock[0].load(), c1 = page.shared.m_anWindowClock[1].load();
        if (c0 && c1) worstSkew = std::max<int64_t>(worstSkew, std::abs(int64_t(c0) - int64_t(c1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(worstSkew, 100 + 40);
    // Window 1's record ended first; the time went on with window 0 to its record's end.
    ASSERT_TRUE(WaitFor([&] { return !Busy(0); }));
    EXPECT_EQ(page.shared.m_nCurrentTime.load(), a.row.end_time);
    EXPECT_EQ(page.shared.m_abWindowHasRecord[0].load(), 0);
    EXPECT_EQ(page.shared.m_anWindowClock[0].load(), 0u);
    EXPECT_FALSE(adapters[0]->TakeOpenFailure());
    EXPECT_GT(GetLocalThread(0)->Status().pictureSequence, 40u);
}

TEST_F(TimePlayRoutines, ARecordThatCannotBeOpenedIsReportedAndItsAudioRoutineEnds)
{
    RecordItem missing = Make("a.kvz", 0, 5);
    missing.filename = (dir / "gone.kvz").string();
    page.shared.m_nCurrentTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(missing));
    ASSERT_TRUE(WaitFor([&] { return !Busy(0); }));
    EXPECT_TRUE(adapters[0]->TakeOpenFailure());
    EXPECT_FALSE(adapters[0]->TakeOpenFailure()) << "taken once";
    EXPECT_TRUE(WaitFor([&] { return !GetLocalThread(0)->Status().audioOpen; }));
}

TEST_F(TimePlayRoutines, AWindowAheadWaitsAtNormalSpeedButNeverWhenFast)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    const RecordItem a = Make("a.kvz", 0, 2);
    // Window 5 stands 5 s behind and never moves.
    auto waits = [&](int speed) {
        page.shared.m_anWindowClock[5] = uint64_t(T) * 1000 - 5000;
        page.shared.m_nTimePlaySpeed = speed;
        page.shared.m_nCurrentTime = T;
        const size_t before = clock.Sleeps().size();
        EXPECT_TRUE(adapters[0]->StartTimePlay(a));
        EXPECT_TRUE(WaitFor([&] { return !Busy(0); }, 60000));
        int oneMs = 0;
        const auto sleeps = clock.Sleeps();
        for (size_t i = before; i < sleeps.size(); ++i) oneMs += sleeps[i].ms == 1;
        return oneMs;
    };
    EXPECT_EQ(waits(2), 0) << "x4 never waits for slower windows";
    EXPECT_GE(waits(0), 10000) << "x1 waits, at most 10 s on the tick, then goes on";
}

// A paused play holds the slower windows where they are: a window ahead of them shows its picture of
// the pause, and of each step, at once instead of waiting 10 s for windows that do not move.
TEST_F(TimePlayRoutines, APausedOrSteppingWindowAheadDoesNotWaitForTheHeldOnes)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    const RecordItem a = Make("a.kvz", 0, 25);
    page.shared.m_anWindowClock[5] = uint64_t(T) * 1000 - 5000;  // window 5, paused 5 s behind
    page.shared.m_nTimePlayState = PLAY_PAUSE;
    page.shared.m_nCurrentTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(a));
    LocalThread& w = *GetLocalThread(0);
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence == 1 && w.Status().pauseReached; }));
    const uint64_t shown = w.Status().pictureSequence;
    w.Step();
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence == shown + 1 && w.Status().pauseReached; }));
    StopLocalThreads(kPlayWindowCount);  // before the clock goes
    int oneMs = 0;
    for (const auto& sleep : clock.Sleeps()) oneMs += sleep.ms == 1;
    EXPECT_EQ(oneMs, 0) << "no wait for the slower window";
}

TEST_F(TimePlayRoutines, InEventPlayAWindowEndsAfterItsSegment)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    const RecordItem a = Make("a.kvz", 0, 250);  // 10 s
    page.shared.m_bEventMode = 1;
    page.shared.m_nSegmentEnd = T + 2;
    page.shared.m_nCurrentTime = T;
    page.shared.m_nTickTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(a));
    ASSERT_TRUE(WaitFor([&] { return !Busy(0); }, 60000));
    // The first picture past the segment's end is the last one shown.
    EXPECT_GT(page.shared.m_nCurrentTime.load(), T + 2);
    EXPECT_LE(page.shared.m_nCurrentTime.load(), T + 3) << "the window went on past its segment";
    EXPECT_LT(GetLocalThread(0)->Status().pictureSequence, 100u);
}

TEST_F(TimePlayRoutines, OnlyTheSelectedWindowShowsItsOverlayAndIsHeardAtNormalSpeed)
{
    const RecordItem a = Make("a.kvz", 0, 50, true, true), b = Make("b.kvz", 1, 50, true, true);
    page.shared.m_nSelectedCell = 0;
    page.shared.m_nCurrentTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(a));
    ASSERT_TRUE(WaitFor([&] { return made.load() == 1; }));  // window 0 records into recordings[0]
    ASSERT_TRUE(adapters[1]->StartTimePlay(b));
    ASSERT_TRUE(recordings[0]->WaitForBytes(2000, 5000)) << "the selected window is heard";
    ASSERT_TRUE(WaitFor([&] { return GetLocalThread(1)->Status().pictureSequence > 10; }));
    // The texts as the cells get them: with each published picture.
    PlayWindowPicture shown0, shown1;
    ASSERT_TRUE(GetLocalThread(0)->State()->CopyLastPicture(&shown0, 1000));
    ASSERT_TRUE(GetLocalThread(1)->State()->CopyLastPicture(&shown1, 1000));
    EXPECT_FALSE(shown0.texts.empty());
    EXPECT_TRUE(shown1.texts.empty()) << "another window has a record: only the selected one shows its texts";
    EXPECT_TRUE(recordings[1]->Bytes().empty()) << "the other window is silent";
    ASSERT_TRUE(WaitFor([&] { return !Busy(0) && !Busy(1); }));

    // At x2 nobody is heard.
    const size_t heard = recordings[0]->Bytes().size();
    page.shared.m_nTimePlaySpeed = 1;
    page.shared.m_nCurrentTime = T;
    ASSERT_TRUE(adapters[0]->StartTimePlay(a));
    ASSERT_TRUE(WaitFor([&] { return !Busy(0); }));
    EXPECT_EQ(recordings[0]->Bytes().size(), heard);
}

TEST_F(TimePlayRoutines, AStartThatFailsLeavesTheWindowFreeWithNoRoutineRunning)
{
    const RecordItem a = Make("a.kvz", 0, 50, false, true);
    page.shared.m_nCurrentTime = T;
    // The audio routine starts, then the video routine "cannot be started".
    TimePlayWindowAdapter failing(0, page.shared, &page, [](LocalThread& w, PlaybackPageLink* p, const WindowStart& s) {
        w.Start(p, s);
        return false;
    });
    EXPECT_FALSE(failing.StartTimePlay(a));
    EXPECT_FALSE(failing.IsBusy());
    const PlayWindowStatus status = GetLocalThread(0)->Status();
    EXPECT_FALSE(status.started);
    EXPECT_FALSE(status.audioOpen) << "its audio routine was stopped too";
    EXPECT_EQ(page.shared.m_abWindowHasRecord[0].load(), 0);
}

}  // namespace

// A play window's command and status interface: the pending seek, the status snapshot, the last
// picture, and stops while the routines run.
#include "recorder/local_thread.h"
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"

#include "platform/audio_output.h"
#include "tests/support/fake_play_clock.h"
#include "tests/support/play_record.h"
#include "tests/support/play_routines_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& condition, int ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(PlayWindowSeek, ARequestIsCarriedOutOnceByEachRoutineItNames)
{
    PlayWindowState w(0, CreateNullAudioOutput);
    uint32_t target = 0;
    EXPECT_FALSE(w.TakeSeek(SEEK_VIDEO, 5000, &target)) << "nothing pending";

    // A newer request replaces one not yet carried out.
    w.RequestSeek(1200, SEEK_BOTH);
    w.RequestSeek(1300, SEEK_BOTH);
    ASSERT_TRUE(w.TakeSeek(SEEK_VIDEO, 5000, &target));
    EXPECT_EQ(target, 1300u);
    EXPECT_FALSE(w.TakeSeek(SEEK_VIDEO, 5000, &target)) << "consumed once";
    ASSERT_TRUE(w.TakeSeek(SEEK_AUDIO, 5000, &target)) << "the audio routine has its own turn";
    EXPECT_EQ(target, 1300u);
    EXPECT_FALSE(w.TakeSeek(SEEK_AUDIO, 5000, &target));

    // A target after the record's end goes to the end; a request names only its routines.
    w.RequestSeek(9000, SEEK_AUDIO);
    EXPECT_FALSE(w.TakeSeek(SEEK_VIDEO, 5000, &target));
    ASSERT_TRUE(w.TakeSeek(SEEK_AUDIO, 5000, &target));
    EXPECT_EQ(target, 5000u);
    EXPECT_EQ(w.SeekTime(), 5000u);

    // A new start drops what the old one left pending.
    w.RequestSeek(1400, SEEK_BOTH);
    PrepareWindowStart(w);
    EXPECT_FALSE(w.SeekPending(SEEK_VIDEO));
    EXPECT_FALSE(w.SeekPending(SEEK_AUDIO));
}

// A picture whose every byte and whose position tell which one it is. The writer runs for seconds, past
// 2^32 / 40 pictures, so positions wrap as the 32-bit millisecond position does.
void Publish(PlayWindowState& w, uint64_t k, std::vector<uint8_t>& buffer)
{
    const int side = 16 + int(k % 3) * 16;  // the size changes too
    buffer.assign(size_t(side) * side * 3 / 2, uint8_t(k));
    w.PublishPicture(buffer.data(), side, side, uint32_t(k * 40));
}

TEST(PlayWindowStatus, SnapshotsAndPictureCopiesNeverTear)
{
    PlayWindowState w(0, CreateNullAudioOutput);
    PlayWindowPicture picture;
    EXPECT_FALSE(w.CopyLastPicture(&picture, 10)) << "no picture yet";

    std::atomic<bool> done{false};
    std::atomic<uint64_t> published{0};
    std::thread writer([&] {
        std::vector<uint8_t> buffer;
        for (uint64_t k = 1; !done; ++k) {
            Publish(w, k, buffer);
            published = k;
        }
    });
    ASSERT_TRUE(WaitFor([&] { return published.load() > 0; }));
    int torn = 0, copies = 0;
    for (int i = 0; i < 5000 || copies == 0; ++i) {
        const PlayWindowStatus s = w.Snapshot();
        const int side = 16 + int(s.pictureSequence % 3) * 16;
        if (s.pictureSequence != 0 &&
            (s.position != uint32_t(s.pictureSequence * 40) || s.width != side || s.height != side))
            ++torn;
        if (w.CopyLastPicture(&picture, 200)) {
            ++copies;
            const int pside = 16 + int(picture.sequence % 3) * 16;
            bool same = picture.position == uint32_t(picture.sequence * 40) && picture.width == pside &&
                        picture.height == pside && picture.yv12.size() == size_t(pside) * pside * 3 / 2;
            for (uint8_t byte : picture.yv12) same = same && byte == uint8_t(picture.sequence);
            torn += !same;
        }
    }
    done = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(copies, 0);
    ASSERT_TRUE(w.CopyLastPicture(&picture, 200));
    EXPECT_EQ(picture.sequence, published.load());
    EXPECT_EQ(w.Snapshot().pictureSequence, published.load());
}

// Between the opening of its record and its first picture a window stands at the record's start: the
// slider and a cut mark read it there, not at the record's end.
TEST(PlayWindowStatus, AnOpenedRecordStandsAtItsStartUntilItsFirstPicture)
{
    PlayWindowState w(0, CreateNullAudioOutput);
    std::vector<uint8_t> buffer;
    Publish(w, 7, buffer);  // an earlier record's picture
    PrepareWindowStart(w);
    w.RecordOpened(1710489600, 1710489620, 20000, 352, 288);
    PlayWindowStatus s = w.Snapshot();
    EXPECT_EQ(s.startTime, 1710489600u);
    EXPECT_EQ(s.duration, 20000u);
    EXPECT_EQ(s.position, 0u) << "no picture drawn yet";
    Publish(w, 3, buffer);
    EXPECT_EQ(w.Snapshot().position, 120u);
}

class PlayWindowCommands : public ::testing::Test {
protected:
    void SetUp() override { CreateLocalThreads(CreateNullAudioOutput); }
    void TearDown() override { FreeLocalThreads(); }
    fixture::PlayRecord Make(const fixture::PlayRecordOptions& o)
    {
        fixture::PlayRecord r;
        EXPECT_TRUE(fixture::MakePlayRecord((dir / "rec.kvz").string(), o, &r));
        return r;
    }
    fixture::TempFolder dir{"play_window_"};
    // Posts nowhere, draws nowhere, no search range.
    PlaybackPageLink page;
};

TEST_F(PlayWindowCommands, AStopIsSeenWithinOneSliceWhilePlayingSlowlyOrPaused)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    fixture::PlayRecordOptions o;
    o.frames = 20;
    const fixture::PlayRecord r = Make(o);
    LocalThread& w = *GetLocalThread(0);

    for (int state : {PLAY_PLAY, PLAY_PAUSE}) {
        SCOPED_TRACE(state);
        std::atomic<int> slicesAfterStop{-1};
        clock.afterSleep = [&](uint32_t) {
            if (slicesAfterStop >= 0) ++slicesAfterStop;
        };
        WindowStart start;
        start.item = fixture::ItemFor(r);
        start.playState = state;
        start.speed = -5;  // 1280 ms a frame
        start.openedDirectly = true;
        const uint64_t shown = w.Status().pictureSequence;
        ASSERT_TRUE(w.Start(&page, start));
        ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence > shown; }));
        EXPECT_TRUE(w.Status().started);
        EXPECT_EQ(w.Status().startTime, r.startTime) << "captured when the record opened";
        EXPECT_EQ(w.Status().duration, uint32_t(r.durationMs));
        slicesAfterStop = 0;
        w.RequestStop();
        EXPECT_EQ(w.Status().state, PLAY_STOP);
        ASSERT_TRUE(WaitFor([&] { return !w.Status().videoOpen; })) << "the routine ends on its own";
        EXPECT_LE(slicesAfterStop.load(), 2) << "each routine sleeps at most one more 40 ms slice";
        w.Stop();
        EXPECT_FALSE(w.Status().started);
        EXPECT_LE(clock.LongestSleep(), kSleepSliceMs);
        clock.afterSleep = nullptr;
    }
}

TEST_F(PlayWindowCommands, PauseStepSpeedAndSeekActOnTheRunningRoutine)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    fixture::PlayRecordOptions o;
    o.frames = 100;
    o.gop = 10;
    const fixture::PlayRecord r = Make(o);
    LocalThread& w = *GetLocalThread(0);
    WindowStart start;
    start.item = fixture::ItemFor(r);
    start.playState = PLAY_PAUSE;
    start.openedDirectly = true;
    ASSERT_TRUE(w.Start(&page, start));
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence == 1; }));
    EXPECT_EQ(w.Status().state, PLAY_PAUSE);
    EXPECT_EQ(w.Status().position, 0u);

    // A step shows one frame.
    ASSERT_TRUE(fixture::StepOneFrame(w));
    ASSERT_TRUE(WaitFor([&] { return w.Status().state == PLAY_PAUSE; }));
    EXPECT_EQ(w.Status().pictureSequence, 2u);
    EXPECT_EQ(w.Status().position, 40u);

    // A seek while paused shows the picture at the target at once, decoded from the key frame before it.
    w.RequestSeek(r.startTime + 2, SEEK_BOTH);
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(w.Status().pictureSequence, 3u) << "one picture: the frames before the target are not shown";
    EXPECT_EQ(w.Status().position, 2000u) << "the frame whose interval holds the target";
    EXPECT_EQ(w.Status().state, PLAY_PAUSE);
    PlayWindowPicture picture;
    ASSERT_TRUE(w.CopyLastPicture(&picture));
    EXPECT_EQ(picture.sequence, 3u);
    EXPECT_EQ(picture.position, 2000u);
    EXPECT_EQ(picture.yv12.size(), size_t(352 * 288 * 3 / 2));

    // Speed and play.
    w.SetSpeed(9);
    EXPECT_EQ(w.Status().speed, 5) << "clamped to x32";
    w.SetSpeed(0);
    w.Play();
    ASSERT_TRUE(WaitFor([&] { return w.Status().position > 2500; }));
    w.Stop();
}

// The status says when the routine has reached a pause: from then on no picture comes until a play,
// a step or a seek; a step leaves the pause for exactly one picture.
TEST_F(PlayWindowCommands, PauseReachedMeansNoFurtherPicture)
{
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use(&clock);
    fixture::PlayRecordOptions o;
    o.frames = 100;
    const fixture::PlayRecord r = Make(o);
    LocalThread& w = *GetLocalThread(0);
    WindowStart start;
    start.item = fixture::ItemFor(r);
    start.openedDirectly = true;
    ASSERT_TRUE(w.Start(&page, start));
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence >= 3; }));
    EXPECT_FALSE(w.Status().pauseReached) << "playing";

    w.Pause();
    ASSERT_TRUE(WaitFor([&] { return w.Status().pauseReached; }));
    const PlayWindowStatus paused = w.Status();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.Status().pictureSequence, paused.pictureSequence);

    w.Step();
    ASSERT_TRUE(WaitFor([&] {
        const PlayWindowStatus s = w.Status();
        return s.pictureSequence > paused.pictureSequence && s.pauseReached;
    }));
    EXPECT_EQ(w.Status().pictureSequence, paused.pictureSequence + 1);
    EXPECT_EQ(w.Status().position, paused.position + 40);

    w.Play();
    EXPECT_TRUE(WaitFor([&] { return !w.Status().pauseReached; }));
    w.Stop();
    EXPECT_FALSE(w.Status().pauseReached) << "a stopped window waits in no pause";
}

}  // namespace

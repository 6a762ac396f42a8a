// The play routines of a window without a display: pacing, fast forward, step and seek, stops, the
// search range, buffer sizes and the volume. (The picture in a real panel cell: tests/gui.)
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"

#include "platform/diagnostics.h"
#include "platform/messages.h"
#include "recorder/custommp4_read.h"
#include "recorder/engine_settings.h"
#include "tests/support/fake_play_clock.h"
#include "tests/support/h264_stream.h"
#include "tests/support/play_record.h"
#include "tests/support/play_routines_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;
using fixture::PlayRecord;
using fixture::PlayRecordOptions;

// Collects the lines the routines append to the play log while it lives.
class PlayLogLines {
public:
    PlayLogLines()
    {
        diagnostics::SetSink([this](diagnostics::Channel channel, const char* log, std::string_view text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (channel == diagnostics::Channel::Log && std::string_view(log) == "c:\\kalvoplay.txt")
                logged.emplace_back(text);
        });
    }
    ~PlayLogLines() { diagnostics::SetSink(nullptr); }
    PlayLogLines(const PlayLogLines&) = delete;
    PlayLogLines& operator=(const PlayLogLines&) = delete;
    std::vector<std::string> logged;  // read by the test once its routine has returned

private:
    std::mutex m_mutex;
};

// Remembers what each picture looked like when it arrived: the presenting thread's clock and the
// window's position.
struct PacingTarget : RenderTarget {
    struct Shown { uint32_t tick; uint32_t position; std::pair<int, int> size; };
    std::mutex mutex;
    std::vector<Shown> shown;
    int nWnd = 0;
    bool IsShown() const override { return true; }
    void Present(RenderedPicture picture) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        shown.push_back({CurrentPlayClock().TickMs(), g_vLocalThread[size_t(nWnd)]->Status().position,
                         picture.picture ? std::pair(picture.picture->width, picture.picture->height) : std::pair(0, 0)});
    }
    std::vector<Shown> Shown_()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }
};

std::vector<uint32_t> Waits(const std::vector<PacingTarget::Shown>& shown)
{
    std::vector<uint32_t> waits;
    for (size_t i = 1; i < shown.size(); ++i) waits.push_back(shown[i].tick - shown[i - 1].tick);
    return waits;
}


// The routines on a fake clock (no test waits for real time), with their pictures collected.
class PlayRoutines : public fixture::PlayRoutines {
protected:
    void SetUp() override
    {
        fixture::PlayRoutines::SetUp();
        page.target = &target;
    }
    fixture::FakePlayClock clock;
    fixture::ScopedPlayClock use{&clock};
    PacingTarget target;
};

using fixture::Message;
}  // namespace

TEST_F(PlayRoutines, PacingWithAFakeClock)
{

    PlayRecordOptions o;
    const PlayRecord plain = Make(o);
    // The first wait leaves 7 ms for the next frame's work and from then on the pictures keep the
    // record's pace divided by the speed (the work costs nothing on this clock).
    // At x8 a frame lasts less than those 7 ms, so the second picture makes up the first one's lead.
    struct Case { int speed; uint32_t first, second, then; };
    for (const Case& c : {Case{0, 33, 40, 40}, Case{2, 3, 10, 10}, Case{-2, 153, 160, 160}, Case{3, 0, 3, 5}}) {
        SCOPED_TRACE(c.speed);
        target.shown.clear();
        RunVideo(plain, 0, c.speed);
        const auto shown = target.Shown_();
        ASSERT_EQ(shown.size(), 10u);
        const auto waits = Waits(shown);
        EXPECT_EQ(waits[0], c.first);
        EXPECT_EQ(waits[1], c.second);
        for (size_t i = 2; i < waits.size(); ++i) EXPECT_EQ(waits[i], c.then) << i;
    }
    EXPECT_LE(clock.LongestSleep(), kSleepSliceMs);

    // A 5000 ms gap waits the average frame duration; gaps in a sparse record at most 1000 ms.
    o.timestamps = {0, 40, 80, 5080, 5120, 5160, 5200, 5240, 5280, 5320};
    const PlayRecord gap = Make(o, "gap.kvz");
    target.shown.clear();
    RunVideo(gap);
    auto waits = Waits(target.Shown_());
    ASSERT_EQ(waits.size(), 9u);
    EXPECT_EQ(waits[2], 5320u / 10);
    EXPECT_EQ(waits[3], 40u);
    o.timestamps = {0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000, 27000};
    const PlayRecord sparse = Make(o, "sparse.kvz");
    target.shown.clear();
    RunVideo(sparse);
    waits = Waits(target.Shown_());
    ASSERT_EQ(waits.size(), 9u);
    EXPECT_EQ(waits[0], 993u);
}

TEST_F(PlayRoutines, FastForwardJumpsOverKeyFrames)
{
    PlayRecordOptions o;
    o.frames = 250;
    o.gop = 5;  // a key frame every 200 ms
    const PlayRecord r = Make(o);

    clock.afterSleep = nullptr;
    RunVideo(r, 0, 3);  // x8: steps of 8 key-frame entries once a step is due
    const auto x8 = target.Shown_();
    target.shown.clear();
    // Work takes time: without it the fake clock never makes a step due. Every tick read costs 10 ms.
    struct SlowClock : fixture::FakePlayClock {
        uint32_t now = 0;
        uint32_t TickMs() override { return now += 10; }
    } slow;
    SetPlayClock(&slow);
    RunVideo(r, 0, 3);
    const auto shown = target.Shown_();
    SetPlayClock(&clock);
    ASSERT_GE(shown.size(), 2u);
    uint32_t longestJump = 0;
    for (size_t i = 1; i < shown.size(); ++i)
        longestJump = std::max(longestJump, shown[i].position - shown[i - 1].position);
    EXPECT_GE(longestJump, 8u * 200u) << "a jump of eight key frames";
    EXPECT_LT(shown.size(), x8.size());
    EXPECT_EQ(shown.back().position, r.videoTimestamps.back());
}

TEST_F(PlayRoutines, StepFromPauseShowsOneFrameAndSeekPastTheEndClamps)
{
    PlayRecordOptions o;
    o.frames = 50;
    o.gop = 10;
    const PlayRecord r = Make(o);
    LocalThread& lt = Window(0);
    ASSERT_TRUE(StartFilePlay(&page, 0, fixture::ItemFor(r), PLAY_PAUSE, 0));

    auto waitFor = [&](auto condition) {
        for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return lt.Status().pictureSequence == 1; }));
    EXPECT_EQ(lt.Status().width, 352);
    EXPECT_EQ(lt.Status().height, 288);
    EXPECT_EQ(lt.Status().state, PLAY_PAUSE);
    EXPECT_EQ(lt.Status().position, 0u);
    EXPECT_EQ(lt.Status().width * lt.Status().height * 3 / 2, 352 * 288 * 3 / 2);

    ASSERT_TRUE(fixture::StepOneFrame(lt));
    ASSERT_TRUE(waitFor([&] { return lt.Status().state == PLAY_PAUSE && lt.Status().position != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lt.Status().position, 40u) << "exactly one frame";
    EXPECT_EQ(lt.Status().state, PLAY_PAUSE);

    lt.RequestSeek(r.endTime + 500, SEEK_VIDEO);
    lt.Step();
    ASSERT_TRUE(waitFor([&] { return !lt.State()->SeekPending(SEEK_VIDEO) && lt.Status().state == PLAY_PAUSE; }));
    EXPECT_EQ(lt.State()->SeekTime(), r.endTime);

    StopLocalThreads(8);
    EXPECT_TRUE(page.WaitForEnd(0));
    EXPECT_EQ(page.Count(WM_PLAY_FILE_END), 0) << "a stop posts no end of record";
}

TEST_F(PlayRoutines, StopsAreSeenWithinOneSliceAndNeverLost)
{
    PlayRecordOptions o;
    o.audio = PlayRecordOptions::Voice;
    o.audioFrames = 5;
    const PlayRecord r = Make(o);
    LocalThread& lt = Window(0);

    // x1/32 waits 1280 ms per frame; a stop during the wait ends it at the next slice.
    int slicesAfterStop = -1;
    clock.afterSleep = [&](uint32_t) {
        if (slicesAfterStop >= 0) ++slicesAfterStop;
        else if (!target.Shown_().empty()) { lt.State()->m_bStopVideo = true; slicesAfterStop = 0; }
    };
    RunVideo(r, 0, -5);
    clock.afterSleep = nullptr;
    EXPECT_EQ(target.Shown_().size(), 1u);
    EXPECT_EQ(slicesAfterStop, 0);
    EXPECT_LE(clock.LongestSleep(), kSleepSliceMs);

    // A stop that arrives after the starter cleared the flags but before the routine runs holds.
    State(0).SetItems(fixture::ItemFor(r), RecordItem{}, false);
    lt.Play();
    uint32_t generation = PrepareWindowStart(State(0));
    State(0).m_bStopAudio = true;
    const size_t sleepsBefore = clock.Sleeps().size();
    RunRoutine(AudioPlayThread, 0, generation);
    EXPECT_EQ(clock.Sleeps().size(), sleepsBefore) << "the audio routine must not clear its own stop";
    EXPECT_EQ(recording->writes, 0);

    // A routine whose start was superseded stops too, though its flags were cleared again.
    generation = PrepareWindowStart(State(0));
    PrepareWindowStart(State(0));
    target.shown.clear();
    RunVideo(r);  // the newest start: plays
    EXPECT_EQ(target.Shown_().size(), 10u);
    target.shown.clear();
    RunRoutine(VideoPlayThread, 0, generation);
    EXPECT_TRUE(target.Shown_().empty());
}

TEST_F(PlayRoutines, AWindowThatShowsNoPictureOfItsRecordSaysSoOnce)
{
    PlayLogLines lines;
    const std::vector<std::string>& logged = lines.logged;

    // Frames (a key frame every 25), how many at the start are damaged; what the window said and shows;
    // whether the file ends where its frame data begins (the index still counts every frame).
    struct Case { int frames, damaged; const char* said; bool stillNoPicture; size_t shownAtLeast; bool cut = false; };
    const Case cases[] = {
        {10, 10, "10 frames did not decode", true, 0},  // every frame damaged: said at the end
        {80, 80, "50 frames did not decode", true, 0},  // a long one: said after 50 frames, not at its end
        {10, 0, nullptr, false, 10},                    // a sound record
        {30, 3, nullptr, false, 5},                     // damage before the second key frame: pictures from there
        {90, 60, "50 frames did not decode", false, 15},  // said; the pictures from frame 75 on clear it
        {10, 0, "no frame could be read", true, 0, true},  // the first read fails: said at the end
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, " << c.damaged << " damaged");
        PlayRecordOptions o;
        o.frames = c.frames;
        o.garbageFrames = c.damaged;
        const PlayRecord r = Make(o, ("rec" + std::to_string(n++) + ".kvz").c_str());
        if (c.cut) {
            custommp4_handle* h = custommp4_open(r.path.c_str(), 0, 0);
            ASSERT_NE(h, nullptr);
            const uint32_t firstFrame = h->video_index[0].offset;
            custommp4_destroy(h);
            fs::resize_file(r.path, firstFrame);
        }
        target.shown.clear();
        const int messagesBefore = page.Count(WM_PLAY_NO_PICTURE);
        const size_t linesBefore = logged.size();
        RunVideo(r);
        EXPECT_GE(target.Shown_().size(), c.shownAtLeast);
        EXPECT_EQ(Window(0).Status().noPicture, c.stillNoPicture);
        EXPECT_EQ(page.Count(WM_PLAY_NO_PICTURE) - messagesBefore, c.said ? 1 : 0);
        ASSERT_EQ(logged.size() - linesBefore, c.said ? 1u : 0u);
        if (!c.said) continue;
        EXPECT_NE(logged.back().find(std::string("window 1: no picture, ") + c.said), std::string::npos) << logged.back();
        EXPECT_NE(logged.back().find(r.path), std::string::npos) << logged.back();
        const Message m = page.Messages().back();
        EXPECT_EQ(m.msg, uint32_t(WM_PLAY_FILE_RANGE)) << "the end comes after it";
        for (const Message& said : page.Messages())
            if (said.msg == WM_PLAY_NO_PICTURE) {
                EXPECT_EQ(said.l, 0) << "window 0";
            }
    }

    // The time play starts a window again on a record that ends at once: said once, until a picture.
    PlayRecordOptions o;
    o.garbageFrames = o.frames;
    const PlayRecord damaged = Make(o, "damaged.kvz");
    const PlayRecord sound = Make(PlayRecordOptions{}, "sound.kvz");
    const int messagesBefore = page.Count(WM_PLAY_NO_PICTURE);
    const size_t linesBefore = logged.size();
    for (const PlayRecord* r : {&damaged, &damaged, &sound, &damaged}) RunVideo(*r);
    EXPECT_EQ(page.Count(WM_PLAY_NO_PICTURE) - messagesBefore, 2);
    EXPECT_EQ(logged.size() - linesBefore, 2u);
    EXPECT_TRUE(Window(0).Status().noPicture);

    // A record without video frames has no picture to show either.
    o = PlayRecordOptions{};
    o.frames = 0;
    o.audio = PlayRecordOptions::Voice;
    o.audioFrames = 25;
    RunVideo(Make(o, "sound_only.kvz"));
    EXPECT_TRUE(Window(0).Status().noPicture);
    ASSERT_EQ(logged.size() - linesBefore, 3u);
    EXPECT_NE(logged.back().find("window 1: the record has no video frames: "), std::string::npos) << logged.back();
}

// A record that cannot be opened ends its play as one that ran out (Play comes back); one cut in the middle
// of its frames plays up to the cut and then says that its rest cannot be read. Each is said once, with
// a diagnostic line naming the file; a record that plays whole says nothing.
TEST_F(PlayRoutines, ARecordThatCannotBePlayedWholeSaysSo)
{
    PlayLogLines lines;
    const std::vector<std::string>& logged = lines.logged;
    PlayRecordOptions o;
    o.frames = 50;
    const PlayRecord garbage = Make(o, "garbage.kvz");
    {
        std::fstream out(garbage.path, std::ios::in | std::ios::out | std::ios::binary);
        out.write(std::string(200, '\x5a').data(), 200);  // the header objects: garbage
    }
    const PlayRecord half = Make(o, "half.kvz");
    custommp4_handle* h = custommp4_open(half.path.c_str(), 0, 0);
    ASSERT_NE(h, nullptr);
    const uint32_t cut = h->video_index[25].offset;
    custommp4_destroy(h);
    fs::resize_file(half.path, cut);
    const PlayRecord whole = Make(o, "whole.kvz");

    struct Case { const PlayRecord* record; PlayNotice notice; const char* line; size_t shown; };
    const Case cases[] = {
        {&garbage, PlayNotice::Unopenable, "window 1: the record cannot be opened: ", 0},
        {&half, PlayNotice::RestUnreadable, "window 1: the rest of the record cannot be read: ", 25},
        {&whole, PlayNotice::None, nullptr, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record->path);
        target.shown.clear();
        const size_t before = page.Messages().size(), linesBefore = logged.size();
        RunVideo(*c.record);
        EXPECT_EQ(target.Shown_().size(), c.shown);
        EXPECT_EQ(Window(0).Status().notice, c.notice);
        std::vector<uint32_t> said;
        for (size_t i = before; i < page.Messages().size(); ++i) said.push_back(page.Messages()[i].msg);
        const std::vector<uint32_t> ending = {WM_PLAY_FILE_END, WM_PLAY_FILE_RANGE};
        ASSERT_GE(said.size(), 2u);
        EXPECT_EQ(std::vector<uint32_t>(said.end() - 2, said.end()), ending) << "Play comes back";
        EXPECT_EQ(std::count(said.begin(), said.end(), uint32_t(WM_PLAY_NO_PICTURE)), c.line ? 1 : 0);
        ASSERT_EQ(logged.size() - linesBefore, c.line ? 1u : 0u);
        if (!c.line) continue;
        EXPECT_NE(logged.back().find(c.line + c.record->path), std::string::npos) << logged.back();
    }
}

TEST_F(PlayRoutines, OpenedDirectlyBelongsToTheStartedItem)
{
    const PlayRecord r = Make(PlayRecordOptions{});
    page.searchStart = r.endTime + 100;  // the record lies outside the search range
    page.searchEnd = r.endTime + 200;

    g_bFileOpenedDirectly = true;
    ASSERT_TRUE(StartFilePlay(&page, 0, fixture::ItemFor(r, 0), PLAY_PLAY, 0));
    ASSERT_TRUE(page.WaitForEnd(0));
    ASSERT_TRUE(StartFilePlay(&page, 1, fixture::ItemFor(r, 1), PLAY_PLAY, 0));
    StopLocalThreads(8);
    for (const Message& m : page.Messages())
        if (m.msg == WM_PLAY_FILE_RANGE) {
            EXPECT_NE(m.w, Window(1).PositionToken()) << "window 1 must not play";
        }
    EXPECT_EQ(target.Shown_().size(), 10u);
    EXPECT_FALSE(g_bFileOpenedDirectly.load());

    // Window numbers outside 0..7 are refused: nothing is posted, shown or heard.
    const size_t posted = page.Messages().size(), shown = target.Shown_().size(), heard = recording->Bytes().size();
    EXPECT_FALSE(StartFilePlay(&page, 8, fixture::ItemFor(r), PLAY_PLAY, 0));
    EXPECT_FALSE(StartFilePlay(&page, -1, fixture::ItemFor(r), PLAY_PLAY, 0));
    VideoPlayThread(new PlayThreadArg{&page, 8, 0, nullptr});
    AudioPlayThread(new PlayThreadArg{&page, -3, 0, nullptr});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page.Messages().size(), posted);
    EXPECT_EQ(target.Shown_().size(), shown);
    EXPECT_EQ(recording->Bytes().size(), heard);
}

TEST_F(PlayRoutines, BuffersFollowTheRealPictureAndFrameSizes)
{
    PlayRecordOptions o;
    o.width = 736;  // larger than 704 x 576, and larger than the header says
    o.height = 576;
    o.headerWidth = 176;
    o.headerHeight = 144;
    o.frames = 3;
    o.audio = PlayRecordOptions::RawBigBlocks;  // 4096-byte blocks
    o.audioFrames = 4;
    const PlayRecord r = Make(o);
    RunVideo(r);
    const auto shown = target.Shown_();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].size, std::pair(736, 576));

    // The end of the record's sound lets the output play what it still holds: when the routine has
    // ended, the device has had every 4096-byte block, whole and in order (on the fake clock the routine
    // runs far ahead of the device).
    LocalThread& lt = Window(0);
    lt.Play();
    RunRoutine(AudioPlayThread, 0, PrepareWindowStart(*lt.State()));
    EXPECT_EQ(r.pcm.size(), 4u * 4096u);
    EXPECT_EQ(recording->Bytes(), r.pcm) << "the sound as decoded, in order, to its last block";

    // A header that claims a huge picture does not get a buffer of that size (6 GB at its word).
    PlayRecordOptions huge;
    huge.width = 176;
    huge.height = 144;
    huge.headerWidth = 65535;
    huge.headerHeight = 65535;
    huge.frames = 3;
    target.shown.clear();
    RunVideo(Make(huge, "huge.kvz"));
    const auto hugeShown = target.Shown_();
    ASSERT_EQ(hugeShown.size(), 3u);
    EXPECT_EQ(hugeShown[0].size, std::pair(176, 144));
}

TEST_F(PlayRoutines, APageVolumeOfZeroReachesTheOutputOnTheFirstFrame)
{
    PlayRecordOptions o;
    o.audio = PlayRecordOptions::Voice;
    o.audioFrames = 3;
    const PlayRecord r = Make(o);
    LocalThread& lt = Window(0);
    State(0).SetItems(fixture::ItemFor(r), RecordItem{}, false);
    lt.Play();
    g_nSoundVolume = 0;
    RunRoutine(AudioPlayThread, 0, PrepareWindowStart(State(0)));
    g_nSoundVolume = 100;
    EXPECT_EQ(State(0).m_audio.Volume(), 45);
}


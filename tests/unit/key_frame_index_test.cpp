/*
 * Checks the list of key frame time stamps read from a record file and the playback speeds that
 * rely on it. KeyFrameRecord supplies real files for ReadKeyFrameIndex, while the speed tests use
 * frames in memory from FakeSource and a matching list from IndexOf. Each successful
 * ReadVideoFrameAtSpeed call delivers one frame, and the cursor carries the jump target and the
 * start of the step to the next call, so one run needs one cursor. Time moves only when a test or
 * a sleep advances ManualClock, so no test waits for a step to fall due.
 */
#include "recorder/key_frame_index.h"

#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fixture::TempFolder folder{"kfi_"};
    std::string File(const char* name) const { return (folder / name).string(); }
};

// A record whose video has a key frame every `gop` frames, 40 ms apart, over `segments` segments.
fixture::RecordBuilder KeyFrameRecord(int frames, int gop, int segments = 1)
{
    fixture::RecordBuilder b;
    // Rounded up, so the last segment may be shorter: 100 frames in 3 segments give 34, 34 and 32.
    // With a key frame every 25 frames, the first segment then holds key frames 0 and 1000 ms, the
    // second 2000 and the third 3000.
    const int perSegment = (frames + segments - 1) / segments;
    for (int s = 0; s < segments; ++s) {
        auto& seg = b.AddSegment(uint32_t(perSegment), 1);
        for (int i = s * perSegment; i < std::min(frames, (s + 1) * perSegment); ++i)
            seg.Video(uint32_t(i * 40), i % gop == 0 ? 3 : 0, fixture::Payload(16, uint32_t(i)));
    }
    return b;
}

// A fixed clock that the test moves.
struct ManualClock : PlayClock {
    uint32_t now = 1000;
    uint32_t TickMs() override { return now; }
    uint32_t NowSeconds() override { return 0; }
    // Sleeping just moves the clock, so code that waits for a frame's time returns at once.
    void SleepMs(uint32_t ms) override { now += ms; }
};

// Frames in memory; a seek goes to the first key frame at or after the time stamp.
struct FakeSource : VideoFrameSource {
    struct Frame { uint32_t ts; uint8_t type; };
    std::vector<Frame> frames;
    size_t next = 0;
    int reads = 0;
    bool seekWorks = true;

    int ReadVideoFrame(uint8_t* buffer, uint32_t* ts, uint32_t* duration, uint8_t* type) override
    {
        ++reads;
        if (next >= frames.size()) return 0;
        // Only one byte is written, which is why the tests get by with a buffer of four.
        buffer[0] = 1;
        *ts = frames[next].ts;
        *duration = 40;
        *type = frames[next].type;
        ++next;
        return 1;
    }
    void SeekToTimeStamp(uint32_t ts) override
    {
        if (!seekWorks) return;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].ts >= ts && frames[i].type >= 3) { next = i; return; }
        // With no key frame left, the source stands at its end and the next read returns 0.
        next = frames.size();
    }
};

FakeSource Stream(int frames, int gop)
{
    FakeSource s;
    for (int i = 0; i < frames; ++i) s.frames.push_back({uint32_t(i * 40), uint8_t(i % gop == 0 ? 3 : 0)});
    return s;
}

KeyFrameIndex IndexOf(const FakeSource& s)
{
    KeyFrameIndex index;
    for (const auto& f : s.frames) if (f.type >= 3) index.push_back(f.ts);
    return index;
}

}  // namespace

TEST(KeyFrameIndex, ReadsKeyFramesOfEverySegmentAtABaseOffset)
{
    TempDir dir;
    const std::string path = dir.File("rec.kvz");
    ASSERT_TRUE(KeyFrameRecord(100, 25, 3).WriteFile(path, 4096));
    // The old entries must be gone afterwards: a read replaces the list and does not append to it.
    KeyFrameIndex index{7, 7, 7};
    EXPECT_EQ(ReadKeyFrameIndex(path.c_str(), 4096, &index), 0);
    EXPECT_EQ(index, (KeyFrameIndex{0, 1000, 2000, 3000}));

    // A stop during the read ends it early with 0.
    int calls = 0;
    // The fourth question answers yes, before the file is read through. A stop is no error, so the
    // result is still 0, but the list is incomplete.
    EXPECT_EQ(ReadKeyFrameIndex(path.c_str(), 4096, &index, [&] { return ++calls > 3; }), 0);
    EXPECT_LT(index.size(), 4u);

    EXPECT_EQ(ReadKeyFrameIndex((dir.File("missing")).c_str(), 0, &index), -1);
    EXPECT_EQ(ReadKeyFrameIndex("", 0, &index), -1);
    EXPECT_EQ(ReadKeyFrameIndex(path.c_str(), 0, nullptr), -1);
}

TEST(KeyFrameIndex, CountsFromTheFileAreBoundedByTheFile)
{
    TempDir dir;
    struct Case { const char* name; std::function<void(fixture::RecordBuilder&)> damage; size_t keptAtMost; };
    // Each damaged file must be reported with -1, but entries read before the damage may stay in
    // the list. With the second segment emptied, these are at most 0 and 1000 from the first one.
    // The huge counts also make sure that the loops end at the file's real size.
    const Case cases[] = {
        {"segment count far beyond the segments", [](auto& b) { b.segment_count = 0xFFFFFFFFu; }, 4},
        {"video count far beyond the table", [](auto& b) { b.segments[0].video_count = 0x7FFFFFFFu; }, 0},
        {"segment size zero", [](auto& b) { b.segments[0].segment_size = 0u; b.segment_count = 1000000u; }, 0},
        {"segment without video entries", [](auto& b) { b.segments[1].video_count = 0u; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = KeyFrameRecord(100, 25, 3);
        c.damage(b);
        const std::string path = dir.File("damaged.kvz");
        ASSERT_TRUE(b.WriteFile(path));
        KeyFrameIndex index;
        EXPECT_EQ(ReadKeyFrameIndex(path.c_str(), 0, &index), -1);
        EXPECT_LE(index.size(), c.keptAtMost);
    }
}

TEST(KeyFrameIndex, BinarySearchFindsOnlyExactEntriesAndStaysInside)
{
    const KeyFrameIndex index{0, 1000, 2000, 3000, 4000};
    struct Case { uint32_t ts; int found; };
    const Case cases[] = {{0, 0}, {3000, 3}, {4000, 4}, {4001, -1}, {0xFFFFFFFFu, -1}, {1500, -1}};
    for (const Case& c : cases) EXPECT_EQ(FindKeyFrameIndex(c.ts, &index), c.found) << c.ts;
    const KeyFrameIndex empty;
    EXPECT_EQ(FindKeyFrameIndex(0, &empty), -1);
    EXPECT_EQ(FindKeyFrameIndex(0, nullptr), -1);
    const KeyFrameIndex one{500};
    EXPECT_EQ(FindKeyFrameIndex(501, &one), -1);
    EXPECT_EQ(FindKeyFrameIndex(500, &one), 0);
}

TEST(FastForward, NormalAndSlowSpeedsReadEveryFrame)
{
    ManualClock clock;
    // The speed is given as a power of two: 0 is normal, and a negative value is slower. None of
    // these may skip a frame, so ten reads give ten frames and the eleventh reports the end.
    for (int e : {0, -2, -5}) {
        FakeSource s = Stream(10, 5);
        const KeyFrameIndex index = IndexOf(s);
        FastForwardCursor cursor;
        FrameInfo info;
        uint8_t buffer[4];
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(ReadVideoFrameAtSpeed(e, s, &index, buffer, &info, &cursor, clock), 0);
            EXPECT_EQ(info.timestamp, uint32_t(i * 40));
        }
        EXPECT_EQ(ReadVideoFrameAtSpeed(e, s, &index, buffer, &info, &cursor, clock), -1);
    }
}

TEST(FastForward, JumpsThePowerOfTwoInKeyFrameEntriesOnceAStepIsDue)
{
    struct Case { int e; int keyFrames; uint32_t expectedTo; };
    // The jump counts entries of the list, not seconds, and starts from entry 1, which the first
    // read set as the target: 1 + 4 = 5 and 1 + 64 = 65. With 30 key frames the last entry is 29,
    // so the target stops there.
    const Case cases[] = {
        {2, 40, 1 + 4},     // x4: four entries
        {5, 100, 1 + 64},   // x32: 64 entries, not 32
        {5, 30, 29},        // at most to the last entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        ManualClock clock;
        FakeSource s = Stream(c.keyFrames * 25, 25);  // a key frame every second
        const KeyFrameIndex index = IndexOf(s);
        FastForwardCursor cursor;
        FrameInfo info;
        uint8_t buffer[4];
        ASSERT_EQ(ReadVideoFrameAtSpeed(c.e, s, &index, buffer, &info, &cursor, clock), 0);
        EXPECT_EQ(info.timestamp, 0u);
        EXPECT_EQ(cursor.to, 1u);
        // Key frames are 1000 ms apart, so a step lasts 250 ms at e = 2 and 31 ms at e = 5.
        EXPECT_EQ(cursor.interval, uint32_t(1000 >> c.e));
        clock.now += cursor.interval + 1;  // due before a frame between key frames was shown
        ASSERT_EQ(ReadVideoFrameAtSpeed(c.e, s, &index, buffer, &info, &cursor, clock), 0);
        EXPECT_EQ(cursor.to, c.expectedTo);
        EXPECT_EQ(info.timestamp, 40u) << "the frame just read is shown";
        // The due time is taken from the cursor again, as the call before may have changed both
        // the start and the length of the step.
        clock.now = cursor.startTick + cursor.interval + 1;
        ASSERT_EQ(ReadVideoFrameAtSpeed(c.e, s, &index, buffer, &info, &cursor, clock), 0);
        EXPECT_EQ(info.timestamp, index[c.expectedTo]) << "then the reader seeks to the target key frame";
    }
}

TEST(FastForward, KeyFramesOnTheWayToAJumpDoNotCancelIt)
{
    ManualClock clock;
    FakeSource s = Stream(100 * 25, 25);
    const KeyFrameIndex index = IndexOf(s);
    FastForwardCursor cursor;
    FrameInfo info;
    uint8_t buffer[4];
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);
    clock.now += 100;  // the first picture was slow: due at once, a jump of 64 entries
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);
    ASSERT_EQ(cursor.to, 65u);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);
    // Two reads and these 30 make 32 frames, so the last one shown is frame 31, at 31 x 40 = 1240
    // ms. Key frame 25, at 1000 ms, was among them.
    EXPECT_EQ(info.timestamp, 1240u) << "key frame 1000 played on the way";
    EXPECT_EQ(cursor.to, 65u) << "the jump still stands";
    clock.now = cursor.startTick + cursor.interval + 1;
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);
    EXPECT_EQ(info.timestamp, 65000u);
}

TEST(FastForward, AWindowThatFellBehindAimsWhereItsWallTimeIs)
{
    ManualClock clock;
    FakeSource s = Stream(100 * 25, 25);  // a key frame every second
    const KeyFrameIndex index = IndexOf(s);
    FastForwardCursor cursor;
    FrameInfo info;
    uint8_t buffer[4];
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);  // key frame 0
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);  // a frame in between
    EXPECT_EQ(cursor.to, 1u);
    // Due after 31 ms, but the window comes back only after 250 ms: 8 s of record at x32.
    clock.now = cursor.startTick + 250;
    // The old target, entry 1, would show 1000 ms and leave playback ever further behind. The
    // elapsed time decides instead: 250 ms x 32 = 8000 ms, which is exactly key frame 8.
    ASSERT_EQ(ReadVideoFrameAtSpeed(5, s, &index, buffer, &info, &cursor, clock), 0);
    EXPECT_EQ(info.timestamp, 8000u);
}

TEST(FastForward, KeyFramesOutsideTheIndexAreDroppedAndStepsAlwaysEnd)
{
    ManualClock clock;
    FrameInfo info;
    uint8_t buffer[4];
    {
        // No index at all: every key frame is dropped, frames between them still show.
        FakeSource s = Stream(12, 4);
        const KeyFrameIndex empty;
        FastForwardCursor cursor;
        // Frame 0 is a key frame that the empty list does not know, so the first frame shown is
        // the next one, at 40 ms.
        ASSERT_EQ(ReadVideoFrameAtSpeed(3, s, &empty, buffer, &info, &cursor, clock), 0);
        EXPECT_EQ(info.timestamp, 40u);
    }
    {
        // A seek that never lands on the target entry: the step is given up instead of seeking forever.
        FakeSource s = Stream(200, 25);
        // Seeks now leave the position unchanged, so the frames that follow never match the
        // target.
        s.seekWorks = false;
        const KeyFrameIndex index = IndexOf(s);
        FastForwardCursor cursor;
        ASSERT_EQ(ReadVideoFrameAtSpeed(2, s, &index, buffer, &info, &cursor, clock), 0);
        ASSERT_EQ(ReadVideoFrameAtSpeed(2, s, &index, buffer, &info, &cursor, clock), 0);  // phase 2
        clock.now += 10000;
        // Counts only the reads of the next call, which must give up the step after a few frames
        // and still deliver one.
        s.reads = 0;
        EXPECT_EQ(ReadVideoFrameAtSpeed(2, s, &index, buffer, &info, &cursor, clock), 0);
        EXPECT_LE(s.reads, 3);
    }
    {
        // Long runs of dropped frames look at the stop flag.
        FakeSource s;
        for (int i = 0; i < 100000; ++i) s.frames.push_back({uint32_t(i * 40), 3});
        const KeyFrameIndex empty;
        FastForwardCursor cursor;
        int asked = 0;
        // Every frame here is a key frame outside the list, so without the stop the call would
        // drop all 100000 before it returned. The flag turns true at the 51st question, and fewer
        // than 100 reads means that it is asked at least about every second frame.
        EXPECT_EQ(ReadVideoFrameAtSpeed(4, s, &empty, buffer, &info, &cursor, clock, [&] { return ++asked > 50; }), -1);
        EXPECT_LT(s.reads, 100);
    }
}

// Reading frames: the sequential read in time-stamp order and the random-access reads by running number.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::Payload;
using fixture::RecordBuilder;

namespace {

struct Frame {
    int result;
    uint32_t timestamp;
    uint8_t type;
    uint8_t audio;
    std::vector<uint8_t> data;
};

class CustomMp4Read : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = (dir_ / "record.kvz").string();
    }
    void TearDown() override
    {
        custommp4_destroy(h_);
    }

    custommp4_handle* Open(const RecordBuilder& b, int32_t base = 0)
    {
        EXPECT_TRUE(b.WriteFile(path_, uint32_t(base), 64));
        h_ = custommp4_open(path_.c_str(), 0, base);
        return h_;
    }

    Frame Next(int buffer_length = 0x40000)
    {
        std::vector<uint8_t> buf(std::max(buffer_length, 4) + 16, 0xCC);
        Frame f{};
        f.result = custommp4_read_one_media_frame(h_, buf.data(), buffer_length, &f.timestamp, &f.type, &f.audio);
        // Nothing beyond the buffer length may be touched.
        for (size_t i = size_t(std::max(buffer_length, 0)); i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xCC) << i;
        if (f.result > 0) f.data.assign(buf.begin(), buf.begin() + f.result);
        return f;
    }

    // Reads the rest with the sequential read; "V<ts>" / "A<ts>" per frame.
    std::string Sequence()
    {
        std::string out;
        for (Frame f = Next(); f.result > 0; f = Next())
            out += (f.audio ? "A" : "V") + std::to_string(f.timestamp) + " ";
        return out;
    }

    std::string CapturedNext(int buffer_length, int expect_result)
    {
        ::testing::internal::CaptureStdout();
        Frame f = Next(buffer_length);
        EXPECT_EQ(f.result, expect_result);
        return ::testing::internal::GetCapturedStdout();
    }

    fixture::TempFolder dir_{"kalvo_read_"};
    std::string path_;
    custommp4_handle* h_ = nullptr;
};

}  // namespace

TEST_F(CustomMp4Read, SequentialReadGivesBothStreamsInTimeStampOrderWithTheirBytes)
{
    RecordBuilder b;
    b.AddSegment()
        .Video(0, 3, Payload(900, 1))
        .Audio(0, Payload(240, 2))     // equal stamps: video first
        .Audio(30, Payload(240, 3))
        .Video(40, 0, Payload(700, 4))
        .Audio(60, Payload(240, 5));
    b.AddSegment(3000, 0).Video(80, 5, Payload(100, 6)).Video(120, 0, Payload(50, 7));

    for (int32_t base : {0, 12345}) {
        SCOPED_TRACE(base);
        custommp4_destroy(h_);
        ASSERT_NE(Open(b, base), nullptr);
        Frame f = Next();
        EXPECT_EQ(f.result, 900);
        EXPECT_EQ(f.type, 3);
        EXPECT_EQ(f.audio, 0);
        EXPECT_EQ(f.data, Payload(900, 1));
        f = Next();
        EXPECT_EQ(f.result, 240);
        EXPECT_EQ(f.audio, 1);
        EXPECT_EQ(f.type, 0);
        EXPECT_EQ(f.data, Payload(240, 2));
        EXPECT_EQ(Sequence(), "A30 V40 A60 V80 V120 ");
        EXPECT_EQ(Next().result, 0);
    }
}

TEST_F(CustomMp4Read, SequentialReadOfAudioOnlyAndOfLengthZeroEntries)
{
    RecordBuilder b;
    b.audio_props.block_size = 100;
    auto& s = b.AddSegment(0, 4000);
    s.Audio(0, Payload(100, 1)).Audio(30, Payload(100, 2));
    s.Last().stored_length = 0;  // means block_size
    s.Audio(60, Payload(64, 3));  // a length of its own
    ASSERT_NE(Open(b), nullptr);
    EXPECT_EQ(Next().data, Payload(100, 1));
    Frame f = Next();
    EXPECT_EQ(f.result, 100);
    EXPECT_EQ(f.data, Payload(100, 2));
    EXPECT_EQ(Next().data, Payload(64, 3));
    EXPECT_EQ(Next().result, 0);
}

TEST_F(CustomMp4Read, AnEmptySegmentEndsTheSequentialRead)
{
    RecordBuilder b;
    b.AddSegment().Video(0, 3, Payload(10, 1)).Audio(10, Payload(240, 2));
    b.AddSegment();
    b.AddSegment().Video(1000, 3, Payload(10, 3));
    ASSERT_NE(Open(b), nullptr);
    EXPECT_EQ(Sequence(), "V0 A10 ");
}

TEST_F(CustomMp4Read, RefusedFramesGiveMinusOneWithTheirLineAndKeepTheCursor)
{
    RecordBuilder b;
    b.audio_props.block_size = 240;
    auto& s = b.AddSegment();
    s.Video(0, 3, Payload(1000, 1));
    s.Audio(10, Payload(300, 2));  // its own length, longer than block_size
    s.Video(40, 0, Payload(10, 3));
    s.Last().stored_offset = 0x8000001;
    ASSERT_NE(Open(b), nullptr);
    const int video_at = int(kFirstSegmentPos + 48 + 3000 * 28 + 4000 * 24);

    EXPECT_EQ(CapturedNext(999, -1), "warning:size error 2,frame offset:" + std::to_string(video_at) +
                                         ",frame length:1000,buffer length:999\n");
    EXPECT_EQ(Next(1000).result, 1000);  // the same frame once the buffer is large enough
    EXPECT_EQ(CapturedNext(299, -1), "warning:size error 2,sample offset:" + std::to_string(video_at + 1000) +
                                         ",sample length:300,buffer length:299\n");
    EXPECT_EQ(CapturedNext(239, -1), "warning:size error 2,sample offset:" + std::to_string(video_at + 1000) +
                                         ",sample length:240,buffer length:239\n");
    EXPECT_EQ(Next(300).data, Payload(300, 2));
    EXPECT_EQ(CapturedNext(0x40000, -1),
              "warning:offset error 1,frame offset:134217729,frame length:10,buffer length:262144\n");
}

TEST_F(CustomMp4Read, EntryOffsetsAreAddedToTheBaseInSixtyFourBits)
{
    // 0x10 + 0xFFFFFFF8 wraps to 8 in 32 bits, a readable position inside the headers.
    RecordBuilder b;
    b.AddSegment().Video(0, 3, Payload(16, 1));
    b.segments[0].Last().stored_offset = 0xFFFFFFF8;
    ASSERT_NE(Open(b, 0x10), nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Next().result, -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("warning:offset error 1"), std::string::npos);
}

TEST_F(CustomMp4Read, AnOffsetAtTheLimitReadsNothing)
{
    RecordBuilder b;
    b.AddSegment().Video(0, 3, Payload(16, 1));
    b.segments[0].Last().stored_offset = 0x8000000;
    ASSERT_NE(Open(b), nullptr);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Next().result, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "custommp4_read_data:file_pos=134217728\n");
}

TEST_F(CustomMp4Read, RandomAccessReadsGiveFramesAndDurationsAcrossSegments)
{
    RecordBuilder b;
    b.audio_props.block_size = 240;
    b.AddSegment().Video(0, 3, Payload(300, 1)).Audio(5, Payload(240, 2)).Video(40, 0, Payload(200, 3)).Audio(35, Payload(240, 4));
    b.segments[0].Last().stored_length = 7;  // the random-access audio read still takes block_size
    b.AddSegment().Video(100, 3, Payload(100, 5)).Audio(95, Payload(240, 6));
    ASSERT_NE(Open(b), nullptr);

    struct Want { int result; uint32_t ts, duration; uint8_t type; };
    const Want video[] = {{300, 0, 40, 3}, {200, 40, 60, 0}, {100, 100, 40, 3}, {0, 0, 0, 0}};
    std::vector<uint8_t> buf(0x40000);
    for (const Want& w : video) {
        uint32_t ts = 0, dur = 0;
        uint8_t type = 0;
        EXPECT_EQ(custommp4_read_video_frame(h_, buf.data(), int(buf.size()), &ts, &dur, &type), w.result);
        if (w.result == 0) break;
        EXPECT_EQ(ts, w.ts);
        EXPECT_EQ(dur, w.duration);
        EXPECT_EQ(type, w.type);
    }
    const Want audio[] = {{240, 5, 30, 0}, {240, 35, 60, 0}, {240, 95, 30, 0}, {0, 0, 0, 0}};
    for (const Want& w : audio) {
        uint32_t ts = 0, dur = 0;
        EXPECT_EQ(custommp4_read_audio_frame(h_, buf.data(), int(buf.size()), &ts, &dur), w.result);
        if (w.result == 0) break;
        EXPECT_EQ(ts, w.ts);
        EXPECT_EQ(dur, w.duration);
    }
}

TEST_F(CustomMp4Read, RandomAccessReadsRefuseFramesLongerThanTheBuffer)
{
    RecordBuilder b;
    b.audio_props.block_size = 240;
    b.AddSegment().Video(0, 3, Payload(300, 1)).Audio(5, Payload(240, 2));
    ASSERT_NE(Open(b), nullptr);
    std::vector<uint8_t> buf(400, 0xCC);
    uint32_t ts = 0, dur = 0;
    uint8_t type = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(custommp4_read_video_frame(h_, buf.data(), 299, &ts, &dur, &type), -1);
    EXPECT_EQ(custommp4_read_audio_frame(h_, buf.data(), 239, &ts, &dur), -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(buf, std::vector<uint8_t>(400, 0xCC));
    // Cursors unchanged: the same frames come with a buffer that holds them.
    EXPECT_EQ(custommp4_read_video_frame(h_, buf.data(), 300, &ts, &dur, &type), 300);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 300), Payload(300, 1));
    EXPECT_EQ(custommp4_read_audio_frame(h_, buf.data(), 240, &ts, &dur), 240);
}

TEST_F(CustomMp4Read, SequentialReadSurvivesARandomAccessReadInBetween)
{
    RecordBuilder b;
    b.AddSegment().Video(0, 3, Payload(30, 1)).Video(40, 0, Payload(30, 2));
    b.AddSegment().Video(80, 3, Payload(30, 3)).Video(120, 0, Payload(30, 4));
    ASSERT_NE(Open(b), nullptr);
    EXPECT_EQ(Next().timestamp, 0u);
    // Reading the last frame of segment 0 loads segment 1's table for the duration.
    std::vector<uint8_t> buf(100);
    uint32_t ts = 0, dur = 0;
    uint8_t type = 0;
    h_->next_video_frame = 1;
    EXPECT_EQ(custommp4_read_video_frame(h_, buf.data(), 100, &ts, &dur, &type), 30);
    EXPECT_EQ(dur, 40u);
    EXPECT_EQ(Sequence(), "V40 V80 V120 ");
}

// Large frames go straight into the caller's buffer with what follows read ahead; small ones come from
// the read-ahead. Mixed sizes around the switch-over, a random-access read in between that moves the
// read-ahead, and a last frame cut short by the end of the file must all give exactly their bytes.
TEST_F(CustomMp4Read, FramesOfEverySizeReadBackExactlyAroundTheReadAhead)
{
    RecordBuilder b;
    b.audio_props.block_size = 240;
    const uint32_t sizes[] = {kDirectReadMin + 4464, 1000, 200000, kDirectReadMin, kDirectReadMin - 1, 3, 100000};
    fixture::SegmentSpec& s = b.AddSegment();
    for (uint32_t i = 0; i < std::size(sizes); ++i) {
        s.Video(i * 40, i == 0 ? 3 : 0, Payload(sizes[i], uint8_t(i + 1)));
        s.Audio(i * 40 + 10, Payload(240, uint8_t(100 + i)));
    }
    ASSERT_TRUE(b.WriteFile(path_, 0, 64));
    fs::resize_file(path_, fs::file_size(path_) - 64 - 240 - 10);  // the last audio frame and 10 bytes of video
    h_ = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(h_, nullptr);

    std::vector<uint8_t> buf(0x40000);
    uint32_t ts = 0, dur = 0;
    uint8_t type = 0;
    for (uint32_t i = 0; i + 1 < std::size(sizes); ++i) {
        Frame v = Next();
        ASSERT_EQ(v.result, int(sizes[i])) << i;
        EXPECT_EQ(v.data, Payload(sizes[i], uint8_t(i + 1))) << i;
        if (i == 2) {  // a random read of frame 5 far ahead, then on in order
            h_->next_video_frame = 5;
            EXPECT_EQ(custommp4_read_video_frame(h_, buf.data(), int(buf.size()), &ts, &dur, &type), 3);
            EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), Payload(3, 6));
        }
        Frame a = Next();
        ASSERT_EQ(a.result, 240) << i;
        EXPECT_EQ(a.data, Payload(240, uint8_t(100 + i))) << i;
    }
    EXPECT_EQ(Next().result, 0);  // the cut frame: a failed read
}

// A read that gives 0 frames is the end of the record only when custommp4_read_failed says so; a frame
// of length 0 is read without touching the read-ahead that does not exist yet (UBSan sees the copy).
TEST_F(CustomMp4Read, AFailedReadIsToldApartFromTheEndOfTheRecord)
{
    struct Case { const char* what; bool zero_at_start; bool cut_short; int first; int failed; };
    const Case cases[] = {
        {"a zero-length frame at offset 0", true, false, 0, 0},
        {"the frame data lies past the end of the file", false, true, 0, 1},
        {"a sound record read to its end", false, false, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBuilder b;
        b.AddSegment().Video(0, 3, Payload(10, 1));
        if (c.zero_at_start) {
            b.segments[0].Last().stored_offset = 0;
            b.segments[0].Last().stored_length = 0;
        }
        custommp4_destroy(h_);
        h_ = nullptr;
        ASSERT_NE(Open(b), nullptr);
        if (c.cut_short) fs::resize_file(path_, fs::file_size(path_) - 64 - 5);
        EXPECT_EQ(Next().result, c.first);
        EXPECT_EQ(custommp4_read_failed(h_), c.first > 0 ? 0 : c.failed);
        if (c.first > 0) {
            EXPECT_EQ(Next().result, 0);
            EXPECT_EQ(custommp4_read_failed(h_), 0);
        }
    }
    EXPECT_EQ(custommp4_read_failed(nullptr), 0);
}

namespace {

// Whether the page holding byte `pos` of the file is in the page cache (a mapping asked, never touched).
bool PageCached(const std::string& path, int64_t pos)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    void* view = ::mmap(nullptr, size_t(page), PROT_READ, MAP_SHARED, fd, off_t(pos / page * page));
    unsigned char resident = 0;
    if (view != MAP_FAILED) {
        ::mincore(view, size_t(page), &resident);
        ::munmap(view, size_t(page));
    }
    ::close(fd);
    return (resident & 1) != 0;
}

// Writes the file back and drops its cached pages; false when the file system keeps them anyway.
bool DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return !PageCached(path, 0);
}

}  // namespace

// Open walks the segment headers, and a converter asks for the pictures' span before reading: reads far
// ahead of the frames. A page they leave cached ahead of the sequential read makes the kernel read all
// that follows it in small pieces: the pages they brought in go when frames are read, not before (an open
// for the headers alone leaves them for the next), and pages that were cached before stay.
TEST_F(CustomMp4Read, PagesReadFarAheadOfTheFramesGoWhenTheFramesAreRead)
{
    constexpr uint32_t kFrameBytes = 128 * 1024;
    RecordBuilder b;
    for (uint32_t s = 0; s < 3; ++s) {
        fixture::SegmentSpec& seg = b.AddSegment();
        for (uint32_t i = 0; i < 16; ++i) seg.Video((s * 16 + i) * 40, i == 0 ? 3 : 0, Payload(kFrameBytes, uint8_t(i)));
    }
    ASSERT_TRUE(b.WriteFile(path_));
    if (!DropFromCache(path_)) GTEST_SKIP() << "this file system keeps the pages of its files";

    h_ = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(h_->sects.size(), 3u);
    EXPECT_EQ(custommp4_get_video_span(h_), 47 * 40);
    const int64_t far[] = {h_->sects[1].start, h_->sects[2].start,
                           h_->sects[2].start + kmdatSegmentObjectSize + 15 * kVideoIndexEntrySize};
    for (int64_t pos : far) EXPECT_TRUE(PageCached(path_, pos)) << pos << " before any frame";
    Frame first = Next();
    EXPECT_EQ(first.data, Payload(kFrameBytes, 0));
    for (int64_t pos : far) EXPECT_FALSE(PageCached(path_, pos)) << pos << " after the first frame";
    int frames = 1;  // and every frame reads back after them
    for (Frame f = Next(); f.result > 0; f = Next(), ++frames) EXPECT_EQ(f.data, Payload(kFrameBytes, uint8_t(frames % 16)));
    EXPECT_EQ(frames, 48);

    // Cached by someone else before (page by page, as a random reader leaves them): left cached.
    custommp4_destroy(h_);
    h_ = nullptr;
    ASSERT_TRUE(DropFromCache(path_));
    {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        uint8_t byte = 0;
        for (int64_t pos : far) EXPECT_EQ(::pread(fd, &byte, 1, off_t(pos)), 1);
        ::close(fd);
    }
    h_ = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(h_, nullptr);
    EXPECT_EQ(custommp4_get_video_span(h_), 47 * 40);
    EXPECT_EQ(Next().data, Payload(kFrameBytes, 0));
    for (int64_t pos : far) EXPECT_TRUE(PageCached(path_, pos)) << pos;
}

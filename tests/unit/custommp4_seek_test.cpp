// Seeking by time stamp (with and without the 1600 ms allowance) and by calendar time; index errors.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::Payload;
using fixture::RecordBuilder;

namespace {

constexpr uint32_t kStart = 1700000000;

class CustomMp4Seek : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = (dir_ / "record.kvz").string();
    }
    void TearDown() override
    {
        custommp4_destroy(h_);
    }

    // Key frames (3 or 5) every 2000 ms, delta frames between, audio around the key at 2000.
    static RecordBuilder KeyFrames()
    {
        RecordBuilder b;
        b.file_props.start_time = kStart;
        auto& s0 = b.AddSegment();
        s0.Video(0, 3, Payload(20, 0)).Audio(0, Payload(240, 100)).Video(1000, 0, Payload(20, 1));
        s0.Audio(1990, Payload(240, 101)).Video(2000, 3, Payload(20, 2)).Audio(2000, Payload(240, 102));
        s0.Audio(2010, Payload(240, 103)).Video(3000, 0, Payload(20, 3)).Video(4000, 5, Payload(20, 4));
        s0.Video(5000, 0, Payload(20, 5)).Video(6000, 0, Payload(20, 6));
        b.AddSegment().Video(7000, 3, Payload(20, 7)).Audio(7000, Payload(240, 104)).Audio(7010, Payload(240, 105)).Video(8000, 0, Payload(20, 8));
        return b;
    }

    void Open(const RecordBuilder& b)
    {
        ASSERT_TRUE(b.WriteFile(path_));
        h_ = custommp4_open(path_.c_str(), 0, 0);
        ASSERT_NE(h_, nullptr);
    }

    // The next few frames of the sequential read.
    std::string Following(int n = 3)
    {
        std::vector<uint8_t> buf(0x40000);
        std::string out;
        for (int i = 0; i < n; ++i) {
            uint32_t ts = 0;
            uint8_t type = 0, audio = 0;
            if (custommp4_read_one_media_frame(h_, buf.data(), int(buf.size()), &ts, &type, &audio) <= 0) break;
            out += (audio ? "A" : "V") + std::to_string(ts) + " ";
        }
        return out;
    }

    // Time stamps of the next random-access video and audio frames.
    std::pair<uint32_t, uint32_t> RandomAccessNext()
    {
        std::vector<uint8_t> buf(0x40000);
        uint32_t vts = 0, ats = 0, dur = 0;
        uint8_t type = 0;
        EXPECT_GT(custommp4_read_video_frame(h_, buf.data(), int(buf.size()), &vts, &dur, &type), 0);
        EXPECT_GT(custommp4_read_audio_frame(h_, buf.data(), int(buf.size()), &ats, &dur), 0);
        return {vts, ats};
    }

    fixture::TempFolder dir_{"kalvo_seek_"};
    std::string path_;
    custommp4_handle* h_ = nullptr;
};

}  // namespace

TEST_F(CustomMp4Seek, LandsOnTheKeyFrameTheAllowanceReaches)
{
    struct Case {
        uint32_t target;
        bool exact;
        int result;
        const char* following;
    };
    const Case cases[] = {
        {3500, false, 1, "V2000 A2000 A2010 "},  // 1500 ms after a key frame: that key frame
        {3700, false, 1, "V4000 V5000 V6000 "},  // 1700 ms after it: the next one (type 5)
        {3500, true, 1, "V4000 V5000 V6000 "},
        {3700, true, 1, "V4000 V5000 V6000 "},
        {2000, true, 1, "V2000 A2000 A2010 "},
        {0, false, 1, "V0 A0 V1000 "},        // audio at the key's own stamp follows the key frame
        {6500, false, 1, "V7000 A7000 A7010 "},  // into the next segment
        {8001, false, 0, ""},                   // past every key frame
    };
    Open(KeyFrames());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.exact ? " exact" : ""));
        const int r = c.exact ? custommp4_seek_to_time_stamp_exact(h_, c.target) : custommp4_seek_to_time_stamp(h_, c.target);
        EXPECT_EQ(r, c.result);
        if (r == 1) {
            EXPECT_EQ(Following(), c.following);
        }
    }
}

TEST_F(CustomMp4Seek, ReadingOnFromAKeyFrameGivesWhatAReadFromTheStartGivesFromThere)
{
    // No frame of either stream at or after the key frame's instant may be lost by the seek.
    Open(KeyFrames());
    const std::string whole = Following(100);
    for (uint32_t key : {0u, 2000u, 4000u, 7000u}) {
        SCOPED_TRACE(key);
        const std::string from_key = whole.substr(whole.find("V" + std::to_string(key) + " "));
        ASSERT_EQ(custommp4_seek_to_time_stamp_exact(h_, key), 1);
        EXPECT_EQ(Following(100), from_key);
    }
}

TEST_F(CustomMp4Seek, MovesTheRandomAccessCursorsToo)
{
    Open(KeyFrames());
    EXPECT_EQ(custommp4_seek_to_time_stamp(h_, 3500), 1);
    EXPECT_EQ(RandomAccessNext(), std::make_pair(2000u, 2000u));
    EXPECT_EQ(custommp4_seek_to_time_stamp_exact(h_, 6100), 1);
    EXPECT_EQ(RandomAccessNext(), std::make_pair(7000u, 7000u));  // counted over both segments
}

TEST_F(CustomMp4Seek, ByCalendarTime)
{
    Open(KeyFrames());
    EXPECT_EQ(h_->file_props.end_time, kStart + 8);
    EXPECT_EQ(custommp4_seek_to_time(h_, kStart + 3), 1);  // 3000 ms: the key frame at 2000 is within 1600 ms
    EXPECT_EQ(Following(1), "V2000 ");
    EXPECT_EQ(custommp4_seek_to_time(h_, kStart - 100), 1);  // before the start: from time stamp 0
    EXPECT_EQ(Following(1), "V0 ");
    EXPECT_EQ(custommp4_seek_to_time(h_, kStart + 9), 0);  // after the end: nothing moves
    EXPECT_EQ(Following(1), "A0 ");
}

TEST_F(CustomMp4Seek, AnAudioOnlyRecordHasNoKeyFrameToSeekTo)
{
    RecordBuilder b;
    b.AddSegment(0, 4000).Audio(0, Payload(240, 1)).Audio(30, Payload(240, 2));
    Open(b);
    EXPECT_EQ(custommp4_seek_to_time_stamp(h_, 0), 0);
    EXPECT_EQ(custommp4_seek_to_time_stamp_exact(h_, 0), 0);
    EXPECT_EQ(Following(), "A0 A30 ");
}

TEST_F(CustomMp4Seek, AnUnreadableIndexTableIsAnIndexError)
{
    // The file ends inside the second segment's video table.
    const RecordBuilder b = KeyFrames();
    std::vector<uint8_t> bytes = b.Build();
    const size_t first_size = 48 + 3000 * 28 + 4000 * 24 + 7 * 20 + 4 * 240;
    bytes.resize(kFirstSegmentPos + first_size + 48 + 10);
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), bytes.size(), 1, f);
    std::fclose(f);
    h_ = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(h_, nullptr);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(custommp4_seek_to_time_stamp(h_, 7000), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "read video index table failed:read\ncustommp4_seek_to_time_stamp:ReadmdatIndexTable error\n");

    EXPECT_EQ(custommp4_seek_to_time_stamp(h_, 0), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Following(20), "V0 A0 V1000 A1990 V2000 A2000 A2010 V3000 V4000 V5000 V6000 ");
    std::vector<uint8_t> buf(100);
    uint32_t ts = 0;
    uint8_t type = 0, audio = 0;
    EXPECT_EQ(custommp4_read_one_media_frame(h_, buf.data(), 100, &ts, &type, &audio), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "read video index table failed:read\n"   // from the Following loop's last attempt
              "custommp4_read_one_media_frame:ReadmdatIndexTable error\n"
              "read video index table failed:read\n"
              "custommp4_read_one_media_frame:ReadmdatIndexTable error\n");
}

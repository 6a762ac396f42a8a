// Opening records: header values, validation of every object, cutting at a bad later segment.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using fixture::Payload;
using fixture::RecordBuilder;

namespace {

// Each test builds a record in memory, changes fields of the builder, writes it to a temporary
// file and opens that. The outcome is read from the returned handle and from the text printed on
// the way.
class CustomMp4Open : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = (dir_ / "yov00001.kvz").string();
    }

    // Writes the record at `base` and opens it; `printed` gets what the open wrote to standard output.
    custommp4_handle* Open(const RecordBuilder& b, int32_t base = 0, std::string* printed = nullptr)
    {
        // Only records the failure, so a write that went wrong shows up next to the failed open.
        EXPECT_TRUE(b.WriteFile(path_, uint32_t(base), 100));
        ::testing::internal::CaptureStdout();
        // The handle passes to the caller, which ends it with custommp4_destroy. It is null when
        // the record is refused.
        custommp4_handle* h = custommp4_open(path_.c_str(), 0, base);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return h;
    }

    // Two segments of video and audio frames, time stamps 0..440 ms.
    static RecordBuilder TwoSegments()
    {
        RecordBuilder b;
        // No capacities are given, so the segment gets tables for 3000 video and 4000 audio
        // entries; other tests here count on these sizes.
        b.AddSegment().Video(0, 3, Payload(500, 1)).Audio(0, Payload(240, 2)).Video(40, 0, Payload(300, 3));
        b.AddSegment().Video(400, 3, Payload(500, 4)).Audio(420, Payload(240, 5)).Video(440, 0, Payload(200, 6));
        return b;
    }

    fixture::TempFolder dir_{"kalvo_open_"};
    std::string path_;
};

}  // namespace

TEST_F(CustomMp4Open, ReadsHeaderValuesAtTheBaseOffsetAndRecomputesTheEndTime)
{
    RecordBuilder b = TwoSegments();
    b.file_props.start_time = 1700000000;
    b.file_props.end_time = 1800000000;  // stale; the reader recomputes it
    b.file_props.channel = 5;
    b.video_props.width = 704;
    b.video_props.height = 576;
    b.audio_props.bits_per_sample = 16;
    b.audio_props.sample_rate = 16000;
    b.audio_props.fourcc = custommp4_get_u32("ADPB");
    // A third frame in the second segment brings the video count to five and moves the last time
    // stamp to 2600 ms, so the whole seconds differ from zero.
    b.segments[1].Video(2600, 0, Payload(10, 7));

    // Stored frame offsets and header positions count from the base, so the same record placed at
    // 4096 must give the same values.
    for (int32_t base : {0, 4096}) {
        SCOPED_TRACE(base);
        custommp4_handle* h = Open(b, base);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(custommp4_get_width(h), 704);
        EXPECT_EQ(custommp4_get_height(h), 576);
        EXPECT_EQ(custommp4_get_channel(h), 5);
        EXPECT_EQ(custommp4_get_audio_bits(h), 16);
        EXPECT_EQ(custommp4_get_sample_rate(h), 16000u);
        EXPECT_EQ(custommp4_get_audio_fourcc(h), custommp4_get_u32("ADPB"));
        EXPECT_EQ(custommp4_get_video_frame_count(h), 5u);
        EXPECT_EQ(custommp4_get_audio_frame_count(h), 2u);
        EXPECT_EQ(custommp4_has_audio(h), 1);
        EXPECT_EQ(custommp4_get_duration(h), 2600);
        // The start time plus the duration in whole seconds: 2600 ms counts as 2, and the rest is
        // dropped.
        EXPECT_EQ(h->file_props.end_time, 1700000002u);
        EXPECT_EQ(custommp4_get_end_time(h), 1700000002u);
        EXPECT_EQ(custommp4_destroy(h), 1);
    }
}

TEST_F(CustomMp4Open, EachBadHeaderFailsWithItsLine)
{
    struct Case {
        const char* name;
        std::function<void(RecordBuilder&)> damage;
        // Where the line ends in a number, it tells which check refused the object: 2 for the
        // identifier, 3 for the size, 4 for the counts and tables.
        const char* line;
    };
    // The size 48 + 3000 * 28 = 84048 holds the video table but not the 96000 bytes of the audio
    // table. With a capacity of 0x500000, the video table alone takes 146800640 bytes, above the
    // limit of 134217728; segment_size is set to its maximum there so that the comparison with it
    // does not refuse the segment first.
    const Case cases[] = {
        {"file id", [](RecordBuilder& b) { fixture::BreakId(b.file_props.object_id); }, "ReadFilePropertiesObject failed 2\n"},
        {"file size", [](RecordBuilder& b) { b.file_props.object_size = 67; }, "ReadFilePropertiesObject failed 3\n"},
        {"video id", [](RecordBuilder& b) { fixture::BreakId(b.video_props.object_id); }, "ReadVideoStreamPropertiesObject failed\n"},
        {"video size", [](RecordBuilder& b) { b.video_props.object_size = 57; }, "ReadVideoStreamPropertiesObject failed\n"},
        {"audio id", [](RecordBuilder& b) { fixture::BreakId(b.audio_props.object_id); }, "ReadAudioStreamPropertiesObject failed\n"},
        {"audio size", [](RecordBuilder& b) { b.audio_props.object_size = 0; }, "ReadAudioStreamPropertiesObject failed\n"},
        {"section id", [](RecordBuilder& b) { fixture::BreakId(b.sect_table.object_id); }, "ReadAudioStreamPropertiesObject failed\n"},
        {"first segment id", [](RecordBuilder& b) { b.segments[0].wrong_id = true; }, "ReadmdatSegmentObject1 (offset:200) failed 2\n"},
        {"first segment size", [](RecordBuilder& b) { b.segments[0].segment_size = 47; }, "ReadmdatSegmentObject1 (offset:200) failed 3\n"},
        {"video count above capacity", [](RecordBuilder& b) { b.segments[0].video_count = 3001; }, "ReadmdatSegmentObject1 (offset:200) failed 4\n"},
        {"audio count above capacity", [](RecordBuilder& b) { b.segments[0].audio_count = 4001; }, "ReadmdatSegmentObject1 (offset:200) failed 4\n"},
        {"tables beyond segment_size", [](RecordBuilder& b) { b.segments[0].segment_size = 48 + 3000 * 28; }, "ReadmdatSegmentObject1 (offset:200) failed 4\n"},
        {"capacity tables beyond segment_size", [](RecordBuilder& b) { b.segments[0].stored_video_capacity = 0x0FFFFFFF; }, "ReadmdatSegmentObject1 (offset:200) failed 4\n"},
        {"tables beyond the readable range", [](RecordBuilder& b) { b.segments[0].stored_video_capacity = 0x500000; b.segments[0].video_count = 0x500000; b.segments[0].segment_size = 0xFFFFFFFF; }, "ReadmdatSegmentObject1 (offset:200) failed 4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's damage does not carry over and hide the
        // check meant for the next.
        RecordBuilder b = TwoSegments();
        c.damage(b);
        std::string printed;
        custommp4_handle* h = Open(b, 0, &printed);
        EXPECT_EQ(h, nullptr);
        // Compares the whole output, so opening has to stop at the first bad object and print
        // nothing after it.
        EXPECT_EQ(printed, c.line);
        // h is null when the case goes as expected, so destroy has to accept null.
        custommp4_destroy(h);
    }
}

TEST_F(CustomMp4Open, FileAndModeFailures)
{
    struct Case {
        const char* name;
        std::string path;
        uint8_t mode;
        int32_t base;
        const char* line;
    };
    // A sound record, so the mode and base cases can fail only for the value they pass.
    ASSERT_TRUE(TwoSegments().WriteFile(path_));
    const std::string short_file = (dir_ / "short.kvz").string();
    {
        RecordBuilder b;
        std::vector<uint8_t> bytes = b.Build();
        FILE* f = std::fopen(short_file.c_str(), "wb");
        // The first object takes 68 bytes; with 60 of them the read itself fails, before any
        // identifier is compared.
        std::fwrite(bytes.data(), 60, 1, f);
        std::fclose(f);
    }
    // A base out of range prints two lines: the read reports the position it refused, then the
    // open reports the object it could not get.
    const Case cases[] = {
        {"missing file", (dir_ / "none.kvz").string(), 0, 0, "open file failed\n"},
        {"unknown mode", path_, 4, 0, "open mode error\n"},
        {"cut inside the first object", short_file, 0, 0, "ReadFilePropertiesObject failed 1\n"},
        {"negative base", path_, 0, -100, "custommp4_read_data:file_pos=-100\nReadFilePropertiesObject failed 1\n"},
        {"base past the readable range", path_, 0, 0x8000000, "custommp4_read_data:file_pos=134217728\nReadFilePropertiesObject failed 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        custommp4_handle* h = custommp4_open(c.path.c_str(), c.mode, c.base);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(h, nullptr);
    }
}

// The first segment has to be good for a record to open at all; from the second on, a bad one ends
// the record and the segments before it stay usable.
TEST_F(CustomMp4Open, ABadLaterSegmentCutsTheRecordBeforeIt)
{
    struct Case {
        const char* name;
        std::function<void(fixture::SegmentSpec&)> damage;
        int variant;
    };
    const Case cases[] = {
        {"wrong id", [](fixture::SegmentSpec& s) { s.wrong_id = true; }, 2},
        {"segment_size below 48", [](fixture::SegmentSpec& s) { s.segment_size = 20; }, 3},
        {"count above capacity", [](fixture::SegmentSpec& s) { s.audio_count = 4001; }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder b = TwoSegments();
        b.AddSegment().Video(5000, 3, Payload(100, 9));
        // Changes only values stored in the segment header; the builder still lays out full
        // tables, which the size taken off below relies on.
        c.damage(b.segments[2]);
        // The third segment is the last, so it starts at its own length before the end: 48 + 84000
        // + 96000 + 100 = 180148 bytes.
        const size_t third = b.Build().size() - (48 + 3000 * 28 + 4000 * 24 + 100);
        std::string printed;
        custommp4_handle* h = Open(b, 0, &printed);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(printed, "ReadmdatSegmentObject3 (offset:" + std::to_string(third) + ") failed " +
                               std::to_string(c.variant) + "\n");
        // The count in memory is lowered to the segments that passed, so code that loops over it
        // does not reach the bad one.
        EXPECT_EQ(h->sect_table.segment_count, 2u);
        EXPECT_EQ(custommp4_get_video_frame_count(h), 4u);
        EXPECT_EQ(custommp4_get_duration(h), 440);  // from the two good segments
        // 440 ms is less than a whole second, so the end time equals the start time.
        EXPECT_EQ(h->file_props.end_time, b.file_props.start_time);
        custommp4_destroy(h);
    }
}

TEST_F(CustomMp4Open, AHugeSegmentCountIsReadOnlyAsFarAsSegmentsExist)
{
    RecordBuilder b = TwoSegments();
    // Only the stored count is changed; the file still holds two segments.
    b.segment_count = 0xFFFFFFFF;
    std::string printed;
    custommp4_handle* h = Open(b, 0, &printed);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->sect_table.segment_count, 2u);
    // Reserving room by the stored count would ask for over four billion entries, so the list has
    // to grow with the segments found.
    EXPECT_LT(h->sects.capacity(), 1000u);
    // The search for a third segment behind the last one fails and ends the list, with the same
    // line as a damaged segment.
    EXPECT_NE(printed.find("ReadmdatSegmentObject3"), std::string::npos);
    custommp4_destroy(h);
}

TEST_F(CustomMp4Open, TheFirstTablesMustLieInTheFile)
{
    // One segment of two video frames and no sound: its video table is the last thing before the frames.
    RecordBuilder b;
    b.AddSegment(2, 0).Video(0, 3, Payload(300, 1)).Video(40, 0, Payload(200, 2));
    const std::vector<uint8_t> bytes = b.Build();
    // The frames take 300 + 200 = 500 bytes at the end. In front of them, 200 + 48 + 2 * 28 = 304
    // bytes of headers and table remain.
    const size_t tableEnd = bytes.size() - 500;
    struct Case {
        const char* name;
        size_t size;
        bool opens;
    };
    const Case cases[] = {
        {"the table ends where the file ends", tableEnd, true},
        {"the table's last byte is missing", tableEnd - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, c.size, f);
        std::fclose(f);
        ::testing::internal::CaptureStdout();
        custommp4_handle* h = custommp4_open(path_.c_str(), 0, 0);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(h != nullptr, c.opens);
        // Opening loads the table but not the frames: a file without any frame data still opens,
        // while one missing table byte refuses it.
        EXPECT_EQ(printed, c.opens ? "" : "read video index table failed:read\n");
        if (h) {
            EXPECT_EQ(custommp4_get_video_frame_count(h), 2u);
        }
        custommp4_destroy(h);
    }
}

TEST_F(CustomMp4Open, ARecordWithoutSegmentsIsValidAndEmpty)
{
    RecordBuilder b = TwoSegments();
    // The two segments are still in the file, but the stored count decides, so nothing of them may
    // be read.
    b.segment_count = 0;
    b.file_props.end_time = b.file_props.start_time + 77;
    custommp4_handle* h = Open(b);
    ASSERT_NE(h, nullptr);
    uint8_t buf[1024];
    uint32_t ts = 0, dur = 0;
    uint8_t type = 0, audio = 0;
    EXPECT_EQ(custommp4_get_duration(h), 0);
    // With no segment there are no time stamps to compute an end from, so the stored value is left
    // alone.
    EXPECT_EQ(h->file_props.end_time, b.file_props.start_time + 77);  // kept as stored
    EXPECT_EQ(custommp4_has_audio(h), 0);
    // Reads and seeks both answer 0 on an empty record; they must not touch a current segment,
    // since there is none.
    EXPECT_EQ(custommp4_read_one_media_frame(h, buf, sizeof buf, &ts, &type, &audio), 0);
    EXPECT_EQ(custommp4_read_video_frame(h, buf, sizeof buf, &ts, &dur, &type), 0);
    EXPECT_EQ(custommp4_read_audio_frame(h, buf, sizeof buf, &ts, &dur), 0);
    EXPECT_EQ(custommp4_seek_to_time_stamp(h, 0), 0);
    EXPECT_EQ(custommp4_seek_to_time_stamp_exact(h, 0), 0);
    EXPECT_EQ(custommp4_seek_to_time(h, b.file_props.start_time), 0);
    custommp4_destroy(h);
}

TEST_F(CustomMp4Open, ALastTimeStampBelowTheFirstGivesNoDuration)
{
    RecordBuilder b = TwoSegments();
    // Last minus first is 0 - 1000, which in unsigned 32-bit arithmetic would be 4294966296 ms,
    // about 49 days, so the order has to be checked before subtracting.
    b.segments[1].last_timestamp = 0;
    b.segments[0].first_timestamp = 1000;
    custommp4_handle* h = Open(b);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(custommp4_get_duration(h), 0);
    // A duration of zero also keeps the recomputed end time from falling before the start or far
    // behind it.
    EXPECT_EQ(h->file_props.end_time, b.file_props.start_time);
    EXPECT_EQ(custommp4_get_end_time(h), b.file_props.start_time);
    custommp4_destroy(h);
}

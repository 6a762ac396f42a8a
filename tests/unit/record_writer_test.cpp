// Writing records: through the record-file interface, read back with the reader, and the stored bytes
// checked against the layout where the reader cannot show them.
#include "recorder/custommp4_read.h"
#include "recorder/custommp4_write.h"
#include "recorder/qk_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include "platform/little_endian.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::Payload;

namespace {

// GoogleTest builds a new fixture object for each test, so every test gets its own folder and
// path_. Nothing written by one test can be read by another.
class RecordWriter : public ::testing::Test {
protected:
    void SetUp() override { path_ = (dir_ / "cut.kvz").string(); }

    // Opens a record for writing and sets the streams asked for. It checks with EXPECT because
    // GoogleTest's ASSERT macros need a function returning void. The default audio block of 512
    // bytes is 64 ms of sound at 8000 samples of 8 bits per second, which matches the 64 passed
    // after it. The caller has to close the handle.
    QK_FileHandle* Create(bool video = true, bool audio = true, uint32_t start = 1700000000)
    {
        QK_FileHandle* w = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_WRITE);
        EXPECT_NE(w, nullptr);
        EXPECT_EQ(QK_FileSetChannel(w, 3), 1);
        if (video) { EXPECT_EQ(QK_FileSetVideoProperties(w, 704, 576, 25.0f, 0), 1); }
        if (audio) { EXPECT_EQ(QK_FileSetAudioProperties(w, 1, 8, 8000, 0, 512, 64), 1); }
        QK_FileSetStartTime(w, start);
        return w;
    }
    // Reads the whole file as raw bytes; the empty braces are the end iterator. Call it after
    // closing the writer, since close still rewrites header fields such as end time and length.
    std::vector<uint8_t> Bytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fixture::TempFolder dir_{"kalvo_write_"};
    std::string path_;
};

// One written or read frame. The defaulted comparison covers stream, time stamp, type and every
// data byte, so a single check per frame is enough.
struct Frame {
    bool audio;
    uint32_t timestamp;
    uint8_t type;
    std::vector<uint8_t> data;
    bool operator==(const Frame&) const = default;
};

}  // namespace

TEST_F(RecordWriter, FramesReadBackAcrossASegmentBoundary)
{
    // 3001 video frames every 40 ms and an audio frame every 64 ms: the video table fills first.
    std::vector<Frame> written;
    uint32_t nextAudio = 0;
    // The last video frame is at 3000 * 40 = 120000 ms, which is also 1875 * 64. One audio frame
    // therefore falls on the same time and is queued just before it, so the second segment gets
    // exactly one frame of each stream.
    for (uint32_t i = 0; i < 3001; ++i) {
        const uint32_t ts = i * 40;
        for (; nextAudio <= ts; nextAudio += 64) written.push_back({true, nextAudio, 0, Payload(512, nextAudio)});
        // Type 3 goes to every 25th frame, once a second at 40 ms spacing. The requested sizes run
        // from 50 to 349 bytes, so a wrong offset or length in the index would show up in the
        // comparison.
        written.push_back({false, ts, uint8_t(i % 25 == 0 ? 3 : 0), Payload(50 + i % 300, i)});
    }
    QK_FileHandle* w = Create();
    for (const Frame& f : written) {
        const int n = f.audio ? QK_FileWriteAudioFrame(w, f.data.data(), int(f.data.size()), f.timestamp)
                              : QK_FileWriteVideoFrame(w, f.data.data(), int(f.data.size()), f.timestamp, f.type);
        ASSERT_EQ(n, int(f.data.size()));
    }
    QK_FileClose(w);

    QK_FileHandle* r = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_READ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(QK_FileGetVideoFrameCount(r), 3001u);
    EXPECT_EQ(QK_FileGetChannel(r), 3);
    EXPECT_EQ(QK_FileGetWidth(r), 704);
    EXPECT_EQ(QK_FileGetStartTime(r), 1700000000u);
    // The duration is in milliseconds and equals the time stamp of the last frame, 120000, not the
    // frame count times 40, which would give 120040.
    EXPECT_EQ(QK_FileGetDuration(r), 120000);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    // Equal time stamps come out video first; the writer wrote audio first, so compare per stream.
    std::vector<Frame> video, audio, readVideo, readAudio;
    for (const Frame& f : written) (f.audio ? audio : video).push_back(f);
    for (;;) {
        uint32_t ts = 0;
        uint8_t type = 0, isAudio = 0;
        const int n = QK_FileReadOneMediaFrame(r, buffer.data(), &ts, &type, &isAudio);
        // A negative result is an error and 0 is the end of the record, so the error has to be
        // ruled out before the loop may stop on 0.
        ASSERT_GE(n, 0);
        if (n == 0) break;
        (isAudio ? readAudio : readVideo).push_back({isAudio != 0, ts, type, {buffer.begin(), buffer.begin() + n}});
    }
    QK_FileClose(r);
    ASSERT_EQ(readVideo.size(), video.size());
    ASSERT_EQ(readAudio.size(), audio.size());
    for (size_t i = 0; i < video.size(); ++i) ASSERT_TRUE(readVideo[i] == video[i]) << "video frame " << i;
    for (size_t i = 0; i < audio.size(); ++i) ASSERT_TRUE(readAudio[i] == audio[i]) << "audio frame " << i;

    // Two segments; the second one's frame data begins after its own reserved tables.
    const std::vector<uint8_t> bytes = Bytes();
    EXPECT_EQ(le::u32(bytes.data() + kSegmentCountPos), 2u);
    // The value 16 bytes into a segment is the distance from its start to the next segment. Added
    // to the first segment's position it gives the second one's.
    const uint32_t second = kFirstSegmentPos + le::u32(bytes.data() + kFirstSegmentPos + 16);
    EXPECT_EQ(le::u32(bytes.data() + second + 28), 1u) << "video frames in the second segment";
    const uint32_t videoOffset = le::u32(bytes.data() + second + kmdatSegmentObjectSize);
    // The audio table comes after room for all 3000 video entries, however many are used. An entry
    // begins with the frame's position counted from the start of the file.
    const uint32_t audioOffset = le::u32(bytes.data() + second + kmdatSegmentObjectSize + 3000 * kVideoIndexEntrySize);
    ASSERT_EQ(le::u32(bytes.data() + second + 32), 1u) << "audio frames in the second segment";
    // The smaller offset belongs to whichever frame was stored first, here the audio frame. Taking
    // the minimum keeps the check independent of the order of the two streams.
    EXPECT_EQ(std::min(videoOffset, audioOffset), second + custommp4_segment_tables_size(3000, 4000));
    EXPECT_EQ(le::u32(bytes.data() + 60), bytes.size()) << "data_length";
    EXPECT_EQ(le::u32(bytes.data() + 56), 1700000000u + 120) << "end_time";
}

TEST_F(RecordWriter, CloseRewritesEndTimeAndLengthForEverySegmentCount)
{
    struct Case { const char* what; int videoFrames; uint32_t wantSegments; };
    // These are the three states in which close can find the writer: no segment begun, a segment
    // partly filled, and a segment already finished by its 3000th frame. In the last one close
    // must not count the segment again or add an empty one.
    const Case cases[] = {
        {"nothing written", 0, 0},
        {"one segment", 126, 1},
        {"a segment that closed itself at 3000", 3000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QK_FileHandle* w = Create(true, false);
        const std::vector<uint8_t> frame = Payload(1000, 1);
        for (int i = 0; i < c.videoFrames; ++i)
            ASSERT_EQ(QK_FileWriteVideoFrame(w, frame.data(), 1000, uint32_t(i * 40), i == 0 ? 3 : 0), 1000);
        QK_FileClose(w);
        const std::vector<uint8_t> bytes = Bytes();
        EXPECT_EQ(le::u32(bytes.data() + kSegmentCountPos), c.wantSegments);
        const uint32_t lastTs = c.videoFrames ? uint32_t((c.videoFrames - 1) * 40) : 0;
        // End time is in whole seconds, rounded down. For 126 frames the last stamp is 125 * 40 =
        // 5000 ms, adding 5; for 3000 frames it is 119960 ms, adding 119.
        EXPECT_EQ(le::u32(bytes.data() + 56), 1700000000u + lastTs / 1000) << "end_time";
        if (c.videoFrames) {
            EXPECT_EQ(le::u32(bytes.data() + 60), bytes.size()) << "data_length";
            // A segment takes a 48-byte header and 3000 index entries of 28 bytes even when only
            // 126 are used. Without audio properties there is no room set aside for an audio
            // table.
            EXPECT_EQ(bytes.size(), kFirstSegmentPos + 48 + 3000 * 28 + size_t(c.videoFrames) * 1000);
        } else {
            EXPECT_EQ(bytes.size(), 248u);
            // With no segment the stored length is 200 although the file has 248 bytes, so this
            // case cannot share the comparison with the file size used above.
            EXPECT_EQ(le::u32(bytes.data() + 60), 200u);
            QK_FileHandle* r = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_READ);
            ASSERT_NE(r, nullptr) << "an empty record opens";
            EXPECT_EQ(QK_FileGetDuration(r), 0);
            QK_FileClose(r);
        }
    }
}

TEST_F(RecordWriter, HeaderObjectsAsSet)
{
    QK_FileHandle* w = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_WRITE);
    ASSERT_NE(w, nullptr);
    // The channel is stored in one byte: 258 is 0x102, and the low byte 2 is what the header check
    // below expects.
    QK_FileSetChannel(w, 258);
    QK_FileSetVideoProperties(w, 352, 288, std::numeric_limits<float>::infinity(), 0);
    QK_FileSetAudioProperties(w, 1, 16, 8000, 2, 168, 40);
    QK_FileSetStartTime(w, 1600000000);
    QK_FileClose(w);
    const std::vector<uint8_t> bytes = Bytes();
    // The decoders below take bare pointers at fixed positions and no length, so the test must
    // stop here if the header is shorter than expected.
    ASSERT_GE(bytes.size(), 248u);
    FilePropertiesObject fp;
    VideoStreamPropertiesObject vp;
    AudioStreamPropertiesObject ap;
    custommp4_decode(bytes.data(), fp);
    custommp4_decode(bytes.data() + kVideoStreamPropertiesObjectPos, vp);
    custommp4_decode(bytes.data() + kAudioStreamPropertiesObjectPos, ap);
    EXPECT_EQ(fp.channel, 2);
    EXPECT_EQ(fp.has_video, 1);
    EXPECT_EQ(fp.has_audio, 1);
    EXPECT_EQ(fp.start_time, 1600000000u);
    EXPECT_EQ(std::string(fp.description), kRecordDescription);
    EXPECT_EQ(vp.frame_rate, 25.0f) << "an infinite rate is stored as 25";
    EXPECT_EQ(vp.fourcc, custommp4_get_u32("H264"));
    EXPECT_EQ(vp.rate_hint, 0x80000u);
    EXPECT_EQ(vp.bit_count, 24);
    EXPECT_EQ(ap.fourcc, custommp4_get_u32("ADPB"));
    EXPECT_EQ(ap.block_size, 168u);
    EXPECT_EQ(ap.bits_per_sample, 16);

    w = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_WRITE);
    QK_FileSetVideoProperties(w, 352, 288, std::nanf(""), 1);
    QK_FileClose(w);
    // The temporary vector from Bytes() lives until the end of this full statement, so the pointer
    // into it stays valid during the decode. Keeping that pointer for a later line would leave it
    // dangling.
    custommp4_decode(Bytes().data() + kVideoStreamPropertiesObjectPos, vp);
    EXPECT_EQ(vp.frame_rate, 25.0f) << "not a number is stored as 25";
    EXPECT_EQ(vp.fourcc, 0u);
}

TEST_F(RecordWriter, AudioFramesAreCutOrPaddedToTheBlockSize)
{
    QK_FileHandle* w = Create(false, true);
    const std::vector<uint8_t> shortFrame(10, 0x11);   // exactly 10 bytes: nothing beyond may be read
    const std::vector<uint8_t> longFrame(600, 0x22);
    // The return value is the stored block size, not the length passed in: 10 bytes are padded to
    // 512, and the 600 bytes below are cut to 512.
    EXPECT_EQ(QK_FileWriteAudioFrame(w, shortFrame.data(), 10, 0), 512);
    EXPECT_EQ(QK_FileWriteAudioFrame(w, longFrame.data(), 600, 64), 512);
    EXPECT_EQ(QK_FileWriteVideoFrame(w, longFrame.data(), 600, 64, 3), -1) << "no video properties";
    QK_FileClose(w);

    QK_FileHandle* r = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_READ);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t ts = 0, duration = 0;
    ASSERT_EQ(QK_FileReadAudioFrame(r, buffer.data(), &ts, &duration), 512);
    // The expected block is the 10 given bytes followed by 502 zeros, so leftover memory in the
    // padding would fail the comparison.
    std::vector<uint8_t> want(512, 0);
    std::fill(want.begin(), want.begin() + 10, 0x11);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
    ASSERT_EQ(QK_FileReadAudioFrame(r, buffer.data(), &ts, &duration), 512);
    EXPECT_EQ(ts, 64u);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 512, [](uint8_t b) { return b == 0x22; }));
    QK_FileClose(r);
}

TEST_F(RecordWriter, RefusedFrames)
{
    QK_FileHandle* w = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_WRITE);
    const std::vector<uint8_t> frame(16, 1);
    EXPECT_EQ(QK_FileWriteVideoFrame(w, frame.data(), 16, 0, 3), -1) << "before video properties";
    EXPECT_EQ(QK_FileWriteAudioFrame(w, frame.data(), 16, 0), -1) << "before audio properties";
    EXPECT_EQ(QK_FileSetAudioProperties(w, 1, 8, 8000, 0, 0, 64), 0) << "block size 0";
    EXPECT_EQ(QK_FileSetAudioProperties(w, 1, 8, 8000, 0, 0x40001, 64), 0) << "block size beyond a frame buffer";
    QK_FileSetVideoProperties(w, 352, 288, 25, 0);
    const std::vector<uint8_t> huge(QK_FILE_FRAME_BUFFER_SIZE + 1, 1);
    EXPECT_EQ(QK_FileWriteVideoFrame(w, huge.data(), int(huge.size()), 0, 3), -1) << "longer than a frame buffer";
    // Frames refused for their arguments or for missing properties do not spoil the handle: the
    // same writer still takes a valid frame afterwards.
    EXPECT_EQ(QK_FileWriteVideoFrame(w, frame.data(), 16, 0, 3), 16);
    QK_FileClose(w);
}

TEST_F(RecordWriter, FramesMayNotStartBeyondTheReadableRange)
{
    custommp4_handle* h = custommp4_open(path_.c_str(), 1, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(custommp4_set_video_properties(h, 1000, 352, 288, 25, 0x80000, 0, 24), 1);
    const std::vector<uint8_t> frame(64, 7);
    // The start value 9 is neither result of the flag, so the check for 0 below proves that the
    // writer sets it even when no segment closes.
    uint8_t closed = 9;
    EXPECT_EQ(custommp4_write_video_frame(h, frame.data(), 64, 0, 3, &closed), 64);
    EXPECT_EQ(closed, 0);
    // Jump near the limit (the file stays sparse): a frame starting below it is taken, one at it is not.
    custommp4_set_pos(h, 0x8000000 - 64);
    // This frame starts 64 bytes below 0x8000000 and ends exactly there. The next one would start
    // at the limit itself, so it is refused and does not enter the frame count.
    EXPECT_EQ(custommp4_write_video_frame(h, frame.data(), 64, 40, 0, &closed), 64);
    EXPECT_EQ(custommp4_write_video_frame(h, frame.data(), 64, 80, 0, &closed), -1);
    EXPECT_EQ(custommp4_get_video_frame_count(h), 2u);
    custommp4_close(h);
}

TEST_F(RecordWriter, AFullMediumRefusesFramesAndCloseReportsTheFailureLeavingNothing)
{
    // Writes past the limit fail, as on a full card: frames are taken until one does not fit. With the
    // small limit the medium is full from the start; with the larger one the writer first gets room
    // ahead of its frames and holds them back, and meets the full medium later.
    struct Case {
        uint64_t limit;
        size_t videoBytes;
    };
    // Both cases are sure to overrun their limit: 134 of the 200 frames are video, and 134 * 3000
    // = 402000 exceeds 400000, just as 134 * 60000 = 8040000 exceeds 6 MiB, which is 6291456
    // bytes.
    for (const Case c : {Case{400000, 3000}, Case{6u << 20, 60000}}) {
        SCOPED_TRACE(c.limit);
        std::vector<Frame> accepted;
        int refused = 0;
        {
            QK_FileHandle* w = Create();
            // The limit is set only after Create, and it lasts to the end of this inner block. It
            // is lifted before the folder is examined.
            fixture::FileSizeLimit full(c.limit);
            ASSERT_TRUE(full.Active());
            ::testing::internal::CaptureStdout();
            for (uint32_t i = 0; i < 200; ++i) {
                const Frame f = i % 3 == 2 ? Frame{true, i * 20, 0, Payload(512, i)}
                                           : Frame{false, i * 20, uint8_t(i == 0 ? 3 : 0), Payload(c.videoBytes + i, i)};
                const int n = f.audio ? QK_FileWriteAudioFrame(w, f.data.data(), int(f.data.size()), f.timestamp)
                                      : QK_FileWriteVideoFrame(w, f.data.data(), int(f.data.size()), f.timestamp, f.type);
                if (n < 0) {
                    ++refused;
                    continue;
                }
                // The first failed write ends the record for good. Even a 512-byte audio frame
                // that might still fit must be refused, or the record would have a gap in the
                // middle.
                ASSERT_EQ(refused, 0) << "a frame taken after a refused one";
                accepted.push_back(f);
            }
            // Close runs before the captured output is collected, so an error that is met only
            // while closing is still found in the text.
            EXPECT_EQ(QK_FileClose(w), 0) << "the failed write is reported at close";
            // The diagnostic line says why the frame did not land.
            const std::string said = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(said.find("custommp4_write_data:write error"), std::string::npos) << said;
            EXPECT_NE(said.find(",errno=" + std::to_string(EFBIG) + ",errstr=" + std::strerror(EFBIG) + "\n"),
                      std::string::npos)
                << said;
        }
        ASSERT_GT(refused, 0);
        // Some frames must get in before the failure; otherwise the test would only cover a medium
        // that refuses from the first frame.
        ASSERT_GT(accepted.size(), 10u);

        // A record that could not be finished is not left under its name, nor under its temporary one.
        EXPECT_FALSE(fs::exists(path_));
        EXPECT_TRUE(fs::is_empty(fs::path(path_).parent_path()));
    }

    // A sound record closes with 1; a device that takes nothing refuses the record at once.
    QK_FileHandle* w = Create();
    EXPECT_EQ(QK_FileClose(w), 1);
    if (fs::exists("/dev/full")) { EXPECT_EQ(QK_FileOpen("/dev/full", 0, QK_FILE_MODE_WRITE), nullptr); }
}

TEST_F(RecordWriter, SegmentClosedFlagAtTheAudioLimit)
{
    custommp4_handle* h = custommp4_open(path_.c_str(), 1, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(custommp4_set_audio_properties(h, 1000, 1, 8, 8000, custommp4_get_u32("GRAW"), 4, 1), 1);
    const uint8_t frame[4] = {1, 2, 3, 4};
    uint8_t closed = 0;
    int closings = 0;
    // The flag comes with the frame that fills the 4000-entry audio table, index 3999, and not
    // with the one after it. Frame 4000 then opens the second segment.
    for (uint32_t i = 0; i < 4001; ++i) {
        ASSERT_EQ(custommp4_write_audio_frame(h, frame, 4, i, &closed), 4);
        // The flag is 0 or 1, so the sum counts the closings. A flag left standing after frame
        // 3999 would make it 2.
        closings += closed;
        if (closed) { EXPECT_EQ(i, 3999u); }
    }
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(custommp4_close(h), 1);
    custommp4_handle* r = custommp4_open(path_.c_str(), 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(custommp4_get_audio_frame_count(r), 4001u);
    EXPECT_EQ(r->sect_table.segment_count, 2u);
    custommp4_destroy(r);
}

TEST_F(RecordWriter, FlushPutsBufferedBytesIntoTheFileAndReportsFailure)
{
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("abc", 3, 1, f);
    ASSERT_EQ(fs::file_size(path_), 0u) << "still in the stream's buffer";
    EXPECT_EQ(custommp4_flush(f), 1);
    EXPECT_EQ(fs::file_size(path_), 3u);
    std::fclose(f);

    std::FILE* full = std::fopen("/dev/full", "wb");
    // Skipping returns from the test here, but the successful flush has already been checked
    // above, so only the failure half is lost.
    if (!full) GTEST_SKIP() << "no /dev/full";
    ::testing::internal::CaptureStdout();  // flushes every stream: the failure is met here already
    // The three bytes fit into the stream's buffer, so the device's refusal does not have to show
    // in this call; the test looks for it in the result of the flush.
    std::fwrite("abc", 3, 1, full);
    EXPECT_EQ(custommp4_flush(full), 0);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("custommp4_flush:errno="), std::string::npos) << said;
    std::fclose(full);
}

// The record-file interface over records made by the fixture builder: reading, decoding real H.264 and
// voice-codec audio, and the neutral results of a null or wrong handle.
#include "platform/voice.h"
#include "recorder/qk_file.h"
#include "tests/support/h264_stream.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/voice_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::RecordBuilder;

namespace {

// Builds small record files in a temporary folder, opens them through the QK_File functions and
// checks what reading, seeking and decoding give back. The helpers turn frames into a
// RecordBuilder, Open writes that builder to the fixture's one path and keeps the handle in h_,
// and the tests then pass frames from the read calls, or straight from memory, to the decode
// calls. Decoded output is compared with a second decoder run beside the handle or with bytes
// worked out by hand. Open overwrites h_ without closing it, so a test that opens again closes the
// old handle first, and TearDown closes the last one.
class QkFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names the file without creating it; the path stays missing until Open or a write-mode
        // open makes it.
        path_ = (dir_ / "record.kvz").string();
    }
    // h_ is still null when a test never called Open, so this relies on the close accepting null.
    void TearDown() override { QK_FileClose(h_); }
    // The same base goes to the writer and to the reader, so both agree on where the record lies
    // in the file. A failed write is reported but does not return early, so h_ is assigned in
    // either case.
    QK_FileHandle* Open(const RecordBuilder& b, int32_t base = 0)
    {
        EXPECT_TRUE(b.WriteFile(path_, uint32_t(base), 32));
        h_ = QK_FileOpen(path_.c_str(), base, QK_FILE_MODE_READ);
        return h_;
    }

    fixture::TempFolder dir_{"kalvo_qk_"};
    std::string path_;
    QK_FileHandle* h_ = nullptr;
};

// Frames are stamped 40 ms apart, so frame 3 is at 120 ms. Key frames are stored as type 3 and the
// rest as type 0, the same values the decode calls take.
RecordBuilder VideoRecord(const std::vector<H264Frame>& frames, int width, int height)
{
    RecordBuilder b;
    b.video_props.width = uint16_t(width);
    b.video_props.height = uint16_t(height);
    auto& seg = b.AddSegment();
    for (size_t i = 0; i < frames.size(); ++i)
        seg.Video(uint32_t(i * 40), frames[i].key ? 3 : 0, frames[i].data);
    return b;
}

// The block size is taken from the first frame, with 240 when there is none, so a list of unequal
// frames would be described by its first one alone.
RecordBuilder AudioRecord(const char* fourcc, uint16_t bits, const std::vector<std::vector<uint8_t>>& frames)
{
    RecordBuilder b;
    b.audio_props.fourcc = custommp4_get_u32(fourcc);
    b.audio_props.bits_per_sample = bits;
    b.audio_props.block_size = frames.empty() ? 240 : uint32_t(frames[0].size());
    auto& seg = b.AddSegment();
    for (size_t i = 0; i < frames.size(); ++i) seg.Audio(uint32_t(i * 40), frames[i]);
    return b;
}

}  // namespace

TEST_F(QkFile, DecodesRealStreamsLikeLibavcodec)
{
    struct Case { int width, height, slices, base; };
    const Case cases[] = {{704, 576, 1, 0}, {704, 576, 4, 4096}, {352, 288, 1, 77}, {352, 288, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", slices " + std::to_string(c.slices));
        const auto stream = MakeH264Stream({.width = c.width, .height = c.height, .frames = 30, .slices = c.slices, .gop = 12});
        ASSERT_EQ(stream.size(), 30u);
        const auto reference = DecodeH264Reference(stream);
        ASSERT_EQ(reference.size(), stream.size());

        // Drops the previous case's handle; on the first pass h_ is null. No assertion that can
        // return may stand between this close and Open, or TearDown would close the same handle
        // twice.
        QK_FileClose(h_);
        ASSERT_NE(Open(VideoRecord(stream, c.width, c.height), c.base), nullptr);
        std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE);
        // A 4:2:0 picture takes one and a half bytes a pixel: 704 x 576 gives 608256.
        std::vector<uint8_t> picture(size_t(c.width) * c.height * 3 / 2);
        for (size_t i = 0; i < stream.size(); ++i) {
            uint32_t ts = 0, duration = 0;
            uint8_t type = 0;
            const int n = QK_FileReadVideoFrame(h_, frame.data(), &ts, &duration, &type);
            ASSERT_EQ(n, int(stream[i].data.size())) << i;
            int32_t length = 0;
            // The type and length come from the read just above. Frames go in stored order because
            // later pictures are predicted from earlier ones, and picture i must come out of the
            // call that took frame i.
            ASSERT_EQ(QK_FileDecodeVideoFrame(h_, type, frame.data(), n, picture.data(), int(picture.size()), &length), 0) << i;
            ASSERT_EQ(length, int32_t(picture.size()));
            EXPECT_TRUE(picture == reference[i]) << "picture " << i << " differs";
        }
    }
}

TEST_F(QkFile, VideoDecodeFailsBeforeAKeyFrameAndForASmallOutput)
{
    const auto stream = MakeH264Stream({.frames = 3, .gop = 2});
    ASSERT_EQ(stream.size(), 3u);
    ASSERT_NE(Open(VideoRecord(stream, 352, 288)), nullptr);
    // One whole picture of 152064 bytes plus 64 guard bytes, all filled with a marker that shows
    // any stray write.
    std::vector<uint8_t> out(352 * 288 * 3 / 2 + 64, 0xAB);
    int32_t length = -7;
    // With a gop of 2 the second frame is not a key frame, and this handle has decoded nothing
    // yet, so there is no picture to predict from.
    EXPECT_EQ(QK_FileDecodeVideoFrame(h_, 0, stream[1].data.data(), int(stream[1].data.size()), out.data(),
                                      int(out.size()), &length), -1);
    // The third frame is a key frame and could be decoded, but 101376 bytes hold the luma plane
    // alone, not the 152064 of the picture.
    EXPECT_EQ(QK_FileDecodeVideoFrame(h_, 3, stream[2].data.data(), int(stream[2].data.size()), out.data(),
                                      352 * 288, &length), -1);
    // A failed decode leaves the caller's length as it was.
    EXPECT_EQ(length, -7);
    for (size_t i = 352 * 288; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "written past the output at " << i;
    EXPECT_EQ(QK_FileDecodeVideoFrame(h_, 3, nullptr, 10, out.data(), int(out.size()), &length), -1);
}

TEST_F(QkFile, RawAudioIsBiasedOrCopied)
{
    const std::vector<uint8_t> frame = {0x00, 0x7F, 0x80, 0xFF};
    struct Case { uint16_t bits; std::vector<uint8_t> want; };
    // Eight-bit samples move by 0x80 modulo 256, which turns signed into unsigned: 0x00 becomes
    // 0x80 and 0x80 wraps to 0x00. Sixteen-bit data passes through unchanged.
    const Case cases[] = {{8, {0x80, 0xFF, 0x00, 0x7F}}, {16, frame}};
    for (const Case& c : cases) {
        QK_FileClose(h_);
        ASSERT_NE(Open(AudioRecord("GRAW", c.bits, {frame})), nullptr);
        // The buffer is larger than the capacity of 4 passed below, so byte 4 shows whether the
        // decoder kept to that capacity.
        std::vector<uint8_t> out(8, 0xEE);
        int32_t length = 0;
        ASSERT_EQ(QK_FileDecodeAudioFrame(h_, frame.data(), 4, out.data(), 4, &length), 0);
        EXPECT_EQ(length, 4);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), c.want) << c.bits << " bits";
        EXPECT_EQ(out[4], 0xEE);
        EXPECT_EQ(QK_FileDecodeAudioFrame(h_, frame.data(), 4, out.data(), 3, &length), -1) << "output too small";
    }
}

TEST_F(QkFile, VoiceFramesDecodeAsOneStreamAndMalformedOnesFail)
{
    VoiceEncoder encoder;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int16_t> samples(321);
    for (int f = 0; f < 3; ++f) {
        // A sawtooth from -2000 up to at most 1999, shifted by 1000 for each frame: sample 0 is
        // -2000 in the first frame and -1000 in the second.
        for (int i = 0; i < 321; ++i) samples[size_t(i)] = int16_t((i * 37 + f * 1000) % 4000 - 2000);
        frames.push_back(encoder.EncodeFrame(samples.data(), 321));
    }
    ASSERT_NE(Open(AudioRecord("ADPB", 16, frames)), nullptr);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    HI_VOICE_DEC_STATE direct;
    // Reset once before the loop, so this decoder runs on through the three frames just as the
    // handle does.
    HI_VOICE_DecReset(&direct, HI_VOICE_CODEC_IMA_ADPCM);
    for (size_t f = 0; f < frames.size(); ++f) {
        uint32_t ts = 0, duration = 0;
        ASSERT_EQ(QK_FileReadAudioFrame(h_, buffer.data(), &ts, &duration), 168);
        // 321 samples of two bytes each. The handle reports its length in bytes, while the direct
        // decoder counts samples.
        std::vector<uint8_t> out(642);
        int32_t length = 0;
        ASSERT_EQ(QK_FileDecodeAudioFrame(h_, buffer.data(), 168, out.data(), int(out.size()), &length), 0);
        EXPECT_EQ(length, 642);
        int16_t want[HI_VOICE_MAX_SAMPLES];
        int16_t count = 0;
        ASSERT_EQ(HI_VOICE_DecodeFrame(&direct, frames[f].data(), 168, want, HI_VOICE_MAX_SAMPLES, &count), 0);
        EXPECT_EQ(std::memcmp(out.data(), want, 642), 0) << "frame " << f;
    }

    struct Case { const char* what; size_t byte; uint8_t value; int length; int capacity; };
    // Each row spoils one condition. 82 words of two bytes take 164 bytes, which fit in 168 but
    // not in 160; the last row keeps 82 and 168 and is one byte short of the 642 needed.
    const Case cases[] = {
        {"header word without 01 in bits 8 and 9", 1, 0x03, 168, 642},
        {"word count longer than the frame", 2, 82, 160, 642},
        {"output smaller than the samples", 2, 82, 168, 641},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = frames[0];
        bad[c.byte] = c.value;
        std::vector<uint8_t> out(700, 0xEE);
        int32_t length = -3;
        EXPECT_EQ(QK_FileDecodeAudioFrame(h_, bad.data(), c.length, out.data(), c.capacity, &length), -1) << c.what;
        // Neither the length nor the output may change on failure, so a caller cannot take a
        // rejected frame for sound.
        EXPECT_EQ(length, -3) << c.what;
        EXPECT_EQ(out[0], 0xEE) << c.what;
    }
}

TEST_F(QkFile, HeaderValuesAndEndTimeFromTheFrames)
{
    RecordBuilder b;
    b.file_props.channel = 5;
    b.file_props.end_time = 1700009999;  // stored value is not what the interface reports
    b.audio_props.bits_per_sample = 16;
    b.audio_props.sample_rate = 16000;
    // The last frame's time, 61000 ms, sets the duration, and the end time is the start plus 61
    // seconds, whatever end_time was stored.
    b.AddSegment().Video(0, 3, {0, 0, 1, 0x65}).Audio(10, std::vector<uint8_t>(240, 1)).Video(61000, 0, {0, 0, 1, 0x41});
    ASSERT_NE(Open(b, 512), nullptr);
    EXPECT_EQ(QK_FileGetStartTime(h_), 1700000000u);
    EXPECT_EQ(QK_FileGetDuration(h_), 61000);
    EXPECT_EQ(QK_FileGetEndTime(h_), 1700000061u);
    EXPECT_EQ(QK_FileGetChannel(h_), 5);
    EXPECT_EQ(QK_FileGetWidth(h_), 352);
    EXPECT_EQ(QK_FileGetHeight(h_), 288);
    EXPECT_EQ(QK_FileGetAudioBits(h_), 16);
    EXPECT_EQ(QK_FileGetAudioSampleRate(h_), 16000u);
    EXPECT_EQ(QK_FileGetVideoFrameCount(h_), 2u);
    EXPECT_EQ(QK_FileGetAudioFrameCount(h_), 1u);
    EXPECT_EQ(QK_FileHasAudio(h_), 1);

    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t ts = 0;
    // Starts at 9, a value no frame here has, so a result that was never written would show.
    uint8_t type = 9, audio = 9;
    EXPECT_EQ(QK_FileReadOneMediaFrame(h_, buffer.data(), &ts, &type, &audio), 4);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(QK_FileReadOneMediaFrame(h_, buffer.data(), &ts, &type, &audio), 240);
    EXPECT_EQ(audio, 1);
    // One second into the record. The two reads above left the frame at 61000 ms next, so a time
    // of 0 proves the seek went back; both video frames are 4 bytes long and the size could not
    // tell them apart.
    QK_FileSeekToTime(h_, 1700000001);  // back to the key frame within 1.6 s before
    EXPECT_EQ(QK_FileReadOneMediaFrame(h_, buffer.data(), &ts, &type, &audio), 4);
    EXPECT_EQ(ts, 0u);
    // The read above has passed the key frame, so it must be sought again before its duration can
    // be read.
    QK_FileSeekToTimeStamp(h_, 0);
    uint32_t duration = 0;
    EXPECT_EQ(QK_FileReadVideoFrame(h_, buffer.data(), &ts, &duration, &type), 4);
    // The duration runs to the next video frame; the audio frame at 10 ms does not end it.
    EXPECT_EQ(duration, 61000u);
    EXPECT_EQ(QK_FileReadOneMediaFrame(h_, buffer.data(), &ts, nullptr, &audio), 0) << "null pointer";
}

TEST_F(QkFile, NullWrongModeAndFailedHandlesGiveNeutralResults)
{
    EXPECT_EQ(QK_FileOpen(path_.c_str(), 0, 2), nullptr);
    EXPECT_FALSE(fs::exists(path_)) << "mode 2 must not touch the file";
    EXPECT_EQ(QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_READ), nullptr) << "missing file";
    QK_FileClose(nullptr);

    // This handle is not kept in h_, so TearDown will not close it. The checks up to its close use
    // EXPECT, which does not return early.
    QK_FileHandle* w = QK_FileOpen(path_.c_str(), 0, QK_FILE_MODE_WRITE);
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t ts = 0, duration = 0;
    uint8_t type = 0, audio = 0;
    int32_t length = 0;
    // The cast gives both list elements one type; a bare nullptr beside w would not compile.
    for (QK_FileHandle* h : {static_cast<QK_FileHandle*>(nullptr), w}) {
        SCOPED_TRACE(h ? "write handle" : "null handle");
        EXPECT_EQ(QK_FileHasAudio(h), 0);
        EXPECT_EQ(QK_FileGetDuration(h), 0);
        EXPECT_EQ(QK_FileGetStartTime(h), 0u);
        EXPECT_EQ(QK_FileGetEndTime(h), 0u);
        EXPECT_EQ(QK_FileGetVideoFrameCount(h), 0u);
        EXPECT_EQ(QK_FileGetAudioFrameCount(h), 0u);
        EXPECT_EQ(QK_FileGetWidth(h), 0);
        EXPECT_EQ(QK_FileGetHeight(h), 0);
        // The channel reports -1 where the other getters report 0.
        EXPECT_EQ(QK_FileGetChannel(h), -1);
        EXPECT_EQ(QK_FileGetAudioBits(h), 0);
        EXPECT_EQ(QK_FileGetAudioSampleRate(h), 0u);
        EXPECT_EQ(QK_FileReadOneMediaFrame(h, buffer.data(), &ts, &type, &audio), 0);
        EXPECT_EQ(QK_FileReadVideoFrame(h, buffer.data(), &ts, &duration, &type), 0);
        EXPECT_EQ(QK_FileReadAudioFrame(h, buffer.data(), &ts, &duration), 0);
        QK_FileSeekToTime(h, 1);
        QK_FileSeekToTimeStamp(h, 1);
    }
    EXPECT_EQ(QK_FileSetStartTime(nullptr, 5), -1);
    // Decoding signals failure with -1, unlike the read calls, where 0 means no frame.
    EXPECT_EQ(QK_FileDecodeAudioFrame(nullptr, buffer.data(), 4, buffer.data(), 4, &length), -1);
    EXPECT_EQ(QK_FileDecodeVideoFrame(nullptr, 3, buffer.data(), 4, buffer.data(), 4, &length), -1);
    EXPECT_EQ(QK_FileDecodeVideoFrame(w, 0, buffer.data(), 4, buffer.data(), 4, &length), -1);
    // Closed before Open writes a new record to the same path.
    QK_FileClose(w);

    // A read handle refuses every writer call.
    RecordBuilder b;
    ASSERT_NE(Open(b), nullptr);
    EXPECT_EQ(QK_FileSetChannel(h_, 2), 0);
    EXPECT_EQ(QK_FileSetVideoProperties(h_, 352, 288, 25, 0), 0);
    EXPECT_EQ(QK_FileSetAudioProperties(h_, 1, 8, 8000, 0, 512, 64), 0);
    EXPECT_EQ(QK_FileWriteVideoFrame(h_, buffer.data(), 10, 0, 3), 0);
    EXPECT_EQ(QK_FileWriteAudioFrame(h_, buffer.data(), 10, 0), 0);
    // Setting the start time is the exception on a read handle: it returns 1 and the getter then
    // gives the new value, while a null handle gave -1.
    EXPECT_EQ(QK_FileSetStartTime(h_, 1700000100), 1);
    EXPECT_EQ(QK_FileGetStartTime(h_), 1700000100u);
}

#include "exports/record_to_avi.h"
#include "platform/fd_io.h"
#include "recorder/h264_nal_check.h"
#include "tests/support/avi_probe.h"
#include "tests/support/conversion_test.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using converter_fixture::Audio;

namespace {

class RecordToAvi : public fixture::ConversionTest {
protected:
    RecordToAvi() : ConversionTest(ConvertRecordToAvi, "kalvo_r2a_") {}
};

}  // namespace

TEST_F(RecordToAvi, EachAudioKindConvertsAndReadsBackInFfprobe)
{
    struct Case {
        const char* name;
        Audio audio;
        uint32_t rawBlock;
        const char* codec;
    };
    // The 16-bit raw frames are longer than a 4096-byte PCM buffer would hold.
    const Case cases[] = {
        {"GRAW 8-bit", Audio::Raw8, 240, "pcm_u8"},
        {"GRAW 16-bit", Audio::Raw16, 6000, "pcm_s16le"},
        {"ADPB", Audio::Adpb, 0, "pcm_s16le"},
        {"no audio", Audio::None, 0, ""},
        {"no video", Audio::Raw16, 240, "pcm_s16le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool audioOnly = std::string(c.name) == "no video";
        converter_fixture::Spec spec;
        spec.audio = c.audio;
        spec.rawBlockBytes = c.rawBlock;
        // Only 3 and 5 are key frames; 8 and 16 are the encoder's key frames.
        fixture::TwentyFourPicturesKeyedEvery8(spec, {{3, 1}, {5, 2}, {7, 4}, {9, 6}});
        converter_fixture::Made made = converter_fixture::Make(spec);
        ASSERT_EQ(made.videoFrames, 24);
        if (audioOnly) {
            // The recorder's sound channel alone: its video frames are gone from the record.
            auto& frames = made.builder.segments[0].frames;
            std::erase_if(frames, [](const fixture::FrameSpec& f) { return !f.audio; });
            made.builder.segments[0].video_capacity = 0;
            made.videoFrames = 0;
        }

        const std::string avi = Path("out.avi");
        fs::remove(avi);  // an export never replaces a file it did not agree to
        ASSERT_EQ(Convert(made.builder, avi), ExportResult::Done);
        EXPECT_EQ(started, made.videoFrames + made.audioFrames);
        EXPECT_EQ(done, made.videoFrames + made.audioFrames);

        const avi_probe::Probe p = avi_probe::Read(avi);
        EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
        if (audioOnly) {
            EXPECT_FALSE(p.hasVideo) << "no empty video stream";
            ASSERT_TRUE(p.hasAudio);
            EXPECT_EQ(p.audio.bytes, made.decodedAudioBytes);
            continue;
        }
        ASSERT_TRUE(p.hasVideo);
        EXPECT_EQ(p.video.codec, "h264");
        EXPECT_EQ(p.video.tag, "H264");
        EXPECT_EQ(p.video.width, 64);
        EXPECT_EQ(p.video.height, 48);
            EXPECT_NEAR(p.video.frameRate, 1000.0 / spec.videoStepMs, 1e-4) << "V frames over V - 1 intervals";
        EXPECT_EQ(p.video.packets, made.videoFrames);
        std::vector<bool> keys(24, false);
        keys[0] = keys[8] = keys[16] = true;
        EXPECT_EQ(p.video.keyFlags, keys);
        EXPECT_EQ(p.hasAudio, c.audio != Audio::None);
        if (c.audio != Audio::None) {
            EXPECT_EQ(p.audio.codec, c.codec);
            EXPECT_EQ(p.audio.channels, 1);
            EXPECT_EQ(p.audio.sampleRate, 8000);
            EXPECT_EQ(p.audio.bytes, made.decodedAudioBytes);
        }
        EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
    }
}

TEST_F(RecordToAvi, RawEightBitAudioGetsItsBias)
{
    converter_fixture::Spec spec;
    spec.audio = Audio::Raw8;
    spec.rawBlockBytes = 4;
    spec.videoFrames = 2;
    converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 2);
    // Stored signed, written unsigned: each byte plus 128.
    for (fixture::FrameSpec& f : made.builder.segments[0].frames)
        if (f.audio) f.data = {0x00, 0x7F, 0x80, 0xFF};
    const std::string avi = Path("bias.avi");
    ASSERT_EQ(Convert(made.builder, avi), ExportResult::Done);
    const std::string raw = avi_probe::Run("ffmpeg -nostdin -v error -i " + avi_probe::Quote(avi) +
                                           " -map 0:a -c copy -f u8 -");
    ASSERT_EQ(raw.size(), size_t(made.audioFrames) * 4);
    EXPECT_EQ(raw.substr(0, 4), std::string("\x80\xFF\x00\x7F", 4));
}

TEST_F(RecordToAvi, FrameRateFallsBackTo25WithoutAUsableDuration)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> first, last;
    };
    const Case cases[] = {
        {"duration 0", 500u, 500u},
        {"last time stamp below the first", 900u, 100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        converter_fixture::Spec spec;
        spec.audio = Audio::None;
        spec.videoFrames = 3;
        converter_fixture::Made made = converter_fixture::Make(spec);
        ASSERT_EQ(made.videoFrames, 3);
        made.builder.segments[0].first_timestamp = c.first;
        made.builder.segments[0].last_timestamp = c.last;
        const std::string avi = Path("rate.avi");
        fs::remove(avi);  // an export never replaces a file it did not agree to
        ASSERT_EQ(Convert(made.builder, avi), ExportResult::Done);
        EXPECT_NEAR(avi_probe::Read(avi).video.frameRate, 25.0, 1e-9);
    }
    EXPECT_EQ(AviFrameRate(0, 1000), 25.0);
    EXPECT_EQ(AviFrameRate(1, 1000), 25.0) << "one frame: no interval";
    EXPECT_EQ(AviFrameRate(101, 4000), 25.0);
    EXPECT_EQ(AviFrameRate(100, 0), 25.0);
    EXPECT_EQ(AviFrameRate(100, -40), 25.0);
}

TEST_F(RecordToAvi, FailuresLeaveNoAviFileAndNameTheirCause)
{
    converter_fixture::Made good;
    ASSERT_NO_FATAL_FAILURE(MakeRecordFile("good.kvz", 10, good));
    const std::string avi = Path("out.avi");
    ExpectFailuresBeforeTheFirstFrame(Path("good.kvz"), avi);

    // Not one frame readable: nothing to keep.
    fixture::RecordBuilder unreadable = good.builder;
    unreadable.segments[0].frames[0].stored_offset = 50u << 20;
    EXPECT_EQ(Convert(unreadable, avi), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(avi));

    // A first picture without a start code is a damaged frame of the source, never a failure of the
    // target: the pictures after it still make a (partial) AVI.
    fixture::RecordBuilder noStartCode = good.builder;
    for (fixture::FrameSpec& f : noStartCode.segments[0].frames) {
        if (f.audio) continue;
        f.data.assign(f.data.size(), 0x55);
        break;
    }
    EXPECT_EQ(Convert(noStartCode, avi), ExportResult::Partial);
    EXPECT_TRUE(fs::exists(avi));
    fs::remove(avi);

    EXPECT_EQ(ConvertFile(Path("good.kvz"), avi, 5), ExportResult::Stopped);
    EXPECT_EQ(done, 5);
    EXPECT_FALSE(fs::exists(avi));
}

// Sound whose every picture was dropped would leave a video stream without one picture, a file that
// players refuse to open: a problem of the source, and no file, whichever conversion meets it.
TEST_F(RecordToAvi, SoundWithoutOneWritablePictureGivesNoFile)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 10;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 10);
    ASSERT_GT(made.audioFrames, 0);
    fixture::RecordBuilder noPictures = made.builder;
    for (fixture::FrameSpec& f : noPictures.segments[0].frames)
        if (!f.audio) f.data.assign(f.data.size(), 0x55);  // no start code: every picture is dropped
    const std::string avi = Path("out.avi");
    EXPECT_EQ(Convert(noPictures, avi), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(avi));
    EXPECT_EQ(ConvertRangeToAvi(Path("in.kvz"), 0, kRecordStart, kRecordEnd, avi, {}), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(avi));
}

// A record of sound alone whose every sound frame fails to decode has nothing to convert: a problem of
// the source and no file, not an AVI of headers reported as done.
TEST_F(RecordToAvi, SoundThatNeverDecodesGivesNoFile)
{
    converter_fixture::Spec spec;
    spec.audio = converter_fixture::Audio::Adpb;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_GT(made.audioFrames, 0);
    fixture::RecordBuilder undecodable = made.builder;
    std::vector<fixture::FrameSpec>& frames = undecodable.segments[0].frames;
    std::erase_if(frames, [](const fixture::FrameSpec& f) { return !f.audio; });  // sound alone
    for (fixture::FrameSpec& f : frames) f.data.assign(f.data.size(), 0x55);  // no voice-frame header
    const std::string avi = Path("out.avi");
    EXPECT_EQ(Convert(undecodable, avi), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(avi));
}

// Only a regular file is ever a target, for the whole record and for a time range of it.
TEST_F(RecordToAvi, ATargetThatIsNoPlainFileIsATargetFailure)
{
    ExpectNoPlainFileTargetRefused(".avi", [](const std::string& record, const std::string& target) {
        return ConvertRangeToAvi(record, 0, kRecordStart, kRecordEnd, target, {});
    });
}

TEST_F(RecordToAvi, WriteFailureLeavesNoAviFile)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 40;
    spec.width = 320;
    spec.height = 240;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 40);
    ASSERT_TRUE(made.builder.WriteFile(Path("in.kvz")));
    const std::string avi = Path("out.avi");

    // Files of this process may grow to 20 KiB only: the AVI runs into that limit.
    fixture::FileSizeLimit limit(20 << 10);
    ASSERT_TRUE(limit.Active());
    const ExportResult result = ConvertFile(Path("in.kvz"), avi);
    limit.Lift();

    EXPECT_EQ(result, ExportResult::TooLarge) << "the file-size limit: too large for the target, not a full disk";
    EXPECT_FALSE(fs::exists(avi));
}

// A record cut short still gives a complete AVI file of what was readable, reported as partial.
TEST_F(RecordToAvi, RecordCutShortConvertsWhatIsReadableAsPartial)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 30;
    spec.videoFramesPerSegment = 10;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.builder.segments.size(), 3u);
    fixture::RecordBuilder whole = made.builder;
    const std::vector<uint8_t> bytes = whole.Build();
    whole.file_props.data_length = uint32_t(bytes.size());

    struct Case {
        const char* name;
        std::function<void(fixture::RecordBuilder&, std::string&)> damage;
        int minVideo, maxVideo;  // video frames expected in the AVI
    };
    const Case cases[] = {
        {"damaged last segment", [](fixture::RecordBuilder& b, std::string&) { b.segments[2].wrong_id = true; }, 20, 20},
        {"frame past the end of the file",
         [](fixture::RecordBuilder& b, std::string&) { b.segments[1].frames[8].stored_offset = 50u << 20; }, 10, 20},
        {"frame longer than any buffer",
         [](fixture::RecordBuilder& b, std::string&) { b.segments[1].frames[8].stored_length = 0x40001u; }, 10, 20},
        {"file truncated in its last frames", [](fixture::RecordBuilder&, std::string& cut) { cut = "tail"; }, 20, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::RecordBuilder broken = whole;
        std::string cut;
        c.damage(broken, cut);
        const std::string source = Path("cut.kvz");
        ASSERT_TRUE(broken.WriteFile(source));
        if (!cut.empty()) fs::resize_file(source, fs::file_size(source) - 3000);
        const std::string avi = Path("cut.avi");
        fs::remove(avi);  // an export never replaces a file it did not agree to
        EXPECT_EQ(ConvertFile(source, avi), ExportResult::Partial);
        ASSERT_TRUE(fs::exists(avi));
        const avi_probe::Probe p = avi_probe::Read(avi);
        EXPECT_GE(p.video.packets, c.minVideo);
        EXPECT_LE(p.video.packets, c.maxVideo);
        EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
    }
    // The whole record with its stored length converts in full.
    ASSERT_TRUE(whole.WriteFile(Path("whole.kvz")));
    EXPECT_EQ(ConvertFile(Path("whole.kvz"), Path("whole.avi")), ExportResult::Done);
}

TEST_F(RecordToAvi, RecordInsideARecorderFileAndItsTimeRange)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 100;  // 4 s of video, key frames every 10 frames (400 ms)
    spec.gop = 10;
    converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 100);
    made.builder.file_props.start_time = 1700000000;
    const uint32_t base = 5000;
    const std::string file = Path("yov00001.kvz");
    ASSERT_TRUE(made.builder.WriteFile(file, base, 4096));

    // The whole record at its offset.
    ConversionHooks none;
    ASSERT_EQ(ConvertRecordToAvi(file, Path("whole.avi"), none, int32_t(base)), ExportResult::Done);
    EXPECT_EQ(avi_probe::Read(Path("whole.avi")).video.packets, 100);

    // From second 1.5 to second 3: starts at the key frame before 1.5 s (or earlier, by at most 1.6 s)
    // and ends with the first frame of second 3.
    std::vector<uint32_t> times;
    RangeHooks hooks;
    hooks.progress = [&](uint32_t t) { times.push_back(t); };
    const std::string avi = Path("range.avi");
    ASSERT_EQ(ConvertRangeToAvi(file, int32_t(base), 1700000001, 1700000003, avi, hooks), ExportResult::Done);
    const avi_probe::Probe p = avi_probe::Read(avi);
    ASSERT_TRUE(p.hasVideo);
    ASSERT_FALSE(p.video.keyFlags.empty());
    EXPECT_TRUE(p.video.keyFlags[0]) << "a range starts on a key frame";
    EXPECT_GE(p.video.packets, 51);   // 1.0 s .. 3.0 s at least
    EXPECT_LE(p.video.packets, 76);   // from 0 s at most
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times.back(), 1700000003u) << "compared with the record's start plus the time stamp";
    for (uint32_t t : times) EXPECT_LE(t, 1700000003u);
    EXPECT_EQ(avi_probe::DecodeErrors(avi), "");

    // Past the record's end: the end of the record ends the range normally.
    fs::remove(avi);
    ASSERT_EQ(ConvertRangeToAvi(file, int32_t(base), kRecordStart, 1800000000, avi, {}), ExportResult::Done);
    EXPECT_EQ(avi_probe::Read(avi).video.packets, 100);
}

TEST(H264FrameStructure, ImpossibleUnitsAreFoundWithoutDecoding)
{
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        Bytes data;
        bool possible;
    };
    const Case cases[] = {
        {"4-byte start code, SPS, PPS, IDR", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}, true},
        {"3-byte start code, slice", {0, 0, 1, 0x41, 0x9A, 0x00, 0x00, 0x03, 0x01}, true},
        {"no start code", {0x12, 0x34, 0, 0, 1, 0x65, 0x88}, false},
        {"length prefix in place of the start code", {0, 0, 0, 0x1A, 0x65, 0x88}, false},
        {"one zero before 01", {0, 1, 0x65, 0x88}, false},
        {"forbidden bit in the first unit", {0, 0, 0, 1, 0xE5, 0x88}, false},
        {"type 0 in a later unit", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x60, 0x11}, false},
        {"start code at the very end", {0, 0, 0, 1, 0x65, 0x88, 0, 0, 1}, false},
        {"00 01 inside a unit is no start code", {0, 0, 1, 0x41, 0x9A, 0, 1, 0x80}, true},
        {"long zero run before a later unit's forbidden bit", {0, 0, 1, 0x41, 0x9A, 0, 0, 0, 0, 1, 0x80}, false},
        {"zeros only", {0, 0, 0, 0}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H264FrameStructurePossible(c.data.data(), int(c.data.size())), c.possible) << c.name;

    // The recorder's side-data unit is stored raw: 00 00 01 in front of its overlay item. The walk steps
    // over it by its length, and still sees a damaged unit after it.
    const Bytes slice = {0, 0, 0, 1, 0x41, 0x9A, 0x22};
    const std::string time = "2024-03-15 08:00:00";
    struct SideCase {
        const char* name;
        Bytes unit;
        Bytes after;
        bool possible;
    };
    const SideCase sides[] = {
        {"long overlay item: 00 00 01 then its length 150 (forbidden bit)",
         fixture::OverlayAndGpsUnit(fixture::OverlayLineOfLength("BUS-0815 CH1", 130), time, ""), slice, true},
        {"short overlay item with a GPS item",
         fixture::OverlayAndGpsUnit("BUS-0815 CH1", time, fixture::GpsSentenceFromDegrees(52.37, 4.89, 10)), slice, true},
        {"empty marker", fixture::EmptyMarkerUnit(), slice, true},
        {"damaged unit after the side data",
         fixture::OverlayAndGpsUnit(fixture::OverlayLineOfLength("BUS-0815 CH1", 130), time, ""),
         {0, 0, 0, 1, 0x80, 0x11}, false},
    };
    for (const SideCase& c : sides) {
        Bytes frame = c.unit;
        frame.insert(frame.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(H264FrameStructurePossible(frame.data(), int(frame.size())), c.possible) << c.name;
    }
}

// What a recorder writes: side data in front of every frame but the key frames, stored raw, with zero
// bytes in front of the overlay item (00 00 01 inside the unit). Every frame converts, whole or as a
// range, with sound and without, and ffmpeg reads the file without one complaint.
TEST_F(RecordToAvi, RecorderSideDataConvertsEveryFrameAndReadsCleanly)
{
    const std::string time = "2024-03-15 08:00:00";
    const std::string gps = fixture::GpsSentenceFromDegrees(52.37, 4.89, 12.5);
    struct Overlay {
        const char* name;
        size_t line1;  // the item is line 1, '^' and the 19-byte time
    };
    // 37 bytes reads 00 00 01 25: a slice header of an IDR picture; 150 has the forbidden bit set.
    const Overlay overlays[] = {{"short overlay, 37 bytes", 17}, {"long overlay, 150 bytes", 130}};
    for (const Overlay& o : overlays)
        for (Audio audio : {Audio::Adpb, Audio::None}) {
            SCOPED_TRACE(testing::Message() << o.name << (audio == Audio::None ? ", no sound" : ", with sound"));
            converter_fixture::Spec spec;
            spec.audio = audio;
            spec.videoFrames = 30;
            spec.gop = 10;
            const std::string line1 = fixture::OverlayLineOfLength("BUS-0815 CH1", o.line1);
            spec.sideData = [&](int frame) {
                return frame % 2 ? fixture::OverlayAndGpsUnit(line1, time, gps) : fixture::EmptyMarkerUnit();
            };
            converter_fixture::Made made = converter_fixture::Make(spec);
            ASSERT_EQ(made.videoFrames, 30);
            made.builder.file_props.start_time = 1700000000;
            const std::string source = Path("in.kvz");
            ASSERT_TRUE(made.builder.WriteFile(source));

            const std::string whole = Path("whole.avi");
            fs::remove(whole);  // an export never replaces a file it was not told to
            ASSERT_EQ(ConvertFile(source, whole), ExportResult::Done);
            EXPECT_EQ(done, made.videoFrames + made.audioFrames);
            const std::string range = Path("range.avi");
            fs::remove(range);
            ASSERT_EQ(ConvertRangeToAvi(source, 0, kRecordStart, 1800000000, range, {}), ExportResult::Done);
            for (const std::string& avi : {whole, range}) {
                EXPECT_EQ(avi_probe::DecodeErrors(avi), "") << avi;
                EXPECT_EQ(avi_probe::Read(avi).video.packets, 30) << avi;
                EXPECT_EQ(avi_probe::DecodedVideoFrames(avi), 30) << avi;
            }
        }
}


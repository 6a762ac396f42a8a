#include "exports/record_to_mp4.h"
#include "exports/sound_timeline.h"
#include "platform/fd_io.h"
#include "tests/support/avi_probe.h"
#include "tests/support/conversion_test.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mp4_probe.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace fs = std::filesystem;
using converter_fixture::Audio;

namespace {

class RecordToMp4 : public fixture::ConversionTest {
protected:
    RecordToMp4() : ConversionTest(ConvertRecordToMp4, "kalvo_r2m_") {}
};

// The video frames' time stamps of a record, counted from its first frame.
std::vector<int64_t> PictureTimes(const fixture::RecordBuilder& b)
{
    std::vector<int64_t> times;
    uint32_t first = UINT32_MAX;
    for (const auto& seg : b.segments)
        for (const fixture::FrameSpec& f : seg.frames) {
            first = std::min(first, f.timestamp);
            if (!f.audio) times.push_back(f.timestamp);
        }
    for (int64_t& t : times) t -= first;
    return times;
}

// Pictures that do not come at a constant rate: an MP4 file keeps each one's own time.
void JitterPictureTimes(fixture::RecordBuilder& b)
{
    int v = 0;
    for (auto& seg : b.segments)
        for (fixture::FrameSpec& f : seg.frames)
            if (!f.audio) f.timestamp += uint32_t((v++ % 3) * 7);
}

// The recorder's side-data unit as it writes it: two zero bytes after the item count, so that
// 00 00 01 stands inside the unit, with a short or a long overlay text.
std::vector<uint8_t> RecorderUnit(size_t textLength)
{
    std::vector<uint8_t> payload = fixture::ItemListPayload(
        {fixture::OverlayTextItem(std::string(textLength, 'T'), "line2"),
         fixture::GpsItem(fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10"))});
    payload[2] = payload[3] = 0;
    return fixture::SeiUnit(payload);
}

}  // namespace

TEST_F(RecordToMp4, EachSoundKindGivesH264AndAacWithEveryPictureAtItsOwnTime)
{
    struct Case {
        const char* name;
        Audio audio;
        uint32_t rawBlock;
        bool videoless;
    };
    const Case cases[] = {
        {"GRAW 8-bit", Audio::Raw8, 240, false},
        {"GRAW 16-bit", Audio::Raw16, 480, false},
        {"ADPB", Audio::Adpb, 0, false},
        {"no sound", Audio::None, 0, false},
        {"no video", Audio::Raw16, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        converter_fixture::Spec spec;
        spec.audio = c.audio;
        spec.rawBlockBytes = c.rawBlock;
        if (c.audio == Audio::Adpb) spec.audioStepMs = 40;  // 321 samples: 40 ms at 8000 Hz
        // Only 3 and 5 are key frames; 8 and 16 are the encoder's key frames.
        fixture::TwentyFourPicturesKeyedEvery8(spec, {{3, 1}, {9, 6}});
        converter_fixture::Made made = converter_fixture::Make(spec);
        ASSERT_EQ(made.videoFrames, 24);
        JitterPictureTimes(made.builder);
        if (c.videoless) {
            std::erase_if(made.builder.segments[0].frames, [](const fixture::FrameSpec& f) { return !f.audio; });
            made.builder.segments[0].video_capacity = 0;
            made.videoFrames = 0;
        }

        const std::string mp4 = Path(std::string(c.name) + ".mp4");
        ASSERT_EQ(Convert(made.builder, mp4), ExportResult::Done);
        EXPECT_EQ(started, made.videoFrames + made.audioFrames);
        EXPECT_EQ(done, made.videoFrames + made.audioFrames);
        EXPECT_FALSE(soundDropped);

        const mp4_probe::Probe p = mp4_probe::Read(mp4);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
        const std::vector<std::string> boxes = mp4_probe::TopLevelBoxes(mp4);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat")) << "the index comes first";
        EXPECT_EQ(p.hasVideo, !c.videoless);
        EXPECT_EQ(p.hasAudio, c.audio != Audio::None);
        EXPECT_EQ(p.streams, int(p.hasVideo) + int(p.hasAudio));
        if (p.hasAudio) {
            EXPECT_EQ(p.audio.codec, "aac");
            EXPECT_EQ(p.audio.profile, "LC");
            EXPECT_EQ(p.audio.sampleRate, 8000);
            EXPECT_EQ(p.audio.channels, 1);
            EXPECT_GT(p.audio.decodedFrames, 0);
        }
        if (c.videoless) continue;
        EXPECT_EQ(p.video.codec, "h264");
        EXPECT_EQ(p.video.width, 64);
        EXPECT_EQ(p.video.height, 48);
        EXPECT_EQ(p.video.ptsMs, PictureTimes(made.builder)) << "each picture at its record time";
        EXPECT_EQ(p.video.decodedFrames, 24);
        std::vector<bool> keys(24, false);
        keys[0] = keys[8] = keys[16] = true;
        EXPECT_EQ(p.video.keyFlags, keys);
        // Within one frame of where the record's pictures end: the last one starts at its time stamp
        // and lasts as long as the one before it.
        const std::vector<int64_t> times = PictureTimes(made.builder);
        const double frame = double(times[23] - times[22]) / 1000.0;
        EXPECT_NEAR(p.durationS, double(times.back()) / 1000.0 + frame, frame + 0.001);
    }
}

// The recorder's unit holds 00 00 01 (zero bytes after its item count): a reader that takes every start
// code for a unit would cut it into garbage. Short and long overlay texts, with and without sound: every
// picture reaches the decoder and it says nothing.
TEST_F(RecordToMp4, RecorderSideDataReadsCleanly)
{
    for (Audio audio : {Audio::Adpb, Audio::None})
        for (size_t text : {size_t(37), size_t(200)}) {
            SCOPED_TRACE(std::to_string(text) + (audio == Audio::None ? " silent" : " with sound"));
            converter_fixture::Spec spec;
            spec.audio = audio;
            spec.videoFrames = 12;
            spec.gop = 6;
            converter_fixture::Made made = converter_fixture::Make(spec);
            ASSERT_EQ(made.videoFrames, 12);
            for (fixture::FrameSpec& f : made.builder.segments[0].frames)
                if (!f.audio) f.data = fixture::InsertUnit(f.data, RecorderUnit(text));
            const std::string mp4 = Path("sei" + std::to_string(text) + (audio == Audio::None ? "silent" : "") + ".mp4");
            ASSERT_EQ(Convert(made.builder, mp4), ExportResult::Done);
            const mp4_probe::Probe p = mp4_probe::Read(mp4);
            EXPECT_EQ(p.video.decodedFrames, 12);
            EXPECT_EQ(p.video.ptsMs.size(), 12u);
            EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
        }
}

TEST_F(RecordToMp4, FailuresLeaveNoFileAndNameTheirCause)
{
    converter_fixture::Made good;
    ASSERT_NO_FATAL_FAILURE(MakeRecordFile("good.kvz", 10, good));
    const std::string mp4 = Path("out.mp4");
    ExpectFailuresBeforeTheFirstFrame(Path("good.kvz"), mp4);

    // No picture carries the parameter sets: the video cannot be described.
    fixture::RecordBuilder noStartCodes = good.builder;
    for (fixture::FrameSpec& f : noStartCodes.segments[0].frames)
        if (!f.audio) f.data.assign(f.data.size(), 0x55);
    EXPECT_EQ(Convert(noStartCodes, mp4), ExportResult::SourceFailed);
    EXPECT_FALSE(fs::exists(mp4));

    EXPECT_EQ(ConvertFile(Path("good.kvz"), mp4, 5), ExportResult::Stopped);
    EXPECT_EQ(done, 5);
    EXPECT_FALSE(fs::exists(mp4));
    EXPECT_EQ(Hidden(), std::vector<std::string>()) << "no temporary left";
}

// A name that is taken is replaced only where the user agreed (the save dialog's question): without,
// the export fails before it writes and what is there stays. Agreed, a link is replaced by the file
// itself, never written through. The file gets its name only when it is complete.
TEST_F(RecordToMp4, ATakenNameIsReplacedOnlyWhenAgreed)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 10;
    ASSERT_TRUE(converter_fixture::Make(spec).builder.WriteFile(Path("in.kvz")));
    const std::string victim = Path("victim.bin");
    std::ofstream(victim) << "keep me";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    const Case cases[] = {
        {"an earlier file", [](const std::string& p) { std::ofstream(p) << "earlier"; }},
        {"a link to a file", [&](const std::string& p) { fs::create_symlink(victim, p); }},
        {"a dangling link", [&](const std::string& p) { fs::create_symlink(Path("nowhere"), p); }},
    };
    for (const Case& c : cases)
        for (const auto replace : {targetfile::Replace::Never, targetfile::Replace::Agreed}) {
            const bool agreed = replace == targetfile::Replace::Agreed;
            SCOPED_TRACE(std::string(c.name) + (agreed ? ", agreed" : ", not agreed"));
            const std::string mp4 = Path("taken.mp4");
            fs::remove(mp4);
            c.plant(mp4);
            const fs::file_type before = fs::symlink_status(mp4).type();
            // The name is never a half MP4 while the export runs.
            bool halfSeen = false;
            afterFrame = [&] {
                const fs::file_type now = fs::symlink_status(mp4).type();
                halfSeen = halfSeen || now != before || (now == fs::file_type::regular && fixture::ReadFile(mp4) != "earlier");
            };
            EXPECT_EQ(ConvertFile(Path("in.kvz"), mp4, -1, replace), agreed ? ExportResult::Done : ExportResult::TargetFailed);
            afterFrame = nullptr;
            EXPECT_FALSE(halfSeen);
            if (agreed) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mp4)));
                EXPECT_EQ(mp4_probe::Read(mp4).video.decodedFrames, 10);
            } else {
                EXPECT_EQ(fs::symlink_status(mp4).type(), before);
                if (before == fs::file_type::regular) {
                    EXPECT_EQ(fixture::ReadFile(mp4), "earlier");
                }
            }
            EXPECT_EQ(fixture::ReadFile(victim), "keep me");
            EXPECT_FALSE(fs::exists(Path("nowhere"))) << "nothing made where a link leads";
            EXPECT_EQ(Hidden(), std::vector<std::string>());
        }
}

// Only a regular file is ever a target.
TEST_F(RecordToMp4, ATargetThatIsNoPlainFileIsATargetFailure)
{
    ExpectNoPlainFileTargetRefused(".mp4");
}

// A full disk while writing, and while the index is moved to the front at the end: no file is left,
// and the cause is a full disk.
TEST_F(RecordToMp4, WriteFailureLeavesNoFile)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 40;
    spec.width = 320;
    spec.height = 240;
    spec.audio = Audio::Adpb;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 40);
    ASSERT_TRUE(made.builder.WriteFile(Path("in.kvz")));
    const std::string whole = Path("whole.mp4");
    ASSERT_EQ(ConvertFile(Path("in.kvz"), whole), ExportResult::Done);
    const uint64_t size = fs::file_size(whole);

    for (uint64_t limit : {uint64_t(20) << 10, size - 100}) {
        SCOPED_TRACE(limit);
        const std::string mp4 = Path("out.mp4");
        fixture::FileSizeLimit cap(limit);
        ASSERT_TRUE(cap.Active());
        const ExportResult result = ConvertFile(Path("in.kvz"), mp4);
        cap.Lift();
        EXPECT_EQ(result, ExportResult::TooLarge) << "the file-size limit: too large for the target, not a full disk";
        EXPECT_FALSE(fs::exists(mp4));
        EXPECT_EQ(Hidden(), std::vector<std::string>()) << "no temporary left";
    }
}

// Damage in the record gives a complete file of what could be read, reported as partial: a record cut
// short, pictures before the first key frame (left out: the file starts on a key frame), a picture whose
// time stamp does not grow (given the next millisecond) or jumps by days (following the one before), a
// picture with an impossible structure.
TEST_F(RecordToMp4, DamagedRecordsConvertWhatIsReadableAsPartial)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 30;
    spec.gop = 10;
    spec.videoFramesPerSegment = 10;
    spec.audio = Audio::Adpb;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.builder.segments.size(), 3u);

    auto video = [](fixture::RecordBuilder& b, int n) -> fixture::FrameSpec& {
        for (auto& seg : b.segments)
            for (fixture::FrameSpec& f : seg.frames)
                if (!f.audio && n-- == 0) return f;
        throw std::out_of_range("no such picture");
    };
    struct Case {
        const char* name;
        std::function<void(fixture::RecordBuilder&)> damage;
        size_t pictures;
    };
    const Case cases[] = {
        {"damaged last segment", [](fixture::RecordBuilder& b) { b.segments[2].wrong_id = true; }, 20},
        {"starts after its key frame",
         [&](fixture::RecordBuilder& b) {
             for (int i = 0; i < 3; ++i) video(b, i).frame_type = 0;
         },
         20},
        {"time stamp that does not grow", [&](fixture::RecordBuilder& b) { video(b, 5).timestamp = video(b, 4).timestamp; }, 30},
        {"time stamp days ahead", [&](fixture::RecordBuilder& b) { video(b, 29).timestamp = 0xFFFFFF00u; }, 30},
        {"impossible picture", [&](fixture::RecordBuilder& b) { video(b, 9).data.assign(50, 0x55); }, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::RecordBuilder broken = made.builder;
        c.damage(broken);
        const std::string mp4 = Path("damaged.mp4");
        ASSERT_EQ(Convert(broken, mp4), ExportResult::Partial);
        const mp4_probe::Probe p = mp4_probe::Read(mp4);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.video.ptsMs.size(), c.pictures);
        ASSERT_FALSE(p.video.keyFlags.empty());
        EXPECT_TRUE(p.video.keyFlags[0]) << "the file starts on a key frame";
        EXPECT_TRUE(std::is_sorted(p.video.ptsMs.begin(), p.video.ptsMs.end()));
        fs::remove(mp4);
    }
}

// Sound that AAC cannot carry (a rate outside its table) is left out and said; the pictures stay.
TEST_F(RecordToMp4, SoundAacCannotCarryIsLeftOutAndSaid)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 10;
    spec.sampleRate = 11000;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    const std::string mp4 = Path("out.mp4");
    ASSERT_EQ(Convert(made.builder, mp4), ExportResult::Done);
    EXPECT_TRUE(soundDropped);
    const mp4_probe::Probe p = mp4_probe::Read(mp4);
    EXPECT_TRUE(p.hasVideo);
    EXPECT_FALSE(p.hasAudio);
    EXPECT_EQ(p.video.decodedFrames, 10);
}

// A second of sound missing from the recording stays a gap in the file: the sound after it plays at its
// own time, not a second early.
TEST_F(RecordToMp4, SoundAfterAGapPlaysAtItsTime)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 60;  // 2.4 s
    spec.rawBlockBytes = 480;  // 30 ms of 16-bit sound at 8000 Hz
    converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 60);
    std::erase_if(made.builder.segments[0].frames,
                  [](const fixture::FrameSpec& f) { return f.audio && f.timestamp >= 600 && f.timestamp < 1600; });
    uint32_t lastSound = 0;
    for (const fixture::FrameSpec& f : made.builder.segments[0].frames)
        if (f.audio) lastSound = std::max(lastSound, f.timestamp);
    const std::string mp4 = Path("gap.mp4");
    ASSERT_EQ(Convert(made.builder, mp4), ExportResult::Done);
    const mp4_probe::Probe p = mp4_probe::Read(mp4);
    ASSERT_FALSE(p.audio.ptsMs.empty());
    // The last AAC packet (up to 128 ms of sound) starts within 128 ms before the sound's end.
    const double end = double(lastSound + 30);
    EXPECT_LE(double(p.audio.ptsMs.back()), end);
    EXPECT_GE(double(p.audio.ptsMs.back()), end - 128 - 10);
    EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
}

// The sound stays in step with the pictures: a gap in the recording stays a gap; a slow drift is taken
// back a little in every frame; sound that overlaps what was written loses the overlap.
TEST(SoundTimeline, KeepsTheSoundAtItsFramesTimes)
{
    constexpr int kRate = 8000;
    struct Frame {
        int64_t timeMs;
        int samples;
    };
    struct Case {
        const char* name;
        std::vector<Frame> frames;
        std::vector<int64_t> soundAfter;  // samples placed after each frame
    };
    const Case cases[] = {
        {"first frame late: silence before it", {{100, 320}}, {800 + 320}},
        {"frames in step", {{0, 320}, {40, 320}, {80, 320}}, {320, 640, 960}},
        {"a gap of one second", {{0, 320}, {1040, 320}}, {320, 8320 + 320}},
        {"a small gap is no gap", {{0, 320}, {100, 320}}, {320, 640 + 5}},
        {"overlapping sound loses the overlap", {{0, 4000}, {100, 4000}}, {4000, 800 + 4000}},
        // A time stamp from a damaged medium: a bounded silence, then the sound goes on from there.
        {"a jump of days", {{0, 320}, {0xFFFFFF00LL, 320}, {0xFFFFFF00LL + 40, 320}},
         {320, 320 + 480000 + 320, 320 + 480000 + 640}},
        {"a jump back", {{0, 320}, {40, 320}, {40 + 3600000, 320}, {40, 320}}, {320, 640, 640 + 480000 + 320,
         640 + 480000 + 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundTimeline timeline(kRate, 2);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const std::vector<uint8_t> pcm(size_t(c.frames[i].samples) * 2, 7);
            timeline.Place(pcm.data(), int(pcm.size()), c.frames[i].timeMs, out);
            EXPECT_EQ(timeline.Samples(), c.soundAfter[i]) << "after frame " << i;
        }
    }

    // Voice frames of 321 samples every 40 ms run ahead by one sample a frame: over ten minutes the
    // sound stays within the drift allowance of its time stamps, one sample at a time.
    SoundTimeline voice(kRate, 2);
    const std::vector<uint8_t> frame(321 * 2, 0x11);
    std::vector<uint8_t> out;
    int64_t worst = 0, fewest = 321;
    for (int i = 0; i < 15000; ++i) {
        voice.Place(frame.data(), int(frame.size()), int64_t(i) * 40, out);
        fewest = std::min<int64_t>(fewest, int64_t(out.size()) / 2);
        worst = std::max<int64_t>(worst, std::llabs(voice.Samples() - int64_t(i + 1) * 320));
    }
    EXPECT_LE(worst, kRate * SoundTimeline::kDriftMs / 1000 + 6);
    EXPECT_GE(fewest, 321 - 321 / 64) << "never more than 1/64 of a frame left out";

    // Eight-bit sound: silence is the middle value.
    SoundTimeline eight(kRate, 1);
    const std::vector<uint8_t> one(8, 0x10);
    eight.Place(one.data(), int(one.size()), 1, out);
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[8], 0x10);
}

/*
 * Converts generated records to AVI and checks the result from outside, with ffprobe and ffmpeg
 * reading the file back. The fixture writes a record into a temporary folder, runs the conversion
 * with counting hooks, and leaves the counts for the test to compare. The cases cover the audio
 * kinds, key flags and frame rate, and then the ways a conversion can end early, after which no
 * AVI may remain.
 */
#include "exports/record_to_avi.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;
using converter_fixture::Audio;

namespace {

class RecordToAvi : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    // Writes the record, converts it, and counts the hooks' calls.
    ConversionResult Convert(const fixture::RecordBuilder& record, const std::string& avi, int stopAfter = -1)
    {
        const std::string source = Path("in.kvz");
        // A record that cannot be written returns here, before the counters are reset, so they
        // then still hold the values of an earlier conversion.
        if (!record.WriteFile(source)) return ConversionResult::SourceFailed;
        return ConvertFile(source, avi, stopAfter);
    }
    ConversionResult ConvertFile(const std::string& source, const std::string& avi, int stopAfter = -1)
    {
        // Reset for each run, since one test converts several times; -1 afterwards means the
        // started hook was not called.
        started = -1;
        done = 0;
        ConversionHooks hooks;
        hooks.started = [this](int total) { started = total; };
        hooks.frameDone = [this] { ++done; };
        // With 5 the answer turns true once five frames are done; a negative value never asks for
        // a stop.
        hooks.stopRequested = [this, stopAfter] { return stopAfter >= 0 && done >= stopAfter; };
        return ConvertRecordToAvi(source, avi, hooks);
    }

    fixture::TempFolder dir{"kalvo_r2a_"};
    int started = -1;
    int done = 0;
};

}  // namespace

TEST_F(RecordToAvi, EachAudioKindConvertsAndReadsBackInFfprobe)
{
    struct Case {
        const char* name;
        Audio audio;
        // Bytes in one raw audio block; 0 for the kinds that are not raw.
        uint32_t rawBlock;
        const char* codec;
    };
    // The 16-bit raw frames are longer than a 4096-byte PCM buffer would hold.
    const Case cases[] = {
        {"GRAW 8-bit", Audio::Raw8, 240, "pcm_u8"},
        {"GRAW 16-bit", Audio::Raw16, 6000, "pcm_s16le"},
        {"ADPB", Audio::Adpb, 0, "pcm_s16le"},
        {"no audio", Audio::None, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        converter_fixture::Spec spec;
        spec.audio = c.audio;
        spec.rawBlockBytes = c.rawBlock;
        spec.videoFrames = 24;
        spec.gop = 8;
        // Only 3 and 5 are key frames; 8 and 16 are the encoder's key frames.
        spec.frameTypes.assign(24, 0);
        spec.frameTypes[0] = 3;
        spec.frameTypes[8] = 5;
        spec.frameTypes[16] = 3;
        // Types 1, 2, 4 and 6 sit on pictures that are not key frames, so a writer that flagged
        // every non-zero type would fail the key check below.
        spec.frameTypes[3] = 1;
        spec.frameTypes[5] = 2;
        spec.frameTypes[7] = 4;
        spec.frameTypes[9] = 6;
        const converter_fixture::Made made = converter_fixture::Make(spec);
        ASSERT_EQ(made.videoFrames, 24);

        const std::string avi = Path("out.avi");
        ASSERT_EQ(Convert(made.builder, avi), ConversionResult::Succeeded);
        // The hooks count audio frames as well as pictures.
        EXPECT_EQ(started, made.videoFrames + made.audioFrames);
        EXPECT_EQ(done, made.videoFrames + made.audioFrames);

        const avi_probe::Probe p = avi_probe::Read(avi);
        ASSERT_TRUE(p.hasVideo);
        EXPECT_EQ(p.video.codec, "h264");
        EXPECT_EQ(p.video.tag, "H264");
        EXPECT_EQ(p.video.width, 64);
        EXPECT_EQ(p.video.height, 48);
        // 24 pictures span only 23 steps, and the rate divides all 24 by that span. With a step of
        // 40 ms that would be 24000 / 920, about 26.09 and not 25.
        const double duration = (spec.videoFrames - 1) * spec.videoStepMs;
        EXPECT_NEAR(p.video.frameRate, spec.videoFrames * 1000.0 / duration, 1e-4);
        EXPECT_EQ(p.video.packets, made.videoFrames);
        // These flags come from the file's index, so they show how the writer translated the
        // stored frame types 3 and 5.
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
    // Four bytes a block, the same length as the samples put in below.
    spec.rawBlockBytes = 4;
    spec.videoFrames = 2;
    converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 2);
    // Stored signed, written unsigned: each byte plus 128.
    for (fixture::FrameSpec& f : made.builder.segments[0].frames)
        if (f.audio) f.data = {0x00, 0x7F, 0x80, 0xFF};
    const std::string avi = Path("bias.avi");
    ASSERT_EQ(Convert(made.builder, avi), ConversionResult::Succeeded);
    // The stream is copied out without decoding, so the bytes compared are those stored in the
    // AVI.
    const std::string raw = avi_probe::Run("ffmpeg -nostdin -v error -i " + avi_probe::Quote(avi) +
                                           " -map 0:a -c copy -f u8 -");
    ASSERT_EQ(raw.size(), size_t(made.audioFrames) * 4);
    // The length is given because the expected text holds a zero byte, which would otherwise end
    // it after two characters.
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
        // Only the segment's time stamps are replaced; the pictures keep their own, so the
        // fallback must come from the span between first and last.
        made.builder.segments[0].first_timestamp = c.first;
        made.builder.segments[0].last_timestamp = c.last;
        const std::string avi = Path("rate.avi");
        ASSERT_EQ(Convert(made.builder, avi), ConversionResult::Succeeded);
        EXPECT_NEAR(avi_probe::Read(avi).video.frameRate, 25.0, 1e-9);
    }
    EXPECT_EQ(AviFrameRate(0, 1000), 25.0);
    // Not a fallback: 100 frames in 4000 ms really are 25 a second. The lines around it have no
    // frames, no duration or a negative one.
    EXPECT_EQ(AviFrameRate(100, 4000), 25.0);
    EXPECT_EQ(AviFrameRate(100, 0), 25.0);
    EXPECT_EQ(AviFrameRate(100, -40), 25.0);
}

TEST_F(RecordToAvi, FailuresLeaveNoAviFile)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 10;
    const converter_fixture::Made good = converter_fixture::Make(spec);
    ASSERT_EQ(good.videoFrames, 10);
    const std::string avi = Path("out.avi");

    EXPECT_EQ(ConvertFile(Path("missing.kvz"), avi), ConversionResult::SourceFailed);
    // The hook was never called, so a missing source fails before any total is announced.
    EXPECT_EQ(started, -1);
    EXPECT_FALSE(fs::exists(avi));

    ASSERT_TRUE(good.builder.WriteFile(Path("good.kvz")));
    EXPECT_EQ(ConvertFile(Path("good.kvz"), Path("no/such/folder/out.avi")), ConversionResult::TargetFailed);
    // The record itself as the target: refused before anything is overwritten.
    const auto size = fs::file_size(Path("good.kvz"));
    // The "./" makes the two names differ as text though they lead to one file, so comparing the
    // strings would not notice it.
    EXPECT_EQ(ConvertFile(Path("good.kvz"), Path("./good.kvz")), ConversionResult::TargetFailed);
    EXPECT_EQ(fs::file_size(Path("good.kvz")), size);

    struct Damage {
        const char* name;
        // 0 keeps the real offset, as an empty length keeps the real length.
        uint32_t offset;  // stored instead of the real one, counted from the record's start
        std::optional<uint32_t> length;
    };
    // The offset is 50 MiB, far beyond this small record, and 0x40001 is one byte more than 256
    // KiB.
    const Damage damages[] = {
        {"frame past the end of the file", 50u << 20, std::nullopt},
        {"frame longer than any buffer", 0, 0x40001u},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        fixture::RecordBuilder broken = good.builder;
        // The ninth frame is damaged, so frames before it are already converted when the read
        // fails and a partly written AVI has to be removed.
        fixture::FrameSpec& f = broken.segments[0].frames[8];
        if (d.offset) f.stored_offset = d.offset;
        f.stored_length = d.length;
        EXPECT_EQ(Convert(broken, avi), ConversionResult::ReadFailed);
        EXPECT_GT(done, 0);
        EXPECT_FALSE(fs::exists(avi));
    }

    EXPECT_EQ(ConvertFile(Path("good.kvz"), avi, 5), ConversionResult::Stopped);
    // Exactly five: the stop request is heeded before a sixth frame is done.
    EXPECT_EQ(done, 5);
    EXPECT_FALSE(fs::exists(avi));
}

TEST_F(RecordToAvi, WriteFailureLeavesNoAviFile)
{
    converter_fixture::Spec spec;
    // More and larger pictures than in the other tests, so that the AVI outgrows the limit set
    // below.
    spec.videoFrames = 40;
    spec.width = 320;
    spec.height = 240;
    const converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 40);
    // Written before the limit is set, which would otherwise apply to the record as well.
    ASSERT_TRUE(made.builder.WriteFile(Path("in.kvz")));
    const std::string avi = Path("out.avi");

    // Files of this process may grow to 20 KiB only: the AVI runs into that limit.
    fixture::FileSizeLimit limit(20 << 10);
    ASSERT_TRUE(limit.Active());
    const ConversionResult result = ConvertFile(Path("in.kvz"), avi);
    // Lifted before the checks, so that whatever the test itself writes from here on is not held
    // to the limit.
    limit.Lift();

    EXPECT_EQ(result, ConversionResult::WriteFailed);
    EXPECT_FALSE(fs::exists(avi));
}

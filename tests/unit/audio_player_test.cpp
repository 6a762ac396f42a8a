/*
 * Drives the player against an output that records into memory, so that levels, formats and the
 * exact bytes played can be compared. Bytes reach the recording some time after Write returns, so
 * the tests wait for the expected count before they compare. The recording is shared by the
 * fixture and the outputs its factory makes, and it gathers bytes and formats across stops and
 * starts.
 */
#include "platform/audio_recording.h"
#include "platform/little_endian.h"
#include "recorder/AudioPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player.CreateGraph();
        ASSERT_STREQ(player.OutputName(), "recording");
    }

    std::vector<uint8_t> Pcm16(size_t samples, int16_t value)
    {
        std::vector<uint8_t> b(samples * 2);
        for (size_t i = 0; i < samples; ++i) le::put16(b.data() + 2 * i, uint16_t(value));
        return b;
    }

    std::shared_ptr<AudioRecording> rec = std::make_shared<AudioRecording>();
    // Declared after rec because members are initialised in order and the factory copies that
    // pointer.
    AudioPlayer player{[r = rec] { return CreateRecordingAudioOutput(r); }};
};

}  // namespace

TEST_F(AudioPlayerTest, VolumeSetsTheLevelInHundredthsOfADecibel)
{
    struct Case { int volume; int result; int level; };
    // An accepted volume gives (volume - 100) * 100, so 45 gives -5500. The refused values come
    // after 0 and must leave its level of -10000 in place. 356 is 256 + 100, which would pass for
    // 100 if it were cut to a byte.
    for (const Case& c : {Case{100, 0, 0}, Case{45, 0, -5500}, Case{0, 0, -10000}, Case{101, 1, -10000},
                          Case{-1, 1, -10000}, Case{356, 1, -10000}}) {
        EXPECT_EQ(player.SetVolume(c.volume), c.result) << c.volume;
        EXPECT_EQ(player.Level(), c.level) << c.volume;
    }
    EXPECT_EQ(player.Volume(), 0);
}

TEST_F(AudioPlayerTest, MuteAndAVolumeSetWhileMutedStaySilent)
{
    ASSERT_EQ(player.SetVolume(80), 0);
    EXPECT_EQ(player.Mute(1), 0);
    EXPECT_EQ(player.Level(), -10000);
    EXPECT_EQ(player.Mute(1), 0);  // no change
    EXPECT_TRUE(player.IsMuted());

    ASSERT_EQ(player.SetVolume(90), 0);  // kept for the unmute, but still silent
    EXPECT_EQ(player.Level(), -10000);
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    const auto loud = Pcm16(800, 12000);
    ASSERT_EQ(player.Write(loud.data(), int(loud.size())), AudioPlayer::kOk);
    ASSERT_TRUE(rec->WaitForBytes(loud.size(), 10000));
    EXPECT_EQ(rec->Bytes(), std::vector<uint8_t>(loud.size(), 0));

    EXPECT_EQ(player.Mute(0), 0);
    EXPECT_EQ(player.Level(), -1000);
    ASSERT_EQ(player.Write(loud.data(), int(loud.size())), AudioPlayer::kOk);
    ASSERT_TRUE(rec->WaitForBytes(2 * loud.size(), 10000));
    const auto bytes = rec->Bytes();
    // -10 dB is a factor of 10^(-10/20), about 0.3162, and 12000 times that rounds to 3795. The
    // offset skips the silent first write.
    EXPECT_EQ(le::i16(bytes.data() + loud.size()), 3795);  // 12000 at -10 dB
}

TEST_F(AudioPlayerTest, FormatChangesOnlyBetweenStopAndStart)
{
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    EXPECT_EQ(player.SetFormat(8, 8000), 1);
    EXPECT_EQ(player.Start(), AudioPlayer::kFail);  // already connected
    EXPECT_EQ(player.Stop(), AudioPlayer::kOk);
    EXPECT_EQ(player.SetFormat(8, 8000), 0);
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    // One entry for each successful start; the refused second Start opened nothing.
    ASSERT_EQ(rec->formats.size(), 2u);
    EXPECT_EQ(rec->formats[0].bitsPerSample, 16);
    EXPECT_EQ(rec->formats[1].bitsPerSample, 8);
    EXPECT_EQ(rec->formats[1].BlockAlign(), 1);
    EXPECT_EQ(rec->formats[1].BytesPerSecond(), 8000);

    // 8-bit silence is 128.
    player.Mute(1);
    const std::vector<uint8_t> pcm(100, 200);
    ASSERT_EQ(player.Write(pcm.data(), 100), AudioPlayer::kOk);
    ASSERT_TRUE(rec->WaitForBytes(100, 10000));
    EXPECT_EQ(rec->Bytes(), std::vector<uint8_t>(100, 128));

    player.Stop();
    // A stopped player accepts the width here; the refusal only comes when Start has to open the
    // output.
    EXPECT_EQ(player.SetFormat(24, 8000), 0);
    EXPECT_EQ(player.Start(), AudioPlayer::kFail);  // a width no output plays
}

TEST_F(AudioPlayerTest, AWriteKeepsWhatFitsOneBufferInOrder)
{
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    std::vector<uint8_t> pcm(20000);
    // 13 is odd, so the pattern repeats only after 256 bytes and a smaller shift would show.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 13);
    // One write fills at most one buffer of 16384 bytes. The remaining 3616 are dropped, yet the
    // result is still kOk.
    ASSERT_EQ(player.Write(pcm.data(), int(pcm.size())), AudioPlayer::kOk);
    const std::vector<uint8_t> tail(300, 9);
    ASSERT_EQ(player.Write(tail.data(), int(tail.size())), AudioPlayer::kOk);
    ASSERT_TRUE(rec->WaitForBytes(16384 + 300, 10000));
    // Gives surplus bytes time to arrive, so that the exact size check below can catch them.
    std::this_thread::sleep_for(20ms);
    const std::vector<uint8_t> got = rec->Bytes();
    ASSERT_EQ(got.size(), 16384u + 300u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16384, pcm.begin()));
    EXPECT_TRUE(std::equal(got.begin() + 16384, got.end(), tail.begin()));
}

TEST_F(AudioPlayerTest, RefusalsWithoutOutputOrWhileStopped)
{
    const std::vector<uint8_t> pcm(64, 1);
    EXPECT_EQ(player.Write(pcm.data(), 64), AudioPlayer::kFail);  // not started
    // The null pointer is reported ahead of the stopped state, which alone would give kFail.
    EXPECT_EQ(player.Write(nullptr, 64), AudioPlayer::kPointer);
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    EXPECT_EQ(player.Stop(), AudioPlayer::kOk);
    EXPECT_EQ(player.Write(pcm.data(), 64), AudioPlayer::kFail);
    EXPECT_TRUE(rec->Bytes().empty());

    player.ReleaseGraph();
    EXPECT_FALSE(player.HasGraph());
    EXPECT_EQ(player.Stop(), AudioPlayer::kNoGraph);
    EXPECT_EQ(player.SetFormat(16, 8000), 1);
    EXPECT_EQ(player.Start(), AudioPlayer::kFail);
    EXPECT_EQ(player.Mute(1), 0);
    EXPECT_FALSE(player.IsMuted());  // nothing to mute

    // A factory that yields no output leaves the player without a graph, even after CreateGraph.
    AudioPlayer noOutput{[] { return std::unique_ptr<AudioOutput>(); }};
    noOutput.CreateGraph();
    EXPECT_EQ(noOutput.Stop(), AudioPlayer::kNoGraph);
    EXPECT_EQ(noOutput.Write(pcm.data(), 64), AudioPlayer::kFail);
}

TEST_F(AudioPlayerTest, StopReleasesAWriteBlockedOnFullBuffers)
{
    rec->SetHold(true);  // the device takes nothing
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    const std::vector<uint8_t> pcm(1000, 3);
    // 30 buffers: one at the device (which holds it), the others queued; the next write waits.
    for (int i = 0; i < AudioPlayer::kBufferCount; ++i)
        ASSERT_EQ(player.Write(pcm.data(), 1000), AudioPlayer::kOk) << i;
    // Runs on another thread because this one must stay free to call Stop, which is what releases
    // the write.
    auto blocked = std::async(std::launch::async, [&] { return player.Write(pcm.data(), 1000); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(player.Stop(), AudioPlayer::kOk);
    ASSERT_EQ(blocked.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(blocked.get(), AudioPlayer::kFail);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(rec->closes, 1);

    // Started again, the player has all its buffers back.
    rec->SetHold(false);
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    // 40 writes are more than the 30 buffers, so this passes only if played buffers are used
    // again.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(player.Write(pcm.data(), 1000), AudioPlayer::kOk);
}

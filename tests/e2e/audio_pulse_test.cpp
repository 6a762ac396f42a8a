// Sound through the sound server (scripts/test starts one with a null sink).
#include "platform/audio_output.h"
#include "recorder/AudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(AudioPulse, PlaysAtTheServersPaceAndStopsPromptly)
{
    if (!CreatePulseAudioOutput()) GTEST_SKIP() << "no sound server";
    AudioPlayer player;
    player.CreateGraph();
    ASSERT_STREQ(player.OutputName(), "pulse");
    ASSERT_EQ(player.SetFormat(16, 8000), 0);
    ASSERT_EQ(player.Start(), AudioPlayer::kOk);
    ASSERT_EQ(player.SetVolume(83), 0);

    std::vector<uint8_t> frame(1600);  // 100 ms of a 440 Hz tone
    for (size_t i = 0; i < frame.size() / 2; ++i) {
        const auto s = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
        frame[2 * i] = uint8_t(s);
        frame[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
    }
    // 40 frames are 4 s of sound; the 30 buffers take 3 s of it, so the writer is held back for about 1 s.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 40; ++i) ASSERT_EQ(player.Write(frame.data(), int(frame.size())), AudioPlayer::kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);

    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(player.Stop(), AudioPlayer::kOk);
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 500ms);
    EXPECT_EQ(player.Write(frame.data(), int(frame.size())), AudioPlayer::kFail);
    player.ReleaseGraph();
}

TEST(AudioPulse, InterruptWakesAWriteThatWaitsForTheServer)
{
    std::unique_ptr<AudioOutput> out = CreatePulseAudioOutput();
    if (!out) GTEST_SKIP() << "no sound server";
    ASSERT_TRUE(out->Open(AudioFormat{}));  // 16-bit, 8000 Hz: 16 bytes a millisecond
    const std::vector<uint8_t> sound(16 * 3000);  // 3 s, far more than the server's buffer
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        EXPECT_TRUE(out->Write(sound.data(), sound.size()));
        returned = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned) << "the server takes the sound at its own pace";
    const auto interrupted = std::chrono::steady_clock::now();
    out->Interrupt();
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 500ms) << "the waiting write woke up";
    // Until the next Open, writes return at once.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_TRUE(out->Write(sound.data(), sound.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms);
    out->Close();
}

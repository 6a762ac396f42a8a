/*
 * Checks which output is chosen when no sound server can be reached, and that the null output
 * takes audio at playing speed. The second test measures real time, so its limits follow from the
 * sizes of the writes.
 */
#include "platform/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

using namespace std::chrono_literals;

TEST(AudioBackends, WithoutASoundServerTheNullBackendIsChosen)
{
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied because setenv may invalidate the text that getenv points to.
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/kalvo-no-server", 1);
    EXPECT_EQ(CreatePulseAudioOutput(), nullptr);
    auto output = CreateDefaultAudioOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_STREQ(output->Name(), "null");
    if (previous) ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
}

TEST(AudioBackends, TheNullBackendConsumesAtTheRealRate)
{
    auto output = CreateNullAudioOutput();
    EXPECT_FALSE(output->Open(AudioFormat{24, 8000, 1}));
    ASSERT_TRUE(output->Open(AudioFormat{16, 8000, 1}));
    const std::vector<uint8_t> chunk(320, 0);  // 20 ms
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(output->Write(chunk.data(), chunk.size()));
    // 400 ms of audio less the device's own 50 ms buffer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 340ms);

    // A waiting write is released by Interrupt from another thread.
    const std::vector<uint8_t> second(16000, 0);
    // These 16000 bytes last one second, so the write is still waiting after 100 ms, and finishing
    // within the next 500 ms shows that Interrupt ended it.
    auto writing = std::async(std::launch::async, [&] { return output->Write(second.data(), second.size()); });
    EXPECT_EQ(writing.wait_for(100ms), std::future_status::timeout);
    output->Interrupt();
    EXPECT_EQ(writing.wait_for(500ms), std::future_status::ready);
    output->Close();
}

#include "platform/voice.h"
#include "tests/support/voice_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Voice, ToneSurvivesEncodeAndDecode)
{
    const int perFrame = VoiceSamplesForFrameBytes(168);
    ASSERT_EQ(perFrame, 321);
    std::vector<int16_t> tone(perFrame * 10);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));

    VoiceEncoder encoder;
    HI_VOICE_DEC_STATE state;
    ASSERT_EQ(HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM), 0);
    double squaredError = 0;
    for (size_t at = 0; at < tone.size(); at += perFrame) {
        const std::vector<uint8_t> frame = encoder.EncodeFrame(&tone[at], perFrame);
        ASSERT_EQ(frame.size(), 168u);
        EXPECT_EQ(frame[2], 82);
        int16_t out[HI_VOICE_MAX_SAMPLES];
        int16_t count = 0;
        ASSERT_EQ(HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), out, HI_VOICE_MAX_SAMPLES, &count), 0);
        ASSERT_EQ(count, perFrame);
        EXPECT_EQ(out[0], tone[at]) << "the predictor is the first sample";
        for (int i = 0; i < count; ++i) squaredError += std::pow(double(out[i]) - tone[at + i], 2);
    }
    // IMA ADPCM keeps a tone at better than 20 dB signal to noise (signal RMS is 8000 / sqrt 2).
    const double rms = std::sqrt(squaredError / double(tone.size()));
    EXPECT_LT(rms, 0.1 * 8000 / std::sqrt(2.0));
}

TEST(Voice, LargestFrameGives481Samples)
{
    std::vector<int16_t> ramp(HI_VOICE_MAX_SAMPLES);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 20);
    VoiceEncoder encoder;
    const std::vector<uint8_t> frame = encoder.EncodeFrame(ramp.data(), int(ramp.size()));
    ASSERT_EQ(frame.size(), 4u + 2 * 122);
    HI_VOICE_DEC_STATE state;
    HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM);
    int16_t out[HI_VOICE_MAX_SAMPLES];
    int16_t count = 0;
    EXPECT_EQ(HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), out, HI_VOICE_MAX_SAMPLES, &count), 0);
    EXPECT_EQ(count, 481);
}

TEST(Voice, MalformedFramesGiveAnErrorAndNoOutput)
{
    std::vector<int16_t> silence(321, 0);
    VoiceEncoder encoder;
    const std::vector<uint8_t> good = encoder.EncodeFrame(silence.data(), int(silence.size()));
    ASSERT_EQ(good.size(), 168u);

    struct Case { const char* what; int byte; uint8_t value; int length; int capacity; };
    const Case cases[] = {
        {"bits 8 and 9 read 10", 1, 0x02, 168, 481},
        {"bits 8 and 9 read 00", 1, 0x00, 168, 481},
        {"word count beyond the frame", 2, 83, 168, 481},
        {"word count above the codec's limit", 2, 123, 300, 481},
        {"word count too small for the block header", 2, 1, 168, 481},
        {"step index above 88", 6, 89, 168, 481},
        {"frame shorter than its header", 0, 0x00, 3, 481},
        {"output smaller than the frame's samples", 0, 0x00, 168, 320},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> frame = good;
        frame.resize(300, 0);
        frame[size_t(c.byte)] = c.value;
        HI_VOICE_DEC_STATE state;
        HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM);
        std::vector<int16_t> out(481, 0x5555);
        int16_t count = 77;
        EXPECT_NE(HI_VOICE_DecodeFrame(&state, frame.data(), c.length, out.data(), c.capacity, &count), 0) << c.what;
        EXPECT_EQ(count, 77) << c.what;
        EXPECT_EQ(out[0], 0x5555) << c.what;
    }
}

TEST(Voice, ResetRefusesOtherCodecs)
{
    HI_VOICE_DEC_STATE state;
    EXPECT_NE(HI_VOICE_DecReset(&state, 1), 0);
    const uint8_t frame[8] = {0x00, 0x01, 2, 0, 0x10, 0x00, 0, 0};
    int16_t out[4];
    int16_t count = 0;
    EXPECT_NE(HI_VOICE_DecodeFrame(&state, frame, 8, out, 4, &count), 0);
}

#include "platform/voice.h"
#include "tests/support/voice_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A frame with its 4-byte header around a block: predictor, step index, reserved byte, codes.
std::vector<uint8_t> Frame(int16_t predictor, uint8_t stepIndex, const std::vector<uint8_t>& codes)
{
    const size_t words = 2 + codes.size() / 2;
    std::vector<uint8_t> frame(HI_VOICE_FRAME_HEADER_SIZE + 2 * words, 0);
    frame[1] = 0x01;
    frame[2] = uint8_t(words);
    frame[4] = uint8_t(predictor & 0xFF);
    frame[5] = uint8_t((predictor >> 8) & 0xFF);
    frame[6] = stepIndex;
    std::copy(codes.begin(), codes.end(), frame.begin() + 8);
    return frame;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& frame)
{
    HI_VOICE_DEC_STATE state;
    HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM);
    std::vector<int16_t> out(HI_VOICE_MAX_SAMPLES);
    int16_t count = 0;
    if (HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), out.data(), int(out.size()), &count) != 0)
        return {};
    out.resize(size_t(count));
    return out;
}

// The codes of a frame decoded by libavcodec's IMA ADPCM decoder of QuickTime blocks, a decoder with
// tables of its own that applies each code with the exact IMA rule (the WAV variant rounds differently).
// Its 34-byte block holds the predictor's upper 9 bits with the step index in the lower 7, then 64
// codes, low nibble first; it does not output the predictor. So the frame must hold 64 codes and a
// predictor that is a multiple of 128; the result is the frame's samples after the first.
std::vector<int16_t> DecodeCodesWithLibavcodec(int16_t predictor, uint8_t stepIndex, const std::vector<uint8_t>& codes)
{
    std::vector<int16_t> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_QT);
    if (!codec || codes.size() != 32 || predictor % 128 != 0) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->sample_rate = 8000;
    ctx->block_align = 34;
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(packet, 34) == 0) {
        const uint16_t preamble = uint16_t(predictor) | stepIndex;
        packet->data[0] = uint8_t(preamble >> 8);
        packet->data[1] = uint8_t(preamble & 0xFF);
        std::copy(codes.begin(), codes.end(), packet->data + 2);
        if (avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, decoded) == 0 &&
            decoded->format == AV_SAMPLE_FMT_S16P) {
            const auto* samples = reinterpret_cast<const int16_t*>(decoded->data[0]);
            out.assign(samples, samples + decoded->nb_samples);
        }
    }
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace

// Golden samples worked out by hand from the IMA ADPCM rules (step table entries 19, 21 and 23; index
// changes -1 for codes 0-3 and +2 for code 4), so a wrong table entry or nibble order cannot round-trip.
TEST(Voice, GoldenFrameWorkedOutByHand)
{
    // Codes in order: C, 3, 8, 0 (low nibble first).
    //   C: step 19, diff 19/8 + 19 = 21, minus: 979; index 10 + 2 = 12 (step 23)
    //   3: diff 23/8 + 23/2 + 23/4 = 2 + 11 + 5 = 18: 997; index 11 (step 21)
    //   8: diff 21/8 = 2, minus: 995; index 10 (step 19)
    //   0: diff 19/8 = 2: 997
    EXPECT_EQ(Decode(Frame(1000, 10, {0x3C, 0x08})), (std::vector<int16_t>{1000, 979, 997, 995, 997}));
    // Clipping at the ends of the sample range and of the step table: step 32767 gives a diff of
    // 4095 + 32767 + 16383 + 8191 = 61436 for codes 7 and F; the index stays at 88.
    EXPECT_EQ(Decode(Frame(32767, 88, {0x77, 0xFF})), (std::vector<int16_t>{32767, 32767, 32767, -28669, -32768}));
}

// Frames of random codes from every start index, against libavcodec's decoder on the same codes with
// the same predictor and step index.
TEST(Voice, FramesDecodeAsLibavcodecDecodesThem)
{
    std::mt19937 random(20);
    int compared = 0;
    for (int start = 0; start <= 88; ++start) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> codes(32);
            for (uint8_t& c : codes) c = uint8_t(random());
            const int16_t predictor = int16_t((int(random() % 512) - 256) * 128);
            const std::vector<int16_t> reference = DecodeCodesWithLibavcodec(predictor, uint8_t(start), codes);
            ASSERT_EQ(reference.size(), 64u) << "libavcodec could not decode";
            const std::vector<int16_t> ours = Decode(Frame(predictor, uint8_t(start), codes));
            ASSERT_EQ(ours.size(), 65u);
            EXPECT_EQ(ours[0], predictor);
            ASSERT_EQ(std::vector<int16_t>(ours.begin() + 1, ours.end()), reference)
                << "start index " << start << ", predictor " << predictor;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4 * 89);
}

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

// The encoder keeps tables of its own, so the decoder must give back exactly the samples the encoder
// expects, over a signal that takes the step index up to the top of the table (noise growing to full
// scale, then a clipping square wave) and back down through every entry to 0 (silence).
TEST(Voice, DecoderGivesBackWhatAnIndependentEncoderExpects)
{
    VoiceEncoder encoder;
    HI_VOICE_DEC_STATE state;
    ASSERT_EQ(HI_VOICE_DecReset(&state, HI_VOICE_CODEC_IMA_ADPCM), 0);
    std::mt19937 random(11);
    int highest = 0;
    for (int f = 0; f < 40; ++f) {
        std::vector<int16_t> in(HI_VOICE_MAX_SAMPLES, 0);
        if (f < 20) {
            const double amplitude = std::min(32767.0, 16 * std::pow(2.0, f * 0.6));
            std::uniform_real_distribution<double> noise(-amplitude, amplitude);
            for (int16_t& x : in) x = int16_t(noise(random));
        } else if (f < 25) {
            for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 2) % 2 ? int16_t(-32768) : int16_t(32767);
        }
        std::vector<int16_t> expected;
        const std::vector<uint8_t> frame = encoder.EncodeFrame(in.data(), int(in.size()), &expected);
        ASSERT_EQ(expected.size(), in.size());
        highest = std::max(highest, int(encoder.stepIndex));
        int16_t out[HI_VOICE_MAX_SAMPLES];
        int16_t count = 0;
        ASSERT_EQ(HI_VOICE_DecodeFrame(&state, frame.data(), int(frame.size()), out, HI_VOICE_MAX_SAMPLES, &count), 0);
        ASSERT_EQ(std::vector<int16_t>(out, out + count), expected) << "frame " << f;
    }
    EXPECT_EQ(highest, 88);
    EXPECT_EQ(encoder.stepIndex, 0);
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

/*
 * Checks the equalizer from its filter design to the samples it puts out. A state is created for
 * one sample rate and gets its gains either directly, in decibels, or from the global levels that
 * a refresh carries into the running states. The PCM calls then filter through the state and keep
 * histories in it between calls. The global levels outlive a test, so tests that change them set
 * them back.
 */
#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Lets the smart pointer end a state through FreeEqualizer, so that a later
// RefreshRunningEqualizers finds no state of a finished test.
struct Free {
    void operator()(EqualizerState* s) const { FreeEqualizer(s); }
};
using State = std::unique_ptr<EqualizerState, Free>;

// The reference is initialised before each creation, so a test works alone or in any order;
// repeating the call in one process has to be harmless.
State Make(int rate)
{
    InitEqualizerReference();
    return State(CreateEqualizer(rate));
}

// Looks at every channel slot, not just those a call used, so a write into a foreign channel shows
// as well.
bool HistoriesAreZero(const EqualizerState& s)
{
    for (int j = 0; j < kEqMaxChannels; ++j) {
        if (s.x1[j] != 0 || s.x2[j] != 0) return false;
        for (int k = 0; k < kEqBandCount; ++k)
            if (s.y1[j][k] != 0 || s.y2[j][k] != 0) return false;
    }
    return true;
}

// Repeatable samples between -10000 and 9999: index 0 gives -10000, index 1 gives -2081, index 2
// gives 5838. The subtraction is done in size_t and wraps below zero; the conversion to 16 bits
// brings the negative value back.
std::vector<int16_t> Tone(size_t n)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = int16_t((i * 7919) % 20000 - 10000);
    return v;
}

}  // namespace

TEST(EqualizerDesign, CoefficientsAt8000SamplesPerSecond)
{
    State s = Make(8000);
    ASSERT_TRUE(s);
    // The three values hang together: alpha is (1 - beta) / 2 = (1 - 0.57422) / 2 = 0.21289, and
    // gamma is (1 + beta) * cos(2 pi * 1000 / 8000) = 1.57422 * 0.70711 = 1.11314.
    EXPECT_NEAR(s->alpha[5], 0.21289, 5e-6);  // 1000 Hz
    EXPECT_NEAR(s->beta[5], 0.57422, 5e-6);
    EXPECT_NEAR(s->gamma[5], 1.11314, 5e-6);
    // A tighter tolerance than for the others, because 5e-6 would pin only about three digits of
    // so small a value.
    EXPECT_NEAR(s->alpha[0], 0.0086026, 5e-8);  // 31.25 Hz
    EXPECT_NEAR(s->beta[0], 0.98279, 5e-6);
    EXPECT_NEAR(s->gamma[0], 1.98220, 5e-6);
    for (int k : {8, 9}) {  // above half the rate
        EXPECT_EQ(s->alpha[k], 0.0f);
        EXPECT_EQ(s->beta[k], 0.0f);
        EXPECT_EQ(s->gamma[k], 0.0f);
    }
    // The centres double from band to band, so band 8 lies at 8000 Hz, exactly half of this rate,
    // and is still designed. Band 9 at 16000 Hz is above it and stays zero.
    State s16 = Make(16000);
    EXPECT_NE(s16->alpha[8], 0.0f);
    EXPECT_EQ(s16->alpha[9], 0.0f);
}

TEST(EqualizerGains, FromDecibels)
{
    struct Case { double db; float gain; };
    // The gain is (10^(dB / 20) - 1) / 4, so 20 dB gives (10 - 1) / 4 = 2.25 and 0 dB adds
    // nothing. Levels are limited to 20 dB either way: 25 gives the gain of 20, and -30 that of
    // -20.
    for (const Case& c : {Case{0, 0.0f}, Case{20, 2.25f}, Case{-20, -0.225f}, Case{6, 0.24882f},
                          Case{25, 2.25f}, Case{-30, -0.225f}, Case{0.3, 0.00879f}}) {
        EXPECT_NEAR(EqBandGainFromDb(c.db), c.gain, 5e-6) << c.db;
    }
    // The preamp is the plain factor 10^(dB / 20), and 12.1 shows that it is not cut off at 12.
    EXPECT_NEAR(EqPreampFromDb(12.0), 3.9810717f, 1e-6);
    EXPECT_NEAR(EqPreampFromDb(12.1), 4.02717f, 1e-5);

    g_dEqGamp = 6.0;
    // Band 2 is set beyond the limit, so the path through the globals has to apply the same limit
    // as the direct conversion.
    for (int k = 0; k < kEqBandCount; ++k) g_adEqBandLevel[k] = k == 2 ? 25.0 : -6.0;
    State s = Make(8000);
    SetEqualizerGains(s.get());
    EXPECT_NEAR(s->preamp.load(), 1.99526f, 1e-5);
    EXPECT_NEAR(s->gain[2].load(), 2.25f, 1e-6);
    EXPECT_NEAR(s->gain[0].load(), EqBandGainFromDb(-6.0), 1e-7);
    // A null state must be accepted without a crash.
    SetEqualizerGains(nullptr);
    g_dEqGamp = 12.0;
    for (auto& level : g_adEqBandLevel) level = 0.0;
}

TEST(EqualizerGains, TheDialogReachesEveryRunningStateButNoFreedOne)
{
    State a = Make(8000), b = Make(16000);
    EqualizerState* freed = CreateEqualizer(8000);
    FreeEqualizer(freed);  // under the sanitizers, a refresh that touched it would be caught
    // Changes only the global level; the states see it once the refresh runs.
    g_adEqBandLevel[3] = 20.0;
    RefreshRunningEqualizers();
    EXPECT_FLOAT_EQ(a->gain[3].load(), 2.25f);
    EXPECT_FLOAT_EQ(b->gain[3].load(), 2.25f);
    g_adEqBandLevel[3] = 0.0;
    RefreshRunningEqualizers();
    EXPECT_FLOAT_EQ(a->gain[3].load(), 0.0f);
}

TEST(EqualizerFilter, AFlatStateCopiesAndLeavesTheHistories)
{
    const std::vector<int16_t> in = Tone(640);
    struct Case { double db; bool flat; };
    // The border between flat and filtered lies between 0.3 dB (gain 0.00879) and 0.4 dB (gain
    // 0.01178), which fits the tolerance of 0.01 that NearlyEqual shows below.
    for (const Case& c : {Case{0, true}, Case{0.3, true}, Case{-0.3, true}, Case{0.4, false}, Case{-0.4, false}}) {
        // A new state for each case, since histories left by a filtered case would spoil the check
        // of a flat one.
        State s = Make(8000);
        SetEqualizerBandDb(s.get(), 4, c.db);
        std::vector<int16_t> out(in.size());
        ASSERT_EQ(EqualizePcm16(s.get(), out.data(), in.data(), int(in.size()), 1), 0);
        SCOPED_TRACE(c.db);
        EXPECT_EQ(out == in, c.flat);
        EXPECT_EQ(HistoriesAreZero(*s), c.flat);
    }
    State s = Make(8000);
    // Both ends of the 8-bit range and the values around its middle, 128, have to survive the copy
    // exactly.
    const std::vector<uint8_t> in8 = {0, 1, 127, 128, 200, 255};
    std::vector<uint8_t> out8(in8.size());
    EqualizePcm8(s.get(), out8.data(), in8.data(), int(in8.size()), 1);
    EXPECT_EQ(out8, in8);
}

TEST(EqualizerFilter, ScalesTheDryPathAndClampsInsteadOfWrapping)
{
    State s = Make(8000);
    SetEqualizerPreampDb(s.get(), 12.1);
    const std::vector<int16_t> in = {1000, -1000, -1};
    std::vector<int16_t> out(3);
    EqualizePcm16(s.get(), out.data(), in.data(), 3, 1);
    // 12.1 dB is a factor of 4.02717 and the dry path takes a quarter of it: 1000 becomes 1006.79.
    // The fraction is cut toward zero, which gives 1006 and -1006.
    EXPECT_EQ(out, (std::vector<int16_t>{1006, -1006, -1}));

    // +40 dB: far beyond the sample range; the results stick to its ends.
    State loud = Make(8000);
    SetEqualizerPreampDb(loud.get(), 40.0);
    // At a factor of 100 / 4 = 25, 30000 would become 750000; merely cutting that to 16 bits would
    // leave 29104, an ordinary-looking sample.
    const std::vector<int16_t> big = {30000, -30000, 0};
    EqualizePcm16(loud.get(), out.data(), big.data(), 3, 1);
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32768, 0}));
    const std::vector<uint8_t> in8 = {250, 100};
    std::vector<uint8_t> out8(2);
    State loud8 = Make(8000);
    SetEqualizerPreampDb(loud8.get(), 40.0);
    EqualizePcm8(loud8.get(), out8.data(), in8.data(), 2, 1);
    EXPECT_EQ(out8[0], 255);
}

TEST(EqualizerFilter, ChannelsKeepTheirOwnHistories)
{
    const std::vector<int16_t> mono = Tone(400);
    std::vector<int16_t> stereo;
    for (int16_t v : mono) {
        stereo.push_back(v);
        // Silence on the second channel: anything that leaks over from the first would show as a
        // nonzero sample.
        stereo.push_back(0);
    }
    State a = Make(8000), b = Make(8000);
    for (State* s : {&a, &b}) SetEqualizerBandDb(s->get(), 5, 9.0);
    std::vector<int16_t> monoOut(mono.size()), stereoOut(stereo.size());
    EqualizePcm16(a.get(), monoOut.data(), mono.data(), int(mono.size()), 1);
    // The length counts samples per channel, so the stereo call passes the mono size although its
    // buffer is twice as long.
    EqualizePcm16(b.get(), stereoOut.data(), stereo.data(), int(mono.size()), 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(stereoOut[2 * i], monoOut[i]) << i;
        ASSERT_EQ(stereoOut[2 * i + 1], 0) << i;
    }
    // A mono call after the stereo one goes on with channel 0's history.
    std::vector<int16_t> nextA(mono.size()), nextB(mono.size());
    EqualizePcm16(a.get(), nextA.data(), mono.data(), int(mono.size()), 1);
    EqualizePcm16(b.get(), nextB.data(), mono.data(), int(mono.size()), 1);
    EXPECT_EQ(nextA, nextB);
}

TEST(EqualizerFilter, RefusesChannelCountsBeyondItsHistories)
{
    State s = Make(8000);
    SetEqualizerBandDb(s.get(), 5, 9.0);
    const std::vector<int16_t> in = Tone(33 * 4);
    // Filled with 7 so that the copy can be told from a buffer left untouched: the refused call
    // returns -1 but still hands the input through.
    std::vector<int16_t> out(in.size(), 7);
    EXPECT_EQ(EqualizePcm16(s.get(), out.data(), in.data(), 4, 33), -1);
    EXPECT_EQ(out, in);
    EXPECT_TRUE(HistoriesAreZero(*s));
    EXPECT_EQ(EqualizePcm16(s.get(), out.data(), in.data(), 4, 0), -1);
    EXPECT_EQ(EqualizePcm16(nullptr, out.data(), in.data(), 4, 1), -1);
    // 32 is the largest count accepted, one below the refused 33.
    EXPECT_EQ(EqualizePcm16(s.get(), out.data(), in.data(), 4, 32), 0);
    EXPECT_EQ(NearlyEqual(1.0f, 1.0099f), 1);
    EXPECT_EQ(NearlyEqual(1.0f, 1.0101f), 0);
}

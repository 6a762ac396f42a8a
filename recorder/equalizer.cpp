#include "recorder/equalizer.h"

#include "recorder/engine_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

const float g_afEqBandCentre[kEqBandCount] = {31.25f, 62.5f, 125.0f, 250.0f, 500.0f,
                                              1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

// Also set here so that a state is judged against the reference even before InitEqualizerReference.
float g_fEqReferencePreamp = EqPreampFromDb(12.0);
float g_afEqReferenceGain[kEqBandCount] = {};

namespace {

constexpr float kDbFactor = 0.05f;  // the float nearest 0.05, as the stored settings were made with it
constexpr float kTwoPi = 6.2831855f;

// Truncates toward zero and clamps to [lo, hi]; NaN (from an infinite pre-amplifier) becomes 0.
int ClampSample(double v, int lo, int hi)
{
    if (!(v == v)) return 0;
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return int(v);
}

// Flat when the pre-amplifier and every gain are within 0.01 of the reference: then the audio is copied.
bool IsFlat(const float* gains, float preamp)
{
    if (!NearlyEqual(preamp, g_fEqReferencePreamp)) return false;
    for (int k = 0; k < kEqBandCount; ++k)
        if (!NearlyEqual(gains[k], g_afEqReferenceGain[k])) return false;
    return true;
}

// One sample of channel j through the ten bands; returns the pre-amplified sum.
inline double FilterSample(EqualizerState* s, int j, float x, const float* gains, float preamp)
{
    double sum = 0.0;
    float* y1 = s->y1[j];
    float* y2 = s->y2[j];
    const float dx = x - s->x2[j];
    for (int k = 0; k < kEqBandCount; ++k) {
        float y = s->alpha[k] * dx + s->gamma[k] * y1[k] - s->beta[k] * y2[k];
        y2[k] = y1[k];
        y1[k] = y;
        sum += double(y) * gains[k];
    }
    s->x2[j] = s->x1[j];
    s->x1[j] = x;
    return (sum + 0.25 * x) * preamp;
}

template <typename Sample, int Lo, int Hi, typename ToFloat>
int Equalize(EqualizerState* state, Sample* out, const Sample* in, int frames, int channels, ToFloat toFloat)
{
    if (!state || !out || !in || frames < 0) return -1;
    const size_t count = size_t(frames) * size_t(channels > 0 ? channels : 0);
    if (channels < 1 || channels > kEqMaxChannels) {
        std::memcpy(out, in, count * sizeof(Sample));
        return -1;
    }
    // One snapshot of the dialog's values per call.
    float gains[kEqBandCount];
    for (int k = 0; k < kEqBandCount; ++k) gains[k] = state->gain[k].load(std::memory_order_relaxed);
    const float preamp = state->preamp.load(std::memory_order_relaxed);
    if (IsFlat(gains, preamp)) {
        std::memcpy(out, in, count * sizeof(Sample));
        return 0;
    }
    size_t i = 0;
    for (int f = 0; f < frames; ++f)
        for (int j = 0; j < channels; ++j, ++i)
            out[i] = Sample(ClampSample(FilterSample(state, j, toFloat(in[i]), gains, preamp), Lo, Hi));
    return 0;
}

// States alive, so that the dialog can reach them without racing their owner's FreeEqualizer.
// Never destroyed: a play thread that ends while the program exits may still free its equalizer, and
// must not find the set and its lock already gone.
struct LiveEqualizers {
    std::mutex mutex;
    std::set<EqualizerState*> states;
};
LiveEqualizers& Live()
{
    static auto* live = new LiveEqualizers;
    return *live;
}

}  // namespace

void InitEqualizerReference()
{
    g_fEqReferencePreamp = EqPreampFromDb(12.0);
    for (float& g : g_afEqReferenceGain) g = EqBandGainFromDb(0.0);
}

float EqPreampFromDb(double db)
{
    return float(std::pow(10.0, db * double(kDbFactor)));
}

float EqBandGainFromDb(double db)
{
    float d = std::clamp(float(db), -20.0f, 20.0f);
    if (!(d == d)) d = 0.0f;
    return float((std::pow(10.0, double(d) * double(kDbFactor)) - 1.0) * 0.25);
}

int NearlyEqual(float a, float b)
{
    return std::fabs(a - b) < 0.01f ? 1 : 0;
}

void DesignBandFilters(EqualizerState* state, int sampleRate)
{
    if (!state) return;
    const double c = std::pow(2.0, 0.5);  // 2^(width / 2) for a width of one octave
    const float half = float(sampleRate) * 0.5f;
    const float cMinusHalf = float((c - 1.0) * 0.5);
    const double cPlusHalf = (c + 1.0) * 0.5;
    for (int k = 0; k < kEqBandCount; ++k) {
        const float f0 = g_afEqBandCentre[k];
        if (f0 > half || sampleRate <= 0) {
            state->alpha[k] = state->beta[k] = state->gamma[k] = 0.0f;
            continue;
        }
        const double w = double(f0) * double(kTwoPi) / double(float(sampleRate));
        const float f = float(std::sin(w / c));
        const double e = std::sin((w / c) * double(cMinusHalf)) * std::sin((w / c) * cPlusHalf);
        const float h = float(1.0 / (e + double(f) / 2.0));
        state->alpha[k] = float(e * h);
        state->beta[k] = float((double(f) / 2.0 - e) * h);
        state->gamma[k] = float(double(f) * h * std::cos(w));
    }
}

EqualizerState* CreateEqualizer(int sampleRate)
{
    auto* state = new (std::nothrow) EqualizerState;
    if (!state) return nullptr;
    DesignBandFilters(state, sampleRate);
    state->preamp.store(EqPreampFromDb(12.0));
    std::lock_guard<std::mutex> lock(Live().mutex);
    Live().states.insert(state);
    return state;
}

void FreeEqualizer(EqualizerState* state)
{
    if (!state) return;
    {
        std::lock_guard<std::mutex> lock(Live().mutex);
        Live().states.erase(state);
    }
    delete state;
}

void RefreshRunningEqualizers()
{
    std::lock_guard<std::mutex> lock(Live().mutex);
    for (EqualizerState* state : Live().states) SetEqualizerGains(state);
}

void SetEqualizerGains(EqualizerState* state)
{
    if (!state) return;
    state->preamp.store(EqPreampFromDb(g_dEqGamp.load()), std::memory_order_relaxed);
    for (int k = 0; k < kEqBandCount; ++k)
        state->gain[k].store(EqBandGainFromDb(g_adEqBandLevel[k].load()), std::memory_order_relaxed);
}

void SetEqualizerBandDb(EqualizerState* state, int band, double db)
{
    if (!state || band < 0 || band >= kEqBandCount) return;
    state->gain[band].store(EqBandGainFromDb(db), std::memory_order_relaxed);
}

void SetEqualizerPreampDb(EqualizerState* state, double db)
{
    if (state) state->preamp.store(EqPreampFromDb(db), std::memory_order_relaxed);
}

int EqualizePcm16(EqualizerState* state, int16_t* out, const int16_t* in, int frames, int channels)
{
    return Equalize<int16_t, -32768, 32767>(state, out, in, frames, channels,
                                            [](int16_t v) { return float(v); });
}

int EqualizePcm8(EqualizerState* state, uint8_t* out, const uint8_t* in, int frames, int channels)
{
    return Equalize<uint8_t, 0, 255>(state, out, in, frames, channels, [](uint8_t v) { return float(v); });
}

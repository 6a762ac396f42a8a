// Ten-band graphic equalizer for the decoded PCM of a play window: one octave-wide second-order
// band-pass per band, the weighted band outputs added to a quarter of the dry signal, the sum scaled by
// a pre-amplifier. A state at the flat reference passes its input through as one copy.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int kEqBandCount = 10;
constexpr int kEqMaxChannels = 32;

// Centre frequencies in Hz, band 1 to band 10.
extern const float g_afEqBandCentre[kEqBandCount];

struct EqualizerState {
    int32_t bandCount = kEqBandCount;
    float alpha[kEqBandCount] = {};
    float beta[kEqBandCount] = {};
    float gamma[kEqBandCount] = {};
    // Written by the equalizer dialog on the UI thread while the audio thread filters.
    std::atomic<float> gain[kEqBandCount] = {};
    std::atomic<float> preamp{0.0f};
    // Per channel: the last input sample x1 and the one before, x2.
    float x1[kEqMaxChannels] = {};
    float x2[kEqMaxChannels] = {};
    // Per channel and band: the band's last output y1 and the one before, y2.
    float y1[kEqMaxChannels][kEqBandCount] = {};
    float y2[kEqMaxChannels][kEqBandCount] = {};
};

// The flat reference: pre-amplifier of 12 dB and ten gains of 0.
extern float g_fEqReferencePreamp;
extern float g_afEqReferenceGain[kEqBandCount];
void InitEqualizerReference();

// dB -> factor mappings used by SetEqualizerGains and by the dialog's live update.
float EqPreampFromDb(double db);    // 10^(dB x 0.05), no limit
float EqBandGainFromDb(double db);  // (10^(d x 0.05) - 1) x 0.25, d limited to -20..20

// Band-pass coefficients for `sampleRate`; bands above half the rate get all zero.
void DesignBandFilters(EqualizerState* state, int sampleRate);

// A new state for the rate: pre-amplifier 12 dB, gains 0, histories 0. Null when memory is exhausted.
EqualizerState* CreateEqualizer(int sampleRate);
void FreeEqualizer(EqualizerState* state);
// Loads the pre-amplifier and the ten gains from the equalizer settings (engine_settings.h).
void SetEqualizerGains(EqualizerState* state);
// Live update from the equalizer dialog on the UI thread: after it changed the settings, every state
// that exists (made by CreateEqualizer and not yet freed) loads them again. Safe against a play thread
// that frees its state meanwhile; the filtering itself takes no lock.
void RefreshRunningEqualizers();
// Live update of one state: one band (0..9) or the pre-amplifier, in dB.
void SetEqualizerBandDb(EqualizerState* state, int band, double db);
void SetEqualizerPreampDb(EqualizerState* state, double db);

int NearlyEqual(float a, float b);

// Filter frames x channels interleaved samples from `in` into `out` (no overlap). Results beyond the
// sample range are clamped. Returns 0; -1 for a null pointer or a negative frame count (nothing written),
// and -1 for a channel count outside 1..32 (the input is copied unchanged, as for a flat state).
int EqualizePcm16(EqualizerState* state, int16_t* out, const int16_t* in, int frames, int channels);
int EqualizePcm8(EqualizerState* state, uint8_t* out, const uint8_t* in, int frames, int channels);

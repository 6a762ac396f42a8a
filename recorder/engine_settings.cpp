/*
 * Defines the shared playback settings with their starting values.
 */
#include "recorder/engine_settings.h"

std::atomic<bool> g_bMapOpen{false};

std::atomic<int> g_nEqTurnOn{0};
// 12 dB matches the equalizer's flat reference, so audio passes unchanged.
std::atomic<double> g_dEqGamp{12.0};
std::atomic<double> g_adEqBandLevel[10] = {};

std::atomic<int> g_nSoundVolume{100};

// Settings and flags that the user interface writes and the play routines read. They live in the engine
// because the engine cannot link the settings or the pages; the settings store, the playback page and the sound dialogs
// assign them. All are atomics: the UI thread writes while play threads read.
#pragma once

#include <atomic>

// (The two stored settings they read, gpsoverlay and ConvertGPS, are in settings_globals.h.)
// The map window is shown; the play routines post map messages only while it is set.
extern std::atomic<bool> g_bMapOpen;

// Equalizer settings (the equalizer dialog owns and saves them): switched on, pre-amplifier in dB and
// the ten band levels in dB, band 1 (31.25 Hz) to band 10 (16 kHz).
extern std::atomic<int> g_nEqTurnOn;
extern std::atomic<double> g_dEqGamp;
extern std::atomic<double> g_adEqBandLevel[10];
inline std::atomic<double>& g_dEqAHZ = g_adEqBandLevel[0];
inline std::atomic<double>& g_dEqBHZ = g_adEqBandLevel[1];
inline std::atomic<double>& g_dEqCHZ = g_adEqBandLevel[2];
inline std::atomic<double>& g_dEqDHZ = g_adEqBandLevel[3];
inline std::atomic<double>& g_dEqEHZ = g_adEqBandLevel[4];
inline std::atomic<double>& g_dEqFHZ = g_adEqBandLevel[5];
inline std::atomic<double>& g_dEqGHZ = g_adEqBandLevel[6];
inline std::atomic<double>& g_dEqHHZ = g_adEqBandLevel[7];
inline std::atomic<double>& g_dEqIHZ = g_adEqBandLevel[8];
inline std::atomic<double>& g_dEqJHZ = g_adEqBandLevel[9];

// Playback volume 0..100 of the sound dialog (initially 100).
extern std::atomic<int> g_nSoundVolume;
inline int GetPlaybackVolume() { return g_nSoundVolume.load(std::memory_order_relaxed); }

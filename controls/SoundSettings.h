// The equalizer and volume settings files next to the program: Equalizer.dat (on/off, pre-amplifier
// and ten band levels in dB) and Sound.dat (the volume 0..100), read into and written from the engine's
// settings (recorder/engine_settings.h). Values out of range are brought into it.
#pragma once

#include <array>
#include <string>

constexpr double kEqMinDb = -20.0;
constexpr double kEqMaxDb = 20.0;

constexpr int kEqSliderCount = 11;  // the pre-amplifier, then the ten bands

// Equalizer slider positions 0..400, top = +20 dB: level = (200 - p) x 0.1 dB; and back, to the nearest
// step (a level held as a float, 0.7 as 0.69999999, is still the step of 0.7).
double EqLevelOfSliderPosition(int position);
int EqSliderPositionOfLevel(double level);

std::string EqualizerSettingsPath();  // Equalizer.dat in the program folder
std::string SoundSettingsPath();      // Sound.dat in the program folder

// Reads the file into the settings; a missing or damaged file changes nothing.
void LoadEqualizerSettings();
void LoadSoundSettings();
// Writes the settings (through a temporary file and a rename); false when not written. `sliderPositions`
// are the positions the dialog's sliders had (pre-amplifier first); without them the positions follow
// the levels.
bool SaveEqualizerSettings(const std::array<int, kEqSliderCount>* sliderPositions = nullptr);
bool SaveSoundSettings();

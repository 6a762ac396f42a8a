/*
 * Moves equalizer and volume settings between two XML files and the engine's global settings, and
 * converts between slider positions and dB levels. Loading leaves the globals alone unless the
 * file was read, then parses and clamps each value. Saving clamps again, builds a small element
 * tree and hands it to WriteXmlFile. The equalizer file holds both a slider position and a level
 * per band, but loading uses only the level.
 */
#include "controls/SoundSettings.h"

#include "platform/paths.h"
#include "recorder/engine_settings.h"
#include "settings/ConfigFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Element names of the pre-amplifier and the ten bands, in file order.
const char* const kEqElementNames[kEqSliderCount] = {"Gamp", "AHZ", "BHZ", "CHZ", "DHZ", "EHZ",
                                         "FHZ",  "GHZ", "HHZ", "IHZ", "JHZ"};

// Returns a pointer into the element, valid only while the element lives unchanged; null when the
// name is absent.
const std::string* Attribute(const configfile::XmlElement& element, const char* name)
{
    for (const auto& [key, value] : element.attributes)
        if (key == name) return &value;
    return nullptr;
}

// A level in dB as the file writes it ("-3.5"); anything else, or nothing, is 0.
double ParseLevel(const std::string* text)
{
    if (!text) return 0.0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    // std::from_chars does not accept a leading plus sign, so it is skipped by hand.
    if (begin < end && *begin == '+') ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
    // A number outside the range is kept at the limit: "35" becomes 20.
    return std::clamp(value, kEqMinDb, kEqMaxDb);
}

std::string LevelText(double level)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", level);
    return text;
}

}  // namespace

double EqLevelOfSliderPosition(int position)
{
    return double(float((200 - std::clamp(position, 0, 400)) * 0.1));
}

int EqSliderPositionOfLevel(double level)
{
    // Rounding matters: a level of 0.69999999 times 10 is just under 7, which lround makes 7,
    // giving position 193. Truncation would give 6 and position 194.
    return 200 - int(std::lround(std::clamp(level, kEqMinDb, kEqMaxDb) * 10));
}

std::string EqualizerSettingsPath() { return paths::Join(paths::ProgramFolder(), "Equalizer.dat"); }
std::string SoundSettingsPath() { return paths::Join(paths::ProgramFolder(), "Sound.dat"); }

void LoadEqualizerSettings()
{
    configfile::XmlElement root;
    if (configfile::ReadXmlFile(EqualizerSettingsPath(), root) != configfile::XmlFile::Read) return;
    for (const configfile::XmlElement& equalizer : root.children) {
        // A missing TurnOn attribute counts as off.
        g_nEqTurnOn = configfile::ParseInt(Attribute(equalizer, "TurnOn") ? *Attribute(equalizer, "TurnOn") : "0");
        for (const configfile::XmlElement& band : equalizer.children) {
            const auto* name = std::find_if(std::begin(kEqElementNames), std::end(kEqElementNames),
                                            [&](const char* n) { return band.name == n; });
            // Unknown elements are skipped, and a band the file does not mention keeps its present
            // level.
            if (name == std::end(kEqElementNames)) continue;
            const double level = ParseLevel(Attribute(band, "NumericalValue"));
            // Index 0 is the pre-amplifier, so band indexes are one lower: "AHZ" at 1 sets
            // g_adEqBandLevel[0].
            if (name == std::begin(kEqElementNames)) g_dEqGamp = level;
            else g_adEqBandLevel[name - std::begin(kEqElementNames) - 1] = level;
        }
    }
}

bool SaveEqualizerSettings(const std::array<int, kEqSliderCount>* sliderPositions)
{
    configfile::XmlElement equalizer{"Equalizer", {{"TurnOn", std::to_string(g_nEqTurnOn.load() ? 1 : 0)}}, {}};
    for (int k = 0; k < kEqSliderCount; ++k) {
        const double level = std::clamp(k == 0 ? g_dEqGamp.load() : g_adEqBandLevel[k - 1].load(), kEqMinDb, kEqMaxDb);
        // Given positions are written as they are, within 0..400, and need not agree with the
        // level beside them.
        const int position = sliderPositions ? std::clamp((*sliderPositions)[size_t(k)], 0, 400)
                                             : EqSliderPositionOfLevel(level);
        equalizer.children.push_back({kEqElementNames[k],
                                      {{"SliderPos", std::to_string(position)},
                                       {"NumericalValue", LevelText(level)}},
                                      {}});
    }
    return configfile::WriteXmlFile(EqualizerSettingsPath(), {"EqualizerXML", {}, {equalizer}});
}

void LoadSoundSettings()
{
    configfile::XmlElement root;
    if (configfile::ReadXmlFile(SoundSettingsPath(), root) != configfile::XmlFile::Read) return;
    for (const configfile::XmlElement& sound : root.children) {
        const std::string* value = Attribute(sound, "Sound");
        // A Sound element without its attribute sets the volume to 0.
        g_nSoundVolume = std::clamp(value ? configfile::ParseInt(*value) : 0, 0, 100);
    }
}

bool SaveSoundSettings()
{
    const int volume = std::clamp(g_nSoundVolume.load(), 0, 100);
    return configfile::WriteXmlFile(SoundSettingsPath(),
                                    {"SoundXML", {}, {{"Sound", {{"Sound", std::to_string(volume)}}, {}}}});
}

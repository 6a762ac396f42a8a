// The converter's settings: six attributes of Collocate.dat, the file the player keeps its own
// settings in when both programs share a folder. Only `Language` is used here; the other five are
// carried through unchanged.
#pragma once

#include <string>

namespace converter_settings {

extern int g_nLanguage;              // Language: section "Lang" + number of Language.ini
extern std::string g_strBrowsePath;  // BrowsePath, bytes as stored
extern int g_nFormat;                // Format
extern int g_nStartTime;             // StartTime
extern int g_nStartDirTime;          // StartDirTime
extern int g_nGpsoverlay;            // gpsoverlay

extern std::string g_strCollocatePath;  // the settings file, set at start-up

// Back to the start values (language 0, empty path, zeros).
void Reset();

}  // namespace converter_settings

// Takes each of the six attributes the file has; the others keep their values. A missing or
// malformed file changes nothing.
void LoadConverterConfig();

// Writes the six attributes (Language, BrowsePath, Format, StartTime, StartDirTime, gpsoverlay, in
// that order) and keeps every other attribute the file already holds, so a player sharing the folder
// keeps its settings. False when the file could not be written.
bool SaveConverterConfig();

// The coordinate correction of GPS tracks as the player's map applies it: the player's `ConvertGPS`
// attribute of Collocate.dat (read only; the converter does not keep it) and, when it is on, table.txt
// from the current folder.
void LoadGpsCorrectionSetting();

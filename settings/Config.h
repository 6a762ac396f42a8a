// The player's settings: the globals named after their keys in Collocate.dat, and loading and
// saving that file. The integer settings are declared in settings/player_settings.h and
// recorder/settings_globals.h.
#pragma once

#include "recorder/settings_globals.h"
#include "settings/player_settings.h"

#include <QString>

#include <string>

extern QString g_strBrowsePath;     // BrowsePath: target folder of record backups
extern QString g_strBrowsePicPath;  // BrowsePicPath: target folder of picture exports

// Files next to the program, set at start-up.
extern QString g_strCollocatePath;
extern QString g_strLanguageIniPath;
extern QString g_strStartupLangPath;

// Reads Collocate.dat from g_strCollocatePath; settings the file lacks keep their values. Values
// out of their range are brought into it, and VideoMode always ends as 0.
void LoadConfig();
// Writes all fourteen settings to g_strCollocatePath, replacing the file; false when not written.
bool SaveConfig();

// The fourteen settings as SaveConfig would write them now, in one text: equal texts make equal files.
std::string ConfigText();

// Puts all fourteen settings back to their built-in defaults.
void ResetSettings();

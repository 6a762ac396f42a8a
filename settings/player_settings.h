// The player's integer settings, stored in Collocate.dat (settings/Config.h loads and saves them). The two
// the play routines read, gpsoverlay and ConvertGPS, are in recorder/settings_globals.h.
#pragma once

extern int g_nLanguage;      // Language: 0 Simplified Chinese, 1 English, 2 Russian, 3 Traditional Chinese
extern int g_nFormat;        // Format: 1 = back up as AVI, anything else = record files
extern int g_nStartTime;     // StartTime: search page start picker, UTC seconds since 1970; 0 = none
extern int g_nStartDirTime;  // StartDirTime: the same for the local-folder page
extern int g_nVideoMode;     // VideoMode: always 0 while running
extern int g_nPlayMode;      // PlayMode: 0 four-window player, 1 eight-window player
extern int g_nMaxChnNum;     // MaxChnNum: channels offered and searched, 4 or 8
extern int g_nPreTime;       // PreTime: seconds played before an event
extern int g_nPostTime;      // PostTime: seconds played after an event
extern int g_nGsensor;       // Gsensor: stored, not acted on

// Puts every integer setting, the two of the play routines included, back to its built-in default.
void ResetIntegerSettings();

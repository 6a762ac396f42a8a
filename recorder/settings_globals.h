// The player's integer settings, stored in Collocate.dat (shell/Config.h loads and saves them).
// They live here, free of the user interface, because the play routines read some of them.
#pragma once

#include <atomic>

extern int g_nLanguage;      // Language: 0 Simplified Chinese, 1 English, 2 Russian, 3 Traditional Chinese
extern int g_nFormat;        // Format: 1 = back up as AVI, anything else = record files
extern int g_nStartTime;     // StartTime: search page start picker, UTC seconds since 1970; 0 = none
extern int g_nStartDirTime;  // StartDirTime: the same for the local-folder page
// The play threads read these two while the settings dialog may switch them.
extern std::atomic<int> g_nGpsoverlay;  // gpsoverlay: draw the GPS position and speed texts
extern std::atomic<int> g_nConvertGPS;  // ConvertGPS: apply the coordinate correction table
extern int g_nVideoMode;     // VideoMode: always 0 while running
extern int g_nPlayMode;      // PlayMode: 0 four-window player, 1 eight-window player
extern int g_nMaxChnNum;     // MaxChnNum: channels offered and searched, 4 or 8
extern int g_nPreTime;       // PreTime: seconds played before an event
extern int g_nPostTime;      // PostTime: seconds played after an event
extern int g_nGsensor;       // Gsensor: stored, not acted on

// Puts every integer setting back to its built-in default.
void ResetIntegerSettings();

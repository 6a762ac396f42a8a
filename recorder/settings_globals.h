// The two stored settings the play routines read (Collocate.dat; settings/Config.h loads and saves them,
// settings/player_settings.h holds the others). The settings dialog may switch them while threads play.
#pragma once

#include <atomic>

extern std::atomic<int> g_nGpsoverlay;  // gpsoverlay: draw the GPS position and speed texts
extern std::atomic<int> g_nConvertGPS;  // ConvertGPS: apply the coordinate correction table

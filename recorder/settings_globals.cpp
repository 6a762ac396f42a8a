/*
 * Defines the two play settings: GPS overlay starts on, conversion off.
 */
#include "recorder/settings_globals.h"

std::atomic<int> g_nGpsoverlay = 1;
std::atomic<int> g_nConvertGPS = 0;

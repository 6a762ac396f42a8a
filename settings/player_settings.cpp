/*
 * Defines integer settings with their defaults and restores them on request. The defaults stand
 * both in the definitions and in the reset, so change them together.
 */
#include "settings/player_settings.h"

#include "recorder/settings_globals.h"

int g_nLanguage = 1;
int g_nFormat = 0;
int g_nStartTime = 0;
int g_nStartDirTime = 0;
int g_nVideoMode = 0;
int g_nPlayMode = 0;
int g_nMaxChnNum = 4;
int g_nPreTime = 30;
int g_nPostTime = 30;
int g_nGsensor = 1;

void ResetIntegerSettings()
{
    g_nLanguage = 1;
    g_nFormat = 0;
    g_nStartTime = 0;
    g_nStartDirTime = 0;
    g_nGpsoverlay = 1;
    g_nConvertGPS = 0;
    g_nVideoMode = 0;
    g_nPlayMode = 0;
    g_nMaxChnNum = 4;
    g_nPreTime = 30;
    g_nPostTime = 30;
    g_nGsensor = 1;
}

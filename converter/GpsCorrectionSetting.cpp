// The player's coordinate-correction setting, for the GPS tracks the converter writes (ConverterConfig.h).
#include "converter/ConverterConfig.h"
#include "recorder/gps_correction.h"
#include "recorder/settings_globals.h"
#include "settings/ConfigFile.h"

void LoadGpsCorrectionSetting()
{
    const auto values = configfile::ReadThirdLevelAttributes(converter_settings::g_strCollocatePath);
    if (auto it = values.find("ConvertGPS"); it != values.end()) g_nConvertGPS = configfile::ParseInt(it->second);
    if (g_nConvertGPS != 0) LoadGpsCorrectionTable(kGpsTableEntries);
}

// The GPS correction table (table.txt) and the correction through it. The first input byte gives the
// number of lines wanted, the next sixteen two positions tried; the rest is the file.
#include "fuzz/fuzz_support.h"
#include "recorder/gps_correction.h"
#include "recorder/settings_globals.h"
#include "recorder/side_data.h"

#include <cmath>
#include <cstring>

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17) return 0;
    const std::string path = fuzzsupport::WriteScratchFile("table.txt", data + 17, size - 17);
    g_nConvertGPS = 1;
    if (!LoadGpsCorrectionTableFrom(path, 1 + data[0] % 32)) return 0;
    double positions[2];
    std::memcpy(positions, data + 1, sizeof positions);
    GpsFields fields;
    std::strcpy(fields.northSouth, "N");
    std::strcpy(fields.eastWest, "E");
    for (const auto& [lon, lat] : {std::pair{positions[0], positions[1]}, std::pair{114.05, 22.55},
                                   std::pair{137.9, 54.9}, std::pair{72.0, 10.0}}) {
        double outLon = 0, outLat = 0;
        const int r = CorrectGpsPosition(fields, lon, lat, &outLon, &outLat);
        Check(r == 0 || r == -2, "a correction succeeds or leaves the grid");
        if (r == -2) Check(std::memcmp(&outLon, &lon, sizeof lon) == 0, "a position off the grid stays as it was");
    }
    UnloadGpsCorrectionTable();
    return 0;
}

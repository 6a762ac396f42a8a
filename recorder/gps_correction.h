// Coordinate correction through table.txt: a grid of corrected positions, 660 columns (longitude 72.0 +
// 0.1 i) by 450 rows (latitude 10.0 + 0.1 j), entry i + 660 j. The table is read once while the playback
// page initialises and only read afterwards; publication is thread-safe.
#pragma once

#include <string>

struct GpsFields;

constexpr int kGpsTableColumns = 660;
constexpr int kGpsTableRows = 450;
constexpr int kGpsTableEntries = kGpsTableColumns * kGpsTableRows;  // 297000

// Reads "table.txt" from the current directory: `count` lines of "%d %d" (longitude and latitude in
// 1/100000 degree). The table counts as loaded only when all `count` lines (at most 297000) were read;
// a missing or partly parsed file leaves the correction off. Returns the loaded flag.
bool LoadGpsCorrectionTable(int count);
bool LoadGpsCorrectionTableFrom(const std::string& path, int count);
// True once a whole table was read.
bool GpsCorrectionTableLoaded();
// Drops the table (tests).
void UnloadGpsCorrectionTable();

// Corrects a position (degrees). Returns 0 with the outputs corrected, or unchanged when the fields say
// "S" or "W", the table is not loaded or the ConvertGPS setting is off; -2 with outputs = inputs when the
// position leaves the grid.
int CorrectGpsPosition(const GpsFields& fields, double longitude, double latitude, double* outLongitude,
                       double* outLatitude);

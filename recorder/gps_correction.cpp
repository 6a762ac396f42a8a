#include "recorder/gps_correction.h"

#include "platform/fd_io.h"
#include "recorder/settings_globals.h"
#include "recorder/side_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The lines read, in grid order; the entries past them are zero. Sized to the file, so a short table
// costs no full grid.
struct GpsTable {
    std::vector<double> longitude;
    std::vector<double> latitude;
};

// The loaded table, published whole: play threads take a reference and keep using it even if the page
// loads it again meanwhile.
std::mutex g_tableMutex;
std::shared_ptr<const GpsTable> g_table;

std::shared_ptr<const GpsTable> CurrentTable()
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return g_table;
}

void Publish(std::shared_ptr<const GpsTable> table)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    g_table = std::move(table);
}

constexpr double kWest = 72.0, kEast = 137.9, kSouth = 10.0, kNorth = 54.9;

// Bilinear value at cell (i, j) with fractions (fx, fy); the neighbours are clamped to the last column
// and row, so the cells along the upper and right edge read only their own grid.
double Bilinear(const std::vector<double>& t, int i, int j, double fx, double fy)
{
    const int i1 = std::min(i + 1, kGpsTableColumns - 1);
    const int j1 = std::min(j + 1, kGpsTableRows - 1);
    auto at = [&](int c, int r) {
        const size_t k = size_t(c) + size_t(kGpsTableColumns) * size_t(r);
        return k < t.size() ? t[k] : 0.0;
    };
    return at(i, j) * (1 - fx) * (1 - fy) + at(i1, j) * fx * (1 - fy) + at(i, j1) * (1 - fx) * fy +
           at(i1, j1) * fx * fy;
}

}  // namespace

bool LoadGpsCorrectionTableFrom(const std::string& path, int count)
{
    Publish(nullptr);
    FILE* f = fdio::OpenRegularStream(path.c_str(), "r");
    if (!f) return false;
    auto table = std::make_shared<GpsTable>();
    const int wanted = std::clamp(count, 0, kGpsTableEntries);
    int read = 0;
    for (; read < wanted; ++read) {
        int lon = 0, lat = 0;
        if (std::fscanf(f, "%d %d", &lon, &lat) != 2) break;
        table->longitude.push_back(lon * 0.00001);
        table->latitude.push_back(lat * 0.00001);
    }
    std::fclose(f);
    // A short or damaged file would correct positions with holes in the grid: keep the correction off.
    if (read < wanted) return false;
    Publish(std::move(table));
    return true;
}

bool LoadGpsCorrectionTable(int count)
{
    return LoadGpsCorrectionTableFrom("table.txt", count);
}

bool GpsCorrectionTableLoaded()
{
    return CurrentTable() != nullptr;
}

void UnloadGpsCorrectionTable()
{
    Publish(nullptr);
}

int CorrectGpsPosition(const GpsFields& fields, double longitude, double latitude, double* outLongitude,
                       double* outLatitude)
{
    if (!outLongitude || !outLatitude) return -1;
    *outLongitude = longitude;
    *outLatitude = latitude;
    if (std::strcmp(fields.northSouth, "S") == 0 || std::strcmp(fields.eastWest, "W") == 0) return 0;
    if (g_nConvertGPS == 0) return 0;
    const auto table = CurrentTable();
    if (!table) return 0;

    double x = longitude, y = latitude;
    for (int round = 0; round < 10; ++round) {
        if (!(x >= kWest && x <= kEast && y >= kSouth && y <= kNorth)) return -2;
        const int i = std::clamp(int((x - kWest) * 10), 0, kGpsTableColumns - 1);
        const int j = std::clamp(int((y - kSouth) * 10), 0, kGpsTableRows - 1);
        const double fx = ((x - kWest) - i * 0.1) * 10;
        const double fy = ((y - kSouth) - j * 0.1) * 10;
        const double sx = Bilinear(table->longitude, i, j, fx, fy);
        const double sy = Bilinear(table->latitude, i, j, fx, fy);
        x = (x + (sx - x) + longitude) * 0.5;
        y = (y + (sy - y) + latitude) * 0.5;
    }
    *outLongitude = x;
    *outLatitude = y;
    return 0;
}

/*
 * Checks the correction of GPS positions by a grid of shifted points read from a text file. The
 * table and the switch g_nConvertGPS are global: each test starts with a good table loaded and the
 * switch on, and both are undone afterwards. A correction returns 0 with a moved or unchanged
 * position, or -2 with the input when it leaves the grid.
 */
#include "recorder/settings_globals.h"
#include "recorder/gps_correction.h"
#include "recorder/side_data.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// table.txt whose every entry is the grid point itself moved by (dx, dy) degrees.
void WriteShiftedTable(const std::string& path, double dx, double dy, int lines = kGpsTableEntries)
{
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int m = 0; m < lines; ++m) {
        // The column runs fastest, so the lines go through one row of latitude before the next.
        // Values are degrees times 100000: with the shift of -0.01 and 0.02, the first line is
        // "7199000 1002000".
        const int i = m % kGpsTableColumns, j = m / kGpsTableColumns;
        const double lon = 72.0 + 0.1 * i + dx, lat = 10.0 + 0.1 * j + dy;
        std::fprintf(f, "%d %d\n", int(std::lround(lon * 100000)), int(std::lround(lat * 100000)));
    }
    std::fclose(f);
}

// The target fields are small character arrays, so only short texts such as "N" may be passed.
GpsFields Hemispheres(const char* ns, const char* ew)
{
    GpsFields f;
    std::strcpy(f.northSouth, ns);
    std::strcpy(f.eastWest, ew);
    return f;
}

class GpsCorrection : public ::testing::Test {
protected:
    // The table file is large, so it is written once for the whole suite; each test only loads it
    // again.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<fixture::TempFolder>("gps_table_");
        WriteShiftedTable((*folder / "table.txt").string(), -0.01, 0.02);
    }
    static void TearDownTestSuite() { folder.reset(); }
    void SetUp() override
    {
        g_nConvertGPS = 1;
        // A failure here keeps the test body from running, so no test works on a table that did
        // not load.
        ASSERT_TRUE(LoadGpsCorrectionTableFrom((*folder / "table.txt").string(), kGpsTableEntries));
    }
    void TearDown() override
    {
        // Without this the table would stay in force for whatever test runs next in the process.
        UnloadGpsCorrectionTable();
        g_nConvertGPS = 0;
    }

    static inline std::unique_ptr<fixture::TempFolder> folder;
    const GpsFields northEast = Hemispheres("N", "E");
};

}  // namespace

TEST_F(GpsCorrection, TenRoundsTowardTheTablesPosition)
{
    double lon = 0, lat = 0;
    ASSERT_EQ(CorrectGpsPosition(northEast, 114.05, 22.55, &lon, &lat), 0);
    // Each round halves the distance to input + shift: after ten, 1/1024 of the shift is left.
    EXPECT_NEAR(lon, 114.05 - 0.01 * (1 - 1.0 / 1024), 1e-6);
    // Ten rounds leave 0.02 / 1024, about 0.00002 degrees. The tolerance is far smaller, so nine
    // or eleven rounds, or the full shift at once, would fail.
    EXPECT_NEAR(lat, 22.55 + 0.02 * (1 - 1.0 / 1024), 1e-6);
}

TEST_F(GpsCorrection, CellsOnTheUpperAndRightEdgeReadOnlyTheGrid)
{
    // Column 659 and row 449: the neighbours are clamped, so the shift is still exact (and, under the
    // sanitizers, nothing is read beyond the table).
    double lon = 0, lat = 0;
    ASSERT_EQ(CorrectGpsPosition(northEast, 137.9, 54.88, &lon, &lat), 0);
    EXPECT_NEAR(lon, 137.9 - 0.01 * (1 - 1.0 / 1024), 1e-6);
    EXPECT_GT(lat, 54.88);
}

TEST_F(GpsCorrection, PositionsThatPassUnchangedOrLeaveTheGrid)
{
    double lon = 0, lat = 0;
    // The table is applied to north and east only. Other hemispheres succeed with the input
    // returned bit for bit, hence the exact comparison.
    for (const GpsFields& f : {Hemispheres("S", "E"), Hemispheres("N", "W")}) {
        EXPECT_EQ(CorrectGpsPosition(f, 114.05, 22.55, &lon, &lat), 0);
        EXPECT_EQ(lon, 114.05);
        EXPECT_EQ(lat, 22.55);
    }
    g_nConvertGPS = 0;
    EXPECT_EQ(CorrectGpsPosition(northEast, 114.05, 22.55, &lon, &lat), 0);
    EXPECT_EQ(lon, 114.05);
    // Switched on again, since otherwise the cases below would pass unchanged with 0 instead of
    // reaching the grid test.
    g_nConvertGPS = 1;

    struct Case { double lon, lat; };
    // One position beyond each side of the grid, which starts at 72 and 10 degrees: 138.0 is 72 +
    // 660 * 0.1 and 55.0 is 10 + 450 * 0.1, each the first value outside.
    for (const Case& c : {Case{71.9, 22.0}, Case{138.0, 22.0}, Case{114.0, 9.9}, Case{114.0, 55.0}}) {
        EXPECT_EQ(CorrectGpsPosition(northEast, c.lon, c.lat, &lon, &lat), -2);
        EXPECT_EQ(lon, c.lon);
        EXPECT_EQ(lat, c.lat);
    }
    // Drifting out of the grid during the rounds also gives -2 with the inputs.
    EXPECT_EQ(CorrectGpsPosition(northEast, 114.0, 54.9, &lon, &lat), -2);
    EXPECT_EQ(lat, 54.9);
}

TEST_F(GpsCorrection, AMissingOrPartlyParsedTableLeavesTheCorrectionOff)
{
    const std::string shortTable = (*folder / "short.txt").string();
    WriteShiftedTable(shortTable, 0.5, 0.5, 1000);
    // The good table from the set-up is still loaded here, so a failed load must also discard it
    // and not leave the old one in use.
    EXPECT_FALSE(LoadGpsCorrectionTableFrom(shortTable, kGpsTableEntries));
    EXPECT_FALSE(GpsCorrectionTableLoaded());

    const std::string damaged = (*folder / "damaged.txt").string();
    FILE* f = std::fopen(damaged.c_str(), "w");
    // The first line is well formed, so the refusal has to come from the second.
    std::fprintf(f, "7200000 1000000\nnot a number\n");
    std::fclose(f);
    EXPECT_FALSE(LoadGpsCorrectionTableFrom(damaged, kGpsTableEntries));
    EXPECT_FALSE(LoadGpsCorrectionTableFrom((*folder / "missing.txt").string(), kGpsTableEntries));

    double lon = 0, lat = 0;
    // Without a table the call still succeeds and returns the input, although the switch is on.
    EXPECT_EQ(CorrectGpsPosition(northEast, 114.05, 22.55, &lon, &lat), 0);
    EXPECT_EQ(lon, 114.05);
    EXPECT_EQ(lat, 22.55);

    // A count larger than the grid reads the grid only.
    EXPECT_TRUE(LoadGpsCorrectionTableFrom((*folder / "table.txt").string(), 10 * kGpsTableEntries));
}

TEST_F(GpsCorrection, ReadsTableTxtFromTheCurrentDirectory)
{
    const fs::path previous = fs::current_path();
    // This loader takes no path, and the current directory belongs to the whole process, so it is
    // put back before anything else is checked.
    fs::current_path(folder->Path());
    EXPECT_TRUE(LoadGpsCorrectionTable(kGpsTableEntries));
    fs::current_path(previous);
    EXPECT_TRUE(GpsCorrectionTableLoaded());
}

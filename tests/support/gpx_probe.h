// Reads a GPX file back with gpsbabel (into its universal CSV), so that what our writer produces is
// judged by a reader that is not ours.
#pragma once

#include <string>
#include <vector>

namespace gpx_probe {

struct Point {
    double latitude = 0.0;
    double longitude = 0.0;
    std::string date;  // "2024/03/15", UTC
    std::string time;  // "08:15:00.250", UTC
};

struct Track {
    bool ok = false;          // gpsbabel read the file (exit status 0)
    std::string complaints;   // what gpsbabel said on standard error (empty for a clean file)
    std::vector<Point> points;
};

// The track points of every track of the file, in order.
Track Read(const std::string& path);

}  // namespace gpx_probe

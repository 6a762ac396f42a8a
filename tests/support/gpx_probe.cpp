/*
 * Runs gpsbabel on a GPX file and turns the CSV it prints into track points. Read starts it twice,
 * once for its messages and once for its data and exit status, then takes the first CSV line as
 * the header and looks up the columns by name in it.
 */
#include "tests/support/gpx_probe.h"

#include "tests/support/avi_probe.h"

#include <cstdlib>
#include <sstream>

namespace gpx_probe {

namespace {

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

int Column(const std::vector<std::string>& header, const char* name)
{
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return int(i);
    return -1;
}

}  // namespace

Track Read(const std::string& path)
{
    Track track;
    const std::string command = "gpsbabel -t -i gpx -f " + avi_probe::Quote(path) + " -o unicsv,utc=0 -F -";
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output alone is dropped.
    track.complaints = avi_probe::Run(command + " 2>&1 >/dev/null");
    // The shell adds the exit status as a last line, which the loop below takes as the end of the
    // data. Without that line ok stays false.
    const std::string csv = avi_probe::Run(command + " 2>/dev/null; echo \"exit=$?\"");
    std::stringstream in(csv);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("exit=", 0) == 0) {
            track.ok = line == "exit=0";
            break;
        }
        const std::vector<std::string> fields = Fields(line);
        if (header.empty()) {
            header = fields;
            continue;
        }
        const int lat = Column(header, "Latitude"), lon = Column(header, "Longitude");
        const int date = Column(header, "Date"), time = Column(header, "Time");
        Point p;
        // A missing column gives -1, and a line can have fewer fields than the header because
        // Fields yields none after a trailing comma. In both cases the default value stays.
        if (lat >= 0 && lat < int(fields.size())) p.latitude = std::atof(fields[size_t(lat)].c_str());
        if (lon >= 0 && lon < int(fields.size())) p.longitude = std::atof(fields[size_t(lon)].c_str());
        if (date >= 0 && date < int(fields.size())) p.date = fields[size_t(date)];
        if (time >= 0 && time < int(fields.size())) p.time = fields[size_t(time)];
        track.points.push_back(p);
    }
    return track;
}

}  // namespace gpx_probe

// The GPS track of a record as a GPX 1.1 file: one track, one segment, the record's GPS points in the
// order of its video frames. The points are those the map window draws while the record plays: the
// play routines' side-data step reads them (coordinate table, zero and jump rules included), and a
// point the map would refuse is left out here too. No widgets here.
#pragma once

#include "exports/export_result.h"
#include "exports/record_to_avi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GpxPoint {
    double latitude = 0.0;   // decimal degrees, south negative
    double longitude = 0.0;  // decimal degrees, west negative
    int64_t utcMs = 0;       // ms since 1970-01-01 00:00:00 UTC
    std::optional<double> speedMs;  // speed over ground in m/s, when the sentence gives one
};

struct GpxTrack {
    std::string name;  // the track's name (the bus number, or the record's file name)
    std::vector<GpxPoint> points;
};

// The namespace of the speed element: the track-point extension (version 2) whose schema documents
// <speed> in metres per second, which common GPX readers take.
constexpr const char* kGpxSpeedNamespace = "http://www.garmin.com/xmlschemas/TrackPointExtension/v2";

// The time of a point in ms since 1970 UTC: the fix's own UTC time and date from the sentence (fields
// 1 and 9, hhmmss[.sss] and ddmmyy) when both are well formed; otherwise the recorder's clock at the
// frame (recorder time value + ms), which is wall-clock time, taken as this computer's local time.
int64_t GpsPointUtcMs(const char* utcTime, const char* utcDate, uint32_t recordStart, uint32_t frameMs);

// A coordinate text of the side-data step ("+22.552057") as the map reads it: an optional sign, one to
// three digits, optional decimals, at most `limit` in magnitude. False for anything else.
bool ParseMapCoordinate(const std::string& text, double limit, double* value);

// Reads the GPS points of the record at byte offset `base` of `recordPath` into `track` (name not
// set). Done, Partial when the record breaks off (the points before the break are kept), SourceFailed
// when it cannot be opened, Stopped when asked to stop. The hooks count video frames.
ExportResult ReadGpsTrack(const std::string& recordPath, int32_t base, const ConversionHooks& hooks, GpxTrack* track);

// The GPX 1.1 document of a track, written with TinyXML-2's printer; `creator` names the program.
std::string GpxDocument(const GpxTrack& track, const char* creator);

// The track of the record as a GPX file at `gpxPath` (bytes in the system code page): NoGps, writing
// nothing, when the record holds no point; otherwise the result of reading, or the target's failure.
// `trackName` empty names the track after the record's file. Only a complete file gets the final name.
ExportResult ConvertRecordToGpx(const std::string& recordPath, const std::string& gpxPath, const ConversionHooks& hooks,
                                int32_t base = 0, const std::string& trackName = std::string(),
                                const char* creator = "Kalvo Player");

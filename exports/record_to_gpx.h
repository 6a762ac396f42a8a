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

struct GpxPoint {
    double latitude = 0.0;   // decimal degrees, south negative
    double longitude = 0.0;  // decimal degrees, west negative
    int64_t utcMs = 0;       // ms since 1970-01-01 00:00:00 UTC
    std::optional<double> speedMs;  // speed over ground in m/s, when the sentence gives one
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

// The track of the record at byte offset `base` of `recordPath` as a GPX 1.1 file at `gpxPath` (paths
// are bytes in the system code page), written with TinyXML-2's printer while the record is read; `creator`
// names the program. NoGps, writing nothing, when the record holds no point; otherwise the result of
// reading (Partial when the record breaks off: the points before the break are kept), or the target's
// failure. The hooks count video frames. `trackName` (UTF-8) empty names the track after the record's
// file. As in the AVI and MP4 conversions, only a complete file gets the final name, and a name that is
// taken (a file, a link, a pipe), also one taken while the record is read, is TargetFailed unless
// `replace` says the user agreed to replace it; nothing is ever written through it.
ExportResult ConvertRecordToGpx(const std::string& recordPath, const std::string& gpxPath, const ConversionHooks& hooks,
                                int32_t base = 0, targetfile::Replace replace = targetfile::Replace::Never,
                                const std::string& trackName = std::string(), const char* creator = "Kalvo Player");

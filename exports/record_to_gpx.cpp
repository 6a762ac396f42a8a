#include "exports/record_to_gpx.h"

#include "exports/target_file.h"
#include "platform/fd_io.h"
#include "recorder/calendar_time.h"
#include "recorder/qk_file.h"
#include "recorder/qk_file_handle.h"
#include "recorder/side_data_step.h"

#include <tinyxml2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// Takes the digits of text[from, from + count) as a number; false when one is not a digit.
bool Digits(const char* text, int from, int count, int* value)
{
    *value = 0;
    for (int i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// hhmmss[.s...] and ddmmyy of the sentence as ms since 1970 UTC; false when either is not well formed.
bool SentenceUtcMs(const char* time, const char* date, int64_t* ms)
{
    int hh, mi, ss, dd, mo, yy;
    if (std::strlen(date) != 6 || std::strlen(time) < 6) return false;
    if (!Digits(time, 0, 2, &hh) || !Digits(time, 2, 2, &mi) || !Digits(time, 4, 2, &ss)) return false;
    if (!Digits(date, 0, 2, &dd) || !Digits(date, 2, 2, &mo) || !Digits(date, 4, 2, &yy)) return false;
    int fraction = 0;
    if (time[6] != 0) {
        // Decimals of the second; the first three count.
        if (time[6] != '.') return false;
        int scale = 100;
        for (const char* p = time + 7; *p; ++p, scale /= 10) {
            if (*p < '0' || *p > '9') return false;
            if (scale > 0) fraction += (*p - '0') * scale;
        }
    }
    if (hh > 23 || mi > 59 || ss > 60 || mo < 1 || mo > 12 || dd < 1) return false;
    SYSTEMTIME st{};
    st.wYear = uint16_t(yy < 80 ? 2000 + yy : 1900 + yy);
    st.wMonth = uint16_t(mo);
    st.wDay = uint16_t(dd);
    // The calendar conversion has no zone: fed UTC fields, it gives the UTC count.
    const int32_t day = SystemTimeToSeconds(st, nullptr);
    if (day == 0) return false;  // no such date
    *ms = (int64_t(day) + hh * 3600 + mi * 60 + ss) * 1000 + fraction;
    return true;
}

// A recorder time value (wall clock) read as this computer's local time, as seconds since 1970 UTC.
int64_t LocalWallClockToUtc(uint32_t seconds)
{
    SYSTEMTIME st{};
    SecondsToSystemTime(int32_t(seconds), &st);
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? int64_t(seconds) : int64_t(t);
}

// The side-data step's map points, with the time and speed of the sentence each came from.
class TrackCollector : public MapSink {
public:
    TrackCollector(const SideDataStep& step, GpxTrack* track, uint32_t start) : m_step(step), m_track(track), m_start(start) {}
    void SetFrameTime(uint32_t ms) { m_frameMs = ms; }
    void AddPoint(const MapPoint& point) override
    {
        GpxPoint p;
        // The map draws only what reads as a coordinate: the track holds no other point.
        if (!ParseMapCoordinate(point.latitude, 90.0, &p.latitude) ||
            !ParseMapCoordinate(point.longitude, 180.0, &p.longitude))
            return;
        const GpsFields& gps = m_step.Gps();
        p.utcMs = GpsPointUtcMs(gps.utcTime, gps.utcDate, m_start, m_frameMs);
        char* end = nullptr;
        const double knots = std::strtod(gps.speed, &end);
        if (gps.speed[0] != 0 && end && *end == 0 && std::isfinite(knots) && knots >= 0.0)
            p.speedMs = knots * kMetresPerSecondPerKnot;
        m_track->points.push_back(p);
    }
    void ClearTrack() override {}  // the map's display limit; the file keeps the whole track

private:
    const SideDataStep& m_step;
    GpxTrack* m_track;
    uint32_t m_start;
    uint32_t m_frameMs = 0;
};

// "2024-03-15T08:00:01.040Z"
std::string IsoTime(int64_t utcMs)
{
    const int64_t seconds = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const int ms = int(utcMs - seconds * 1000);
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

std::string Decimal(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Text for the XML file: valid UTF-8 without control characters (which XML 1.0 cannot hold), each
// offending byte replaced by '?'.
std::string XmlSafeText(const std::string& text)
{
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = len > 0 && i + len <= n && !(c < 0x20) && !(len == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && len == 3) {
            const unsigned cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
        }
        if (ok && len == 4) {
            const unsigned cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (!ok) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the bytes to a temporary beside `path`, syncs it and renames it to `path`; the temporary is
// removed on failure. 0, or the errno of the failure.
int WriteFileWhole(const std::string& path, const std::string& bytes)
{
    targetfile::PendingFile out;
    if (!out.Create(path, targetfile::Replace::Agreed)) return errno;
    if (!fdio::WriteAll(out.Fd(), bytes.data(), bytes.size())) {
        const int error = errno;
        out.Discard();
        return error;
    }
    return out.Commit() ? 0 : errno;
}

// True when something other than a regular file (or nothing) is at the path: never written through.
bool NoPlainFileAt(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

int64_t GpsPointUtcMs(const char* utcTime, const char* utcDate, uint32_t recordStart, uint32_t frameMs)
{
    int64_t ms = 0;
    if (utcTime && utcDate && SentenceUtcMs(utcTime, utcDate, &ms)) return ms;
    return (LocalWallClockToUtc(recordStart) + frameMs / 1000) * 1000 + frameMs % 1000;
}

bool ParseMapCoordinate(const std::string& text, double limit, double* value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits < 1 || digits > 3) return false;
    if (i < text.size() && text[i] == '.') {
        size_t decimals = 0;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++decimals;
        if (decimals == 0) return false;
    }
    if (i != text.size()) return false;
    const double v = std::strtod(text.c_str(), nullptr);
    if (!(std::fabs(v) <= limit)) return false;
    *value = v;
    return true;
}

ExportResult ReadGpsTrack(const std::string& recordPath, int32_t base, const ConversionHooks& hooks, GpxTrack* track)
{
    const RecordHandle record = OpenRecordForReading(recordPath, base);
    if (!record) return ExportResult::SourceFailed;
    QK_FileHandle* h = record.get();
    const uint32_t frames = QK_FileGetVideoFrameCount(h);
    if (hooks.started) hooks.started(frames);

    SideDataStep step;
    TrackCollector collector(step, track, QK_FileGetStartTime(h));
    step.Start(std::string(), &collector);
    std::vector<SeiItem> items;
    OsdSlots osd;
    const int width = QK_FileGetWidth(h), height = QK_FileGetHeight(h);
    auto frame = std::make_unique_for_overwrite<uint8_t[]>(QK_FILE_FRAME_BUFFER_SIZE);
    bool cutShort = QK_FileIsCutShort(h) != 0;
    for (uint32_t n = 0; n < frames; ++n) {
        if (hooks.stopRequested && hooks.stopRequested()) return ExportResult::Stopped;
        uint32_t timestamp = 0, duration = 0;
        uint8_t type = 0;
        int length = QK_FileReadVideoFrame(h, frame.get(), &timestamp, &duration, &type);
        if (length <= 0) {
            // The index counted more frames: the record breaks off here.
            cutShort = true;
            break;
        }
        collector.SetFrameTime(timestamp);
        step.BeforeDecode(frame.get(), &length, items, osd, width, height);
        if (hooks.frameDone) hooks.frameDone();
    }
    return cutShort ? ExportResult::Partial : ExportResult::Done;
}

std::string GpxDocument(const GpxTrack& track, const char* creator)
{
    tinyxml2::XMLPrinter out;
    out.PushHeader(false, true);
    out.OpenElement("gpx");
    out.PushAttribute("version", "1.1");
    out.PushAttribute("creator", XmlSafeText(creator).c_str());
    out.PushAttribute("xmlns", "http://www.topografix.com/GPX/1/1");
    out.PushAttribute("xmlns:gpxtpx", kGpxSpeedNamespace);
    out.PushAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    out.PushAttribute("xsi:schemaLocation",
                      "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
                      "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
                      "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd");
    out.OpenElement("trk");
    out.OpenElement("name");
    out.PushText(XmlSafeText(track.name).c_str());
    out.CloseElement();
    out.OpenElement("trkseg");
    for (const GpxPoint& p : track.points) {
        out.OpenElement("trkpt");
        out.PushAttribute("lat", Decimal(p.latitude, 6).c_str());
        out.PushAttribute("lon", Decimal(p.longitude, 6).c_str());
        out.OpenElement("time");
        out.PushText(IsoTime(p.utcMs).c_str());
        out.CloseElement();
        if (p.speedMs) {
            out.OpenElement("extensions");
            out.OpenElement("gpxtpx:TrackPointExtension");
            out.OpenElement("gpxtpx:speed");
            out.PushText(Decimal(*p.speedMs, 3).c_str());
            out.CloseElement();
            out.CloseElement();
            out.CloseElement();
        }
        out.CloseElement();
    }
    out.CloseElement();  // trkseg
    out.CloseElement();  // trk
    out.CloseElement();  // gpx
    return std::string(out.CStr(), size_t(out.CStrSize() > 0 ? out.CStrSize() - 1 : 0));
}

ExportResult ConvertRecordToGpx(const std::string& recordPath, const std::string& gpxPath, const ConversionHooks& hooks,
                                int32_t base, const std::string& trackName, const char* creator)
{
    if (SameFile(recordPath, gpxPath) || NoPlainFileAt(gpxPath)) return ExportResult::TargetFailed;
    GpxTrack track;
    const ExportResult read = ReadGpsTrack(recordPath, base, hooks, &track);
    if (read != ExportResult::Done && read != ExportResult::Partial) return read;
    if (track.points.empty()) return ExportResult::NoGps;
    track.name = trackName.empty() ? FileNameOf(recordPath) : trackName;
    const int error = WriteFileWhole(gpxPath, GpxDocument(track, creator));
    return error == 0 ? read : WriteFailure(error);
}

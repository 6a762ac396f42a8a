#include "exports/record_to_gpx.h"

#include "exports/target_file.h"
#include "platform/codepage.h"
#include "platform/fd_io.h"
#include "recorder/calendar_time.h"
#include "recorder/qk_file.h"
#include "recorder/qk_file_handle.h"
#include "recorder/side_data_step.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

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

// The value with that many decimals, every digit of it (a speed field may say "1e300").
std::string Decimal(double value, int decimals)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length <= 0) return "0";
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(size_t(length));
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

// The GPX document printed into its file while the record is read: the printer's text goes out in
// pieces, so a track of any length (a hostile record may hold dozens of fixes in every frame) takes the
// same little memory; only the disk bounds it.
class GpxFileWriter {
public:
    explicit GpxFileWriter(int fd) : m_fd(fd) {}

    void Begin(const std::string& name, const char* creator)
    {
        m_out.PushHeader(false, true);
        m_out.OpenElement("gpx");
        m_out.PushAttribute("version", "1.1");
        m_out.PushAttribute("creator", XmlSafeText(creator).c_str());
        m_out.PushAttribute("xmlns", "http://www.topografix.com/GPX/1/1");
        m_out.PushAttribute("xmlns:gpxtpx", kGpxSpeedNamespace);
        m_out.PushAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
        m_out.PushAttribute("xsi:schemaLocation",
                            "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
                            "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
                            "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd");
        m_out.OpenElement("trk");
        m_out.OpenElement("name");
        m_out.PushText(XmlSafeText(name).c_str());
        m_out.CloseElement();
        m_out.OpenElement("trkseg");
    }

    void Add(const GpxPoint& p)
    {
        m_out.OpenElement("trkpt");
        m_out.PushAttribute("lat", Decimal(p.latitude, 6).c_str());
        m_out.PushAttribute("lon", Decimal(p.longitude, 6).c_str());
        m_out.OpenElement("time");
        m_out.PushText(IsoTime(p.utcMs).c_str());
        m_out.CloseElement();
        if (p.speedMs) {
            m_out.OpenElement("extensions");
            m_out.OpenElement("gpxtpx:TrackPointExtension");
            m_out.OpenElement("gpxtpx:speed");
            m_out.PushText(Decimal(*p.speedMs, 3).c_str());
            m_out.CloseElement();
            m_out.CloseElement();
            m_out.CloseElement();
        }
        m_out.CloseElement();
        ++m_points;
        // Only after a closed element is every byte printed so far final.
        if (m_out.CStrSize() > kFlushBytes) Flush();
    }

    // Closes the document and writes what is left; false with errno set when a write failed.
    bool End()
    {
        m_out.CloseElement();  // trkseg
        m_out.CloseElement();  // trk
        m_out.CloseElement();  // gpx
        Flush();
        errno = m_error;
        return m_error == 0;
    }

    int64_t Points() const { return m_points; }
    int Error() const { return m_error; }

private:
    static constexpr int kFlushBytes = 64 << 10;

    void Flush()
    {
        const size_t size = size_t(m_out.CStrSize() > 0 ? m_out.CStrSize() - 1 : 0);
        if (m_error == 0 && size > 0 && !fdio::WriteAll(m_fd, m_out.CStr(), size)) m_error = errno ? errno : EIO;
        m_out.ClearBuffer(false);
    }

    int m_fd;
    tinyxml2::XMLPrinter m_out;
    int64_t m_points = 0;
    int m_error = 0;
};

// The side-data step's map points, with the time and speed of the sentence each came from, printed as
// they come.
class TrackCollector : public MapSink {
public:
    TrackCollector(const SideDataStep& step, GpxFileWriter& out, uint32_t start) : m_step(step), m_out(out), m_start(start) {}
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
        m_out.Add(p);
    }
    void ClearTrack() override {}  // the map's display limit; the file keeps the whole track

private:
    const SideDataStep& m_step;
    GpxFileWriter& m_out;
    uint32_t m_start;
    uint32_t m_frameMs = 0;
};

// Reads the record's video frames through the side-data step, which hands each point to `collector`.
// Done, Partial when the record breaks off (the points before the break are kept), Stopped when asked
// to stop, or the failure of a write into `out`. The hooks count video frames.
ExportResult ReadGpsTrack(QK_FileHandle* h, const ConversionHooks& hooks, SideDataStep& step,
                          TrackCollector& collector, const GpxFileWriter& out)
{
    const uint32_t frames = QK_FileGetVideoFrameCount(h);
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
        if (out.Error() != 0) return WriteFailure(out.Error());
        if (hooks.frameDone) hooks.frameDone();
    }
    return cutShort ? ExportResult::Partial : ExportResult::Done;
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

ExportResult ConvertRecordToGpx(const std::string& recordPath, const std::string& gpxPath, const ConversionHooks& hooks,
                                int32_t base, targetfile::Replace replace, const std::string& trackName,
                                const char* creator)
{
    const RecordHandle record = OpenRecordForReading(recordPath, base);
    if (!record) return ExportResult::SourceFailed;
    QK_FileHandle* h = record.get();
    if (hooks.started) hooks.started(QK_FileGetVideoFrameCount(h));

    // The name is claimed before the record is read, as the AVI and MP4 conversions claim theirs: a
    // taken one fails at once unless agreed, and one taken while the track is read is not replaced
    // either (the rename at the end refuses it).
    targetfile::PendingFile file;
    if (SameFile(recordPath, gpxPath) || !file.Create(gpxPath, replace)) return ExportResult::TargetFailed;
    GpxFileWriter out(file.Fd());
    // The record's file name is in the system code page; the document is UTF-8.
    out.Begin(trackName.empty() ? codepage::FromWide(codepage::ToWide(FileNameOf(recordPath)), "UTF-8") : trackName,
              creator);

    SideDataStep step;
    TrackCollector collector(step, out, QK_FileGetStartTime(h));
    step.Start(std::string(), &collector);
    const ExportResult read = ReadGpsTrack(h, hooks, step, collector, out);
    if (read != ExportResult::Done && read != ExportResult::Partial) return read;
    if (out.Points() == 0) return ExportResult::NoGps;
    if (!out.End()) return WriteFailure(errno);
    return file.Commit() ? read : WriteFailure(errno);
}

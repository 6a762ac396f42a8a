// mkmedium: writes a demo recorder medium into a folder: the disk index pair, the YOVADVR marker and
// record files yov%05d.kvz holding several records each, and the recorder's log.bin, its event files
// event00.bin / event01.bin and a picture card 1_vekkosta. Every channel records a few short clips over two
// hours: H.264 (libx264) of a moving pattern with the channel and the time burned in, IMA ADPCM audio
// (a tone per channel), and overlay texts and GPS sentences following a route in the side data, stored
// raw as a recorder stores it (zero bytes and all), with the empty marker in the frames between.
//
//   mkmedium <folder> [--channels 4] [--records 6] [--seconds 20-40] [--size 704x576]
//                     [--start "YYYY-MM-DD HH:MM:SS"] [--span 7200] [--stagger 37] [--drop channel:record]
//
// Record j of channel c starts at start + j * span / records + (c - 1) * stagger; --drop leaves that one
// record out (a gap in one channel), and may be given more than once.
//
// The start is a recorder time (the wall clock written as if it were UTC); the default is 08:00 of the
// day before today, so that the player's default search range finds the records.
#include "recorder/calendar_time.h"
#include "recorder/custommp4_layout.h"
#include "tests/support/h264_stream.h"
#include "tests/support/index_builder.h"
#include "tests/support/record_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/voice_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

struct Options {
    std::string folder;
    int channels = 4;
    int recordsPerChannel = 6;
    int minSeconds = 20, maxSeconds = 40;
    int width = 704, height = 576;  // D1
    int span = 7200;                // seconds the records are spread over
    int64_t start = -1;             // recorder time; -1: 08:00 yesterday
    int stagger = 37;               // seconds between the records of neighbouring channels
    std::vector<std::pair<int, int>> dropped;  // (channel, record) left out
    std::string bus = "BUS-0815";
};

constexpr int kFps = 25;
constexpr int kFrameMs = 1000 / kFps;
constexpr int kAudioSamples = 321;  // one 168-byte voice frame, 40 ms at 8000 Hz

// 5 x 7 glyphs for the burned-in text (rows top to bottom, bit 4 is the leftmost column).
const uint8_t* Glyph(char c)
{
    static const uint8_t digits[10][7] = {
        {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
        {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
        {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
        {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
        {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
    static const uint8_t C[7] = {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E};
    static const uint8_t H[7] = {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    static const uint8_t dash[7] = {0, 0, 0, 0x1F, 0, 0, 0};
    static const uint8_t colon[7] = {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0};
    static const uint8_t blank[7] = {};
    if (c >= '0' && c <= '9') return digits[c - '0'];
    switch (c) {
    case 'C': return C;
    case 'H': return H;
    case '-': return dash;
    case ':': return colon;
    default: return blank;
    }
}

void DrawText(uint8_t* y, int stride, int width, int height, int x0, int y0, int scale, const std::string& text)
{
    const int boxW = int(text.size()) * 6 * scale + 2 * scale, boxH = 9 * scale;
    for (int yy = y0; yy < std::min(height, y0 + boxH); ++yy)
        std::memset(y + yy * stride + x0, 16, size_t(std::max(0, std::min(boxW, width - x0))));
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* g = Glyph(text[i]);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(g[row] & (0x10 >> col))) continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) {
                        const int px = x0 + scale + int(i) * 6 * scale + col * scale + sx;
                        const int py = y0 + scale + row * scale + sy;
                        if (px < width && py < height) y[py * stride + px] = 235;
                    }
            }
    }
}

// The bus drives a loop; its position depends only on the time, so all channels agree.
void RoutePoint(uint32_t t, double* lat, double* lon)
{
    const double a = double(t % 3600) / 3600.0 * 2.0 * M_PI;
    *lat = 52.3700 + 0.0120 * std::sin(a);
    *lon = 4.8950 + 0.0200 * std::cos(a);
}

// The unit a recorder writes once a second, stored raw as the recorder stores it: an item list whose
// two unread bytes are zero (so 00 00 01 comes before the overlay item), the overlay lines and the GPS
// point. On odd seconds the first line names the route, making the item longer than 127 bytes.
std::vector<uint8_t> SideDataUnit(const Options& o, int channel, uint32_t now)
{
    std::string line1 = o.bus + " CH" + std::to_string(channel);
    if (now % 2) {
        line1 += "  Line 12  Central Station > Market Square > Old Harbour > University > Hospital"
                 " > Airport Terminal 1 > Depot North";
    }
    double lat, lon;
    RoutePoint(now, &lat, &lon);
    const std::string gps = fixture::GpsSentenceFromDegrees(lat, lon, 18.0 + (now % 60) / 6.0);
    return fixture::OverlayAndGpsUnit(line1, FormatDisplayTime(now), gps);
}

struct Record {
    int channel = 1;
    uint32_t start = 0;
    int seconds = 0;
    uint32_t fileNo = 0;
    uint8_t type = testsupport::kIndexTypeMan;
    bool locked = false;
    std::vector<uint8_t> bytes;
};

bool BuildRecord(const Options& o, Record& r)
{
    H264StreamOptions video;
    video.width = o.width;
    video.height = o.height;
    video.frames = r.seconds * kFps;
    video.gop = kFps;
    video.fps = kFps;
    video.preset = "ultrafast";
    const int channel = r.channel;
    const uint32_t start = r.start;
    video.paint = [channel, start](uint8_t* const planes[3], const int strides[3], int w, int h, int i) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) planes[0][y * strides[0] + x] = uint8_t(((x + 2 * y + 4 * i) / 4) % 160 + 40);
        // The 64 x 64 box moves within the picture; at the smallest size (64 x 64) it fills it.
        const int bx = (i * 6) % std::max(1, w - 64), by = (i * 4) % std::max(1, h - 64);
        for (int y = by; y < by + 64; ++y) std::memset(planes[0] + y * strides[0] + bx, 220, 64);
        const uint8_t u = uint8_t(96 + channel * 24), v = uint8_t(200 - channel * 24);  // a tint per channel
        for (int y = 0; y < h / 2; ++y) {
            std::memset(planes[1] + y * strides[1], u, size_t(w / 2));
            std::memset(planes[2] + y * strides[2], v, size_t(w / 2));
        }
        const int scale = std::max(1, w / 176);
        DrawText(planes[0], strides[0], w, h, 8 * scale, 8 * scale, scale, "CH" + std::to_string(channel));
        DrawText(planes[0], strides[0], w, h, 8 * scale, h - 20 * scale, scale,
                 FormatDisplayTime(start + uint32_t(i / kFps)));
    };
    const std::vector<H264Frame> frames = MakeH264Stream(video);
    if (frames.empty()) return false;

    fixture::RecordBuilder b;
    b.file_props.start_time = r.start;
    b.file_props.end_time = r.start + uint32_t(r.seconds);
    b.file_props.channel = uint16_t(r.channel - 1);
    b.file_props.has_video = 1;
    b.file_props.has_audio = 1;
    b.video_props.width = uint16_t(o.width);
    b.video_props.height = uint16_t(o.height);
    b.video_props.frame_rate = float(kFps);
    b.audio_props.channels = 1;
    b.audio_props.bits_per_sample = 16;
    b.audio_props.sample_rate = 8000;
    b.audio_props.fourcc = custommp4_get_u32("ADPB");
    b.audio_props.block_size = 168;
    b.audio_props.block_duration = 40;
    fixture::SegmentSpec& seg = b.AddSegment();

    VoiceEncoder voice;
    const double tone = 300.0 + 150.0 * r.channel;
    int16_t samples[kAudioSamples];
    int64_t sampleIndex = 0;
    const int audioFrames = r.seconds * 1000 / 40;
    const int steps = std::max(int(frames.size()), audioFrames);
    for (int i = 0; i < steps; ++i) {
        if (i < int(frames.size())) {
            std::vector<uint8_t> data = frames[size_t(i)].data;
            // Side data in front of every frame but the key frames (which begin with their parameter
            // sets): once a second the overlay lines and the GPS point, else the empty marker.
            if (i % kFps == 1) {
                const uint32_t now = r.start + uint32_t(i / kFps);
                data = fixture::InsertUnit(data, SideDataUnit(o, r.channel, now));
            } else if (!frames[size_t(i)].key) {
                data = fixture::InsertUnit(data, fixture::EmptyMarkerUnit());
            }
            seg.Video(uint32_t(i * kFrameMs), frames[size_t(i)].key ? kFrameTypeKey : kFrameTypeDelta, std::move(data));
        }
        if (i < audioFrames && i < int(kSegmentAudioCapacity)) {
            for (int k = 0; k < kAudioSamples; ++k, ++sampleIndex)
                samples[k] = int16_t(6000.0 * std::sin(2.0 * M_PI * tone * double(sampleIndex) / 8000.0));
            seg.Audio(uint32_t(i * 40), voice.EncodeFrame(samples, kAudioSamples));
        }
    }
    r.bytes = b.Build();
    return !r.bytes.empty();
}

int64_t DefaultStart()
{
    std::time_t now = std::time(nullptr) - 86400;
    std::tm local{};
    localtime_r(&now, &local);
    SYSTEMTIME t{};
    t.wYear = uint16_t(local.tm_year + 1900);
    t.wMonth = uint16_t(local.tm_mon + 1);
    t.wDay = uint16_t(local.tm_mday);
    t.wHour = 8;
    return SystemTimeToSeconds(t, nullptr);
}

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--channels" && (v = next())) {
            o.channels = std::atoi(v);
        } else if (a == "--records" && (v = next())) {
            o.recordsPerChannel = std::atoi(v);
        } else if (a == "--seconds" && (v = next())) {
            if (std::sscanf(v, "%d-%d", &o.minSeconds, &o.maxSeconds) == 1) o.maxSeconds = o.minSeconds;
        } else if (a == "--size" && (v = next())) {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
        } else if (a == "--span" && (v = next())) {
            o.span = std::atoi(v);
        } else if (a == "--stagger" && (v = next())) {
            o.stagger = std::atoi(v);
        } else if (a == "--drop" && (v = next())) {
            int c = 0, j = 0;
            if (std::sscanf(v, "%d:%d", &c, &j) != 2) return false;
            o.dropped.emplace_back(c, j);
        } else if (a == "--start" && (v = next())) {
            SYSTEMTIME t{};
            int y, mo, d, h, mi, s;
            if (std::sscanf(v, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
            t.wYear = uint16_t(y), t.wMonth = uint16_t(mo), t.wDay = uint16_t(d);
            t.wHour = uint16_t(h), t.wMinute = uint16_t(mi), t.wSecond = uint16_t(s);
            o.start = SystemTimeToSeconds(t, nullptr);
        } else if (a.size() > 0 && a[0] != '-' && o.folder.empty()) {
            o.folder = a;
        } else {
            return false;
        }
    }
    // Bounds keep a typo from asking for hours of encoding or an index the recorder could not hold.
    return !o.folder.empty() && o.channels >= 1 && o.channels <= 15 && o.recordsPerChannel >= 1 &&
           o.recordsPerChannel <= 200 && o.minSeconds >= 1 && o.maxSeconds >= o.minSeconds && o.maxSeconds <= 120 &&
           o.width >= 64 && o.height >= 64 && o.width <= 1920 && o.height <= 1088 && o.width % 16 == 0 &&
           o.height % 16 == 0 && o.span >= 1 && o.stagger >= 0 && o.stagger <= 3600;
}


// The recorder's own files beside the records: a log of the day, the alarm records as events, and a
// picture card with one picture a quarter of an hour.
bool WriteRecorderLogs(const Options& o, const std::vector<Record>& records)
{
    using namespace testsupport;
    const uint32_t t0 = uint32_t(o.start);
    std::vector<LogEntrySpec> log = {{0x10, t0 - 60, "Hand"}, {0x12, t0 - 30, "Login"}, {0x14, t0 - 20, "RecSet"}};
    EventFileSpec events;
    events.names = {"Alarm input", "Emergency door", "Brake"};
    for (const Record& r : records) {
        const std::string channel = "Channel" + std::to_string(r.channel);
        log.push_back({0x15, r.start, channel});  // local: start video
        if (r.type == kIndexTypeAlarm) {
            log.push_back({0x00, r.start + 1, "Alarm" + std::to_string(r.channel)});
            log.push_back({0x01, r.start + uint32_t(r.seconds) - 1, "Alarm" + std::to_string(r.channel)});
            const int type = 1 + r.channel % 3;
            events.records.push_back({r.start + 2, EventBegin(type), 0});
            if (r.channel % 2) events.records.push_back({r.start + uint32_t(r.seconds) - 2, EventEnd(type), 0});
        }
        log.push_back({0x16, r.start + uint32_t(r.seconds), channel});  // local: stop video
    }
    log.push_back({0x32, t0 + uint32_t(o.span) / 2, "HDDERR"});
    log.push_back({0x13, t0 + uint32_t(o.span) + 60, "Login"});
    std::sort(log.begin(), log.end(), [](const LogEntrySpec& a, const LogEntrySpec& b) { return a.time < b.time; });
    std::sort(events.records.begin(), events.records.end(),
              [](const EventRecordSpec& a, const EventRecordSpec& b) { return a.time < b.time; });

    PictureCardSpec card;
    for (int k = 0; k * 900 < o.span; ++k) {
        PictureSpec p;
        const uint32_t when = t0 + uint32_t(k) * 900;
        SYSTEMTIME st{};
        SecondsToSystemTime(int32_t(when), &st);
        char clock[24];
        std::snprintf(clock, sizeof clock, "%02d%02d%02d", st.wHour, st.wMinute, st.wSecond);
        p.timeText = clock;
        p.date = uint32_t(st.wDay) * 10000 + uint32_t(st.wMonth) * 100 + uint32_t(st.wYear % 100);
        p.traineeId = "T-" + std::to_string(100 + k);
        p.driverId = o.bus;
        p.jpeg = TinyJpeg();
        card.pictures.push_back(p);
        if (k == 0) card.firstTime = int32_t(when);
        card.lastTime = int32_t(when);
    }
    const std::vector<uint8_t> eventFile = BuildEventFile(events);
    return WriteBytes(o.folder + "/log.bin", BuildLogFile(log)) && WriteBytes(o.folder + "/event00.bin", eventFile) &&
           WriteBytes(o.folder + "/event01.bin", eventFile) && WriteBytes(o.folder + "/1_vekkosta", BuildPictureCard(card));
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: mkmedium <folder> [--channels 1..15] [--records n] [--seconds min-max] [--size WxH]\n"
                     "                [--start \"YYYY-MM-DD HH:MM:SS\"] [--span seconds] [--stagger seconds]\n"
                     "                [--drop channel:record]\n");
        return 2;
    }
    if (o.start < 0) o.start = DefaultStart();
    ::mkdir(o.folder.c_str(), 0755);

    // Channel c records into two files: the first half of its records into one, the rest into the next.
    const uint32_t nrFiles = uint32_t(o.channels * 2);
    std::vector<Record> records;
    const int step = std::max(1, o.span / o.recordsPerChannel);
    for (int c = 1; c <= o.channels; ++c)
        for (int j = 0; j < o.recordsPerChannel; ++j) {
            if (std::find(o.dropped.begin(), o.dropped.end(), std::make_pair(c, j)) != o.dropped.end()) continue;
            Record r;
            r.channel = c;
            r.start = uint32_t(o.start + int64_t(j) * step + (c - 1) * o.stagger);
            r.seconds = o.minSeconds + (j * 7 + c * 13) % (o.maxSeconds - o.minSeconds + 1);
            r.fileNo = uint32_t((c - 1) * 2 + (j * 2 >= o.recordsPerChannel ? 1 : 0));
            r.type = (j + c) % 3 == 0 ? testsupport::kIndexTypeAlarm : testsupport::kIndexTypeMan;
            r.locked = (j + 2 * c) % 4 == 0;
            records.push_back(std::move(r));
        }

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex printing;
    auto worker = [&] {
        for (size_t i; (i = next++) < records.size() && !failed;) {
            if (!BuildRecord(o, records[i])) failed = true;
            std::lock_guard<std::mutex> lock(printing);
            std::printf("mkmedium: channel %d, %s, %d s\n", records[i].channel,
                        FormatDisplayTime(records[i].start).c_str(),
                        records[i].seconds);
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < 2; ++k) workers.emplace_back(worker);
    for (auto& w : workers) w.join();
    if (failed) {
        std::fprintf(stderr, "mkmedium: the H.264 encoder (libx264) is not available\n");
        return 1;
    }

    testsupport::IndexBuilder index(nrFiles, 1);
    std::vector<std::vector<uint8_t>> files(nrFiles);
    for (Record& r : records) {  // records of a file are in ascending start time already
        std::vector<uint8_t>& file = files[r.fileNo];
        file.resize((file.size() + 511) / 512 * 512);  // records start on 512-byte boundaries
        const uint32_t offset = uint32_t(file.size());
        file.insert(file.end(), r.bytes.begin(), r.bytes.end());
        testsupport::IndexRecord entry;
        entry.channel = uint8_t(r.channel);
        entry.fileNo = r.fileNo;
        entry.startOffset = offset;
        entry.endOffset = offset + uint32_t(r.bytes.size());
        entry.startTime = r.start;
        entry.endTime = r.start + uint32_t(r.seconds);
        entry.type = r.type;
        entry.locked = r.locked;
        entry.car = o.bus;
        index.AddRecord(entry);
        r.bytes.clear();
        r.bytes.shrink_to_fit();
    }
    bool ok = testsupport::WriteIndexPair(o.folder, index.Build());
    for (uint32_t f = 0; f < nrFiles && ok; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/yov%05u.kvz", f);
        ok = testsupport::WriteBytes(o.folder + name, files[f]);
    }
    ok = ok && testsupport::WriteBytes(o.folder + "/YOVADVR", {}) && WriteRecorderLogs(o, records);
    if (!ok) {
        std::fprintf(stderr, "mkmedium: could not write into %s\n", o.folder.c_str());
        return 1;
    }
    std::printf("mkmedium: %zu records on %d channels in %s\n", records.size(), o.channels, o.folder.c_str());
    return 0;
}

// The GPS track of a record as a GPX file, read back by gpsbabel: the points the map would draw, in
// order, none invented, each with its UTC time and its speed; a record without GPS writes nothing; a
// record that breaks off keeps the points before the break; a target that cannot be written leaves
// nothing behind.
#include "exports/record_to_gpx.h"
#include "recorder/gps_correction.h"
#include "recorder/settings_globals.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gpx_probe.h"
#include "tests/support/play_record.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/temp_folder.h"

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStart = 1710496800;  // 2024-03-15 10:00:00 on the recorder's clock

// Field k of a comma-separated sentence replaced by `value`.
std::string WithField(const std::string& sentence, size_t k, const std::string& value)
{
    std::vector<std::string> fields;
    std::stringstream in(sentence);
    std::string f;
    while (std::getline(in, f, ',')) fields.push_back(f);
    if (k < fields.size()) fields[k] = value;
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
    return out;
}

// An RMC sentence of a fix at these degrees, with its UTC time (field 1), date (field 9) and knots.
std::string Fix(double lat, double lon, const std::string& knots, const std::string& time, const std::string& date)
{
    std::string s = fixture::GpsSentenceFromDegrees(lat, lon, 0.0);
    s = WithField(s, 1, time);
    s = WithField(s, 7, knots);
    return WithField(s, 9, date);
}

struct Expected {
    double lat, lon;
    const char* date;
    const char* time;
    std::optional<double> knots;
};

// The gpxtpx:speed of each track point (none where it has no such element), as a reader of the
// documented extension finds it.
std::vector<std::optional<double>> Speeds(const std::string& path)
{
    std::vector<std::optional<double>> speeds;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return speeds;
    const auto* gpx = doc.FirstChildElement("gpx");
    EXPECT_STREQ(gpx->Attribute("xmlns:gpxtpx"), "http://www.garmin.com/xmlschemas/TrackPointExtension/v2");
    const auto* seg = gpx->FirstChildElement("trk")->FirstChildElement("trkseg");
    for (const auto* pt = seg->FirstChildElement("trkpt"); pt; pt = pt->NextSiblingElement("trkpt")) {
        const tinyxml2::XMLElement* ext = pt->FirstChildElement("extensions");
        const tinyxml2::XMLElement* tpx = ext ? ext->FirstChildElement("gpxtpx:TrackPointExtension") : nullptr;
        const tinyxml2::XMLElement* speed = tpx ? tpx->FirstChildElement("gpxtpx:speed") : nullptr;
        speeds.push_back(speed ? std::optional<double>(std::atof(speed->GetText())) : std::nullopt);
    }
    return speeds;
}

class RecordToGpx : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder's clock is read as local time where a sentence has no time: UTC+2 here.
        const char* tz = std::getenv("TZ");
        if (tz) oldTz = tz;
        ::setenv("TZ", "KVT-2", 1);
        ::tzset();
        g_nConvertGPS = 0;
    }
    void TearDown() override
    {
        if (oldTz) {
            ::setenv("TZ", oldTz->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    std::string Record(const std::string& name, std::vector<std::string> sentences)
    {
        fixture::PlayRecordOptions o;
        o.width = 176;
        o.height = 144;
        o.frames = int(sentences.size());
        o.gpsSentences = std::move(sentences);
        o.startTime = kStart;
        fixture::PlayRecord r;
        EXPECT_TRUE(fixture::MakePlayRecord((folder / name).string(), o, &r));
        return r.path;
    }

    void ExpectTrack(const std::string& gpx, const std::vector<Expected>& expected)
    {
        const gpx_probe::Track track = gpx_probe::Read(gpx);
        ASSERT_TRUE(track.ok) << track.complaints;
        EXPECT_EQ(track.complaints, "");
        ASSERT_EQ(track.points.size(), expected.size());
        const std::vector<std::optional<double>> speeds = Speeds(gpx);
        ASSERT_EQ(speeds.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(track.points[i].latitude, expected[i].lat, 2e-6);
            EXPECT_NEAR(track.points[i].longitude, expected[i].lon, 2e-6);
            EXPECT_EQ(track.points[i].date, expected[i].date);
            EXPECT_EQ(track.points[i].time, expected[i].time);
            ASSERT_EQ(speeds[i].has_value(), expected[i].knots.has_value());
            if (speeds[i]) {
                const double want = *expected[i].knots * 1852.0 / 3600.0;
                EXPECT_NEAR(*speeds[i], want, std::max(0.001, want * 1e-12));
            }
        }
    }

    fixture::TempFolder folder{"kalvo_gpx_"};
    std::optional<std::string> oldTz;
};

}  // namespace

// The points the side-data step hands to the map, and nothing else: a jump repeats the last position, a
// zero or empty coordinate and a hemisphere the map cannot read leave the point out, a frame without
// side data adds none. Times are the fix's own UTC, or the recorder's clock read as local time.
TEST_F(RecordToGpx, HoldsThePointsTheMapDrawsInOrderWithTimeAndSpeed)
{
    const std::string record = Record("bus.kvz", {
        Fix(22.55, 114.05, "10.00", "081500.000", "150324"),
        "",                                                                        // no side data
        Fix(22.56, 115.60, "11.00", "081501.000", "150324"),                       // jump: last position again
        Fix(22.57, 114.06, "12.50", "081502.500", "150324"),
        Fix(0.0, 114.06, "12.50", "081503.000", "150324"),                         // latitude 0
        WithField(Fix(22.57, 114.06, "1", "081504", "150324"), 3, ""),              // no latitude
        WithField(Fix(22.58, 114.07, "1", "081505", "150324"), 4, "X"),             // no hemisphere
        Fix(22.58, 114.07, "3.00", "", ""),                                        // no time: frame 7
        Fix(22.59, 114.08, "", "081507.000", "150324"),                            // no speed
        Fix(22.59, 114.08, "4.00", "081508.000", "310224"),                        // no such date: frame 9
    });
    const std::string gpx = (folder / "bus.gpx").string();
    ASSERT_EQ(ConvertRecordToGpx(record, gpx, {}), ExportResult::Done);
    ExpectTrack(gpx, {
        {22.55, 114.05, "2024/03/15", "08:15:00", 10.0},
        {22.55, 114.05, "2024/03/15", "08:15:01", 11.0},
        {22.57, 114.06, "2024/03/15", "08:15:02.500", 12.5},
        {22.58, 114.07, "2024/03/15", "08:00:00.280", 3.0},
        {22.59, 114.08, "2024/03/15", "08:15:07", std::nullopt},
        {22.59, 114.08, "2024/03/15", "08:00:00.360", 4.0},
    });
}

TEST_F(RecordToGpx, SouthAndWestAreNegative)
{
    // A speed field of a few characters may name a huge number: it is written whole, not cut off.
    const std::string record = Record("south.kvz", {Fix(-33.86, -151.20, "1.00", "235959.999", "311299"),
                                                    Fix(-33.87, -151.21, "1e300", "000000.000", "010100")});
    const std::string gpx = (folder / "south.gpx").string();
    ASSERT_EQ(ConvertRecordToGpx(record, gpx, {}), ExportResult::Done);
    ExpectTrack(gpx, {{-33.86, -151.20, "1999/12/31", "23:59:59.999", 1.0},
                      {-33.87, -151.21, "2000/01/01", "00:00:00", 1e300}});
}

TEST_F(RecordToGpx, ARecordWithoutGpsSaysSoAndWritesNothing)
{
    // Side data whose only GPS fix cannot be drawn counts as none.
    const std::string record = Record("nogps.kvz", {"", "", WithField(Fix(22.5, 114.0, "1", "", ""), 5, "")});
    const std::string gpx = (folder / "nogps.gpx").string();
    EXPECT_EQ(ConvertRecordToGpx(record, gpx, {}), ExportResult::NoGps);
    for (const auto& e : fs::directory_iterator(folder.Path())) EXPECT_EQ(e.path().extension(), ".kvz") << e.path();
}

TEST_F(RecordToGpx, ARecordThatBreaksOffKeepsThePointsBeforeTheBreak)
{
    std::vector<std::string> sentences;
    for (int i = 0; i < 40; ++i) sentences.push_back(Fix(22.0 + i * 0.001, 114.0, "1.00", "", ""));
    const std::string record = Record("broken.kvz", sentences);
    fs::resize_file(record, fs::file_size(record) * 2 / 3);
    const std::string gpx = (folder / "broken.gpx").string();
    ASSERT_EQ(ConvertRecordToGpx(record, gpx, {}), ExportResult::Partial);
    const gpx_probe::Track track = gpx_probe::Read(gpx);
    ASSERT_TRUE(track.ok) << track.complaints;
    ASSERT_GT(track.points.size(), 0u);
    ASSERT_LT(track.points.size(), 40u);
    for (size_t i = 0; i < track.points.size(); ++i) EXPECT_NEAR(track.points[i].latitude, 22.0 + double(i) * 0.001, 2e-6);
}

// A target that cannot take the file: nothing is written through it and nothing is left beside it.
TEST_F(RecordToGpx, ATargetThatCannotBeWrittenLeavesNothing)
{
    const std::string record = Record("bus.kvz", {Fix(22.55, 114.05, "1.00", "", ""), Fix(22.56, 114.05, "1", "", "")});
    const auto before = fs::file_size(record);
    const std::string pipe = (folder / "pipe.gpx").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ConvertRecordToGpx(record, pipe, {}), ExportResult::TargetFailed);
    EXPECT_EQ(ConvertRecordToGpx(record, record, {}), ExportResult::TargetFailed) << "never over its own record";
    EXPECT_EQ(fs::file_size(record), before);
    {
        fixture::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.Active());
        // The file-size limit: too large for the target, as on a stick that takes no larger file.
        EXPECT_EQ(ConvertRecordToGpx(record, (folder / "full.gpx").string(), {}), ExportResult::TooLarge);
    }
    EXPECT_EQ(ConvertRecordToGpx(record, (folder / "no such folder" / "x.gpx").string(), {}), ExportResult::TargetFailed);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder.Path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bus.kvz", "pipe.gpx"}));
}

// Stopped part-way: no file and no temporary; an earlier file the user agreed to replace stays as it was.
TEST_F(RecordToGpx, AStopRequestWritesNothing)
{
    std::vector<std::string> sentences(10, Fix(22.55, 114.05, "1.00", "", ""));
    const std::string record = Record("bus.kvz", sentences);
    fixture::FileSizeLimit limit(1 << 20);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier file, agreed" : "a new name");
        if (earlier) std::ofstream(folder / "bus.gpx") << "earlier";
        int asked = 0;
        ConversionHooks hooks;
        hooks.stopRequested = [&asked] { return ++asked > 3; };
        EXPECT_EQ(ConvertRecordToGpx(record, (folder / "bus.gpx").string(), hooks, 0,
                                     earlier ? targetfile::Replace::Agreed : targetfile::Replace::Never),
                  ExportResult::Stopped);
        EXPECT_EQ(asked, 4);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder.Path())) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        const std::vector<std::string> expected =
            earlier ? std::vector<std::string>{"bus.gpx", "bus.kvz"} : std::vector<std::string>{"bus.kvz"};
        EXPECT_EQ(left, expected);
        if (earlier) {
            EXPECT_EQ(fixture::ReadFile(folder / "bus.gpx"), "earlier");
        }
    }
}

// A bus number with markup, control characters and bytes that are no UTF-8, a program name with markup,
// and a record whose file name is in the system code page (GBK here) still make a file that a reader
// takes, with the names readable.
TEST_F(RecordToGpx, AnyTrackNameMakesAValidFile)
{
    struct Case {
        const char* what;
        const char* codePage;
        std::string recordName;
        std::string trackName;
        const char* creator;
        const char* readName;
    };
    const Case cases[] = {
        {"markup and bytes that are no UTF-8", "UTF-8", "bus.kvz", std::string("B<&>\"\x01\xff\xc3(7", 10),
         "Kalvo <&\"> Player", "B<&>\"??" "?(7"},
        // "巴士" in GBK: the record's own name names the track, in UTF-8.
        {"a record's name in the system code page", "GBK", "\xb0\xcd\xca\xbf.kvz", "", "Kalvo Exporter",
         "\xe5\xb7\xb4\xe5\xa3\xab.kvz"},
    };
    fixture::FileSizeLimit limit(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = Record(c.recordName, {Fix(22.55, 114.05, "1.00", "", "")});
        const std::string gpx = (folder / "bus.gpx").string();
        fs::remove(gpx);
        ::setenv("KALVO_CODEPAGE", c.codePage, 1);
        const ExportResult result = ConvertRecordToGpx(record, gpx, {}, 0, targetfile::Replace::Never, c.trackName, c.creator);
        ::unsetenv("KALVO_CODEPAGE");
        ASSERT_EQ(result, ExportResult::Done);
        const gpx_probe::Track track = gpx_probe::Read(gpx);
        EXPECT_TRUE(track.ok);
        EXPECT_EQ(track.complaints, "");
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(gpx.c_str()), tinyxml2::XML_SUCCESS);
        EXPECT_STREQ(doc.FirstChildElement("gpx")->FirstChildElement("trk")->FirstChildElement("name")->GetText(),
                     c.readName);
        EXPECT_STREQ(doc.FirstChildElement("gpx")->Attribute("creator"), c.creator);
    }
}

// A name taken before the export starts, or while the track is read (after its last frame, before the
// file gets its name), is replaced only where the user agreed: without, the export fails as the AVI and
// MP4 exports do (at once when the name is taken at the start) and what is there keeps its bytes.
// Agreed, a link is replaced by the file itself; nothing is ever made where a link leads.
TEST_F(RecordToGpx, ATakenNameIsReplacedOnlyWhenAgreed)
{
    std::vector<std::string> sentences;
    for (int i = 0; i < 5; ++i) sentences.push_back(Fix(22.55 + i * 0.001, 114.05, "1.00", "", ""));
    const std::string record = Record("bus.kvz", sentences);
    const std::string gpx = (folder / "bus.gpx").string();
    const std::string victim = (folder / "victim.bin").string();
    std::ofstream(victim) << "keep me";
    const std::string nowhere = (folder / "nowhere").string();
    struct Plant {
        const char* what;
        std::function<void()> make;
    };
    const Plant plants[] = {
        {"an earlier file", [&] { std::ofstream(gpx) << "earlier"; }},
        {"a link to a file", [&] { fs::create_symlink(victim, gpx); }},
        {"a dangling link", [&] { fs::create_symlink(nowhere, gpx); }},
    };
    fixture::FileSizeLimit limit(1 << 20);
    for (const Plant& plant : plants)
        for (const bool whileRead : {false, true})
            for (const auto replace : {targetfile::Replace::Never, targetfile::Replace::Agreed}) {
                const bool agreed = replace == targetfile::Replace::Agreed;
                SCOPED_TRACE(std::string(plant.what) + (whileRead ? ", made while the track is read" : ", there before") +
                             (agreed ? ", agreed" : ", not agreed"));
                fs::remove(gpx);
                if (!whileRead) plant.make();
                int frames = 0;
                ConversionHooks hooks;
                hooks.frameDone = [&] {
                    if (++frames == 5 && whileRead) plant.make();
                };
                const ExportResult result = ConvertRecordToGpx(record, gpx, hooks, 0, replace);
                if (agreed) {
                    EXPECT_EQ(result, ExportResult::Done);
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gpx)));
                    const gpx_probe::Track track = gpx_probe::Read(gpx);
                    EXPECT_TRUE(track.ok) << track.complaints;
                    EXPECT_EQ(track.complaints, "");
                    EXPECT_EQ(track.points.size(), 5u);
                } else {
                    EXPECT_EQ(result, ExportResult::TargetFailed);
                    EXPECT_EQ(frames, whileRead ? 5 : 0) << "a name taken at the start fails before reading";
                    if (std::string(plant.what) == "an earlier file") {
                        EXPECT_EQ(fixture::ReadFile(gpx), "earlier");
                    } else {
                        ASSERT_TRUE(fs::is_symlink(gpx));
                        EXPECT_EQ(fs::read_symlink(gpx).string(), plant.what == plants[1].what ? victim : nowhere);
                    }
                }
                EXPECT_EQ(fixture::ReadFile(victim), "keep me");
                EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere))) << "nothing made where a link leads";
                for (const auto& e : fs::directory_iterator(folder.Path()))
                    EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary left: " << e.path();
            }
}

// A hostile record may carry dozens of fixes in every frame, in a record of any length: the track is
// written while it is read, so the export needs no more memory for a long track than for a short one.
// Here 120000 points are converted with 16 MiB of address space to spare, which holding the track or
// its document in memory (some 30 MiB) would not fit in.
TEST_F(RecordToGpx, AnyNumberOfPointsFitsInLittleMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr bool kCapAddressSpace = false;  // the sanitizers' shadow memory takes the address space
#else
    constexpr bool kCapAddressSpace = true;
#endif
    constexpr int kFrames = 4000, kFixesPerFrame = 34;  // 34 short items fill a unit
    converter_fixture::Spec spec;
    spec.audio = converter_fixture::Audio::None;
    spec.videoFrames = kFrames;
    spec.distinctFrames = 20;
    spec.videoFramesPerSegment = 1000;
    spec.sideData = [](int frame) {
        std::vector<fixture::SideDataItem> items;
        for (int k = 0; k < kFixesPerFrame; ++k)  // short sentences: only the fields the map reads
            items.push_back(fixture::GpsItem(",,," + std::to_string(2233.0 + (frame % 50) * 0.01) + ",N,11403.5,E"));
        return fixture::SeiUnit(fixture::ItemListPayload(items));
    };
    const converter_fixture::Made made = converter_fixture::Make(spec);
    const std::string record = (folder / "hostile.kvz").string();
    ASSERT_TRUE(made.builder.WriteFile(record));
    const std::string gpx = (folder / "hostile.gpx").string();
    fixture::FileSizeLimit limit(64 << 20);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The address space in use now, and 16 MiB more.
        std::ifstream status("/proc/self/status");
        std::string line;
        long vmKb = -1;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) vmKb = std::atol(line.c_str() + 7);
        if (vmKb <= 0) ::_exit(3);
        const rlim_t bytes = rlim_t(vmKb + (16 << 10)) << 10;
        const struct rlimit cap {bytes, bytes};
        if (kCapAddressSpace && ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(4);
        try {
            ::_exit(ConvertRecordToGpx(record, gpx, {}) == ExportResult::Done ? 0 : 1);
        } catch (...) {
            ::_exit(5);  // out of memory; never back into the test program's own loop
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the export ran out of memory (signal " << WTERMSIG(status) << ")";
    ASSERT_NE(WEXITSTATUS(status), 5) << "the export ran out of memory";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the export did not end as done";
    const gpx_probe::Track track = gpx_probe::Read(gpx);
    ASSERT_TRUE(track.ok) << track.complaints;
    EXPECT_EQ(track.complaints, "");
    int withSideData = 0;
    for (bool key : made.encoderKeys) withSideData += key ? 0 : 1;
    ASSERT_EQ(track.points.size(), size_t(withSideData) * kFixesPerFrame);
    EXPECT_NEAR(track.points.back().latitude, 22.0 + (33.0 + ((kFrames - 1) % 50) * 0.01) / 60.0, 2e-6);
}

// The correction table applies as the map applies it: only with the setting on.
TEST_F(RecordToGpx, TheCoordinateTableCorrectsAsForTheMap)
{
    const std::string table = (folder / "table.txt").string();
    {
        std::FILE* f = std::fopen(table.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Every grid point moved 0.01 degree north and east.
        for (int j = 0; j < kGpsTableRows; ++j)
            for (int i = 0; i < kGpsTableColumns; ++i)
                std::fprintf(f, "%d %d\n", int(std::lround((72.0 + 0.1 * i + 0.01) * 100000)),
                             int(std::lround((10.0 + 0.1 * j + 0.01) * 100000)));
        std::fclose(f);
    }
    ASSERT_TRUE(LoadGpsCorrectionTableFrom(table, kGpsTableEntries));
    const std::string record = Record("bus.kvz", {Fix(22.55, 114.05, "1.00", "", "")});
    const std::string gpx = (folder / "bus.gpx").string();
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        g_nConvertGPS = on;
        ASSERT_EQ(ConvertRecordToGpx(record, gpx, {}, 0, targetfile::Replace::Agreed), ExportResult::Done);
        const gpx_probe::Track track = gpx_probe::Read(gpx);
        ASSERT_EQ(track.points.size(), 1u);
        EXPECT_NEAR(track.points[0].latitude, 22.55 + 0.01 * on, 3e-5);
        EXPECT_NEAR(track.points[0].longitude, 114.05 + 0.01 * on, 3e-5);
    }
    g_nConvertGPS = 0;
    UnloadGpsCorrectionTable();
}

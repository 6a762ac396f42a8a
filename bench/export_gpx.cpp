// The GPS track of a record as a GPX file: an hour of 25 fps video with a fix in every frame, and a
// hostile record with 34 fixes in every frame. Reported: points a second, the file's size, and how far
// the export raised the process's peak memory (peak_MB: the track is written while it is read, so this
// stays small however long the track is).
//   build/bench/bench_export_gpx
#include "bench/bench_records.h"
#include "bench/paired_timing.h"
#include "exports/record_to_gpx.h"
#include "tests/support/side_data_builder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool g_prepared = false;

struct Files {
    fs::path dir;
    std::string hour, hostile;
    int64_t hourPoints = 0, hostilePoints = 0;
};

// A record whose every picture but the key frames carries `fixes` GPS items.
int64_t MakeRecord(const std::string& path, int frames, int fixes)
{
    converter_fixture::Spec spec;
    spec.audio = converter_fixture::Audio::None;
    spec.videoFrames = frames;
    spec.gop = 25;
    spec.distinctFrames = 50;
    spec.videoFramesPerSegment = 2500;  // 100 s, as a recorder makes them
    spec.sideData = [fixes](int frame) {
        std::vector<fixture::SideDataItem> items;
        for (int k = 0; k < fixes; ++k)
            items.push_back(fixture::GpsItem(fixes == 1 ? fixture::GpsSentenceFromDegrees(22.5 + frame * 1e-6, 114.05, 12)
                                                        : ",,," + std::to_string(2233.0 + (frame % 50) * 0.01) + ",N,11403.5,E"));
        return fixture::SeiUnit(fixture::ItemListPayload(items));
    };
    const converter_fixture::Made made = converter_fixture::Make(spec);
    if (made.videoFrames == 0 || !made.builder.WriteFile(path)) return 0;
    int64_t withSideData = 0;
    for (bool key : made.encoderKeys) withSideData += key ? 0 : 1;
    return withSideData * fixes;
}

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        f.dir = bench_records::MakeFolder("kalvo_bench_gpx_");
        f.hour = (f.dir / "hour.kvz").string();
        f.hostile = (f.dir / "hostile.kvz").string();
        f.hourPoints = MakeRecord(f.hour, 90000, 1);
        f.hostilePoints = MakeRecord(f.hostile, 4000, 34);
        return f;
    }();
    return f;
}

// The process's peak resident memory in kB, after clearing the peak when `reset`.
long PeakKb(bool reset)
{
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void Convert(benchmark::State& state, const std::string& record, int64_t points)
{
    if (points == 0) {
        state.SkipWithError("could not make the record");
        return;
    }
    const std::string gpx = record + ".gpx";
    long peakKb = 0;
    for (auto _ : state) {
        const long before = PeakKb(true);
        if (ConvertRecordToGpx(record, gpx, {}, 0, targetfile::Replace::Agreed) != ExportResult::Done) {
            state.SkipWithError("the export failed");
            return;
        }
        peakKb = std::max(peakKb, PeakKb(false) - before);
    }
    state.counters["points"] = double(points);
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["gpx_MB"] = double(fs::file_size(gpx)) / 1e6;
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
}

void BM_GpsTrackOfAnHour(benchmark::State& state) { Convert(state, Prepare().hour, Prepare().hourPoints); }
BENCHMARK(BM_GpsTrackOfAnHour)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GpsTrackOfAHostileRecord(benchmark::State& state) { Convert(state, Prepare().hostile, Prepare().hostilePoints); }
BENCHMARK(BM_GpsTrackOfAHostileRecord)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

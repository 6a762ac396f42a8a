// Converting a D1 record with voice-codec audio into MP4 (video copied, sound to AAC-LC, index moved to the
// front), against FFmpeg doing the same from the AVI file of the same record
// (`ffmpeg -i in.avi -c:v copy -c:a aac out.mp4`), the two timed back to back in every iteration
// (bench/paired_timing.h); the same for the player's Save-as into MP4.
//   build/bench/bench_export_mp4
// time_ratio is our time over FFmpeg's (goal: at most 1.3).
#include "bench/bench_records.h"
#include "bench/paired_timing.h"
#include "exports/record_to_avi.h"
#include "exports/record_to_mp4.h"
#include "tests/support/avi_probe.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool g_prepared = false;

struct Files : bench_records::RecordFiles {
    std::string avi, mp4, ffmpegMp4;
};

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        const converter_fixture::Made made = converter_fixture::Make(bench_records::D1RecordSpec());
        if (!bench_records::WriteRecordFile("kalvo_bench_mp4_", made, f)) return f;
        f.avi = f.In("in.avi");
        f.mp4 = f.In("ours.mp4");
        f.ffmpegMp4 = f.In("ffmpeg.mp4");
        // FFmpeg's input: the same content as an AVI file, made by our AVI conversion.
        f.ok = ConvertRecordToAvi(f.record, f.avi, {}, 0, targetfile::Replace::Agreed) == ExportResult::Done;
        return f;
    }();
    return f;
}

std::string FfmpegCommand(const Files& f)
{
    return "ffmpeg -nostdin -v error -y -i " + avi_probe::Quote(f.avi) + " -c:v copy -c:a aac " +
           avi_probe::Quote(f.ffmpegMp4);
}

constexpr const char* kNotMade = "could not make the record or its AVI file";

void BM_ExportMp4VsFfmpeg(benchmark::State& state)
{
    const Files& f = Prepare();
    bench_records::TimeAgainstFfmpeg(state, f, kNotMade, FfmpegCommand(f), [&] {
        return ConvertRecordToMp4(f.record, f.mp4, {}, 0, targetfile::Replace::Agreed) == ExportResult::Done;
    });
}

BENCHMARK(BM_ExportMp4VsFfmpeg)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

// The player's Save-as into an MP4 file: the same conversion with the progress counter and the cancel and
// pause checks of its worker, against the same FFmpeg run.
void BM_SaveAsToMp4VsFfmpeg(benchmark::State& state)
{
    const Files& f = Prepare();
    bench_records::TimeAgainstFfmpeg(state, f, kNotMade, FfmpegCommand(f),
                                     [&] { return bench_records::SaveAs(f.record, f.mp4); });
}

BENCHMARK(BM_SaveAsToMp4VsFfmpeg)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

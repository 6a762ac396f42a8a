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

struct Files {
    fs::path dir;
    std::string record, avi, mp4, ffmpegMp4;
    double megabytes = 0;
    bool ok = false;
};

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        f.dir = bench_records::MakeFolder("kalvo_bench_mp4_");
        f.record = (f.dir / "d1.kvz").string();
        f.avi = (f.dir / "in.avi").string();
        f.mp4 = (f.dir / "ours.mp4").string();
        f.ffmpegMp4 = (f.dir / "ffmpeg.mp4").string();

        const converter_fixture::Made made = converter_fixture::Make(bench_records::D1RecordSpec());
        if (made.videoFrames == 0 || !made.builder.WriteFile(f.record)) return f;
        f.megabytes = double(fs::file_size(f.record)) / 1e6;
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

void BM_ExportMp4VsFfmpeg(benchmark::State& state)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the record or its AVI file");
        return;
    }
    if (!bench_pairs::TimeAgainstCommand(state, FfmpegCommand(f), "ffmpeg", [] {},
                                         [&] {
                                             return ConvertRecordToMp4(f.record, f.mp4, {}, 0, targetfile::Replace::Agreed) ==
                                                    ExportResult::Done;
                                         }))
        return;
    state.counters["record_MB"] = f.megabytes;
    state.SetBytesProcessed(int64_t(f.megabytes * 1e6) * int64_t(state.iterations()));
}

BENCHMARK(BM_ExportMp4VsFfmpeg)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

// The player's Save-as into an MP4 file: the same conversion with the progress counter and the cancel and
// pause checks of its worker, against the same FFmpeg run.
void BM_SaveAsToMp4VsFfmpeg(benchmark::State& state)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the record or its AVI file");
        return;
    }
    const auto saveAs = [&] { return bench_records::SaveAs(f.record, f.mp4); };
    if (!bench_pairs::TimeAgainstCommand(state, FfmpegCommand(f), "ffmpeg", [] {}, saveAs)) return;
    state.counters["record_MB"] = f.megabytes;
    state.SetBytesProcessed(int64_t(f.megabytes * 1e6) * int64_t(state.iterations()));
}

BENCHMARK(BM_SaveAsToMp4VsFfmpeg)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

// Converting a 100 MB D1 record with voice-codec audio into AVI, against FFmpeg's own remux of the
// same video and PCM audio into AVI (`ffmpeg -c copy`), the two timed back to back in every iteration
// (bench/paired_timing.h); the same for the player's Save-as into AVI, against the same remux.
//   build/bench/bench_convert_record
// time_ratio is our time over FFmpeg's (goal for both: at most 1.25).
#include "bench/bench_records.h"
#include "bench/paired_timing.h"
#include "exports/record_to_avi.h"
#include "tests/support/avi_probe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool g_prepared = false;

struct Files : bench_records::RecordFiles {
    std::string avi, video, audio, remuxed;
};

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        const converter_fixture::Made made = converter_fixture::Make(bench_records::D1RecordSpec());
        if (!bench_records::WriteRecordFile("kalvo_bench_convert_", made, f)) return f;
        f.avi = f.In("ours.avi");
        f.video = f.In("video.h264");
        f.audio = f.In("audio.wav");
        f.remuxed = f.In("ffmpeg.avi");

        // FFmpeg's input: the very video and PCM that our conversion writes.
        if (ConvertRecordToAvi(f.record, f.avi, {}, 0, targetfile::Replace::Agreed) != ExportResult::Done) return f;
        avi_probe::Run("ffmpeg -nostdin -v error -y -i " + avi_probe::Quote(f.avi) + " -map 0:v -c copy -f h264 " +
                       avi_probe::Quote(f.video) + " -map 0:a -c copy " + avi_probe::Quote(f.audio));
        f.ok = fs::exists(f.video) && fs::exists(f.audio);
        return f;
    }();
    return f;
}

// FFmpeg's remux of the very video and PCM that our conversion writes, into one AVI file.
std::string RemuxCommand(const Files& f)
{
    return "ffmpeg -nostdin -v error -y -framerate 25 -f h264 -i " + avi_probe::Quote(f.video) + " -i " +
           avi_probe::Quote(f.audio) + " -map 0:v -map 1:a -c copy " + avi_probe::Quote(f.remuxed);
}

constexpr const char* kNotMade = "could not make the record or FFmpeg's inputs";

void BM_ConvertRecordVsFfmpegRemux(benchmark::State& state)
{
    const Files& f = Prepare();
    bench_records::TimeAgainstFfmpeg(state, f, kNotMade, RemuxCommand(f), [&] {
        return ConvertRecordToAvi(f.record, f.avi, {}, 0, targetfile::Replace::Agreed) == ExportResult::Done;
    });
}

BENCHMARK(BM_ConvertRecordVsFfmpegRemux)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

// The player's Save-as into an AVI file: the same conversion with the progress counter and the cancel and
// pause checks of its worker, against the same remux.
void BM_SaveAsToAviVsFfmpegRemux(benchmark::State& state)
{
    const Files& f = Prepare();
    bench_records::TimeAgainstFfmpeg(state, f, kNotMade, RemuxCommand(f),
                                     [&] { return bench_records::SaveAs(f.record, f.avi); });
}

BENCHMARK(BM_SaveAsToAviVsFfmpegRemux)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

// Cutting 10 minutes out of a 30-minute D1 record (25 fps, about 500 kbit/s, voice-codec sound, segments
// of 3000 pictures as a recorder writes them):
//   BM_CutToRecordFileVsSyncedByteCopy: the range writer against a byte copy of the same span of the
//     record's file that syncs it to the medium as the record writer does (`dd conv=fsync`); goal:
//     time_ratio at most 1.5. ...VsByteCopy: the same against the unsynced copy, reported beside it;
//   BM_CutToAviVsFfmpegCopy: the range into AVI against `ffmpeg -c copy` of the same span out of the
//     whole record converted to AVI.
// Each against its anchor timed back to back in every iteration (bench/paired_timing.h).
//   build/bench/bench_cut_record
#include "bench/bench_records.h"
#include "bench/paired_timing.h"
#include "exports/cut_writer.h"
#include "exports/record_to_avi.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStart = 1700000000;
constexpr uint32_t kFrom = kStart + 600, kTo = kStart + 1200;  // minutes 10 to 20

bool g_prepared = false;

struct Files : bench_records::RecordFiles {
    std::string cut, avi, whole, remuxed;
    uint64_t spanOffset = 0, spanBytes = 0;  // the span of the record's file that the byte copy takes
};

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        converter_fixture::Spec spec = bench_records::VoiceRecordSpec(720, 576, 30 * 60 * 25, 2400);
        spec.videoFramesPerSegment = 3000;
        // A quiet scene (a grey yard, one small moving box), so that the pictures are about as large as
        // a recorder's at this rate and the whole record stays within the readable 128 MiB.
        spec.paint = [](uint8_t* const planes[3], const int linesizes[3], int width, int height, int index) {
            for (int y = 0; y < height; ++y) std::fill_n(planes[0] + y * linesizes[0], width, uint8_t(110));
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < height / 2; ++y) std::fill_n(planes[p] + y * linesizes[p], width / 2, uint8_t(128));
            const int x0 = (index * 4) % (width - 32), y0 = height / 2;
            for (int y = y0; y < y0 + 32; ++y) std::fill_n(planes[0] + y * linesizes[0] + x0, 32, uint8_t(220));
        };
        converter_fixture::Made made = converter_fixture::Make(spec);
        made.builder.file_props.start_time = kStart;
        if (!bench_records::WriteRecordFile("kalvo_bench_cut_", made, f)) return f;
        f.cut = f.In("cut.kvz");
        f.avi = f.In("cut.avi");
        f.whole = f.In("whole.avi");
        f.remuxed = f.In("ffmpeg.avi");
        // The byte copy takes as many bytes as the cut writes, from a third into the record's file,
        // where the frames of minute 10 lie.
        fs::remove(f.cut);
        if (CutToRecordFile(f.record, 0, kFrom, kTo, f.cut).result != ExportResult::Done) return f;
        f.spanBytes = fs::file_size(f.cut);
        f.spanOffset = fs::file_size(f.record) / 3;
        f.ok = ConvertRecordToAvi(f.record, f.whole, {}, 0, targetfile::Replace::Agreed) == ExportResult::Done;
        return f;
    }();
    return f;
}

// The record writer syncs a finished record to its medium (a card may be pulled right after); the
// second run compares with a byte copy that syncs too (dd conv=fsync).
void CutToRecordFileVsByteCopy(benchmark::State& state, bool synced)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the record");
        return;
    }
    const std::string copy = "dd status=none bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(f.spanOffset) +
                             " count=" + std::to_string(f.spanBytes) + (synced ? " conv=fsync" : "") +
                             " if=" + avi_probe::Quote(f.record) + " of=" + avi_probe::Quote((f.dir / "span.bin").string());
    // A cut never replaces a file: the last run's goes first.
    if (!bench_pairs::TimeAgainstCommand(state, copy, "byte_copy", [&] { fs::remove(f.cut); }, [&] {
            return CutToRecordFile(f.record, 0, kFrom, kTo, f.cut).result == ExportResult::Done;
        }))
        return;
    state.counters["cut_MB"] = double(fs::file_size(f.cut)) / 1e6;
    state.counters["record_MB"] = f.megabytes;
}

void BM_CutToRecordFileVsByteCopy(benchmark::State& state) { CutToRecordFileVsByteCopy(state, false); }
void BM_CutToRecordFileVsSyncedByteCopy(benchmark::State& state) { CutToRecordFileVsByteCopy(state, true); }

BENCHMARK(BM_CutToRecordFileVsByteCopy)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CutToRecordFileVsSyncedByteCopy)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CutToAviVsFfmpegCopy(benchmark::State& state)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the record");
        return;
    }
    const std::string remux = "ffmpeg -nostdin -v error -y -ss 600 -t 600 -i " + avi_probe::Quote(f.whole) +
                              " -c copy " + avi_probe::Quote(f.remuxed);
    if (!bench_pairs::TimeAgainstCommand(state, remux, "ffmpeg", [&] { fs::remove(f.avi); }, [&] {
            return ConvertRangeToAvi(f.record, 0, kFrom, kTo, f.avi, {}) == ExportResult::Done;
        }))
        return;
    state.counters["avi_MB"] = double(fs::file_size(f.avi)) / 1e6;
}

BENCHMARK(BM_CutToAviVsFfmpegCopy)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

// Writing a 100 MB record through the writer (record-file interface), against fwrite of the same bytes
// in the same pieces, the two timed back to back in every iteration (bench/paired_timing.h).
// The writer syncs a finished record to its medium (a card may be pulled right after), so the anchor
// that does the same work is fwrite + fsync (BM_WriteRecordVsFwriteFsync); the figure against fwrite
// alone, whose data may still sit in the page cache when it ends, is reported beside it.
// Goal: speed_ratio (our rate as a share of the anchor's) at least 0.8.
#include "bench/paired_timing.h"
#include "recorder/qk_file.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kTotalBytes = 100u << 20;
constexpr size_t kVideoFrameBytes = 32 << 10;
constexpr int kAudioBlock = 512;

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

const std::vector<uint8_t>& Video()
{
    static const std::vector<uint8_t> v = fixture::Payload(kVideoFrameBytes, 7);
    return v;
}
const std::vector<uint8_t>& Audio()
{
    static const std::vector<uint8_t> a = fixture::Payload(kAudioBlock, 9);
    return a;
}

// 25 video frames and ~16 audio frames per second until 100 MB of frame data are written.
template <class WriteVideo, class WriteAudio>
void Feed(WriteVideo video, WriteAudio audio)
{
    size_t written = 0;
    uint32_t nextAudio = 0;
    for (uint32_t i = 0; written < kTotalBytes; ++i) {
        const uint32_t ts = i * 40;
        for (; nextAudio <= ts; nextAudio += 64) {
            audio(nextAudio);
            written += kAudioBlock;
        }
        video(ts, i % 25 == 0 ? 3 : 0);
        written += kVideoFrameBytes;
    }
}

bool WriteRecord(const std::string& path)
{
    QK_FileHandle* w = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_WRITE);
    if (w == nullptr) return false;
    QK_FileSetChannel(w, 0);
    QK_FileSetVideoProperties(w, 704, 576, 25, 0);
    QK_FileSetAudioProperties(w, 1, 8, 8000, 0, kAudioBlock, 64);
    QK_FileSetStartTime(w, 1700000000);
    bool ok = true;
    Feed([&](uint32_t ts, uint8_t type) { ok &= QK_FileWriteVideoFrame(w, Video().data(), int(kVideoFrameBytes), ts, type) > 0; },
         [&](uint32_t ts) { ok &= QK_FileWriteAudioFrame(w, Audio().data(), kAudioBlock, ts) > 0; });
    return QK_FileClose(w) == 1 && ok;
}

bool FwriteSameBytes(const std::string& path, bool sync)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    Feed([&](uint32_t, uint8_t) { ok &= std::fwrite(Video().data(), kVideoFrameBytes, 1, f) == 1; },
         [&](uint32_t) { ok &= std::fwrite(Audio().data(), kAudioBlock, 1, f) == 1; });
    ok &= std::fflush(f) == 0;
    if (sync) ok &= ::fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok;
}

void WriteRecordVsFwrite(benchmark::State& state, bool sync)
{
    const std::string ours = TempPath("kalvo_bench_write_"), theirs = TempPath("kalvo_bench_fwrite_");
    // Each side starts from no file, as a new record does.
    const auto prepare = [&] {
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
    };
    bench_pairs::TimePairs(state, sync ? "fwrite_fsync" : "fwrite", prepare, [&] { return FwriteSameBytes(theirs, sync); },
                           [&] { return WriteRecord(ours); });
    prepare();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

void BM_WriteRecordVsFwriteFsync(benchmark::State& state) { WriteRecordVsFwrite(state, true); }
void BM_WriteRecordVsFwrite(benchmark::State& state) { WriteRecordVsFwrite(state, false); }

}  // namespace

BENCHMARK(BM_WriteRecordVsFwriteFsync)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_WriteRecordVsFwrite)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK_MAIN();

// Writing a 100 MB record through the writer (record-file interface), next to fwrite of the same
// bytes in the same pieces. The ratio of the two rates is the figure that matters (goal: at least 0.8).
#include "recorder/qk_file.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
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

void BM_WriteRecord(benchmark::State& state)
{
    const std::string path = TempPath("kalvo_bench_write_");
    for (auto _ : state) {
        QK_FileHandle* w = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_WRITE);
        QK_FileSetChannel(w, 0);
        QK_FileSetVideoProperties(w, 704, 576, 25, 0);
        QK_FileSetAudioProperties(w, 1, 8, 8000, 0, kAudioBlock, 64);
        QK_FileSetStartTime(w, 1700000000);
        bool ok = true;
        Feed([&](uint32_t ts, uint8_t type) { ok &= QK_FileWriteVideoFrame(w, Video().data(), int(kVideoFrameBytes), ts, type) > 0; },
             [&](uint32_t ts) { ok &= QK_FileWriteAudioFrame(w, Audio().data(), kAudioBlock, ts) > 0; });
        QK_FileClose(w);
        if (!ok) {
            state.SkipWithError("a frame write failed");
            break;
        }
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

void BM_FwriteSameBytes(benchmark::State& state)
{
    const std::string path = TempPath("kalvo_bench_fwrite_");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        Feed([&](uint32_t, uint8_t) { std::fwrite(Video().data(), kVideoFrameBytes, 1, f); },
             [&](uint32_t) { std::fwrite(Audio().data(), kAudioBlock, 1, f); });
        std::fclose(f);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}

}  // namespace

BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();

// Reading every frame of a 100 MB record with the sequential read, against a plain sequential fread of
// the same file in the same run. The ratio of the two throughputs is printed at the end.
// First argument 0: the file stays in the page cache (CPU cost only). 1: the file's cached pages are
// dropped before every pass, so both read from the disk as a player reads from a recorder medium.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kRecordBytes = 100u << 20;

// A record as a recorder writes it: 25 fps video with a key frame every 25, 240-byte audio frames every
// 30 ms, segments closing at 3000 video frames. Shape 0: frames of 8-24 KB (the common recording);
// shape 1: frames of 32-128 KB (a high bit rate), which the reader reads straight into the caller's buffer.
const std::string& RecordPath(int shape)
{
    static std::string paths[2];
    std::string& path = paths[shape];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() /
            ("kalvo_bench_read_" + std::to_string(::getpid()) + "_" + std::to_string(shape) + ".kvz")).string();
    const size_t smallest = shape == 0 ? 8192 : 32768;
    const size_t spread = shape == 0 ? 16384 : 98304;
    fixture::RecordBuilder b;
    size_t bytes = 0;
    uint32_t video = 0, audio_ts = 0;
    fixture::SegmentSpec* seg = nullptr;
    const std::vector<uint8_t> audio = fixture::Payload(240, 1);
    while (bytes < kRecordBytes) {
        if (video % kSegmentVideoCapacity == 0) seg = &b.AddSegment();
        const uint32_t ts = video * 40;
        const size_t size = smallest + (video * 7919u) % spread;
        seg->Video(ts, video % 25 == 0 ? kFrameTypeKey : kFrameTypeDelta, fixture::Payload(size, video));
        bytes += size;
        for (; audio_ts < ts + 40; audio_ts += 30) {
            seg->Audio(audio_ts, audio);
            bytes += audio.size();
        }
        ++video;
    }
    if (!b.WriteFile(path)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return path;
}

void DropCachedPages(benchmark::State& state)
{
    if (state.range(0) == 0) return;
    state.PauseTiming();
    const int fd = ::open(RecordPath(int(state.range(1))).c_str(), O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    state.ResumeTiming();
}

void BM_ReadOneMediaFrame(benchmark::State& state)
{
    std::vector<uint8_t> buffer(kMaxFrameLength);
    int64_t bytes = 0;
    for (auto _ : state) {
        DropCachedPages(state);
        custommp4_handle* h = custommp4_open(RecordPath(int(state.range(1))).c_str(), 0, 0);
        if (h == nullptr) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t ts = 0;
        uint8_t type = 0, is_audio = 0;
        int n = 0;
        while ((n = custommp4_read_one_media_frame(h, buffer.data(), int(buffer.size()), &ts, &type, &is_audio)) > 0)
            bytes += n;
        custommp4_destroy(h);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

void BM_PlainFread(benchmark::State& state)
{
    std::vector<uint8_t> buffer(kMaxFrameLength);
    int64_t bytes = 0;
    for (auto _ : state) {
        DropCachedPages(state);
        FILE* f = std::fopen(RecordPath(int(state.range(1))).c_str(), "rb");
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) bytes += int64_t(n);
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

// Arguments: cache mode (above), record shape (RecordPath).
BENCHMARK(BM_PlainFread)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadOneMediaFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Keeps the throughput of every run so that the ratio can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rate_[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* args : {"/0/0/", "/1/0/", "/0/1/", "/1/1/"}) {
            double reader = 0, plain = 0;
            for (const auto& [name, rate] : rate_) {
                if (name.find(args) == std::string::npos) continue;
                if (name.find("BM_ReadOneMediaFrame") == 0) reader = rate;
                if (name.find("BM_PlainFread") == 0) plain = rate;
            }
            if (reader > 0 && plain > 0)
                std::printf("sequential read / plain fread throughput ratio (%s, %s frames): %.3f\n",
                            args[1] == '0' ? "page cache" : "from disk", args[3] == '0' ? "8-24 KB" : "32-128 KB",
                            reader / plain);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordPath(0);
    RecordPath(1);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(RecordPath(0));
    std::filesystem::remove(RecordPath(1));
    benchmark::Shutdown();
    return 0;
}

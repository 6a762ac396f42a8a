// Reading every frame of a 100 MB record with the sequential read, against a plain sequential fread of
// the same file in the same run. The ratio of the two throughputs is printed at the end.
// Argument 0: the file stays in the page cache (CPU cost only). Argument 1: the file's cached pages are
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

// A record as a recorder writes it: 25 fps video of 8-24 KB frames with a key frame every 25,
// 240-byte audio frames every 30 ms, segments closing at 3000 video frames.
const std::string& RecordPath()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("kalvo_bench_read_" + std::to_string(::getpid()) + ".kvz")).string();
        fixture::RecordBuilder b;
        size_t bytes = 0;
        uint32_t video = 0, audio_ts = 0;
        fixture::SegmentSpec* seg = nullptr;
        const std::vector<uint8_t> audio = fixture::Payload(240, 1);
        while (bytes < kRecordBytes) {
            if (video % kSegmentVideoCapacity == 0) seg = &b.AddSegment();
            const uint32_t ts = video * 40;
            const size_t size = 8192 + (video * 7919u) % 16384;
            seg->Video(ts, video % 25 == 0 ? kFrameTypeKey : kFrameTypeDelta, fixture::Payload(size, video));
            bytes += size;
            for (; audio_ts < ts + 40; audio_ts += 30) {
                seg->Audio(audio_ts, audio);
                bytes += audio.size();
            }
            ++video;
        }
        if (!b.WriteFile(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

void DropCachedPages(benchmark::State& state)
{
    if (state.range(0) == 0) return;
    state.PauseTiming();
    const int fd = ::open(RecordPath().c_str(), O_RDONLY);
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
        custommp4_handle* h = custommp4_open(RecordPath().c_str(), 0, 0);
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
        FILE* f = std::fopen(RecordPath().c_str(), "rb");
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) bytes += int64_t(n);
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_PlainFread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReadOneMediaFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
        for (const char* arg : {"/0/", "/1/"}) {
            double reader = 0, plain = 0;
            for (const auto& [name, rate] : rate_) {
                if (name.find(arg) == std::string::npos) continue;
                if (name.find("BM_ReadOneMediaFrame") == 0) reader = rate;
                if (name.find("BM_PlainFread") == 0) plain = rate;
            }
            if (reader > 0 && plain > 0)
                std::printf("sequential read / plain fread throughput ratio (%s): %.3f\n",
                            arg[1] == '0' ? "page cache" : "from disk", reader / plain);
        }
    }

private:
    std::map<std::string, double> rate_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(RecordPath());
    benchmark::Shutdown();
    return 0;
}

// Opening a record of 20 full segments and seeking to its middle: time, and the bytes read, which must
// stay at the header objects, the segment headers and at most two segments' index tables.
// bytes_read: what the reader asked of its stream; stream_bytes: what the stream read from the system
// (read calls of the process, /proc/self/io rchar), which includes the stream's read-ahead.
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kSegments = 20;
constexpr uint32_t kFramesPerSegment = kSegmentVideoCapacity;  // video and audio alike, 40 ms apart

const std::string& RecordPath()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("kalvo_bench_seek_" + std::to_string(::getpid()) + ".kvz")).string();
        fixture::RecordBuilder b;
        const std::vector<uint8_t> video = fixture::Payload(200, 1), audio = fixture::Payload(240, 2);
        for (uint32_t s = 0; s < kSegments; ++s) {
            fixture::SegmentSpec& seg = b.AddSegment();
            for (uint32_t i = 0; i < kFramesPerSegment; ++i) {
                const uint32_t n = s * kFramesPerSegment + i;
                seg.Video(n * 40, n % 25 == 0 ? kFrameTypeKey : kFrameTypeDelta, video);
                seg.Audio(n * 40 + 5, audio);
            }
        }
        if (!b.WriteFile(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

uint64_t ProcessReadBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

void BM_OpenAndSeekToMiddle(benchmark::State& state)
{
    const uint32_t middle = kSegments * kFramesPerSegment * 40 / 2 + 1000;
    uint64_t bytes_read = 0, stream_bytes = 0;
    for (auto _ : state) {
        const uint64_t before = ProcessReadBytes();
        custommp4_handle* h = custommp4_open(RecordPath().c_str(), 0, 0);
        if (h == nullptr || custommp4_seek_to_time_stamp(h, middle) != 1) {
            state.SkipWithError("open or seek failed");
            custommp4_destroy(h);
            return;
        }
        bytes_read = h->bytes_read;
        custommp4_destroy(h);
        stream_bytes = ProcessReadBytes() - before;
    }
    const uint64_t tables = uint64_t(kFramesPerSegment) * (kVideoIndexEntrySize + kAudioIndexEntrySize);
    const uint64_t budget = kFirstSegmentPos + kSegments * kmdatSegmentObjectSize + 2 * tables;
    state.counters["bytes_read"] = double(bytes_read);
    state.counters["stream_bytes"] = double(stream_bytes);
    state.counters["budget"] = double(budget);
    state.counters["file_bytes"] = double(std::filesystem::file_size(RecordPath()));
}

BENCHMARK(BM_OpenAndSeekToMiddle)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordPath();
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(RecordPath());
    benchmark::Shutdown();
    return 0;
}

// Reading every frame of a 100 MB record with the sequential read, against a plain sequential fread of
// the same file in 256 KiB chunks, the two timed back to back in every iteration (bench/paired_timing.h).
// Goal: speed_ratio (our rate as a share of fread's) at least 0.8 from the page cache, 0.95 from a medium.
// First argument 0: the file stays in the page cache (CPU cost only). 1: the file's cached pages are
// dropped before each side, so both read from the disk as a player reads from a recorder medium. 2: the
// same from a volume that reads at a card's speed (bench/card_volume.h), where the medium, not the CPU,
// should set both rates; skipped with the reason where the machine cannot make such a volume.
// Second argument: the record's frame sizes (RecordPath).
//
// CopyOutFloorVsFread times, against the same fread, the least any reader that hands out frames by copying
// them can do: 256 KiB reads into a buffer and a plain copy of each frame out of it, with no record
// structure read at all. Its speed_ratio is the ceiling of a copy-out interface on this machine.
#include "bench/card_volume.h"
#include "bench/paired_timing.h"
#include "recorder/custommp4_read.h"
#include "tests/support/record_builder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kRecordBytes = 100u << 20;
constexpr size_t kFreadChunk = 256u << 10;
// A class 10 card in a card reader: 40 MB/s.
constexpr uint64_t kCardReadBytesPerSecond = 40'000'000;

// A record as a recorder writes it: 25 fps video with a key frame every 25, 240-byte audio frames every
// 30 ms, segments closing at 3000 video frames. Shape 0: frames of 8-24 KB (the common recording);
// shape 1: frames of 32-128 KB (a high bit rate).
std::string g_paths[2];

size_t FrameSize(int shape, uint32_t video)
{
    const size_t smallest = shape == 0 ? 8192 : 32768;
    const size_t spread = shape == 0 ? 16384 : 98304;
    return smallest + (video * 7919u) % spread;
}

const std::string& RecordPath(int shape)
{
    std::string& path = g_paths[shape];
    if (!path.empty()) return path;
    path = (std::filesystem::temp_directory_path() /
            ("kalvo_bench_read_" + std::to_string(::getpid()) + "_" + std::to_string(shape) + ".kvz")).string();
    fixture::RecordBuilder b;
    size_t bytes = 0;
    uint32_t video = 0, audio_ts = 0;
    fixture::SegmentSpec* seg = nullptr;
    const std::vector<uint8_t> audio = fixture::Payload(240, 1);
    while (bytes < kRecordBytes) {
        if (video % kSegmentVideoCapacity == 0) seg = &b.AddSegment();
        const uint32_t ts = video * 40;
        const size_t size = FrameSize(shape, video);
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

// The record of `shape` copied onto the card-speed volume, made at the first call; empty (with the reason
// in `why`) when there is no such volume.
std::unique_ptr<bench_card::CardSpeedVolume> g_card;
std::string g_cardPaths[2];

const std::string& CardRecordPath(int shape, std::string& why)
{
    std::string& path = g_cardPaths[shape];
    if (!path.empty()) return path;
    if (!g_card) g_card = std::make_unique<bench_card::CardSpeedVolume>(2 * kRecordBytes + (64u << 20), kCardReadBytesPerSecond);
    why = g_card->Why();
    if (!g_card->Ready()) return path;
    const std::string target = g_card->Dir() + "/" + std::filesystem::path(RecordPath(shape)).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(RecordPath(shape), target, std::filesystem::copy_options::overwrite_existing, ec);
    const int fd = ::open(target.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;  // written back, so that its pages can be dropped
    if (fd >= 0) ::close(fd);
    if (ec || !synced)
        why = "cannot copy the record onto the volume";
    else
        path = target;
    return path;
}

void DropCachedPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void BM_ReadOneMediaFrameVsFread(benchmark::State& state)
{
    const bool fromDisk = state.range(0) >= 1;
    std::string why;
    const std::string& path =
        state.range(0) == 2 ? CardRecordPath(int(state.range(1)), why) : RecordPath(int(state.range(1)));
    if (path.empty()) {
        state.SkipWithError(("no card-speed volume: " + why).c_str());
        return;
    }
    std::vector<uint8_t> buffer(kMaxFrameLength);
    int64_t oursBytes = 0, freadBytes = 0;
    const auto prepare = [&] {
        if (fromDisk) DropCachedPages(path);
    };
    const auto plainFread = [&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return false;
        size_t n = 0;
        freadBytes = 0;
        while ((n = std::fread(buffer.data(), 1, kFreadChunk, f)) > 0) freadBytes += int64_t(n);
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
        return true;
    };
    const auto readFrames = [&] {
        custommp4_handle* h = custommp4_open(path.c_str(), 0, 0);
        if (h == nullptr) return false;
        uint32_t ts = 0;
        uint8_t type = 0, is_audio = 0;
        int n = 0;
        oursBytes = 0;
        while ((n = custommp4_read_one_media_frame(h, buffer.data(), int(buffer.size()), &ts, &type, &is_audio)) > 0)
            oursBytes += n;
        custommp4_destroy(h);
        benchmark::DoNotOptimize(buffer.data());
        return n == 0;
    };
    if (!bench_pairs::TimePairs(state, "fread", prepare, plainFread, readFrames)) return;
    state.counters["frame_MB"] = double(oursBytes) / 1e6;
    state.counters["file_MB"] = double(freadBytes) / 1e6;
}

void BM_CopyOutFloorVsFread(benchmark::State& state)
{
    const int shape = int(state.range(0));
    const std::string& path = RecordPath(shape);
    std::vector<uint8_t> buffer(kMaxFrameLength);
    const auto plainFread = [&] {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return false;
        while (std::fread(buffer.data(), 1, kFreadChunk, f) > 0) {
        }
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
        return true;
    };
    const auto copyOut = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        std::vector<uint8_t> chunk(kFreadChunk);
        size_t have = 0, at = 0;
        off_t offset = 0;
        for (uint32_t video = 0;; ++video) {
            const size_t frame = FrameSize(shape, video);
            if (have - at < frame) {
                std::memmove(chunk.data(), chunk.data() + at, have - at);
                have -= at;
                at = 0;
                const ssize_t n = ::pread(fd, chunk.data() + have, chunk.size() - have, offset);
                if (n <= 0) break;
                offset += n;
                have += size_t(n);
                if (have < frame) break;
            }
            std::memcpy(buffer.data(), chunk.data() + at, frame);
            at += frame;
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        return true;
    };
    bench_pairs::TimePairs(state, "fread", [] {}, plainFread, copyOut);
}

// Arguments: cache mode, record shape (above).
BENCHMARK(BM_ReadOneMediaFrameVsFread)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Apply(bench_pairs::PairedRuns)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_CopyOutFloorVsFread)->Arg(0)->Arg(1)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        for (const std::string& path : g_paths)
            if (!path.empty()) std::filesystem::remove(path);
        g_card.reset();  // removes its copies with it
    });
}

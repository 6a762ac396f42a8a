// Clearing a medium of 4000 record files (sparse, 64 MiB each) with a full-capacity index pair: the
// time of the whole clearing (both indexes rebuilt, every record head blanked, everything synced) and
// the bytes it wrote, against the least it must write: the two index files and 68 bytes per record file.
//   build/bench/bench_disk_clearing
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "exports/disk_clearing.h"
#include "platform/diagnostics.h"
#include "tests/support/index_builder.h"
#include "tests/support/temp_folder.h"

using namespace testsupport;

namespace {

constexpr uint32_t kFiles = 4000;
constexpr off_t kRecordFileSize = off_t(64) << 20;

struct SparseMedium {
    fixture::TempFolder root{"kalvo_bench_clear_"};
    SparseMedium()
    {
        IndexBuilder b(kFiles, 1);
        for (uint32_t k = 0; k < kFiles; ++k) {
            IndexRecord r;
            r.channel = uint8_t(k % 4 + 1);
            r.fileNo = k;
            r.endOffset = 0x100000;
            r.startTime = 1700000000 + k * 60;
            r.endTime = r.startTime + 59;
            b.AddRecord(r);
            char name[32];
            std::snprintf(name, sizeof name, "/yov%05u.kvz", k);
            const int fd = ::open((root.Path().string() + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (fd >= 0) {
                if (::ftruncate(fd, kRecordFileSize) != 0) std::perror("ftruncate");
                ::close(fd);
            }
        }
        WriteIndexPair(root.Path().string(), b.Build());
    }
};

// Bytes this process has handed to write calls so far (/proc/self/io, wchar).
uint64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

void BM_ClearMediumOf4000RecordFiles(benchmark::State& state)
{
    static SparseMedium medium;
    const std::string root = medium.root.Path().string();
    uint64_t written = 0;
    int64_t runs = 0;
    diagnostics::SetSink([](diagnostics::Channel, const char*, std::string_view) {});  // its diagnostic lines
    for (auto _ : state) {
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeClearing);
        const uint64_t before = BytesWritten();
        FormatOneDiskThread(op, root);
        written += BytesWritten() - before;
        ++runs;
        if (op->Outcome().done != 1) state.SkipWithError("the clearing failed");
    }
    diagnostics::SetSink({});
    const double least = 2.0 * double(IndexBuilder::FileLength(kFiles)) + 68.0 * kFiles;
    state.counters["bytes_written"] = double(written) / double(runs);
    state.counters["least_bytes"] = least;
    state.counters["written_over_least"] = double(written) / double(runs) / least;
}
BENCHMARK(BM_ClearMediumOf4000RecordFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Clearing a medium of 4000 record files (sparse, 64 MiB each) with a full-capacity index pair: the
// wall time of the whole clearing (both indexes rebuilt, every record head blanked, everything synced),
// on its own and while another writer keeps the same disk busy, and the bytes it wrote, against the
// least it must write: the two index files and 68 bytes per record file.
//   build/bench/bench_disk_clearing
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/paired_timing.h"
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

// Bytes this thread has handed to write calls so far (wchar; the clearing runs on the calling thread,
// the write load on its own).
uint64_t BytesWritten()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// Another process's writes to the same file system while the clearing runs: 4 MiB pieces, each synced.
class WriteLoad {
public:
    explicit WriteLoad(const std::string& folder) : path_(folder + "/load.bin")
    {
        thread_ = std::thread([this] {
            const std::vector<char> piece(4 << 20, 'x');
            const int fd = ::open(path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            for (int n = 0; fd >= 0 && !stop_; ++n) {
                if (n % 16 == 0) ::lseek(fd, 0, SEEK_SET);  // at most 64 MiB on the disk
                if (::write(fd, piece.data(), piece.size()) < 0 || ::fdatasync(fd) != 0) break;
            }
            if (fd >= 0) ::close(fd);
        });
    }
    ~WriteLoad()
    {
        stop_ = true;
        thread_.join();
        std::remove(path_.c_str());
    }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void ClearMedium(benchmark::State& state, bool underLoad)
{
    static SparseMedium medium;
    const std::string root = medium.root.Path().string();
    std::unique_ptr<WriteLoad> load;
    if (underLoad) load = std::make_unique<WriteLoad>(medium.root.Path().parent_path().string());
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
    load.reset();
    const double least = 2.0 * double(IndexBuilder::FileLength(kFiles)) + 68.0 * kFiles;
    state.counters["bytes_written"] = double(written) / double(runs);
    state.counters["least_bytes"] = least;
    state.counters["written_over_least"] = double(written) / double(runs) / least;
}

// Goal: at most 0.3 s on an idle machine, and not many times that while another process writes.
void BM_ClearMediumOf4000RecordFiles(benchmark::State& state) { ClearMedium(state, false); }
void BM_ClearMediumOf4000RecordFilesUnderWriteLoad(benchmark::State& state) { ClearMedium(state, true); }
BENCHMARK(BM_ClearMediumOf4000RecordFiles)
    ->Apply(bench_pairs::ThreeRuns)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_ClearMediumOf4000RecordFilesUnderWriteLoad)
    ->Apply(bench_pairs::ThreeRuns)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

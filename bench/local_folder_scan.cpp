// The local-folder scan of a folder of many small record files, each of another bus: the time per
// scan and per file at 5,000, 20,000 and 65,000 files. Grows with the number of files (each opened
// once, the bus numbers kept in a set), not with its square.
//   build/bench/bench_local_folder_scan
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "pages/LocalDirScan.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

namespace {

// A folder of `n` record files named "<bus>_ch1.kvz", made once per size and kept for the run.
const fixture::TempFolder& Folder(int n)
{
    static std::map<int, std::unique_ptr<fixture::TempFolder>> folders;
    auto& folder = folders[n];
    if (!folder) {
        folder = std::make_unique<fixture::TempFolder>("kalvo_bench_localdir_", fixture::OtherFileSystemBase());
        fixture::RecordBuilder b;
        b.AddSegment().Video(0, 3, fixture::Payload(200, 1)).Video(60000, 0, fixture::Payload(100, 2));
        const std::vector<uint8_t> bytes = b.Build();
        for (int i = 0; i < n; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "/B%06d_ch1.kvz", i);
            std::FILE* f = std::fopen((folder->Path().string() + name).c_str(), "wb");
            if (!f) break;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return *folder;
}

void BM_ScanFolder(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string path = Folder(n).Path().string();
    size_t found = 0;
    for (auto _ : state) {
        WorkProgress progress;
        const LocalFolderScan scan = ScanRecordFolder(path, &progress);
        found = scan.items.size();
        benchmark::DoNotOptimize(scan.busNumbers.data());
    }
    state.counters["files"] = double(found);
    state.counters["per_file"] = benchmark::Counter(double(found), benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScanFolder)->Arg(5000)->Arg(20000)->Arg(65000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// Backing up records as record files, against `cp` of the same bytes, timed in the same run with the
// page cache warm; and the peak memory of the copy, whatever the record size.
//   build/bench/bench_export_backup
// Five records of 104 MB (520 MB in all) each fill a file of their own, so that `cp` copies exactly
// the record's byte range, both into an empty folder. "time_ratio" is our time over cp's, timed back to
// back in every iteration (bench/paired_timing.h; goal: at most 1.2); "rss_MB" is
// the growth of the peak resident size over the idle process during the copies (goal: under 64).
// Argument 0: plain `cp`. Argument 1: `cp` followed by `sync` of the copies, the same durable work as
// ours, which syncs each file before giving it its final name.
#include "bench/paired_timing.h"
#include "exports/backup_jobs.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 5;
constexpr uint64_t kRecordBytes = 104ull << 20;

bool g_prepared = false;

struct Files {
    fs::path dir;
    std::vector<RecordItem> items;
    bool ok = false;
};

const Files& Prepare()
{
    static Files f = [] {
        g_prepared = true;
        Files f;
        f.dir = fs::temp_directory_path() / ("kalvo_bench_backup_" + std::to_string(::getpid()));
        fs::create_directories(f.dir / "ours");
        fs::create_directories(f.dir / "cp");
        // Written in 1 MiB pieces, so that making the files does not raise the peak itself.
        std::vector<char> piece(1 << 20);
        for (int r = 0; r < kRecords; ++r) {
            const std::string path = (f.dir / ("yov0000" + std::to_string(r) + ".kvz")).string();
            std::ofstream out(path, std::ios::binary);
            for (uint64_t done = 0; done < kRecordBytes; done += piece.size()) {
                for (size_t i = 0; i < piece.size(); i += 4096) piece[i] = char(done / 4096 + i + r);
                out.write(piece.data(), std::streamsize(piece.size()));
            }
            if (!out) return f;
            RecordItem item;
            item.filename = path;
            item.row.offset = 0;
            item.row.size = uint32_t(kRecordBytes);
            item.row.channel = uint8_t(r + 1);
            item.begintime = "2024031508000" + std::to_string(r);
            f.items.push_back(item);
        }
        f.ok = true;
        return f;
    }();
    return f;
}

long PeakRssKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_BackupRecordsVsCp(benchmark::State& state)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the records");
        return;
    }
    std::string cp = "cp";
    for (const RecordItem& item : f.items) cp += " '" + item.filename + "'";
    cp += " '" + (f.dir / "cp").string() + "/'";
    const bool synced = state.range(0) == 1;
    if (synced) cp += " && sync '" + (f.dir / "cp").string() + "'/*";
    // Warm the page cache with one pass of each.
    std::system(cp.c_str());
    const long idle = PeakRssKiB();
    // Both sides start from an empty target folder: cp into a folder that holds its earlier copies
    // overwrites them in place, which is other work than making new files.
    const auto emptyTargets = [&] {
        for (const char* side : {"ours", "cp"}) {
            fs::remove_all(f.dir / side);
            fs::create_directories(f.dir / side);
        }
    };
    const auto backUp = [&] {
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, kRecords);
        BackupByFileThread(op, f.items, (f.dir / "ours").string(), BackupFormat::RecordFile);
        return op->Outcome().done == kRecords;
    };
    if (!bench_pairs::TimeAgainstCommand(state, cp, synced ? "cp_sync" : "cp", emptyTargets, backUp)) return;
    state.counters["records_MB"] = double(kRecords * kRecordBytes) / 1e6;
    state.counters["rss_MB"] = double(PeakRssKiB() - idle) / 1024.0;
    state.SetBytesProcessed(int64_t(kRecords * kRecordBytes) * int64_t(state.iterations()));
}

BENCHMARK(BM_BackupRecordsVsCp)->Arg(0)->Arg(1)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] {
        if (g_prepared) fs::remove_all(Prepare().dir);
    });
}

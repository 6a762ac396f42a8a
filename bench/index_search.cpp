// Disk index speed: the search of a full index (4000 record files of 256 records each, 16 channels,
// about a year of records) against one plain fread of the whole index file, and the sort of 4000 rows.
//   build/bench/bench_index_search
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "recorder/disk_index.h"
#include "tests/support/index_builder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr uint32_t kFiles = 4000;
constexpr uint32_t kYearStart = 1672531200;  // 2023-01-01
constexpr uint32_t kRecordSeconds = 30;

// A medium with a full index, made once per run and removed at exit.
struct FullMedium {
    fixture::TempFolder root{"kalvo_bench_index_"};
    size_t records = 0;

    FullMedium()
    {
        IndexBuilder b(kFiles);
        uint32_t t = kYearStart;
        for (uint32_t block = 0; block < kFiles; ++block) {
            for (uint32_t j = 0; j < 256; ++j, ++records, t += kRecordSeconds) {
                IndexRecord r;
                r.channel = uint8_t(block % 16 + 1);
                r.fileNo = block;
                r.startOffset = j * 0x100000;
                r.endOffset = r.startOffset + 0xF0000;
                r.startTime = t;
                r.endTime = t + kRecordSeconds - 1;
                // One alarm record per file among scheduled, motion and manual records.
                r.type = j == 128 ? kIndexTypeAlarm : uint8_t(kIndexTypeSch << (j % 3 == 2 ? 3 : j % 3));
                r.car = "BUS-0001";
                b.AddRecord(r);
            }
        }
        WriteIndexPair(root.Path().string(), b.Build());
    }
    std::string IndexPath() const { return (root / "INDEX00.bin").string(); }
};

const FullMedium& Medium()
{
    static FullMedium medium;
    return medium;
}

record_search_query YearQuery(uint8_t types)
{
    record_search_query q{};
    q.channel_mask = 0xFFFF;
    q.type_mask = types;
    q.start_time = kYearStart;
    q.end_time = kYearStart + 366u * 86400u;
    q.lock_filter = 2;
    return q;
}

// The yardstick: the whole index file read once with fread.
void BM_FreadWholeIndex(benchmark::State& state)
{
    const std::string path = Medium().IndexPath();
    std::vector<char> buf(size_t(fs::file_size(path)));
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_FreadWholeIndex)->Unit(benchmark::kMillisecond);

// The alarms of a year over 16 channels: every block is read and every record tested, 4000 match
// (the page's capacity). Open (validation of both copies), ring, blocks, rows; no sort.
void BM_SearchYearOfAlarms(benchmark::State& state)
{
    const FullMedium& m = Medium();
    std::vector<record_search_row> rows(kSearchCapacity);
    int found = 0;
    for (auto _ : state) {
        record_search_query q = YearQuery(kIndexTypeAlarm);
        IndexFilePair pair;
        OpenIndexFilePair(pair, m.root.Path().c_str());
        found = SearchIndexFilePair(pair, q, rows.data(), kSearchCapacity, 0, 0);
        CloseIndexFilePair(pair);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = found;
}
BENCHMARK(BM_SearchYearOfAlarms)->Unit(benchmark::kMillisecond);

// The same through SearchDiskIndexes, which also sorts the 4000 rows.
void BM_SearchDiskIndexesYearOfAlarms(benchmark::State& state)
{
    const std::vector<std::string> roots{Medium().root.Path().string()};
    std::vector<record_search_row> rows(kSearchCapacity);
    int result = 0;
    for (auto _ : state) {
        record_search_query q = YearQuery(kIndexTypeAlarm);
        result = SearchDiskIndexes(roots, 1, q, rows.data(), kSearchCapacity);
    }
    state.counters["rows"] = result;
}
BENCHMARK(BM_SearchDiskIndexesYearOfAlarms)->Unit(benchmark::kMillisecond);

// Every record matches and the capacity holds them all: a million rows written.
void BM_SearchEveryRecord(benchmark::State& state)
{
    const FullMedium& m = Medium();
    std::vector<record_search_row> rows(m.records);
    int found = 0;
    for (auto _ : state) {
        record_search_query q = YearQuery(0x10);
        IndexFilePair pair;
        OpenIndexFilePair(pair, m.root.Path().c_str());
        found = SearchIndexFilePair(pair, q, rows.data(), int(rows.size()), 0, 0);
        CloseIndexFilePair(pair);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = found;
}
BENCHMARK(BM_SearchEveryRecord)->Unit(benchmark::kMillisecond);

// Sorting 4000 rows: 0 random start times (with ties), 1 rows already newest first, 2 oldest first
// (the order in which a search finds them, and the most work for the exchange pattern).
void BM_Sort4000Rows(benchmark::State& state)
{
    std::mt19937 rng(1);
    std::vector<record_search_row> input(kSearchCapacity);
    for (size_t i = 0; i < input.size(); ++i)
        input[i].start_time = state.range(0) == 0   ? kYearStart + rng() % 100000
                              : state.range(0) == 1 ? uint32_t(kYearStart + 1000000 - i)
                                                    : uint32_t(kYearStart + i / 4 * 60);
    std::vector<record_search_row> rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows = input;
        state.ResumeTiming();
        SortSearchRows(rows.data(), int(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_Sort4000Rows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

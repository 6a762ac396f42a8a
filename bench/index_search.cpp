// Disk index speed: the search of a full index (4000 record files of 256 records each, 16 channels,
// about a year of records) against one plain fread of the whole index file, the two timed back to back
// in every iteration (bench/paired_timing.h; goal: time_ratio at most 1.3), and the sort of 4000 rows.
//   build/bench/bench_index_search
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "platform/diagnostics.h"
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

// The anchor: the whole index file read once with fread.
bool FreadWholeIndex(const std::string& path, std::vector<char>& buf)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    const size_t got = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(buf.data());
    return got == buf.size();
}

// One search of the medium against the anchor, timed back to back in every iteration (warm cache).
// `search` returns the rows found, or -1.
template <class Search>
void SearchVsOneRead(benchmark::State& state, Search&& search)
{
    const std::string path = Medium().IndexPath();
    std::vector<char> buf(size_t(fs::file_size(path)));
    int found = 0;
    if (!bench_pairs::TimePairs(
            state, "fread", [] {}, [&] { return FreadWholeIndex(path, buf); },
            [&] {
                found = search();
                return found >= 0;
            }))
        return;
    state.counters["rows"] = found;
}

// Open (validation of both copies), ring, blocks, rows; no sort.
int SearchPair(record_search_query q, std::vector<record_search_row>& rows)
{
    IndexFilePair pair;
    OpenIndexFilePair(pair, Medium().root.Path().c_str());
    const int found = SearchIndexFilePair(pair, q, rows.data(), int(rows.size()), 0, 0);
    CloseIndexFilePair(pair);
    benchmark::DoNotOptimize(rows.data());
    return found;
}

// The alarms of a year over 16 channels: every block is read and every record tested, 4000 match
// (the page's capacity).
void BM_SearchYearOfAlarmsVsOneRead(benchmark::State& state)
{
    std::vector<record_search_row> rows(kSearchCapacity);
    SearchVsOneRead(state, [&] { return SearchPair(YearQuery(kIndexTypeAlarm), rows); });
}
BENCHMARK(BM_SearchYearOfAlarmsVsOneRead)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same through SearchDiskIndexes, which also sorts the 4000 rows.
void BM_SearchDiskIndexesYearOfAlarmsVsOneRead(benchmark::State& state)
{
    const std::vector<std::string> roots{Medium().root.Path().string()};
    std::vector<record_search_row> rows(kSearchCapacity);
    SearchVsOneRead(state, [&] {
        record_search_query q = YearQuery(kIndexTypeAlarm);
        return SearchDiskIndexes(roots, 1, q, rows.data(), kSearchCapacity);
    });
}
BENCHMARK(BM_SearchDiskIndexesYearOfAlarmsVsOneRead)
    ->Apply(bench_pairs::PairedRuns)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Every record matches and the capacity holds them all: a million rows written.
void BM_SearchEveryRecordVsOneRead(benchmark::State& state)
{
    std::vector<record_search_row> rows(Medium().records);
    SearchVsOneRead(state, [&] { return SearchPair(YearQuery(0x10), rows); });
}
BENCHMARK(BM_SearchEveryRecordVsOneRead)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A stranger's hostile index (both copies sparse): a header claiming 4 million record files (33 GB
// apparent), refused at validation; and the largest a recorder numbers (65535 files, every ring entry in
// use), searched through its whole ring. Nothing is written but the headers.
void BM_SearchHostileIndex(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    fixture::TempFolder root{"kalvo_bench_hostile_"};
    std::vector<uint8_t> header = IndexBuilder(1).Build();
    header.resize(512);
    PutU32(header, kIndexNrFilesAt, n);
    PutU32(header, kIndexNrUsedAt, n);
    FixIndexChecksum(header);
    for (const char* name : {"INDEX00.bin", "INDEX01.bin"}) {
        WriteBytes((root / name).string(), header);
        fs::resize_file(root / name, 512 + uint64_t(n) * 8208);
    }
    const std::vector<std::string> roots{root.Path().string()};
    std::vector<record_search_row> rows(kSearchCapacity);
    int64_t entries = 0;
    diagnostics::SetSink([](diagnostics::Channel, const char*, std::string_view) {});  // the refusal's lines
    for (auto _ : state) {
        record_search_query q = YearQuery(0x10);
        WorkProgress progress;
        benchmark::DoNotOptimize(SearchDiskIndexes(roots, 1, q, rows.data(), kSearchCapacity, nullptr, &progress));
        entries = progress.done.load();
    }
    diagnostics::SetSink({});
    state.counters["entries_read"] = double(entries);
}
BENCHMARK(BM_SearchHostileIndex)->Arg(4000000)->Arg(0xFFFF)->Unit(benchmark::kMillisecond);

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

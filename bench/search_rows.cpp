// The record-search page's work after the index search: turning 4000 index rows into display rows and
// items, and the exchange sort of 4000 rows by a column.
#include "pages/RecordFileRows.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

std::vector<record_search_row> IndexRows(int n)
{
    std::vector<record_search_row> rows(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        record_search_row& r = rows[size_t(i)];
        r.channel = uint8_t(1 + i % 4);
        r.flags = uint8_t(i % 5 == 0 ? 0x88 : 8);
        r.start_time = uint32_t(1710489600 + (n - i) * 60);
        r.end_time = r.start_time + 45;
        r.size = uint32_t(1 << 20) + uint32_t(i * 977);
        r.file_no = uint16_t(i / 256);
        std::memcpy(r.car, i % 3 ? "BUS-0815" : "BUS-4711", 8);
    }
    return rows;
}

void BM_MakeSearchListing(benchmark::State& state)
{
    const auto rows = IndexRows(kMaxListRows);
    for (auto _ : state) {
        SearchListing l = MakeSearchListing(rows.data(), kMaxListRows, 1, QString(), {}, {"/media/card"}, 4);
        benchmark::DoNotOptimize(l.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kMaxListRows);
}
BENCHMARK(BM_MakeSearchListing)->Unit(benchmark::kMillisecond);

// Sorting newest-first rows by channel: the plain exchange sort over whole rows.
void BM_SortListRowsByChannel(benchmark::State& state)
{
    const auto rows = IndexRows(int(state.range(0)));
    const SearchListing l = MakeSearchListing(rows.data(), int(rows.size()), 1, QString(), {}, {"/m"}, 4);
    for (auto _ : state) {
        std::vector<RecordListRow> copy = l.rows;
        SortListRows(copy, 2, true);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortListRowsByChannel)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

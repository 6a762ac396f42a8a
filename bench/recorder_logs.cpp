// The recorder's log and picture cards:
//   LoadAndSearchLog: load_log_file and one search over every record of a log.bin of 100,000 records.
//   ExportAllPicturesVsCp: all pictures of six cards (about 200 MB of JPEG bytes, 400 pictures) exported
//   into an empty folder, against `cp` of the same bytes as loose files, timed back to back in every
//   iteration (bench/paired_timing.h; goal: time_ratio at most 1.2).
//   build/bench/bench_recorder_logs
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired_timing.h"
#include "recorder/log_file.h"
#include "recorder/picture_card.h"
#include "tests/support/index_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr uint32_t kT0 = 1700000000;

// The log prints a few diagnostic lines per load; they go to /dev/null while a benchmark runs.
class QuietStdout {
public:
    QuietStdout() : saved_(::dup(1))
    {
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

struct LogFixture {
    fixture::TempFolder folder{"kalvo_bench_log_"};
    std::string path = (folder / "log.bin").string();
    LogFixture()
    {
        std::vector<LogEntrySpec> entries;
        entries.reserve(100000);
        const uint8_t types[] = {0x00, 0x01, 0x10, 0x12, 0x15, 0x21, 0x30, 0x52};
        for (uint32_t i = 0; i < 100000; ++i) entries.push_back({types[i % 8], kT0 + i, "Channel1"});
        WriteBytes(path, BuildLogFile(entries));
    }
};

void LoadAndSearchLog(benchmark::State& state)
{
    static LogFixture f;
    QuietStdout quiet;
    for (auto _ : state) {
        load_log_file(f.path.c_str());
        LogFilter filter{0, 0x40, 0, 0xFFFFFFFF};
        LogSearchResult result;
        benchmark::DoNotOptimize(search_logs(&filter, &result));
        free_logs();
    }
}
BENCHMARK(LoadAndSearchLog)->Unit(benchmark::kMillisecond)->UseRealTime();

struct PictureFixture {
    fixture::TempFolder folder{"kalvo_bench_pictures_"};
    std::vector<PictureEntry> entries;
    fs::path loose = folder / "loose";
    PictureFixture()
    {
        fs::create_directories(loose);
        fs::create_directories(folder / "medium");
        int n = 0;
        for (int card = 1; card <= 6; ++card) {
            PictureCardSpec spec{int32_t(kT0), int32_t(kT0 + 3600), {}, {}};
            for (int k = 0; k < 67; ++k, ++n) {
                PictureSpec p;
                p.jpeg = PatternBytes(500 * 1024 + size_t(k) * 37, uint32_t(n));
                WriteBytes((loose / (std::to_string(n) + ".jpg")).string(), p.jpeg);
                spec.pictures.push_back(std::move(p));
            }
            WriteBytes((folder / "medium" / PictureCardName(card)).string(), BuildPictureCard(spec));
        }
        entries = SearchPictureCards({(folder / "medium").string()}, int32_t(kT0), int32_t(kT0 + 10));
        for (size_t i = 0; i < entries.size(); ++i) entries[i].index = int(i);
    }
};

PictureFixture& Pictures()
{
    static PictureFixture f;
    return f;
}

// The export against cp of the loose files, each into an emptied folder of its own, timed back to back
// in every iteration; bytes are the pictures' JPEG bytes.
void ExportAllPicturesVsCp(benchmark::State& state)
{
    PictureFixture& f = Pictures();
    const fs::path ours = f.folder / "out", theirs = f.folder / "cp";
    const std::string command = "cp " + f.loose.string() + "/*.jpg " + theirs.string() + "/";
    const auto emptyTargets = [&] {
        for (const fs::path& out : {ours, theirs}) {
            fs::remove_all(out);
            fs::create_directories(out);
        }
    };
    if (!bench_pairs::TimeAgainstCommand(state, command, "cp", emptyTargets,
                                         [&] { return ExportPictureEntries(f.entries, ours.string()).failed == 0; }))
        return;
    int64_t bytes = 0;
    for (const PictureEntry& e : f.entries) bytes += e.picture_size;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(ExportAllPicturesVsCp)->Apply(bench_pairs::PairedRuns)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();

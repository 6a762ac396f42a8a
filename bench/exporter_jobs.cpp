// Kalvo Exporter on the command line converting 100 records into AVI files with -j 1, 2 and 4, the
// program pinned to four processors (taskset) as on a four-core machine. Each run is the real binary,
// start to end; `speedup` is the time of -j 1 over the time of this run (goal for -j 4: at least 3).
//   build/bench/bench_exporter_jobs [--benchmark_filter=...]
// KALVO_BENCH_CORES=0-3 names the processors (default: the first four this program may use);
// KALVO_BENCH_KEEP=1 keeps the records and prints where they are.
#include "bench/bench_records.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100;

struct Files {
    fs::path dir;
    std::string records;  // the 100 record names, quoted, for the command line
    double megabytes = 0;
    bool ok = false;
};

const Files& Prepare()
{
    static Files f = [] {
        Files f;
        f.dir = bench_records::MakeFolder("kalvo_bench_jobs_");
        fs::create_directories(f.dir / "out");
        // 40 s of CIF at 25 fps with 40 ms voice frames: about 4 MB a record, a short record of a card.
        converter_fixture::Spec spec = bench_records::VoiceRecordSpec(352, 288, 1000, 2000);
        spec.distinctFrames = 50;
        const converter_fixture::Made made = converter_fixture::Make(spec);
        const fs::path first = f.dir / "rec000.kvz";
        if (made.videoFrames == 0 || !made.builder.WriteFile(first.string())) return f;
        for (int i = 0; i < kRecords; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "rec%03d.kvz", i);
            if (i > 0) fs::copy_file(first, f.dir / name);
            f.records += std::string(" ") + name;
        }
        f.megabytes = double(fs::file_size(first)) * kRecords / 1e6;
        f.ok = true;
        return f;
    }();
    return f;
}

// The first four processors this program may run on, as taskset takes them.
std::string FourCores()
{
    if (const char* cores = std::getenv("KALVO_BENCH_CORES")) return cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < 4; ++c)
        if (CPU_ISSET(c, &set)) {
            list += (taken++ ? "," : "") + std::to_string(c);
        }
    return list;
}

std::map<int, double> g_seconds;  // mean seconds of a run, by -j

// User and system seconds of the ended child processes so far.
double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_ExporterJobs(benchmark::State& state)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the records");
        return;
    }
    const int jobs = int(state.range(0));
    const std::string command = "cd " + avi_probe::Quote(f.dir.string()) + " && taskset -c " + FourCores() + " " +
                                avi_probe::Quote(KALVO_BIN_DIR "/kalvoexporter") + " -q -j " + std::to_string(jobs) +
                                " -o out" + f.records + " 2>&1; echo \"exit=$?\"";
    double total = 0;
    const double cpu0 = ChildCpuSeconds();
    for (auto _ : state) {
        fs::remove_all(f.dir / "out");
        const auto t0 = std::chrono::steady_clock::now();
        const std::string said = avi_probe::Run(command);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (said != "exit=0\n") {
            state.SkipWithError(("the exporter said: " + said).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_seconds[jobs] = total / double(state.iterations());
    // Processor seconds the program used per run: against the wall time, how busy the cores were.
    state.counters["cpu_s"] = (ChildCpuSeconds() - cpu0) / double(state.iterations());
    state.counters["records"] = kRecords;
    state.counters["MB"] = f.megabytes;
    if (g_seconds.count(1)) state.counters["speedup"] = g_seconds[1] / g_seconds[jobs];
    state.SetBytesProcessed(int64_t(f.megabytes * 1e6) * int64_t(state.iterations()));
}

BENCHMARK(BM_ExporterJobs)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::getenv("KALVO_BENCH_KEEP")) std::printf("records kept in %s\n", Prepare().dir.c_str());
    else fs::remove_all(Prepare().dir);
    return 0;
}

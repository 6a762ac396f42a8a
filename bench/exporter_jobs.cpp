// Kalvo Exporter on the command line converting 100 records into AVI files (ExporterJobs) and into MP4
// files (ExporterMp4Jobs) with -j 1, 2, 4 and 8, the program pinned (taskset) to four processors for -j 1
// to 4, as on a four-core machine, and to eight for -j 8. Each run is the real binary, start to end;
// `speedup` is the time of -j 1 over the time of this run (goal for -j 4: at least 3).
//
// What bounds the speedup: `start_s` is the time the program takes to start and end doing nothing
// (`--version`: mostly loading the codec libraries), which no -j shares out, and for AVI, which is a copy,
// the disk's synced writes (the SyncedWrites control). `bound_4` is the speedup -j 4 would give if
// everything but the start were shared out perfectly. The records lie in $TMPDIR (TMPDIR=/dev/shm:
// in memory, where the disk does not count).
//
// Two controls run the same way, so that a figure can be read against what the machine itself gives
// at that moment (these machines are shared; note `uptime` beside the figures):
// - Cpu: eight hashes of a cached 64 MiB file (sha256sum), N at a time: pure processor work;
// - SyncedWrites: 100 files of one AVI's size written and each synced (dd conv=fsync), N at a time:
//   what the disk gives for the durable files a conversion must leave.
// Our speedup close to SyncedWrites' and below Cpu's says the disk limits, not the program.
//   build/bench/bench_exporter_jobs [--benchmark_filter=...]
// KALVO_BENCH_CORES=0-3 names the four processors (default: the first four this program may use);
// KALVO_BENCH_KEEP=1 keeps the records and prints where they are.
#include "bench/bench_records.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 100;

struct Files {
    fs::path dir;
    std::string records;  // the 100 record names, quoted, for the command line
    double megabytes = 0;
    uint64_t aviBytes = 0;  // the AVI file of one record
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
        // One conversion gives the size of the files the synced-write control writes.
        const std::string one = avi_probe::Run("cd " + avi_probe::Quote(f.dir.string()) + " && " +
                                               avi_probe::Quote(KALVO_BIN_DIR "/kalvoexporter") +
                                               " -q -o one.avi rec000.kvz 2>&1; echo \"exit=$?\"");
        if (one != "exit=0\n") return f;
        f.aviBytes = fs::file_size(f.dir / "one.avi");
        // Incompressible bytes for the controls, read once so that they are cached.
        std::ofstream random(f.dir / "random.bin", std::ios::binary);
        std::mt19937_64 gen(7);
        std::vector<uint64_t> block(1 << 17);
        for (int i = 0; i < 64; ++i) {
            for (uint64_t& v : block) v = gen();
            random.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
        }
        f.ok = bool(random);
        return f;
    }();
    return f;
}

// The first `count` processors this program may run on, as taskset takes them; KALVO_BENCH_CORES names
// the four.
std::string Cores(int count)
{
    if (const char* cores = std::getenv("KALVO_BENCH_CORES"); cores && count == 4) return cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < count; ++c)
        if (CPU_ISSET(c, &set)) {
            list += (taken++ ? "," : "") + std::to_string(c);
        }
    return list;
}

enum class Kind { Exporter, ExporterMp4, Cpu, SyncedWrites };

// The command of one run with `jobs` at a time, run in the records' folder.
std::string CommandFor(Kind kind, int jobs, const Files& f)
{
    const std::string pin = "taskset -c " + Cores(jobs > 4 ? 8 : 4) + " ";
    const std::string n = std::to_string(jobs);
    switch (kind) {
    case Kind::Exporter:
        return "rm -rf out && " + pin + avi_probe::Quote(KALVO_BIN_DIR "/kalvoexporter") + " -q -j " + n + " -o out" +
               f.records;
    case Kind::ExporterMp4:
        return "rm -rf out && " + pin + avi_probe::Quote(KALVO_BIN_DIR "/kalvoexporter") + " -q --to mp4 -j " + n +
               " -o out" + f.records;
    case Kind::Cpu: return pin + "sh -c 'seq 8 | xargs -P " + n + " -I{} sha256sum random.bin >/dev/null'";
    case Kind::SyncedWrites:
        return "rm -rf out && mkdir out && " + pin + "sh -c 'seq " + std::to_string(kRecords) + " | xargs -P " + n +
               " -I{} dd if=random.bin of=out/f{} bs=1M count=" + std::to_string(f.aviBytes) +
               " iflag=count_bytes conv=fsync status=none'";
    }
    return {};
}

std::map<std::pair<Kind, int>, double> g_seconds;  // mean seconds of a run, by kind and -j

// The seconds the exporter takes to start and end without converting: the median of 15 runs of --version.
double StartSeconds()
{
    static const double seconds = [] {
        std::vector<double> runs;
        for (int i = 0; i < 15; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            avi_probe::Run(avi_probe::Quote(KALVO_BIN_DIR "/kalvoexporter") + " --version >/dev/null 2>&1");
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}

// User and system seconds of the ended child processes so far.
double ChildCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Run(benchmark::State& state, Kind kind)
{
    const Files& f = Prepare();
    if (!f.ok) {
        state.SkipWithError("could not make the records");
        return;
    }
    const int jobs = int(state.range(0));
    const std::string command =
        "cd " + avi_probe::Quote(f.dir.string()) + " && " + CommandFor(kind, jobs, f) + " 2>&1; echo \"exit=$?\"";
    double total = 0;
    const double cpu0 = ChildCpuSeconds();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string said = avi_probe::Run(command);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (said != "exit=0\n") {
            state.SkipWithError(("the command said: " + said).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_seconds[{kind, jobs}] = total / double(state.iterations());
    // Processor seconds used per run: against the wall time, how busy the cores were.
    state.counters["cpu_s"] = (ChildCpuSeconds() - cpu0) / double(state.iterations());
    if (g_seconds.count({kind, 1})) state.counters["speedup"] = g_seconds[{kind, 1}] / g_seconds[{kind, jobs}];
    if (kind == Kind::Exporter || kind == Kind::ExporterMp4) {
        state.counters["records"] = kRecords;
        state.SetBytesProcessed(int64_t(f.megabytes * 1e6) * int64_t(state.iterations()));
        const double start = StartSeconds();
        state.counters["start_s"] = start;
        if (jobs == 1 && start < total / double(state.iterations())) {
            const double one = total / double(state.iterations());
            state.counters["bound_4"] = one / (start + (one - start) / 4);
        }
    }
}

void BM_ExporterJobs(benchmark::State& state) { Run(state, Kind::Exporter); }
void BM_ExporterMp4Jobs(benchmark::State& state) { Run(state, Kind::ExporterMp4); }
void BM_CpuControl(benchmark::State& state) { Run(state, Kind::Cpu); }
void BM_SyncedWritesControl(benchmark::State& state) { Run(state, Kind::SyncedWrites); }

BENCHMARK(BM_ExporterJobs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// MP4 encodes the sound (about 0.12 s a record), so one run of each is enough.
BENCHMARK(BM_ExporterMp4Jobs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CpuControl)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SyncedWritesControl)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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

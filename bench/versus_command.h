// Our step against an outside command that does the same work (cp, ffmpeg), timed one after the other in
// every iteration so that both meet the same page cache and machine load. The iteration time that Google
// Benchmark reports is ours; the counters add the command's time and the ratio of the two.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace bench_versus {

inline double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Runs `prepare()` (untimed), `ours()` (returns false when it failed) and `command` in each iteration, then
// sets the counters "<name>_ms" (the command's mean time) and "ratio" (our time over the command's).
// False, with the benchmark marked as failed, when either side failed.
template <class Prepare, class Ours>
bool TimeAgainstCommand(benchmark::State& state, const std::string& command, const char* name, Prepare&& prepare,
                        Ours&& ours)
{
    double oursTotal = 0, theirsTotal = 0;
    for (auto _ : state) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = ours();
        const auto t1 = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        if (!ok || rc != 0) {
            state.SkipWithError((std::string("our step or ") + name + " failed").c_str());
            return false;
        }
        oursTotal += Seconds(t0, t1);
        theirsTotal += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t0, t1));
    }
    state.counters[std::string(name) + "_ms"] = theirsTotal * 1000 / double(state.iterations());
    state.counters["ratio"] = oursTotal / theirsTotal;
    return true;
}

// The program's benchmarks, then `cleanUp` (the files they made).
inline int RunBenchmarksThenCleanUp(int argc, char** argv, const std::function<void()>& cleanUp)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cleanUp();
    return 0;
}

}  // namespace bench_versus

// Our step against an anchor that does the same work (fread, libavcodec, cp, dd, ffmpeg), timed back to
// back in every iteration on the same data, so that both meet the same page cache and machine load. The
// order of the two alternates from one iteration to the next, and the ratio is taken per pair: a load that
// changes between iterations moves both sides of a pair, not the ratio.
// Times are wall-clock (steady_clock): the work reads, writes or waits, and CPU time would hide that.
// The iteration time that Google Benchmark reports is ours. Counters (medians over the pairs):
//   ours_ms, <anchor>_ms   the two times;
//   time_ratio             our time over the anchor's (lower is better);
//   speed_ratio            the anchor's time over ours (our rate as a share of the anchor's).
// Register such a benchmark with ->Apply(bench_pairs::PairedRuns): three runs in the same invocation,
// with their median and range (min, max) as aggregate rows.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench_pairs {

inline double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall seconds of one call of `step`, and whether it succeeded.
template <class Step>
bool TimeOnce(Step&& step, double& seconds)
{
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = step();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ok;
}

// In every iteration: `prepare()` (untimed) before each side, then `anchor()` and `ours()` timed (both
// return false when they failed). False, with the benchmark marked as failed, when either side failed.
template <class Prepare, class Anchor, class Ours>
bool TimePairs(benchmark::State& state, const char* anchorName, Prepare&& prepare, Anchor&& anchor, Ours&& ours)
{
    std::vector<double> oursTimes, anchorTimes, ratios;
    bool oursFirst = false;
    for (auto _ : state) {
        double tOurs = 0, tAnchor = 0;
        bool ok = true;
        for (int side = 0; side < 2 && ok; ++side) {
            prepare();
            if ((side == 0) == oursFirst)
                ok = TimeOnce(ours, tOurs);
            else
                ok = TimeOnce(anchor, tAnchor);
        }
        oursFirst = !oursFirst;
        if (!ok || tAnchor <= 0 || tOurs <= 0) {
            state.SkipWithError((std::string("our step or ") + anchorName + " failed").c_str());
            return false;
        }
        oursTimes.push_back(tOurs);
        anchorTimes.push_back(tAnchor);
        ratios.push_back(tOurs / tAnchor);
        state.SetIterationTime(tOurs);
    }
    std::vector<double> speeds;
    for (double r : ratios) speeds.push_back(1 / r);
    state.counters["ours_ms"] = Median(oursTimes) * 1000;
    state.counters[std::string(anchorName) + "_ms"] = Median(anchorTimes) * 1000;
    state.counters["time_ratio"] = Median(ratios);
    state.counters["speed_ratio"] = Median(speeds);
    return true;
}

// The anchor is an outside command, run through the shell.
template <class Prepare, class Ours>
bool TimeAgainstCommand(benchmark::State& state, const std::string& command, const char* name, Prepare&& prepare,
                        Ours&& ours)
{
    return TimePairs(state, name, prepare, [&] { return std::system(command.c_str()) == 0; }, ours);
}

inline double Smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double Largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Three runs of the benchmark in one invocation, with the median and the range (min, max) of every
// figure over the three.
inline void ThreeRuns(benchmark::internal::Benchmark* b)
{
    b->Repetitions(3)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
}

// The same for a benchmark timed by TimePairs, which reports the wall time of our side (manual time).
inline void PairedRuns(benchmark::internal::Benchmark* b)
{
    ThreeRuns(b->UseManualTime());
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

}  // namespace bench_pairs

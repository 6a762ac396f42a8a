// The equalizer over one decoded voice frame (481 samples) and one second of 8 kHz audio, flat (one copy)
// and with the bands switched in (ten sections per sample).
#include "recorder/equalizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void Run(benchmark::State& state, bool flat)
{
    InitEqualizerReference();
    EqualizerState* eq = CreateEqualizer(8000);
    if (!flat) SetEqualizerBandDb(eq, 5, 6.0);
    const int samples = int(state.range(0));
    const size_t n = size_t(samples);
    std::vector<int16_t> in(n), out(n);
    for (int i = 0; i < samples; ++i) in[size_t(i)] = int16_t((i * 7919) % 20000 - 10000);
    for (auto _ : state) {
        EqualizePcm16(eq, out.data(), in.data(), samples, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * samples);
    FreeEqualizer(eq);
}

void BM_EqualizeFlat(benchmark::State& state) { Run(state, true); }
void BM_EqualizeBands(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_EqualizeFlat)->Arg(481)->Arg(8000);
BENCHMARK(BM_EqualizeBands)->Arg(481)->Arg(8000);

}  // namespace

BENCHMARK_MAIN();

// The side-data step over a D1 key frame (704x576): the search for the unit, its items and the cut.
#include "recorder/h264_sei_escape.h"
#include "recorder/side_data.h"
#include "recorder/side_data_step.h"
#include "tests/support/h264_stream.h"
#include "tests/support/side_data_builder.h"

#include <benchmark/benchmark.h>

namespace {

const std::vector<uint8_t>& D1KeyFrame()
{
    static const std::vector<uint8_t> frame = [] {
        H264StreamOptions options;
        options.width = 704;
        options.height = 576;
        options.frames = 1;
        const auto frames = MakeH264Stream(options);
        const std::vector<uint8_t> picture = frames.empty() ? std::vector<uint8_t>(60000, 0x55) : frames[0].data;
        const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
        return fixture::InsertUnit(picture, fixture::OverlayAndGpsUnit("Bus 12 Line 3", "2024-01-01 12:00:00", sentence));
    }();
    return frame;
}

void BM_ParseSeiItems(benchmark::State& state)
{
    const auto& frame = D1KeyFrame();
    std::vector<SeiItem> items;
    for (auto _ : state) {
        int offset = 0, total = 0;
        benchmark::DoNotOptimize(ParseSeiItems(frame.data(), int(frame.size()), &offset, &total, &items));
    }
    state.SetLabel(std::to_string(frame.size()) + " byte frame");
}
BENCHMARK(BM_ParseSeiItems);

void BM_ParseSeiItemsNoUnit(benchmark::State& state)
{
    const std::vector<uint8_t> frame(D1KeyFrame().begin() + 200, D1KeyFrame().end());
    std::vector<SeiItem> items;
    for (auto _ : state) {
        int offset = 0, total = 0;
        benchmark::DoNotOptimize(ParseSeiItems(frame.data(), int(frame.size()), &offset, &total, &items));
    }
}
BENCHMARK(BM_ParseSeiItemsNoUnit);

// The whole per-frame step: parse, GPS point, overlay texts and the cut (one frame copy per turn, as
// the play routine's read refills its buffer).
void BM_SideDataStep(benchmark::State& state)
{
    const auto& source = D1KeyFrame();
    std::vector<uint8_t> frame(source.size());
    std::vector<SeiItem> items;
    OsdSlots osd;
    SideDataStep step;
    step.Start("bench", nullptr);
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), frame.begin());
        int length = int(frame.size());
        step.BeforeDecode(frame.data(), &length, items, osd, 704, 576);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_SideDataStep);

// What every exported video frame passes through: the raw unit (00 00 01 in front of a long overlay
// item) escaped into a copy of the frame; and a frame without a unit, passed through as it is.
void BM_EscapeRecorderSei(benchmark::State& state)
{
    const auto& keyFrame = D1KeyFrame();
    const std::vector<uint8_t> picture(keyFrame.begin() + 200, keyFrame.end());
    const std::string sentence = fixture::GpsSentence("2233.1234", "N", "11403.5678", "E", "10");
    const std::vector<uint8_t> frame = fixture::InsertUnit(
        picture, fixture::OverlayAndGpsUnit(fixture::OverlayLineOfLength("Bus 12 Line 3", 130), "2024-01-01 12:00:00",
                                            sentence));
    std::vector<uint8_t> scratch;
    for (auto _ : state) benchmark::DoNotOptimize(EscapeRecorderSei(frame.data(), int(frame.size()), scratch).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
    state.SetLabel(std::to_string(frame.size()) + " byte frame");
}
BENCHMARK(BM_EscapeRecorderSei);

void BM_EscapeRecorderSeiNoUnit(benchmark::State& state)
{
    const std::vector<uint8_t> frame(D1KeyFrame().begin() + 200, D1KeyFrame().end());
    std::vector<uint8_t> scratch;
    for (auto _ : state) benchmark::DoNotOptimize(EscapeRecorderSei(frame.data(), int(frame.size()), scratch).size());
}
BENCHMARK(BM_EscapeRecorderSeiNoUnit);

}  // namespace

BENCHMARK_MAIN();

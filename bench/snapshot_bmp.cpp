// The snapshot of a D1 picture (720 x 576): the colour conversion into BMP rows alone, and the whole
// file with five overlay texts painted on it as the Snap button saves it.
#include "pages/SnapshotBmp.h"
#include "recorder/snapshot_bmp.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int kWidth = 720, kHeight = 576;

PlayWindowPicture D1Picture(bool withTexts)
{
    PlayWindowPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.yv12.resize(size_t(kWidth) * kHeight * 3 / 2);
    uint32_t seed = 12345;
    for (uint8_t& b : picture.yv12) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    if (withTexts)
        picture.texts = {{8, 8, u"CH1"},
                         {8, 520, u"BUS-0815 CH1"},
                         {8, 540, u"2024-03-15 08:05:00"},
                         {240, 470, u"Speed: 20.714 mph"},
                         {150, 490, u"N52.376000  E4.912320"}};
    return picture;
}

void BM_ConvertYuvToBgrRowsD1(benchmark::State& state)
{
    const PlayWindowPicture picture = D1Picture(false);
    std::vector<uint8_t> rows(BmpRowLength(kWidth) * kHeight);
    for (auto _ : state) {
        ConvertYuvToBgrRows(picture.yv12.data(), rows.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetLabel("720x576");
}
BENCHMARK(BM_ConvertYuvToBgrRowsD1)->Unit(benchmark::kMillisecond);

void BM_SnapshotFileD1WithTexts(benchmark::State& state)
{
    const PlayWindowPicture picture = D1Picture(true);
    for (auto _ : state) benchmark::DoNotOptimize(MakeSnapshotBmp(picture));
    state.SetLabel("720x576, 5 overlay texts");
}
BENCHMARK(BM_SnapshotFileD1WithTexts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);  // the overlay texts need the fonts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

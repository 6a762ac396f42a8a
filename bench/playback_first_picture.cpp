// From a play by file (the playback page's start of a record) to the first picture painted in its selected
// cell, for a D1 record (704 x 576) and a CIF one, on the offscreen platform:
// with the window idle (third argument 1: the previous play is stopped outside the timing), and with the
// window still playing its previous record (0: the start also stops the old routines and waits for them).
//   build/bench/bench_playback_first_picture
#include "pages/PlayBackDlg.h"
#include "pages/VideoPanelDlg.h"
#include "recorder/play_routines.h"
#include "tests/support/play_record.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

QApplication& App()
{
    static int argc = 1;
    static char arg0[] = "bench_playback_first_picture";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

void FirstPicture(benchmark::State& state)
{
    App();
    const int width = int(state.range(0)), height = int(state.range(1));
    const fs::path path = fs::temp_directory_path() / ("bench_first_picture_" + std::to_string(width) + ".kvz");
    fixture::PlayRecordOptions o;
    o.width = width;
    o.height = height;
    o.frames = 50;
    fixture::PlayRecord record;
    if (!fixture::MakePlayRecord(path.string(), o, &record)) {
        state.SkipWithError("record not made");
        return;
    }
    CPlayBackDlg page;
    page.resize(754, 706);
    page.SetSearchRange(record.startTime, record.endTime);
    page.show();
    CVideoCell* cell = page.Panel()->GetCellHwnd(0);
    const bool idle = state.range(2) != 0;
    for (auto _ : state) {
        if (idle) StopLocalThreads(kPlayWindowCount);
        const uint64_t painted = cell->PaintedCount();
        RecordItem item = fixture::ItemFor(record, 0);
        QElapsedTimer clock;
        clock.start();
        page.PlayFile(&item);
        while (cell->PaintedCount() == painted && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (cell->PaintedCount() == painted) {
            state.SkipWithError("no picture");
            break;
        }
    }
    StopLocalThreads(kPlayWindowCount);
    fs::remove(path);
}

}  // namespace

BENCHMARK(FirstPicture)
    ->Args({704, 576, 1})
    ->Args({352, 288, 1})
    ->Args({704, 576, 0})
    ->Args({352, 288, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();

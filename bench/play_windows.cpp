// Eight play windows each playing a D1 (704 x 576) 25 fps record with overlay texts and voice audio into
// the cells of an offscreen panel, with the real decoder, renderer and the null audio output.
// Reports CPU seconds per wall second, the share of pictures drawn within 40 ms of their due time on the
// record's time line, and the process's peak memory. KALVO_BENCH_SECONDS sets the record length (20).
// BM_EightWindowsByTimeX1 plays the eight as channels of one play by time through the real driver and
// time-play routines, and adds the time to the first picture in every window and the largest skew.
#include "bench/paired_timing.h"
#include "recorder/play_routines.h"
#include "recorder/time_play_driver.h"
#include "recorder/time_play_window.h"

#include "pages/VideoPanelDlg.h"
#include "platform/audio_output.h"
#include "platform/qt/messages.h"
#include "tests/support/play_record.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;

int RecordSeconds()
{
    const char* s = std::getenv("KALVO_BENCH_SECONDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 20;
}

// The folder of the record, removed when the benchmarks end.
const fs::path& RecordFolder()
{
    static const fs::path dir = fs::temp_directory_path() / ("bench_play_" + std::to_string(::getpid()));
    return dir;
}

const fixture::PlayRecord& D1Record()
{
    static fixture::PlayRecord record;
    if (record.path.empty()) {
        const fs::path& dir = RecordFolder();
        fs::create_directories(dir);
        fixture::PlayRecordOptions o;
        o.width = 704;
        o.height = 576;
        o.frames = RecordSeconds() * 25;
        o.gop = 25;
        o.sideData = true;
        o.audio = fixture::PlayRecordOptions::Voice;
        o.audioFrames = o.frames;
        if (!fixture::MakePlayRecord((dir / "d1.kvz").string(), o, &record)) std::abort();
    }
    return record;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double PeakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Stamps every picture with the wall clock and the record position, then hands it to the cell.
class TimingTarget : public RenderTarget {
public:
    TimingTarget(CVideoCell* cell, int nWnd) : m_cell(cell), m_nWnd(nWnd) {}
    bool IsShown() const override { return m_cell->IsShown(); }
    void Present(RenderedPicture picture) override
    {
        const double now = std::chrono::duration<double, std::milli>(
                               std::chrono::steady_clock::now().time_since_epoch()).count();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shown.push_back({now, g_vLocalThread[size_t(m_nWnd)]->Status().position});
        }
        m_cell->Present(std::move(picture));
    }
    // Pictures drawn within `tolerance` ms of their due time: the reference picture's time plus the
    // record time since it, at the given rate. The reference is the first picture, or the first one
    // `settleMs` after it (windows of a time play first wait until they are in step). A paused or
    // redrawn picture (same position) counts once.
    int OnTime(double tolerance, double rate, int* total, double settleMs = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int onTime = 0;
        *total = 0;
        if (m_shown.empty()) return 0;
        size_t ref = 0;
        while (ref + 1 < m_shown.size() && m_shown[ref].ms < m_shown.front().ms + settleMs) ++ref;
        uint32_t last = 0xFFFFFFFFu;
        for (size_t i = ref; i < m_shown.size(); ++i) {
            const auto& s = m_shown[i];
            if (s.position == last) continue;
            last = s.position;
            ++*total;
            const double due = m_shown[ref].ms + double(s.position - m_shown[ref].position) / rate;
            onTime += std::abs(s.ms - due) <= tolerance;
            if (std::getenv("KALVO_BENCH_TRACE") && m_nWnd == 0) std::fprintf(stderr, "%u %.1f %.1f\n", s.position, s.ms - m_shown[ref].ms, s.ms - due);
        }
        return onTime;
    }

    // Record time advanced per wall time between the first and the last picture.
    double SpeedReached()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shown.size() < 2 || m_shown.back().ms <= m_shown.front().ms) return 0;
        return double(m_shown.back().position - m_shown.front().position) / (m_shown.back().ms - m_shown.front().ms);
    }

private:
    struct Shown { double ms; uint32_t position; };
    CVideoCell* m_cell;
    int m_nWnd;
    std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

class BenchPage : public PlaybackPageLink, public MessageReceiver {
public:
    BenchPage() { m_handle = RegisterWindow(qApp, this); }
    ~BenchPage() override { UnregisterWindow(m_handle); }
    WindowHandle Handle() const override { return m_handle; }
    void GetSearchRange(uint32_t* start, uint32_t* end) const override { *start = 0; *end = 0xFFFFFFFFu; }
    RenderTarget* CellTarget(int nWnd) override { return targets[size_t(nWnd)].get(); }
    void GetPanelSize(int* w, int* h) const override { *w = 1280; *h = 960; }
    LPARAM OnMessage(uint32_t msg, WPARAM, LPARAM l) override
    {
        if (msg == WM_PLAY_FILE_RANGE && LParamFirst(l) == -2) ++ended;
        return 0;
    }
    std::vector<std::unique_ptr<TimingTarget>> targets;
    int ended = 0;

private:
    WindowHandle m_handle = 0;
};

// The panel of nine cells on the screen, a timing target over each of the first eight, and the eight
// windows ready to play into them with silent sound.
template <class Page>
void PrepareEightCells(CVideoPanelDlg& panel, Page& page)
{
    panel.resize(1280, 960);
    panel.show();
    panel.SetLayout(9);
    for (int n = 0; n < 8; ++n) page.targets.push_back(std::make_unique<TimingTarget>(panel.GetCellHwnd(n), n));
    CreateLocalThreads(CreateNullAudioOutput);
    SetPlaybackPageLink(&page);
    QApplication::processEvents();
}

void PlayEightWindows(benchmark::State& state, int speed)
{
    const fixture::PlayRecord& record = D1Record();
    for (auto _ : state) {
        CVideoPanelDlg panel;
        BenchPage page;
        PrepareEightCells(panel, page);

        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (int n = 0; n < 8; ++n) StartFilePlay(&page, n, fixture::ItemFor(record, n), PLAY_PLAY, speed);
        // The user-interface thread sleeps in its event loop as in the program; it wakes for repaints.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (page.ended >= 8 || wall.elapsed() > 120000) loop.quit();
        });
        check.start(20);
        loop.exec();
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpu = CpuSeconds() - cpu0;

        int onTime = 0, total = 0;
        double slowest = 1e9;
        for (auto& t : page.targets) {
            slowest = std::min(slowest, t->SpeedReached());
            int shown = 0;
            onTime += t->OnTime(40.0, std::pow(2.0, speed), &shown);
            total += shown;
        }
        StopLocalThreads(8);
        SetPlaybackPageLink(nullptr);
        FreeLocalThreads();

        state.counters["wall_s"] = seconds;
        state.counters["record_s"] = double(record.durationMs) / 1000.0 / std::pow(2.0, speed);
        state.counters["cpu_per_wall"] = cpu / seconds;
        state.counters["pictures"] = total;
        state.counters["slowest_speed"] = slowest;
        state.counters["on_time_share"] = total ? double(onTime) / total : 0.0;
        state.counters["peak_MB"] = PeakMegabytes();
    }
}

void BM_EightWindowsX1(benchmark::State& state) { PlayEightWindows(state, 0); }
void BM_EightWindowsX32(benchmark::State& state) { PlayEightWindows(state, 5); }

BENCHMARK(BM_EightWindowsX1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EightWindowsX32)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---- eight windows by time ----

// The driver's requests: a stop at the end of the range ends the run.
class BenchTimePlayView : public TimePlayView {
public:
    int SelectedCell() const override { return 0; }
    bool MaySelectCell() const override { return false; }
    void SelectCell(int) override {}
    void RequestStop(uint32_t) override { stopRequested = true; }
    void ShowSliderTime(uint32_t) override {}
    void ShowHour(uint32_t, uint32_t) override {}
    bool stopRequested = false;
};

class TimeBenchPage : public BenchPage {
public:
    TimePlayState* SharedTimePlay() override { return &shared; }
    TimePlayState shared;
};

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Eight channels of one D1 record each, all starting at the same time, played by time at x1 through the
// real driver (ticked every 100 ms on this thread, as the search page's timer does) and the time-play
// routines. Reports, beside the figures of the file play: the time from the start to the first picture
// in every window and the largest skew between the windows' shown pictures, sampled every 10 ms.
void BM_EightWindowsByTimeX1(benchmark::State& state)
{
    const fixture::PlayRecord& record = D1Record();
    for (auto _ : state) {
        CVideoPanelDlg panel;
        TimeBenchPage page;
        PrepareEightCells(panel, page);

        BenchTimePlayView view;
        TimePlayDriver driver(page.shared, &view);
        std::vector<std::unique_ptr<TimePlayWindowAdapter>> windows;
        TimePlayDriver::ChannelItems channels;
        for (int n = 0; n < 8; ++n) {
            windows.push_back(std::make_unique<TimePlayWindowAdapter>(n, page.shared, &page));
            driver.SetWindow(n, windows.back().get());
            channels[n + 1].push_back(fixture::ItemFor(record, n));
        }
        driver.LoadRecords(channels);
        page.shared.m_nTimePlayState = PLAY_PLAY;

        const double cpu0 = CpuSeconds();
        const double t0 = NowMs();
        QElapsedTimer wall;
        wall.start();
        driver.StartRange(record.startTime, record.endTime, false);
        auto tick = [&] {
            std::lock_guard<std::mutex> lock(g_csWindowStop);
            driver.Tick();
        };
        tick();
        double firstPictureInAll = 0, worstSkew = 0;
        QEventLoop loop;
        QTimer ticks, sample;
        QObject::connect(&ticks, &QTimer::timeout, tick);
        QObject::connect(&sample, &QTimer::timeout, [&] {
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            int shown = 0;
            for (int n = 0; n < 8; ++n) {
                const PlayWindowStatus s = GetLocalThread(n)->Status();
                if (s.pictureSequence == 0 || !windows[size_t(n)]->IsBusy()) continue;
                ++shown;
                const int64_t clock = int64_t(s.startTime) * 1000 + s.position;
                lo = std::min(lo, clock);
                hi = std::max(hi, clock);
            }
            if (shown == 8 && firstPictureInAll == 0) firstPictureInAll = NowMs() - t0;
            if (shown == 8) worstSkew = std::max(worstSkew, double(hi - lo));
            if (view.stopRequested || wall.elapsed() > 120000) loop.quit();
        });
        ticks.start(100);
        sample.start(10);
        loop.exec();
        const double seconds = double(wall.elapsed()) / 1000.0;
        const double cpu = CpuSeconds() - cpu0;

        int onTime = 0, total = 0, onTimeSettled = 0, totalSettled = 0;
        for (auto& t : page.targets) {
            int shown = 0;
            onTime += t->OnTime(40.0, 1.0, &shown);
            total += shown;
            onTimeSettled += t->OnTime(40.0, 1.0, &shown, 1000.0);
            totalSettled += shown;
        }
        StopLocalThreads(8);
        SetPlaybackPageLink(nullptr);
        FreeLocalThreads();

        state.counters["wall_s"] = seconds;
        state.counters["record_s"] = double(record.durationMs) / 1000.0;
        state.counters["cpu_per_wall"] = cpu / seconds;
        state.counters["pictures"] = total;
        state.counters["on_time_share"] = total ? double(onTime) / total : 0.0;
        state.counters["on_time_share_after_1s"] = totalSettled ? double(onTimeSettled) / totalSettled : 0.0;
        state.counters["first_picture_all_ms"] = firstPictureInAll;
        state.counters["max_skew_ms"] = worstSkew;
        state.counters["peak_MB"] = PeakMegabytes();
    }
}

BENCHMARK(BM_EightWindowsByTimeX1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench_pairs::RunBenchmarksThenCleanUp(argc, argv, [] { fs::remove_all(RecordFolder()); });
}

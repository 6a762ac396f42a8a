// Track points on the real map page while eight play windows post them, each at the rate of its GPS
// points (25 a second is one per picture, the most a window can post), through the whole path: the
// mailbox, WM_MAP_ADD_POINT to the playback page, the map window's script call and the page drawing
// it. Reports the points the page drew per second, whether it drew every point, and how busy the
// user-interface thread was (its own CPU time per wall second, and per point).
// KALVO_BENCH_SECONDS sets how long the windows post (4).
#include "app/MainDlg.h"
#include "pages/FlatIconButton.h"
#include "pages/MapDlg.h"
#include "pages/PlayBackDlg.h"
#include "platform/web_engine_sandbox.h"
#include "recorder/engine_settings.h"
#include "recorder/map_messages.h"
#include "settings/player_settings.h"
#include "settings/Config.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kWindows = 8;

int PostSeconds()
{
    const char* s = std::getenv("KALVO_BENCH_SECONDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : 4;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the event loop (sleeping while there is nothing to do) for `ms`.
void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds, looking every 20 ms, or `ms` have passed.
void RunUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) RunEvents(20);
}

int DrawnPoints(QWebEnginePage* page)
{
    int points = -1;
    QEventLoop loop;
    page->runJavaScript("kalvoMapState().points", [&](const QVariant& v) {
        points = v.toInt();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return points;
}

struct Player {
    CMainDlg dlg;
    CMapDlg* map = nullptr;
};

Player& TheMap()
{
    static Player* player = [] {
        auto* p = new Player;
        p->dlg.show();
        p->dlg.PlaybackPage()->findChild<CFlatIconButton*>("map")->click();
        p->map = p->dlg.MapWindow();
        if (!p->map) std::abort();
        RunUntil([&] { return p->map->Bridge()->HasDocument(); }, 30000);
        if (!p->map->Bridge()->HasDocument()) std::abort();
        return p;
    }();
    return *player;
}

// range(0): points a second per window.
void BM_MapPointsEightWindows(benchmark::State& state)
{
    Player& player = TheMap();
    QWebEnginePage* web = player.map->Browser()->page();
    const WindowHandle page = player.dlg.PlaybackPage()->Handle();
    const int perSecond = int(state.range(0));
    const int perWindow = perSecond * PostSeconds();
    const int expected = kWindows * perWindow;
    for (auto _ : state) {
        PostMessage(page, WM_MAP_CLEAR_TRACK, 0, 0);
        RunUntil([&] { return DrawnPoints(web) == 0; }, 5000);

        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> windows;
        const auto start = std::chrono::steady_clock::now();
        for (int w = 0; w < kWindows; ++w)
            windows.emplace_back([&, w] {
                PostedMapSink sink(page);
                for (int k = 0; k < perWindow; ++k) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * k / perSecond + w * 1000));
                    MapPoint p;
                    p.label = "BUS-" + std::to_string(w);
                    p.latitude = std::to_string(52.3 + 0.0001 * k + 0.01 * w);
                    p.longitude = std::to_string(4.8 + 0.0001 * k);
                    sink.AddPoint(p);
                }
            });
        // The user-interface thread handles the messages while the windows post, idle in between.
        RunEvents(PostSeconds() * 1000);
        for (std::thread& t : windows) t.join();
        const double postWall = double(wall.elapsed()) / 1000.0;
        const double postCpu = ThreadCpuSeconds() - cpu0;
        // Then until the page has drawn them all (or 10 s).
        int drawn = 0;
        RunUntil([&] { return (drawn = DrawnPoints(web)) >= expected; }, 10000);
        const double allWall = double(wall.elapsed()) / 1000.0;
        state.SetIterationTime(allWall);
        state.counters["posted"] = expected;
        state.counters["drawn"] = drawn;
        state.counters["drawn_per_s"] = double(drawn) / allWall;
        state.counters["catch_up_ms"] = (allWall - postWall) * 1000.0;
        state.counters["ui_busy_pct"] = 100.0 * postCpu / postWall;
        state.counters["ui_us_per_point"] = 1e6 * postCpu / double(expected);
    }
    state.SetLabel(std::to_string(kWindows) + " windows x " + std::to_string(perSecond) + " points/s");
}
BENCHMARK(BM_MapPointsEightWindows)->Arg(1)->Arg(25)->Arg(100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    websandbox::PrepareForUser(::geteuid());  // as the player does
    ::setenv("KALVO_HOME", KALVO_BIN_DIR, 0);  // the map pages
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    g_nLanguage = 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    std::_Exit(0);  // the web engine's threads end with the process
}

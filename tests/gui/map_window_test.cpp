// The map window: which page it loads, what it asks of the page, closing; and the real map page in a
// web view: a hundred points posted by a play thread become the drawn track, the newest point centred,
// a hostile bus number stays plain text, and nothing is fetched from the network.
#include "app/MainDlg.h"
#include "pages/FlatIconButton.h"
#include "pages/MapDlg.h"
#include "pages/PlayBackDlg.h"
#include "recorder/engine_settings.h"
#include "recorder/map_messages.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "tests/support/map_page_state.h"
#include "tests/support/qt_app.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using fixture::App;
using fixture::WaitFor;
using fixture::Pump;

struct ScriptCall {
    QString name;
    QStringList args;
};

class RecordingBridge : public MapScriptBridge {
public:
    explicit RecordingBridge(std::vector<ScriptCall>* calls, bool loaded) : m_calls(calls), m_loaded(loaded) {}
    bool HasDocument() const override { return m_loaded; }
    bool CallScript(const QString& name, const QStringList& args) override
    {
        if (!m_loaded) return false;
        m_calls->push_back({name, args});
        return true;
    }

private:
    std::vector<ScriptCall>* m_calls;
    bool m_loaded;
};

MapPoint Point(const char* label, const char* latitude, const char* longitude)
{
    MapPoint p;
    p.label = label;
    p.latitude = latitude;
    p.longitude = longitude;
    return p;
}

}  // namespace

TEST(MapWindow, PageByLanguage)
{
    EXPECT_TRUE(CMapDlg::MapPagePath(0).endsWith("/Map/GoogleMap.html"));
    EXPECT_TRUE(CMapDlg::MapPagePath(1).endsWith("/Map/GoogleMapEN.html"));
    EXPECT_TRUE(CMapDlg::MapPagePath(2).endsWith("/Map/GoogleMapTW.html"));
    EXPECT_TRUE(CMapDlg::MapPagePath(3).endsWith("/Map/GoogleMapTW.html"));
}

TEST(MapWindow, ScriptCallsAndTheirArguments)
{
    App();
    std::vector<ScriptCall> calls;
    CMapDlg map(std::make_unique<RecordingBridge>(&calls, true));

    map.FlyTo(Point("car", "", "-121.9"));
    map.FlyTo(Point("car", "37.2", ""));
    EXPECT_TRUE(calls.empty()) << "no centring without both coordinates";
    map.FlyTo(Point("car", "37.258361", "-121.918862"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "flyto");
    EXPECT_EQ(calls[0].args, QStringList({"37.258361", "-121.918862"}));

    calls.clear();
    map.AddHistoryPath(Point("BUS12", "+22.552057", "+114.059463"));
    map.ClearMapForFile(1);
    map.ClearHistoryLines();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "HistoryPath");
    EXPECT_EQ(calls[0].args, QStringList({"BUS12", "+22.552057", "+114.059463"})) << "label, latitude, longitude";
    EXPECT_EQ(calls[1].name, "clearHistorylines");
    EXPECT_EQ(calls[2].name, "deleteAllOverlays");
    EXPECT_EQ(calls[3].name, "clearHistorylines");
}

TEST(MapWindow, ClosingHidesAndEndsThePointsEvenWithoutAPage)
{
    App();
    for (bool loaded : {true, false}) {
        std::vector<ScriptCall> calls;
        CMapDlg map(std::make_unique<RecordingBridge>(&calls, loaded));
        map.show();
        g_bMapOpen = true;
        map.close();
        EXPECT_FALSE(map.isVisible()) << (loaded ? "page loaded" : "no page");
        EXPECT_FALSE(g_bMapOpen.load());
        EXPECT_EQ(calls.size(), loaded ? 2u : 0u) << "the track and the markers are cleared";
    }
}

TEST(MapWindow, ArgumentsTravelAsJsonValues)
{
    const QString hostile = QStringLiteral("'\");alert(1);//\u2028</script>");
    const QString script = ScriptCallText("HistoryPath", {hostile, "1", "2"});
    EXPECT_FALSE(script.contains(hostile)) << "the text is never pasted as it stands";
    EXPECT_TRUE(script.contains("[\"HistoryPath\",[")) << script.toStdString();
}

namespace {

// Counts every request of the web engine that does not stay on the local disk.
class NetworkWatch : public QWebEngineUrlRequestInterceptor {
public:
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != "file" && scheme != "data" && scheme != "qrc") {
            ++remote;
            info.block(true);
        }
    }
    std::atomic<int> remote{0};
};

QVariantMap PageState(QWebEnginePage* page) { return fixture::MapPageState(page, 5000); }

}  // namespace

TEST(MapWindow, RealPageDrawsTheTrackOfAPlayThread)
{
    qputenv("KALVO_HOME", KALVO_BIN_DIR);
    App();
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    g_nLanguage = 1;
    NetworkWatch network;
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(&network);

    CMainDlg dlg;
    dlg.show();
    CPlayBackDlg* page = dlg.PlaybackPage();
    page->findChild<CFlatIconButton*>("map")->click();
    CMapDlg* map = dlg.MapWindow();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(g_bMapOpen.load());
    EXPECT_TRUE(map->LoadedUrl().endsWith("/Map/GoogleMapEN.html"));
    EXPECT_EQ(map->x(), dlg.frameGeometry().right() + 1) << "docked at the main window's right edge";
    ASSERT_TRUE(WaitFor([&] { return map->Bridge()->HasDocument(); }, 30000)) << "the map page loads";
    QWebEnginePage* web = map->Browser()->page();
    // A dialog of the page would show here instead.
    web->runJavaScript("window.kalvoAlerts = 0; window.alert = function () { ++window.kalvoAlerts; };");

    // The button again: it centres on the default point now and once more a little later, unless a point of
    // the vehicle comes first.
    QElapsedTimer sinceButton;
    sinceButton.start();
    page->findChild<CFlatIconButton*>("map")->click();
    // A play thread posts its points as the video routine does.
    const std::string hostile = "'\");alert(1);//<b>x</b>";
    std::thread routine([&] {
        PostedMapSink sink(page->Handle());
        for (int k = 0; k < 100; ++k) {
            char latitude[32], longitude[32];
            std::snprintf(latitude, sizeof latitude, "+52.%03d", 300 + k);
            std::snprintf(longitude, sizeof longitude, "+4.%03d", 800 + k);
            sink.AddPoint(Point(k == 99 ? hostile.c_str() : "BUS-0815", latitude, longitude));
        }
    });
    routine.join();
    ASSERT_TRUE(WaitFor([&] { return PageState(web).value("points").toInt() == 100; }, 10000))
        << "points drawn: " << PageState(web).value("points").toInt();
    // The map moves to the newest point (and may glide there); the default point's second centring,
    // 200 ms after the button, must not take it away again.
    auto centredOnNewest = [&] {
        const QVariantList c = PageState(web).value("centre").toList();
        return c.size() == 2 && std::abs(c[0].toDouble() - 52.399) <= 2e-4 && std::abs(c[1].toDouble() - 4.899) <= 2e-4;
    };
    EXPECT_TRUE(WaitFor(centredOnNewest, 10000));
    if (sinceButton.elapsed() < 400) Pump(int(400 - sinceButton.elapsed()));  // past the second centring's time
    const QVariantMap state = PageState(web);
    const QVariantList centre = state.value("centre").toList();
    ASSERT_EQ(centre.size(), 2);
    // Within a pixel of the newest point, and far from the one before it.
    EXPECT_NEAR(centre[0].toDouble(), 52.399, 2e-4) << "the newest point is centred";
    EXPECT_NEAR(centre[1].toDouble(), 4.899, 2e-4);
    EXPECT_EQ(state.value("label").toString().toStdString(), hostile) << "the bus number arrives as plain text";
    bool checked = false;
    web->runJavaScript("[window.kalvoAlerts, document.querySelectorAll('.kalvo-track-label b').length]",
                       [&](const QVariant& v) {
                           const QVariantList r = v.toList();
                           EXPECT_EQ(r.value(0).toInt(), 0) << "no script of the label ran";
                           EXPECT_EQ(r.value(1).toInt(), 0) << "no markup of the label was made";
                           checked = true;
                       });
    ASSERT_TRUE(WaitFor([&] { return checked; }, 5000));

    // A released slider clears the track; closing the map ends the points.
    PostMessage(page->Handle(), WM_MAP_CLEAR_TRACK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return PageState(web).value("points").toInt() == 0; }, 5000));
    map->close();
    EXPECT_FALSE(map->isVisible());
    EXPECT_FALSE(g_bMapOpen.load());
    EXPECT_EQ(network.remote.load(), 0) << "nothing was fetched from the network";
    QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr);
}

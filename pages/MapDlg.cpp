#include "pages/MapDlg.h"

#include "platform/paths.h"
#include "recorder/engine_settings.h"
#include "settings/player_settings.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"

#include <QCloseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// A page that never opens a dialog of its own (alerts, confirmations, prompts) and keeps its console
// messages to itself.
class QuietMapPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

}  // namespace

CMapDlg::CMapDlg(std::unique_ptr<MapScriptBridge> bridge)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_bridge(std::move(bridge))
{
    setObjectName("MapDlg");
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the map only hides it
    setStyleSheet("QWidget#MapDlg { background-color: #000000; }");
    resize(500, 600);
    if (!m_bridge) {
        m_browser = new QWebEngineView(this);
        auto* page = new QuietMapPage(m_browser);
        // The page is local; a tile server the user names in it is remote.
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        m_browser->setPage(page);
        m_bridge = std::make_unique<WebScriptBridge>(page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_browser);
    }
    OnInitDialog();
}

CMapDlg::~CMapDlg()
{
    // The bridge goes before the view it talks to.
    m_bridge.reset();
}

QString CMapDlg::MapPagePath(int language)
{
    const char* page = language == 0 ? "GoogleMap.html" : language == 1 ? "GoogleMapEN.html" : "GoogleMapTW.html";
    return QString::fromStdString(paths::Join(paths::Join(paths::ProgramFolder(), "Map"), page));
}

void CMapDlg::OnInitDialog()
{
    setWindowTitle(GetLangText("BtMap"));
    const QString url = QUrl::fromLocalFile(MapPagePath(g_nLanguage)).toString();
    if (url == m_strMapUrl) return;  // the loaded page, with its track, stays
    if (m_browser) {
        m_browser->stop();
        m_browser->load(QUrl(url));
    }
    m_strMapUrl = url;
}

void CMapDlg::FlyTo(const MapPoint& point)
{
    if (point.latitude.empty() || point.longitude.empty()) return;
    m_bridge->CallScript("flyto", {FromCodePage(point.latitude), FromCodePage(point.longitude)});
}

void CMapDlg::ClearMap()
{
    if (!m_bridge->HasDocument()) return;
    m_bridge->CallScript("clearHistorylines");
    m_bridge->CallScript("deleteAllOverlays");
}

void CMapDlg::ClearMapForFile(int) { ClearMap(); }
void CMapDlg::ClearMapForTime(int) { ClearMap(); }

void CMapDlg::AddHistoryPath(const MapPoint& point)
{
    m_bridge->CallScript("HistoryPath",
                         {FromCodePage(point.label), FromCodePage(point.latitude), FromCodePage(point.longitude)});
}

void CMapDlg::ClearHistoryLines() { m_bridge->CallScript("clearHistorylines"); }

void CMapDlg::closeEvent(QCloseEvent* event)
{
    g_bMapOpen = false;  // the play routines stop posting points
    ClearMap();
    // Always hidden, also when no page could be loaded; the window lives as long as the main window.
    event->ignore();
    hide();
}

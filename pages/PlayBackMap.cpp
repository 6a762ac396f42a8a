// The playback page's map button and the track messages of the play routines.
#include "pages/MapDlg.h"
#include "pages/PlayBackDlg.h"
#include "recorder/engine_settings.h"
#include "recorder/map_messages.h"
#include "shell/MainDlg.h"

#include <QTimer>

extern CMainDlg* g_pMainDlg;  // the main window (set by the record-search page)

namespace {

// Where the map starts before any point of a record arrives.
MapPoint DefaultMapCentre()
{
    MapPoint centre;
    centre.label = "car";
    centre.latitude = "37.258361";
    centre.longitude = "-121.918862";
    return centre;
}

CMapDlg* MapWindow() { return g_pMainDlg ? g_pMainDlg->MapWindow() : nullptr; }

}  // namespace

void CPlayBackDlg::OnMap()
{
    if (!g_pMainDlg) return;
    g_pMainDlg->ShowMapAndFlyTo(DefaultMapCentre());
    g_bMapOpen = true;
    if (!m_mapTimer) {
        m_mapTimer = new QTimer(this);
        m_mapTimer->setSingleShot(true);
        m_mapTimer->setInterval(200);
        connect(m_mapTimer, &QTimer::timeout, this, [] {
            if (g_pMainDlg) g_pMainDlg->MapFlyTo(DefaultMapCentre());
            g_bMapOpen = true;
        });
    }
    m_mapTimer->start();
}

LPARAM CPlayBackDlg::OnMapAddPoint(WPARAM sequence)
{
    // The point is taken out even when no map shows it, so the mailbox never holds it longer.
    MapPoint point;
    if (!TakeMapPoint(uint32_t(sequence), &point)) return 0;
    if (CMapDlg* map = MapWindow()) map->AddHistoryPath(point);
    return 0;
}

LPARAM CPlayBackDlg::OnMapClearPath()
{
    if (CMapDlg* map = MapWindow()) map->ClearHistoryLines();
    return 0;
}

void CPlayBackDlg::ClearMapForFile()
{
    if (CMapDlg* map = MapWindow()) map->ClearMapForFile(1);
}

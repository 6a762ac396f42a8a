// The playback page's map button and the track messages of the play routines.
#include "pages/MapDlg.h"
#include "pages/PlayBackDlg.h"
#include "recorder/engine_settings.h"
#include "pages/PageController.h"
#include "recorder/map_messages.h"

#include <QTimer>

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

}  // namespace

CMapDlg* CPlayBackDlg::MapWindow() const { return m_pController ? m_pController->MapWindow() : nullptr; }

void CPlayBackDlg::OnMap()
{
    if (!m_pController) return;
    m_pController->ShowMapAndFlyTo(DefaultMapCentre());
    g_bMapOpen = true;
    if (!m_mapTimer) {
        m_mapTimer = new QTimer(this);
        m_mapTimer->setSingleShot(true);
        m_mapTimer->setInterval(200);
        connect(m_mapTimer, &QTimer::timeout, this, [this] {
            if (m_pController) m_pController->MapFlyTo(DefaultMapCentre());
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
    // Points posted just before the map was closed still arrive: a closed map draws none of them.
    if (!g_bMapOpen) return 0;
    // A vehicle point is where the map belongs now: the second centring on the default point is dropped.
    if (m_mapTimer) m_mapTimer->stop();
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

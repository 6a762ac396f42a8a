// The map window: a top-level window whose whole client area is the map page of the user's language, on
// which the vehicle's track is drawn while a record plays. The player drives the page only through its
// four script functions (flyto, HistoryPath, clearHistorylines, deleteAllOverlays). The main window makes
// it hidden at its start and docks it at its right edge when the playback page's map button shows it;
// closing it hides it and ends the flow of track points.
#pragma once

#include "pages/MapScriptBridge.h"
#include "recorder/side_data_step.h"

#include <QString>
#include <QWidget>

#include <memory>

class QWebEngineView;

class CMapDlg : public QWidget {
    Q_OBJECT
public:
    // With no bridge the window shows the map page in a web view; a test may hand in its own bridge.
    explicit CMapDlg(std::unique_ptr<MapScriptBridge> bridge = nullptr);
    ~CMapDlg() override;

    // Map\GoogleMap.html (language 0), Map\GoogleMapEN.html (1), Map\GoogleMapTW.html (any other) in
    // the program folder.
    static QString MapPagePath(int language);

    // Centres the map on the point when its latitude and longitude are both given (its label is unused).
    void FlyTo(const MapPoint& point);
    // A new single record, or a new play by time: the track and the markers go.
    void ClearMapForFile(int n);
    void ClearMapForTime(int n);
    // One more track point, with the label, latitude and longitude it was taken with.
    void AddHistoryPath(const MapPoint& point);
    void ClearHistoryLines();

    QWebEngineView* Browser() const { return m_browser; }
    MapScriptBridge* Bridge() const { return m_bridge.get(); }
    QString LoadedUrl() const { return m_strMapUrl; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void ClearMap();

    QWebEngineView* m_browser = nullptr;
    std::unique_ptr<MapScriptBridge> m_bridge;
    QString m_strMapUrl;  // the page last navigated to; the same page is never loaded twice
};

// The strip under the playback page's position slider on which the user marks the begin and the end of
// a range to save: a background and two markers, drawn from a list of items in z-order. Its context
// menu places a marker at the slider's thumb (at the current playback time), cancels the marks, and
// asks the page to save the marked range as record files or AVI files (WM_CUT_BACKUP_RECORD /
// WM_CUT_BACKUP_AVI). A marker's time is what counts: when the page gives the bar a new time range,
// only the markers' x positions follow it.
#pragma once

#include "platform/messages.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CSkinSliderCtrl;
class QMenu;

struct CutBarItem {
    int id = 0;
    int zOrder = 0;          // set by AddItem
    QString text;            // a marker's time as "%02d:%02d:%02d" from the range's base
    bool visible = false;
    bool transparent = false;
    int keyX = -1, keyY = -1;  // pixel of the bitmap whose colour is the key colour; x = -1: none
    QRgb keyColour = 0;      // read from the key pixel each time the item is drawn
    int x = 0, y = 0;
    QImage bitmap;
    int32_t time = 0;        // seconds since 1970 (markers)
    int cell = -1;           // the panel cell selected when the marker was set (markers); -1: none
};

class CCutMarkerBar : public QWidget {
    Q_OBJECT
public:
    enum : int {
        IDC_CUT_BAR = 1096,
        ID_BEGIN = 100,
        ID_END = 101,
        ID_BACKGROUND = 102,
        ID_ADD_POINT = 32778,
        ID_BACKUP = 32779,
        ID_CANCEL = 32780,
        ID_BACKUP_AVI = 32782,
    };
    // List positions of the markers.
    enum : int { kBeginPosition = 1, kEndPosition = 2 };

    explicit CCutMarkerBar(QWidget* parent = nullptr);

    // What the bar asks of the playback page.
    struct Host {
        std::function<bool()> isAnyWindowPlaying;
        std::function<uint32_t()> currentTime;  // the current playback time, seconds since 1970
        CSkinSliderCtrl* slider = nullptr;      // whose thumb a new marker goes to
        WindowHandle owner = 0;                 // receives WM_CUT_BACKUP_RECORD / WM_CUT_BACKUP_AVI
        std::function<int()> selectedCell;      // the panel's selected cell, noted with each marker
    };
    void SetHost(Host host) { m_host = std::move(host); }

    // False when an item with that id exists; else a copy is appended with z-order = items before it.
    bool AddItem(const CutBarItem& item);
    bool ShowItem(int id, bool visible);
    const CutBarItem* FindItem(int id) const;
    const std::vector<CutBarItem>& Items() const { return m_items; }
    void Redraw();
    void UseSystemBackground(bool on, bool redraw);
    void SetBackgroundColor(QColor colour, bool redraw);
    bool IsSystemBackground() const { return m_bSystemBackground; }
    QColor BackgroundColor() const { return m_background; }
    void SetEnabled(bool on) { m_bEnabled = on; }

    // The time range along the bar: base in seconds since 1970, length in seconds. The markers keep
    // their times; their x positions and texts follow the range.
    void SetTimeRange(uint32_t base, int32_t length);
    uint32_t TimeBase() const { return m_timeBase; }
    int32_t TimeLength() const { return m_timeLength; }
    // The time of the item at list position 1 (begin marker) or 2 (end marker); 0 when there is none.
    int32_t GetItemTime(int position) const;
    // The cell that was selected when the item at list position 1 or 2 was set; -1 when none.
    int GetItemCell(int position) const;
    bool BothMarksPlaced() const;

    // Commands of the context menu.
    void OnAddPoint();
    void OnBackUp();
    void OnBackUpAvi();
    void OnCancelMarks();

    // The context menu as it would be shown now: texts in the current language, entries enabled by the
    // marks. The caller owns it.
    QMenu* MakeContextMenu();
    // The back buffer as last rendered.
    const QImage& BackBuffer() const { return m_backBuffer; }
    // The tooltip at a point of the bar: the time text of a visible marker there, else empty.
    QString ToolTipAt(QPoint point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void SortItems();
    void RenderBackBuffer();
    void DrawItem(QImage& target, CutBarItem& item) const;
    CutBarItem* ItemAt(int position);
    // The marker's left edge for a time, along the slider's channel when there is a slider.
    int XOfTime(int32_t time, int markerWidth) const;
    void PlaceMarkersByTime();
    QString OffsetText(int32_t time) const;

    Host m_host;
    std::vector<CutBarItem> m_items;
    QImage m_backBuffer;
    bool m_bSystemBackground = false;
    QColor m_background = QColor(0, 0, 0);
    bool m_bEnabled = false;
    uint32_t m_timeBase = 0;
    int32_t m_timeLength = -1;
};

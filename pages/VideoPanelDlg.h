// The panel of video cells on the playback page: nine cells (0..7 can play, 8 is only shown in the 3x3
// layout), layouts of 1, 4 or 9 cells, a selected cell with a coloured frame, and a cell enlarged on
// double-click. Each cell is the render target of its play window's renderer.
#pragma once

#include "recorder/render_target.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

// One cell window. Pictures arrive from a play thread; the newest one is painted letterboxed on the
// user-interface thread over a black background.
// A cell's newest picture as it is painted: the overlay texts already drawn on it.
struct CellPicture {
    QImage image;          // null: the cell shows black
    RendererRect source;   // crop rectangle, picture pixels
    int aspect = 0;
    unsigned cellCount = 1;
    uint8_t cellIndex = 0;
    uint64_t serial = 0;
};

class CVideoCell : public QWidget, public RenderTarget {
    Q_OBJECT
public:
    explicit CVideoCell(QWidget* parent = nullptr);

    bool IsShown() const override { return m_shown.load(); }
    void Present(RenderedPicture picture) override;

    // The newest picture handed over (empty image when none).
    CellPicture Newest() const;
    // A short text the cell shows over black until the next picture or clear arrives (user-interface
    // thread; an empty text removes it).
    void SetNotice(const QString& text);
    QString Notice() const;
    // Pictures handed over and pictures painted since the cell was made.
    uint64_t PresentedCount() const { return m_presented.load(); }
    uint64_t PaintedCount() const { return m_painted.load(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    mutable std::mutex m_mutex;
    CellPicture m_newest;
    QString m_notice;  // under m_mutex: a picture arriving on a play thread removes it
    std::atomic<bool> m_shown{false};
    std::atomic<bool> m_repaintPending{false};
    std::atomic<uint64_t> m_presented{0};
    std::atomic<uint64_t> m_painted{0};
};

class CVideoPanelDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCellCount = 9;
    // Event callback codes.
    enum { EVENT_ENLARGED = 0, EVENT_RESTORED = 1, EVENT_LAYOUT = 2 };
    using EventCallback = void (*)(int code, void* user);
    using MouseCallback = void (*)(int code, int x, int y, void* user);

    explicit CVideoPanelDlg(QWidget* parent = nullptr);
    ~CVideoPanelDlg() override;

    void SetLayout(int n);
    void SelectCell(int n);
    int GetSelectedCell() const { return m_nSelected & 0xFF; }
    CVideoCell* GetCellHwnd(int n) const;
    int IsEnlarged() const { return m_bEnlarged; }
    void ShowSingleCell(int n);
    void ReapplyView();
    void RefreshLayout();
    void SetEventCallback(EventCallback callback, void* user);
    void DrawFrames();

    // Mouse handlers, in panel coordinates.
    void OnLButtonDown(QPoint point);
    void OnRButtonDown(QPoint point);
    void OnLButtonDblClk(QPoint point);
    void OnMouseMove(QPoint point);
    void OnLButtonUp(QPoint point);

    int m_nDoubleClicks = 0;
    unsigned m_nVisibleCells = 4;
    // 1, 4 or 9; read directly by the pages.
    unsigned m_nLayout = 4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeGrid(unsigned count, int perRow);
    void HideAllBut(int keep);
    void SelectCellAt(QPoint point);
    void NotifyEvent(int code);

    CVideoCell* m_cells[kCellCount] = {};
    int m_nSelected = 0;
    int m_bEnlarged = 0;
    EventCallback m_eventCallback = nullptr;
    void* m_eventUser = nullptr;
    MouseCallback m_mouseCallback = nullptr;
    void* m_mouseUser = nullptr;
};

// The panel's event callback of the playback page: while the video-mode setting is on, an enlarged cell
// shows window 0's picture quarter under the cursor (code 0) and the grid shows it whole again (code 1).
// `panel` is the panel itself (the callback's user value).
void ZoomMouseCallback(int code, void* panel);
// The same with the cursor given in panel coordinates.
void ZoomWindowZero(int code, QPoint cursorInPanel, QSize panelSize);

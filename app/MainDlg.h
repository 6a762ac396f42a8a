// The main window: a tab bar over a page area holding the six pages, laid out by the screen height, with
// full screen for the playback page, the playback hot keys, the recognition of recorder media and the
// relays of play requests between the pages. It hands the session to the pages and is their controller:
// a page reaches another only through it.
#pragma once

#include "app/MainLayout.h"
#include "pages/PageController.h"
#include "platform/qt/messages.h"

#include "recorder/side_data_step.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <vector>

class CMapDlg;
class CSkinButton;
class CStretchBitmapButton;
class CRecordFileDlg;
class CPlayBackDlg;
class CLocalDirDlg;
class CEventDlg;
class HotKeys;
class QKeyEvent;
class QScrollArea;
struct PlayerSession;

class CMainDlg : public QDialog, public PageController {
    Q_OBJECT
public:
    // The pages share `session`; the process's session when none is given.
    explicit CMainDlg(QWidget* parent = nullptr);
    explicit CMainDlg(PlayerSession& session, QWidget* parent = nullptr);
    ~CMainDlg() override;

    // The screen height the layout uses; 0 means the primary screen's (tests set others).
    void SetScreenHeightForLayout(int height) { m_nLayoutHeight = height; }
    // The same for main windows made from now on, from their first layout (0 and an invalid size: the
    // primary screen's).
    static void SetScreenForNewWindows(int height, QSize room);
    // The room the window may take on the screen (the screen's free area less the window manager's
    // frame); an invalid size means the primary screen's (tests set others).
    void SetRoomForLayout(QSize room) { m_roomForLayout = room; }
    // What holds the tabs and the page area; it scrolls when the window is smaller than the layout.
    QScrollArea* ScrollArea() const { return m_scroll; }
    void LayoutMainWindow();
    void SwitchPage(int page) override;
    void HighlightTab(int page, bool on);
    void SetFullScreen(bool on) override;
    void ShowTabButtons(bool show);

    // Recorder media among the drive roots; rebuilds m_driveRoots and the session's drive roots.
    void ScanRecorderDrives() override;
    // All drive roots, concatenated; a change means volumes came or went. Safe on any thread.
    static QString GetDriveLetters();
    static bool FileExists(const QString& path);
    QRect GetMainWindowRect() const { return frameGeometry(); }

    // Recorder roots found by the last scan (shown and counted), and the same as 8-bit paths for the
    // disk-index functions (the session's); both empty when no medium is known.
    QStringList m_driveRoots;
    std::vector<std::string>& m_driveNamesAnsi;

    // What the pages ask of each other.
    bool TakeSelectedRecord(const RecordItem** item) override;
    bool HasSelectedRecord() const override;
    bool SearchRange(uint32_t* start, uint32_t* end) const override;
    void StopAllPlayback() override;
    void ShowPauseButton(bool show) override;
    bool DeleteOtherPagesRows() override;

    CRecordFileDlg* SearchPage() const { return m_pSearchPage; }
    CPlayBackDlg* PlaybackPage() const { return m_pPlaybackPage; }
    QWidget* PageInSlot(int slot) const { return slot >= 0 && slot < kPageSlots ? m_pageTable[slot] : nullptr; }
    CSkinButton* Tab(int slot) const { return slot >= 0 && slot < kPageSlots ? m_tabs[slot] : nullptr; }
    bool HotkeysOn() const { return m_bHotkeysOn != 0; }
    bool HotkeysRegistered() const;
    bool IsFullScreenWindow() const { return m_bFullScreenWindow; }
    QRect SavedPlacement() const { return m_savedPlacement; }
    // The hot-key action by id (1001 Right, 1002 Left, 1003 Down, 1004 Escape).
    void OnHotKey(int id);
    // The map window: shown docked at the right edge and centred on `point` (made on first use, hidden
    // until then); the centring alone; the window when it was made, else null.
    void ShowMapAndFlyTo(const MapPoint& point) override;
    void MapFlyTo(const MapPoint& point) override;
    CMapDlg* MapWindow() const override { return m_mapDlg; }
    void DockMapWindow();
    // True when a play window has a video routine.
    static bool AnyWindowPlaying();
    void OnAbout();

protected:
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog();
    static bool IsPageStepKey(const QKeyEvent& key);
    // The next (or previous) shown tab's page, as a click on that tab shows it, with the focus on the page's
    // first control (the playback page's own: its Stop button).
    void StepPage(bool forward);
    static void FocusFirstControl(QWidget* page);
    void FitTabs();
    void CreatePageWindow(int slot, QWidget* page, QSize pageSize, bool show);
    QSize RoomOnScreen() const;
    // The window as large as `content` (the tabs and the page area), or as the room on the screen allows.
    void SizeWindowToContent(QSize content);
    void ConnectTimePlay(CLocalDirDlg* localDir);
    void ConnectEventPage(CEventDlg* eventPage, CLocalDirDlg* localDir);
    void RegisterHotKeys();
    void UnregisterHotKeys();
    void OnDisplayChange();
    void StopAllWindowsForExit();

    PlayerSession& m_session;
    CPlayBackDlg* m_pPlaybackPage = nullptr;
    CRecordFileDlg* m_pSearchPage = nullptr;
    QWidget* m_pLocalDirPage = nullptr;
    QWidget* m_pPicturePage = nullptr;
    QWidget* m_pLogPage = nullptr;
    QWidget* m_pEventPage = nullptr;
    std::array<CSkinButton*, kPageSlots> m_tabs{};
    std::array<int, kPageSlots> m_tabX{};  // where the layout puts each tab; a long text may push it right
    int m_bHotkeysOn = 0;
    std::array<QWidget*, kPageSlots> m_pageTable{};
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QSize m_roomForLayout;
    CStretchBitmapButton* m_tabBar = nullptr;
    QWidget* m_pageArea = nullptr;
    QRect m_savedPlacement;
    bool m_bFullScreenWindow = false;
    int m_nLayoutHeight = 0;
    HotKeys* m_hotKeys = nullptr;
    CMapDlg* m_mapDlg = nullptr;
};

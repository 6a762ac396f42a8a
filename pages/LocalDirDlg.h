// The local-folder page (page slot 3): the user picks a folder of record files copied to the PC, lists them
// by bus number and time range, and plays the double-clicked row or all listed files by time. The page
// keeps no play state of its own: it hands the listed records on through its signals, which the main
// window connects to the record-search page, and the time play runs there.
#pragma once

#include "pages/LocalDirScan.h"
#include "platform/qt/messages.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSkinButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QTreeWidget;

// Posted by the folder watch once when the chosen folder is gone (again after it came back and went).
constexpr uint32_t WM_LOCAL_FOLDER_GONE = WM_USER + 122;

class CLocalDirDlg : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    explicit CLocalDirDlg(QWidget* parent = nullptr);
    ~CLocalDirDlg() override;

    LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;
    WindowHandle Handle() const { return m_hWnd; }

    void OnBrowse();
    void OnSearch();
    void OnPlayDir();
    void OnListDblClk();
    void LayoutControls();
    // Scans `folder` and fills the bus list (what Browse does after the folder dialog).
    void LoadLocalFolder(const QString& folder);
    // Deletes every row of the list (another page's search begins); true when there was one.
    bool DeleteAllListRows();

    // True when a folder lies on a recorder medium; set by the main window (default: never).
    std::function<bool(const std::string& folder)> isOnRecorderDisk;
    // The folder watch's period (3000 ms); tests shorten it.
    void SetWatchPeriod(int ms) { m_nWatchPeriodMs = ms; }
    bool WatchRunning() const { return m_watch.joinable(); }

    // Controls, for the main window and tests.
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QComboBox* BusCombo() const { return m_busCombo; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    QTreeWidget* List() const { return m_list; }
    CSkinButton* BrowseButton() const { return m_browse; }
    CSkinButton* SearchButton() const { return m_search; }
    CSkinButton* PlayButton() const { return m_playDir; }
    const std::vector<RecordItem>& Listed() const { return m_listed; }
    bool HasScan() const { return m_bHasScan; }

signals:
    // The current playback stops (Search).
    void stopPlayback();
    // The record-search page's list and its per-channel record lists are emptied.
    void clearSearchResults();
    // The folder's records become the search result and the per-channel record lists: after Browse all
    // of them, after Search those listed (newest first).
    void recordsListed(const std::vector<RecordItem>& items);
    // Play all listed records by time over the pickers' range.
    void playFolderByTime(uint32_t start, uint32_t end);
    // Play by time from a record's start to the end picker's time.
    void playRowByTime(uint32_t start, uint32_t end);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void ScanFolder(const QString& folder);
    void FilterAndList(bool fill);
    void FillList();
    void StartWatch();
    void StopWatch();
    void WatchThread();
    void OnFolderGone();
    uint32_t PickerSeconds(const QDateTimeEdit* picker) const;

    WindowHandle m_hWnd = 0;
    QLabel* m_busLabel = nullptr;
    QComboBox* m_busCombo = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    CSkinButton* m_browse = nullptr;
    QLabel* m_startLabel = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QLabel* m_endLabel = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    CSkinButton* m_search = nullptr;
    CSkinButton* m_playDir = nullptr;
    QTreeWidget* m_list = nullptr;

    LocalFolderScan m_scan;           // the folder's records, unfiltered
    std::vector<RecordItem> m_listed; // the records the list shows, newest first
    bool m_bHasScan = false;

    // The folder watch only notices and posts; the page changes its lists on its own thread.
    std::thread m_watch;
    std::atomic<bool> m_bWatchRun{false};
    std::atomic<int> m_nWatchPeriodMs{3000};
    std::mutex m_watchMutex;
    std::string m_watchFolder;
};

// The record-search page (page slot 0): searches the disk index of every recorder medium by channel, time
// range, record type, lock state and bus number, lists the records (texts supplied on demand, at most
// 4000 rows), sorts them by column and asks the playback page to play the selected record.
#pragma once

#include "exports/progress_protocol.h"
#include "pages/PlayerSession.h"
#include "pages/RecordFileRows.h"
#include "platform/qt/messages.h"
#include "recorder/record_item.h"
#include "recorder/time_play_driver.h"

#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class TimePlayPanel;
class CSkinButton;
class CStretchBitmapButton;
class CVideoPanelDlg;
class CXPGroupBox;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPoint;
class QTreeView;
class PageController;
class RecordListModel;
class WindowTimers;

// Posted by the disk watch when a searched medium is gone.
constexpr uint32_t WM_DISK_WATCH_CHANGED = WM_USER + 121;

class CRecordFileDlg : public QWidget, public MessageReceiver {
    Q_OBJECT
public:
    // The page keeps its search state in `session` and asks `controller` for what concerns other pages.
    CRecordFileDlg(PlayerSession& session, PageController& controller);
    ~CRecordFileDlg() override;

    WindowHandle Handle() const { return m_hWnd; }
    LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    void LayoutControls();
    void OnSearch();
    void OnPlayByFile();
    void OnListDblClk();
    void OnSetting();  // the settings dialog, modal
    // Exports (button 1020 BackUp: Save-as of one selected row, or the selected rows into the backup
    // folder; button 1056 BackupByTime: every record of the pickers' range into the backup folder).
    void OnBackUp();
    void SaveItemAs(int row);
    void OnBackupByTime();
    CSkinButton* BackUpButton() const { return m_backUp; }
    CSkinButton* BackupByTimeButton() const { return m_backupByTime; }
    CSkinButton* PlayByTimeButton() const { return m_playByTime; }
    void SortListRows(int column, bool ascending);
    // The sort state and the header's arrow alone, the rows untouched.
    void ShowSortIndicator(int column, bool ascending);
    void OnHeaderClicked(int column);
    bool IsRowSelected(int row) const;
    void ClearSearchResults();
    // Deletes every row of the result list (another page's search begins); the records stay.
    void DeleteAllListRows();

    // The lock commands of the result list (index kind 1 only): the right-click menu on the first
    // selected row, Lock and Unlock, which flip the record's lock bit on its medium when the row shows
    // the other state, and the row's state afterwards.
    void OnListRClick(const QPoint& pos);
    void OnLock();
    void OnUnlock();
    bool ToggleRecordLock(int row);
    // Button 1104, Empty: clears the attached recorder media after a question that names them.
    void OnFormatDisk();
    CSkinButton* EmptyButton() const { return m_empty; }

    // State other pages and tests read.
    int ListRowCount() const;
    const std::vector<RecordListRow>& Rows() const;
    bool HasSelectedRow() const;
    int SortColumn() const { return m_nSortColumn; }
    bool SortAscending() const { return m_bSortAscending != 0; }
    const std::map<int, std::vector<RecordItem>>& ChannelItems() const { return m_session.channelItems; }
    QTreeView* List() const { return m_list; }
    QComboBox* BusCombo() const { return m_busCombo; }
    QComboBox* LockFilter() const { return m_lockFilter; }
    QDateTimeEdit* StartPicker() const { return m_startPicker; }
    QDateTimeEdit* EndPicker() const { return m_endPicker; }
    QCheckBox* ChannelBox(int i) const { return m_channelBoxes[i]; }
    QCheckBox* TypeBox(int typeBit) const;  // 8 MAN, 1 SCH, 2 MTD, 4 ALARM
    CSkinButton* SearchButton() const { return m_search; }
    const RecordItem* PlayedItem() const { return m_session.playedItem ? &*m_session.playedItem : nullptr; }
    int SingleFilePlay() const { return m_session.singleFilePlay; }
    bool DiskWatchRunning() const { return m_diskWatch.joinable(); }
    // The disk watch's period (5000 ms); tests shorten it.
    void SetDiskWatchPeriod(int ms) { m_nDiskWatchPeriodMs = ms; }

    // The recorder time of a picker (the playback page reads the search range at every play).
    static uint32_t PickerSeconds(const QDateTimeEdit* picker);
    // Sets both pickers without it counting as a user's choice.
    void SetPickerTimes(uint32_t start, uint32_t end);
    QString CellText(int row, int column) const;

    // Synchronised playback by time. The entries: PlayByTime (search the pickers' range, then play it),
    // a folder of record files over the local-folder page's range, and a record from its start to `end`.
    void OnPlayByTime();
    void PlayLocalDirByTime(uint32_t start, uint32_t end);
    virtual void PlayRowByTime(uint32_t start, uint32_t end);
    // The events page's entry: the listed events (latest first; `eventIndex` -1 all of them, k the event k
    // and every later one), each with `preSeconds` before and `postSeconds` after, on channels 1 to 4.
    void PlayEventsByTime(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends, int eventIndex,
                          int preSeconds, int postSeconds);
    // Timer 10, every 100 ms from the page's start: the tick of the synchronised playback.
    virtual void OnTimer(int id);
    bool TimerRunning() const;
    // WM_TIME_PLAY_RANGE: the slider shows the play's current hour. WM_TIME_PLAY_STARTED: the pause button.
    LPARAM OnTimeRangeChanged(WPARAM wParam);
    LPARAM OnStartTimePlay();
    // The state the time-play routines share, and the play windows the driver starts.
    TimePlayState& TimePlay() { return m_timePlay; }
    const TimePlayDriver& TimePlayDriverState() const { return m_timePlayDriver; }
    // The playback page's panel, slider and play windows as the time play uses them (set by the main
    // window; until then the time play starts nothing).
    void AttachTimePlayPanel(std::unique_ptr<TimePlayPanel> panel);
    // The records of a scanned folder (newest first) become the search result and the per-channel lists.
    void SetLocalFolderRecords(const std::vector<RecordItem>& items);
    // Empties the list and the per-channel record lists (a folder scan begins).
    void ClearListAndChannelItems();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class TimePlayEntry { Search, LocalFolder, Row, Events };
    void BeginTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b,
                       const std::vector<TimeSegment>* segments = nullptr);
    void SearchTimeRange(uint32_t start, uint32_t end);

    void OnInitDialog();
    void Init();
    void LayoutChannelBoxes();
    void FitFilterTexts();
    void SpreadBandButtons(const QRect& band);
    void FitColumns(const std::vector<int>& widths);
    void ReadChannelBoxes();
    void ShowLockControls();
    void ResetBusCombo();
    void OnStartTimeChange();
    void Refuse(const char* key);
    void Tell(const char* key, const char* captionKey = "MessagePrompt", int icon = 1);
    bool Confirm(const char* key);
    bool EnsureBackupFolder();
    const RecordItem* ItemOfListRow(int row) const;
    void RunFolderBackup(std::vector<RecordItem> items, bool byTime);
    void RunExport(const std::shared_ptr<ProgressOperation>& op, ExportWorkers::Work work,
                   WaiterKind waiter = WaiterKind::Standard);
    int LastSelectedRow() const;
    int FirstSelectedRow() const;
    void SetRowLock(bool locked);
    // The lock bit of row i's record on its medium now: 1 locked, 0 not, -1 not found there.
    int RecordLockOnMedium(int i) const;
    // The disk watch follows the media of the latest drive scan (every search rescans).
    void WatchScannedRoots();
    void StartDiskWatch();
    void StopDiskWatch();
    void DiskWatchThread();
    void OnDiskWatchChanged();

    WindowHandle m_hWnd = 0;
    PlayerSession& m_session;
    PageController& m_controller;
    QTreeView* m_list = nullptr;
    RecordListModel* m_model = nullptr;
    QDateTimeEdit* m_startPicker = nullptr;
    QDateTimeEdit* m_endPicker = nullptr;
    std::vector<int> m_channels;
    int m_nSearchStart = 0, m_nSearchEnd = 0;
    int m_nSortColumn = 2;
    unsigned char m_bSortAscending = 1;
    int m_bStartDiskWatch = 0, m_bLockControlsShown = 0, m_nHeaderColumns = 0;
    std::vector<int> m_fitWidths;  // the column widths the last layout asked for
    QComboBox* m_busCombo = nullptr;
    std::set<QString> m_busNumbers;
    bool m_bSettingPickers = false;

    QLabel* m_chnLabel = nullptr;
    QCheckBox* m_channelBoxes[16] = {};
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QLabel* m_eventLabel = nullptr;
    QCheckBox* m_man = nullptr;
    QCheckBox* m_sch = nullptr;
    QCheckBox* m_mtd = nullptr;
    QCheckBox* m_alarm = nullptr;
    QLabel* m_busLabel = nullptr;
    QLabel* m_lockLabel = nullptr;
    QComboBox* m_lockFilter = nullptr;
    CSkinButton* m_search = nullptr;
    CStretchBitmapButton* m_band = nullptr;
    CSkinButton* m_playByFile = nullptr;
    CSkinButton* m_playByTime = nullptr;
    CSkinButton* m_backUp = nullptr;
    CSkinButton* m_backupByTime = nullptr;
    CSkinButton* m_setting = nullptr;
    CSkinButton* m_empty = nullptr;
    CSkinButton* m_language = nullptr;
    CXPGroupBox* m_groupBox = nullptr;
    WindowTimers* m_timers = nullptr;

    TimePlayState& m_timePlay{m_session.timePlay};
    TimePlayDriver m_timePlayDriver{m_timePlay};
    std::unique_ptr<TimePlayPanel> m_timePlayPanel;
    std::vector<std::unique_ptr<TimePlayWindow>> m_timePlayWindows;

    // Disk watch: the thread only reads drive roots and posts; the page changes itself on its own thread.
    std::thread m_diskWatch;
    std::atomic<int> m_bDiskWatchRun{0};
    std::atomic<int> m_nDiskWatchPeriodMs{5000};
    std::mutex m_watchRootsMutex;
    std::vector<std::string> m_watchRoots;  // copy of the roots of the last search
};

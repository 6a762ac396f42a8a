// The record-search page (page slot 0): searches the disk index of every recorder medium by channel, time
// range, record type, lock state and bus number, lists the records (texts supplied on demand, at most
// 4000 rows), sorts them by column and asks the playback page to play the selected record.
#pragma once

#include "controls/SkinFont.h"
#include "exports/progress_protocol.h"
#include "pages/PlayerSession.h"
#include "pages/RecordFileRows.h"
#include "platform/qt/messages.h"
#include "recorder/record_item.h"

#include <QWidget>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class CSkinButton;
class CStretchBitmapButton;
class CXPGroupBox;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPoint;
class QTreeView;
class PageController;
class RecordListModel;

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
    // Button 1019: plays the selected row by file, through PlayFileRequested.
    void OnPlayByFile();
    // The selected row taken for a play by file (the page's side of it): false, after the page's notice
    // unless the playback page asked, when no row is selected; otherwise `*item` is the row's record, or
    // null when it is not found.
    bool TakeSelectedRecord(const RecordItem** item);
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

    // Button PlayByTime: asks for a play by time over the pickers' range, found by this page's search.
    void OnPlayByTime();
    // The records of an event play: every channel 1 to 4 over [start, end], locked or not, into the
    // session's results and channel lists (the list shows no rows for them).
    void SearchEventRange(uint32_t start, uint32_t end);
    // The session's time-play state (an Empty waits until the play by time is over).
    TimePlayState& TimePlay() { return m_session.timePlay; }
    // The records of a scanned folder (newest first) become the search result and the per-channel lists.
    void SetLocalFolderRecords(const std::vector<RecordItem>& items);
    // Empties the list and the per-channel record lists (a folder scan begins).
    void ClearListAndChannelItems();

signals:
    // Play by file of the selected row (`item` null when its record is not found): the playback page
    // starts it.
    void PlayFileRequested(const RecordItem* item);
    // A search begins: the first play window becomes the selected one.
    void SearchSelectsFirstWindow();
    // Play by time over [start, end]: Play by time (after this page's search, OnSearch) and a row
    // double-clicked (from its record's start to the end picker).
    void PlayByTimeRequested(uint32_t start, uint32_t end);
    void PlayRowByTimeRequested(uint32_t start, uint32_t end);

private:
    void SearchTimeRange(uint32_t start, uint32_t end);

    void OnInitDialog();
    void Init();
    void LayoutChannelBoxes();
    void FitFilterTexts();
    // Places the band's shown buttons; the font their texts fit in.
    FontDescription SpreadBandButtons(const QRect& band);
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
    void RescanDrives();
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

    // Disk watch: the thread only reads drive roots and posts; the page changes itself on its own thread.
    std::thread m_diskWatch;
    std::atomic<int> m_bDiskWatchRun{0};
    std::atomic<int> m_nDiskWatchPeriodMs{5000};
    std::mutex m_watchRootsMutex;
    std::vector<std::string> m_watchRoots;  // copy of the roots of the last search
};

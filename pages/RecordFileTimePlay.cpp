// The record-search page's side of synchronised playback by time: the four entries, timer 10 and the two
// messages. The driver (recorder/time_play_driver) holds the logic; this file only fills it with the
// page's records and ranges and shows what it asks for on the panel and the slider.
#include "exports/progress_protocol.h"
#include "pages/LocalDirScan.h"
#include "pages/MapDlg.h"
#include "pages/PageController.h"
#include "pages/PlaybackTimePlayPanel.h"
#include "pages/RecordFileDlg.h"
#include "recorder/play_routines.h"
#include "settings/player_settings.h"
#include "recorder/time_play_window.h"

#include <algorithm>
#include <cstring>

void CRecordFileDlg::AttachTimePlayPanel(std::unique_ptr<TimePlayPanel> panel)
{
    m_timePlayPanel = std::move(panel);
    m_timePlayDriver.SetView(m_timePlayPanel.get());
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
    m_timePlayWindows.clear();
    PlaybackPageLink* page = m_timePlayPanel ? m_timePlayPanel->PlayWindowsPage() : nullptr;
    for (int n = 0; n < kPlayWindowCount && page; ++n) {
        m_timePlayWindows.push_back(std::make_unique<TimePlayWindowAdapter>(n, m_timePlay, page));
        m_timePlayDriver.SetWindow(n, m_timePlayWindows.back().get());
    }
}

void CRecordFileDlg::OnTimer(int id)
{
    if (id != 10) return;
    std::lock_guard<std::mutex> lock(g_csWindowStop);
    m_timePlayDriver.Tick();
}

void CRecordFileDlg::BeginTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b, const std::vector<TimeSegment>* segments)
{
    TimePlayPanel* panel = m_timePlayPanel.get();
    if ((entry == TimePlayEntry::Search || entry == TimePlayEntry::LocalFolder) && g_nVideoMode != 0 && panel &&
        panel->Layout() != 1) {
        panel->SetLayout(1);
        panel->SelectCell(0);
    }
    // A backup reads the same records and the same disks: no play by time beside it.
    if (ExportWorkers::Instance().AnyRunning()) return Tell("MessageBackupFile");
    m_session.singleFilePlay = 0;  // no record plays by file any more (the folder's Play says so too)
    if (panel) panel->CancelCutMarks();
    StopLocalThreads(kPlayWindowCount);
    if (panel && (entry == TimePlayEntry::Row || entry == TimePlayEntry::Events)) panel->ResetSpeedDisplay();

    // The records.
    if (entry == TimePlayEntry::Search) OnSearch();
    if (entry == TimePlayEntry::Events) {
        if (!segments || segments->empty()) return;
        SearchTimeRange(segments->front().start, segments->back().end);
        if (m_session.query.index_kind == 1) ShowLockControls();
    }
    if (m_session.results.empty()) return;
    if (entry == TimePlayEntry::Search || entry == TimePlayEntry::Row)
        if (CMapDlg* map = m_controller.MapWindow()) map->ClearMapForTime(1);

    if (panel && (g_nVideoMode == 0 || entry == TimePlayEntry::Events)) {
        const auto& channels = m_session.channelItems;
        const int highest = channels.empty() ? 0 : channels.rbegin()->first;
        panel->SetLayout(highest > 4 ? 9 : 4);
    }
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
    m_timePlayDriver.LoadRecords(m_session.channelItems);
    if (panel && entry != TimePlayEntry::Row && m_timePlayDriver.HasRecords())
        panel->SelectCell(m_timePlayDriver.FirstItems().front().nWindow);
    m_controller.SwitchPage(1);

    if (entry == TimePlayEntry::Events) {
        m_timePlayDriver.StartEvents(*segments);
    } else {
        m_nSearchStart = int(a);
        m_nSearchEnd = int(b);
        m_timePlayDriver.StartRange(a, b, entry == TimePlayEntry::LocalFolder);
    }
    m_timePlay.m_nTimePlayState = PLAY_PLAY;
    OnTimeRangeChanged(m_timePlayDriver.TimePlayEnd());
    OnStartTimePlay();
}

void CRecordFileDlg::OnPlayByTime()
{
    BeginTimePlay(TimePlayEntry::Search, PickerSeconds(m_startPicker), PickerSeconds(m_endPicker));
}

void CRecordFileDlg::PlayLocalDirByTime(uint32_t start, uint32_t end)
{
    BeginTimePlay(TimePlayEntry::LocalFolder, start, end);
}

void CRecordFileDlg::PlayRowByTime(uint32_t start, uint32_t end)
{
    BeginTimePlay(TimePlayEntry::Row, start, end);
}

void CRecordFileDlg::PlayEventsByTime(const std::vector<uint32_t>& begins, const std::vector<uint32_t>& ends,
                                      int eventIndex, int preSeconds, int postSeconds)
{
    const std::vector<TimeSegment> segments = BuildEventSegments(begins, ends, eventIndex, preSeconds, postSeconds);
    if (segments.empty()) return;
    BeginTimePlay(TimePlayEntry::Events, 0, 0, &segments);
}

void CRecordFileDlg::SearchTimeRange(uint32_t start, uint32_t end)
{
    DeleteAllListRows();
    m_controller.ScanRecorderDrives();
    WatchScannedRoots();
    m_session.results.clear();
    m_session.playedItem.reset();
    m_controller.StopAllPlayback();
    m_channels.clear();
    record_search_query& query = m_session.query;
    std::memset(&query, 0, sizeof query);
    query.channel_mask = 0x000F;  // events are played on channels 1 to 4
    query.type_mask = 0x0F;
    query.lock_filter = 2;    // locked and unlocked records alike (0 would keep only the locked ones)
    query.start_time = start;
    query.end_time = end;
    m_session.recordRowCount = 0;
    if (m_timePlayPanel) m_timePlayPanel->SelectCell(0);

    std::vector<record_search_row> found(kMaxListRows);
    const std::vector<std::string>& roots = m_session.driveRoots;
    const int r = SearchDiskIndexes(roots, int(roots.size()), query, found.data(), kMaxListRows);
    for (auto& [channel, items] : m_session.channelItems) items.clear();
    const int n = r < 0 ? kMaxListRows : std::min(r, kMaxListRows);
    SearchListing listing =
        MakeSearchListing(found.data(), n, query.index_kind, QString(), m_busNumbers, roots, g_nMaxChnNum);
    m_session.results = std::move(listing.items);
    m_session.recordRowCount = int(m_session.results.size());
    for (auto& [channel, items] : listing.channelItems)
        if (auto it = m_session.channelItems.find(channel); it != m_session.channelItems.end())
            it->second = std::move(items);
    if (m_session.results.empty()) {
        Refuse("MessageSearchFile");
        return;
    }
    if (m_bStartDiskWatch) {
        StartDiskWatch();
        m_bStartDiskWatch = 0;
    }
}

void CRecordFileDlg::SetLocalFolderRecords(const std::vector<RecordItem>& items)
{
    DeleteAllListRows();
    m_session.results = items;
    m_session.playedItem.reset();
    for (auto& [channel, list] : m_session.channelItems) list.clear();
    for (auto& [channel, list] : ChannelItemsOf(items, g_nMaxChnNum))
        if (auto it = m_session.channelItems.find(channel); it != m_session.channelItems.end()) it->second = list;
}

void CRecordFileDlg::ClearListAndChannelItems()
{
    DeleteAllListRows();
    for (auto& [channel, list] : m_session.channelItems) list.clear();
}

void CRecordFileDlg::OnTimeRangeChanged(uint32_t timePlayEnd)
{
    if (timePlayEnd == 0 || !m_timePlayPanel) return;
    m_timePlayPanel->ShowSliderRange(m_timePlayDriver.WindowStart(), m_timePlayDriver.WindowEnd());
}

void CRecordFileDlg::OnStartTimePlay() { m_controller.ShowPauseButton(true); }

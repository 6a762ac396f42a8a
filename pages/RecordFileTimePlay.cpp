// The record-search page's side of synchronised playback by time: the four entries, timer 10 and the two
// messages. The driver (recorder/time_play_driver) holds the logic; this file only fills it with the
// page's records and ranges and shows what it asks for on the panel and the slider.
#include "pages/LocalDirScan.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "recorder/play_routines.h"
#include "recorder/settings_globals.h"
#include "recorder/time_play_window.h"
#include "shell/MainDlg.h"

#include <algorithm>
#include <cstring>

// What the driver asks of the pages: the panel's selection, the stop, the slider.
class CRecordFileDlg::TimePlayPageView : public TimePlayView {
public:
    explicit TimePlayPageView(CRecordFileDlg* page) : m_page(page) {}

    int SelectedCell() const override
    {
        CVideoPanelDlg* panel = Panel();
        return panel ? panel->GetSelectedCell() : 0;
    }
    bool MaySelectCell() const override
    {
        CVideoPanelDlg* panel = Panel();
        return panel && !panel->IsEnlarged() && panel->m_nLayout != 1 && g_nVideoMode == 0;
    }
    void SelectCell(int cell) override
    {
        if (CVideoPanelDlg* panel = Panel()) panel->SelectCell(cell);
    }
    void RequestStop() override
    {
        if (CPlayBackDlg* playback = Playback()) PostMessage(playback->Handle(), WM_STOP_TIME_PLAY, 0, 0);
    }
    void ShowSliderTime(uint32_t seconds) override
    {
        if (CPlayBackDlg* playback = Playback()) playback->Slider()->setValue(int(seconds));
    }
    void ShowHour(uint32_t start, uint32_t end) override
    {
        (void)start;
        (void)end;
        m_page->OnTimeRangeChanged(m_page->m_timePlayDriver.TimePlayEnd());
    }

private:
    CPlayBackDlg* Playback() const { return m_page->m_pMainDlg ? m_page->m_pMainDlg->PlaybackPage() : nullptr; }
    CVideoPanelDlg* Panel() const
    {
        CPlayBackDlg* playback = Playback();
        return playback ? playback->Panel() : nullptr;
    }

    CRecordFileDlg* m_page;
};

void CRecordFileDlg::InitTimePlay()
{
    m_timePlayView = std::make_unique<TimePlayPageView>(this);
    m_timePlayDriver.SetView(m_timePlayView.get());
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
}

CVideoPanelDlg* CRecordFileDlg::TimePlayPanel() const
{
    CPlayBackDlg* playback = m_pMainDlg ? m_pMainDlg->PlaybackPage() : nullptr;
    return playback ? playback->Panel() : nullptr;
}

void CRecordFileDlg::SetTimePlayWindow(int n, TimePlayWindow* window)
{
    m_timePlayDriver.SetWindow(n, window);
}

void CRecordFileDlg::AttachPlayWindows(PlaybackPageLink* page)
{
    m_timePlayWindows.clear();
    for (int n = 0; n < kPlayWindowCount; ++n) {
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
    CPlayBackDlg* playback = m_pMainDlg ? m_pMainDlg->PlaybackPage() : nullptr;
    CVideoPanelDlg* panel = TimePlayPanel();
    if ((entry == TimePlayEntry::Search || entry == TimePlayEntry::LocalFolder) && g_nVideoMode != 0 && panel &&
        panel->m_nLayout != 1) {
        panel->SetLayout(1);
        panel->SelectCell(0);
    }
    if (entry != TimePlayEntry::LocalFolder) m_bSingleFilePlay = 0;
    StopLocalThreads(kPlayWindowCount);
    if (playback && (entry == TimePlayEntry::Row || entry == TimePlayEntry::Events)) {
        int e = -1;
        playback->CycleFastSpeed(e);  // the speed display back to "x 1"
    }

    // The records.
    if (entry == TimePlayEntry::Search) OnSearch();
    if (entry == TimePlayEntry::Events) {
        if (!segments || segments->empty()) return;
        SearchTimeRange(segments->front().start, segments->back().end);
        if (g_stSearchQuery.index_kind == 1) ShowLockControls();
    }
    if (g_vSearchResult.empty()) return;

    if (panel && (g_nVideoMode == 0 || entry == TimePlayEntry::Events)) {
        const int highest = m_channelItems.empty() ? 0 : m_channelItems.rbegin()->first;
        panel->SetLayout(highest > 4 ? 9 : 4);
    }
    SignalWindowEvent(kPlayWindowCount + 1);
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
    m_timePlayDriver.LoadRecords(m_channelItems);
    if (panel && entry != TimePlayEntry::Row && m_timePlayDriver.HasRecords())
        panel->SelectCell(m_timePlayDriver.FirstItems().front().nWindow);
    if (m_pMainDlg) m_pMainDlg->SwitchPage(1);

    if (entry == TimePlayEntry::Events) {
        m_timePlayDriver.StartEvents(*segments);
    } else {
        m_nSearchStart = int(a);
        m_nSearchEnd = int(b);
        m_timePlayDriver.StartRange(a, b, entry == TimePlayEntry::LocalFolder);
    }
    m_timePlay.m_nTimePlayState = PLAY_PLAY;
    SendMessage(m_hWnd, WM_TIME_PLAY_RANGE, WPARAM(m_timePlayDriver.TimePlayEnd()), 0);
    SendMessage(m_hWnd, WM_TIME_PLAY_STARTED, 0, 0);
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
    m_pMainDlg->ScanRecorderDrives();
    g_vSearchResult.clear();
    m_pPlayedItem = nullptr;
    if (CPlayBackDlg* playback = m_pMainDlg->PlaybackPage()) {
        playback->StopCurrentPlayback();
        playback->Slider()->setValue(0);
    }
    m_channels.clear();
    std::memset(&g_stSearchQuery, 0, sizeof g_stSearchQuery);
    g_stSearchQuery.channel_mask = 0x000F;  // events are played on channels 1 to 4
    g_stSearchQuery.type_mask = 0x0F;
    g_stSearchQuery.start_time = start;
    g_stSearchQuery.end_time = end;
    g_nRecordRowCount = 0;
    if (CVideoPanelDlg* panel = TimePlayPanel()) panel->SelectCell(0);

    std::vector<record_search_row> found(kMaxListRows);
    const int r = SearchDiskIndexes(m_pMainDlg->m_driveNamesAnsi, int(m_pMainDlg->m_driveNamesAnsi.size()),
                                    g_stSearchQuery, found.data(), kMaxListRows);
    for (auto& [channel, items] : m_channelItems) items.clear();
    const int n = r < 0 ? kMaxListRows : std::min(r, kMaxListRows);
    SearchListing listing = MakeSearchListing(found.data(), n, g_stSearchQuery.index_kind, QString(), m_busNumbers,
                                              m_pMainDlg->m_driveNamesAnsi, g_nMaxChnNum);
    g_vSearchResult = std::move(listing.items);
    g_nRecordRowCount = int(g_vSearchResult.size());
    for (auto& [channel, items] : listing.channelItems)
        if (auto it = m_channelItems.find(channel); it != m_channelItems.end()) it->second = std::move(items);
    if (g_vSearchResult.empty()) {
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
    g_vSearchResult = items;
    m_pPlayedItem = nullptr;
    for (auto& [channel, list] : m_channelItems) list.clear();
    for (auto& [channel, list] : ChannelItemsOf(items, g_nMaxChnNum))
        if (auto it = m_channelItems.find(channel); it != m_channelItems.end()) it->second = list;
}

void CRecordFileDlg::ClearListAndChannelItems()
{
    DeleteAllListRows();
    for (auto& [channel, list] : m_channelItems) list.clear();
}

LPARAM CRecordFileDlg::OnTimeRangeChanged(WPARAM wParam)
{
    if (wParam == 0) return 0;
    CPlayBackDlg* playback = m_pMainDlg ? m_pMainDlg->PlaybackPage() : nullptr;
    if (!playback) return 0;
    CSkinSliderCtrl* slider = playback->Slider();
    slider->setValue(0);
    slider->setRange(int(m_timePlayDriver.WindowStart()), int(m_timePlayDriver.WindowEnd()));
    slider->setValue(int(m_timePlayDriver.WindowStart()));
    slider->update();
    return 0;
}

LPARAM CRecordFileDlg::OnStartTimePlay()
{
    if (CPlayBackDlg* playback = m_pMainDlg ? m_pMainDlg->PlaybackPage() : nullptr) playback->ShowPauseButton(true);
    return 0;
}

// The playback page's play by time: its one start, the driver's tick (timer 10) and what the driver
// asks of the panel, the slider and the play windows. The driver (recorder/time_play_driver) holds the
// logic; the asking pages only name the entry and, for a search, find the records.
#include "exports/progress_protocol.h"
#include "pages/CutMarkerBar.h"
#include "pages/MapDlg.h"
#include "pages/PageController.h"
#include "pages/PlayBackDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs.h"
#include "recorder/play_routines.h"
#include "recorder/time_play_window.h"
#include "settings/LangText.h"
#include "settings/player_settings.h"

#include <QTimer>

#include <algorithm>

void CPlayBackDlg::InitTimePlay()
{
    m_timePlayDriver.SetView(this);
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
    for (int n = 0; n < kPlayWindowCount; ++n) {
        m_timePlayWindows.push_back(std::make_unique<TimePlayWindowAdapter>(n, m_session.timePlay, this));
        m_timePlayDriver.SetWindow(n, m_timePlayWindows.back().get());
    }
    m_timePlayTimer = new QTimer(this);
    m_timePlayTimer->setObjectName("TimePlayTimer");
    m_timePlayTimer->setInterval(100);
    connect(m_timePlayTimer, &QTimer::timeout, this, [this] { OnTimePlayTimer(); });
    m_timePlayTimer->start();
}

void CPlayBackDlg::OnTimePlayTimer()
{
    std::lock_guard<std::mutex> lock(g_csWindowStop);
    m_timePlayDriver.Tick();
}

bool CPlayBackDlg::TimePlayTimerRunning() const { return m_timePlayTimer && m_timePlayTimer->isActive(); }

void CPlayBackDlg::EndTimePlayForClose()
{
    // No tick may start a window between here and the stop of every window that follows.
    m_timePlayTimer->stop();
    std::lock_guard<std::mutex> lock(g_csWindowStop);
    m_pTimePlay->Stop();
    m_pTimePlay->m_bEventMode = 0;
}

void CPlayBackDlg::StartTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b, const FindTimePlayRecords& findRecords)
{
    BeginTimePlay(entry, a, b, nullptr, findRecords);
}

void CPlayBackDlg::StartEventTimePlay(const std::vector<TimeSegment>& segments, const FindTimePlayRecords& findRecords)
{
    const uint32_t a = segments.empty() ? 0 : segments.front().start;
    const uint32_t b = segments.empty() ? 0 : segments.back().end;
    BeginTimePlay(TimePlayEntry::Events, a, b, &segments, findRecords);
}

void CPlayBackDlg::BeginTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b, const std::vector<TimeSegment>* segments,
                                 const FindTimePlayRecords& findRecords)
{
    const bool byRange = entry == TimePlayEntry::Search || entry == TimePlayEntry::LocalFolder;
    if (byRange && g_nVideoMode != 0 && m_panel->m_nLayout != 1) {
        m_panel->SetLayout(1);
        m_panel->SelectCell(0);
    }
    // A backup reads the same records and the same disks: no play by time beside it.
    if (ExportWorkers::Instance().AnyRunning()) {
        dialogs::MessageBox(this, GetLangText("MessageBackupFile"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    m_session.singleFilePlay = 0;  // no record plays by file any more (the folder's Play says so too)
    m_cutBar->OnCancelMarks();
    StopLocalThreads(kPlayWindowCount);
    if (entry == TimePlayEntry::Row || entry == TimePlayEntry::Events) {
        int e = -1;
        CycleFastSpeed(e);
    }
    if (segments && segments->empty()) {
        // No listed event: what played has stopped, and nothing starts.
        ShowPauseButton(false);
        return;
    }
    if (!m_timePlayTimer->isActive()) m_timePlayTimer->start();  // stopped when the main window closed

    if (findRecords) findRecords(a, b);
    if (m_session.results.empty()) return;
    if (entry == TimePlayEntry::Search || entry == TimePlayEntry::Row)
        if (CMapDlg* map = MapWindow()) map->ClearMapForTime(1);
    if (g_nVideoMode == 0 || entry == TimePlayEntry::Events) {
        const auto& channels = m_session.channelItems;
        const int highest = channels.empty() ? 0 : channels.rbegin()->first;
        m_panel->SetLayout(highest > 4 ? 9 : 4);
    }
    m_timePlayDriver.SetMaxChannels(std::min(g_nMaxChnNum, kPlayWindowCount));
    m_timePlayDriver.LoadRecords(m_session.channelItems);
    if (entry != TimePlayEntry::Row && m_timePlayDriver.HasRecords())
        m_panel->SelectCell(m_timePlayDriver.FirstItems().front().nWindow);
    if (m_pController) m_pController->SwitchPage(1);

    if (segments) m_timePlayDriver.StartEvents(*segments);
    else m_timePlayDriver.StartRange(a, b, entry == TimePlayEntry::LocalFolder);
    m_session.timePlay.m_nTimePlayState = PLAY_PLAY;
    if (m_timePlayDriver.TimePlayEnd() != 0)
        ShowSliderRange(m_timePlayDriver.WindowStart(), m_timePlayDriver.WindowEnd());
    ShowPauseButton(true);
}

void CPlayBackDlg::ShowSliderRange(uint32_t start, uint32_t end)
{
    m_slider->setValue(0);
    m_slider->setRange(int(start), int(end));
    m_slider->setValue(int(start));
    m_slider->update();
    m_cutBar->SetTimeRange(start, int32_t(end - start));
}

// ---- what the driver asks of the page ----

int CPlayBackDlg::SelectedCell() const { return m_panel->GetSelectedCell(); }

bool CPlayBackDlg::MaySelectCell() const
{
    return !m_panel->IsEnlarged() && m_panel->m_nLayout != 1 && g_nVideoMode == 0;
}

void CPlayBackDlg::SelectCell(int cell) { m_panel->SelectCell(cell); }

void CPlayBackDlg::RequestStop(uint32_t play)
{
    // The driver asks from within its tick, which holds the windows' stop lock: the stop runs once the
    // tick is over, and only when the play that asked is still the one that runs.
    QMetaObject::invokeMethod(this, [this, play] { OnStopSyncPlay(play); }, Qt::QueuedConnection);
}

void CPlayBackDlg::ShowSliderTime(uint32_t seconds) { m_slider->setValue(int(seconds)); }

void CPlayBackDlg::ShowHour(uint32_t start, uint32_t end) { ShowSliderRange(start, end); }

// The playback page's cut of a marked range: the marker bar under the slider and the two save commands
// of its menu (WM_CUT_BACKUP_RECORD, WM_CUT_BACKUP_AVI). The records are the one the selected window
// plays, or during play by time every record of the played lists (for AVI only those of the channel the
// selected window shows) that overlaps the marks; the work is done by the cut worker of exports/.
#include "pages/CutMarkerBar.h"
#include "pages/PlayBackDlg.h"
#include "pages/PlaybackImages.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"
#include "settings/OperationLog.h"
#include "controls/ProgressDlg.h"

#include <algorithm>
#include <memory>

void CPlayBackDlg::InitCutBar()
{
    m_cutBar = new CCutMarkerBar(this);
    m_cutBar->UseSystemBackground(true, false);
    CutBarItem background;
    background.id = CCutMarkerBar::ID_BACKGROUND;
    background.text = QStringLiteral("Hurricane Aftermath");
    background.bitmap = LoadPageBitmap(175);
    m_cutBar->AddItem(background);
    for (int id : {int(CCutMarkerBar::ID_BEGIN), int(CCutMarkerBar::ID_END)}) {
        CutBarItem marker;
        marker.id = id;
        marker.bitmap = LoadPageBitmap(176);
        marker.transparent = true;
        marker.keyX = marker.keyY = 1;
        m_cutBar->AddItem(marker);
    }
    m_cutBar->SetEnabled(true);
    m_cutBar->SetBackgroundColor(QColor(0xFF, 0xFF, 0xFF), false);
    m_cutBar->ShowItem(CCutMarkerBar::ID_BACKGROUND, true);
    m_cutBar->SetHost({[this] { return IsAnyWindowPlaying(); }, [this] { return CurrentPlayTime(); }, m_slider, m_hWnd,
                       [this] { return m_panel->GetSelectedCell(); }});
    m_cutBar->Redraw();
}

uint32_t CPlayBackDlg::CurrentPlayTime() const
{
    // The play's clock: during play by time its current time. Otherwise the selected window's when it
    // plays a record: where its last picture stands (the record's start before the first one), and while
    // its record is still being opened, that record's start, not where an earlier play stood. Else the
    // time of the last picture any window showed (never 0 while one plays).
    const uint32_t playClock = m_pTimePlay->m_nCurrentTime.load();
    if (IsTimePlay()) return playClock;
    if (LocalThread* w = SelectedWindow()) {
        const PlayWindowStatus status = w->Status();
        if (status.started && status.videoOpen && status.startTime != 0)
            return status.startTime + status.position / 1000;
        const bool opening = status.started && status.startTime == 0 && !status.stopRequested;
        if (opening && w->Item().row.start_time != 0) return w->Item().row.start_time;
    }
    return playClock;
}

void CPlayBackDlg::CollectCutItems(int window)
{
    m_cutItemsAvi.clear();
    for (const auto& [channel, items] : m_session.channelItems)
        if (!items.empty() && items.front().nWindow == window)
            m_cutItemsAvi.insert(m_cutItemsAvi.end(), items.begin(), items.end());
}

LPARAM CPlayBackDlg::OnCutToRecordFile()
{
    RunCut(CutFormat::RecordFile);
    return 0;
}

LPARAM CPlayBackDlg::OnCutToAvi()
{
    RunCut(CutFormat::Avi);
    return 0;
}

void CPlayBackDlg::RunCut(CutFormat format)
{
    int window = m_panel->GetSelectedCell();
    const int32_t t1 = m_cutBar->GetItemTime(CCutMarkerBar::kBeginPosition);
    const int32_t t2 = m_cutBar->GetItemTime(CCutMarkerBar::kEndPosition);
    if (t1 <= 0 || t2 <= 0) {
        // A mark set before any picture was shown has no time to cut at.
        dialogs::MessageBox(this, GetLangText("MessageCutMarkNoTime"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    auto log = std::make_shared<OperationLog>();
    if (t1 == t2) {
        log->Write("dangerous");
        return;
    }
    m_cutStart = uint32_t(std::min(t1, t2));
    m_cutEnd = uint32_t(std::max(t1, t2));

    CutRequest request;
    request.cutStart = m_cutStart;
    request.cutEnd = m_cutEnd;
    request.format = format;
    request.window = window;
    request.log = [log](const std::string& line) { log->Write(line.c_str()); };
    if (IsTimePlay()) {
        request.naming = CutNaming::List;
        if (format == CutFormat::Avi) {
            // The channel of the cell selected when the marks were set: by now the selection may have
            // moved on, and a cell whose record ended can no longer be selected.
            const int c1 = m_cutBar->GetItemCell(CCutMarkerBar::kBeginPosition);
            const int c2 = m_cutBar->GetItemCell(CCutMarkerBar::kEndPosition);
            if (c1 != c2 && c1 >= 0 && c2 >= 0) {
                dialogs::MessageBox(this, GetLangText("MessageCutMarkChannels").arg(c1 + 1).arg(c2 + 1),
                                    GetLangText("MessagePrompt"), dialogs::Icon::Information);
                return;
            }
            if (c1 >= 0) window = c1;
            request.window = window;
            CollectCutItems(window);
            request.items = m_cutItemsAvi;
        } else {
            m_cutItems.clear();
            for (const auto& [channel, items] : m_session.channelItems)
                m_cutItems.insert(m_cutItems.end(), items.begin(), items.end());
            request.items = m_cutItems;
        }
    } else {
        // The record of the selected window, when it plays by file (a listed row or an opened file).
        LocalThread* w = GetLocalThread(window);
        if (!w || !w->Status().started) {
            ShowNoPlayFile();  // the selected cell plays nothing to cut from
            return;
        }
        if (!m_session.singleFilePlay) return;
        request.items = {w->Item()};
        request.naming = w->OpenedDirectly() ? CutNaming::OpenedFile : CutNaming::SingleWindow;
    }
    if (ExportWorkers::Instance().AnyRunning()) {
        dialogs::MessageBox(this, GetLangText("MessageBackupFile"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
        return;
    }
    if (CutPieceCount(request) == 0) {
        // Not one of the records overlaps the marks.
        dialogs::MessageBox(this, GetLangText("MessageTimeBackUp"), GetLangText("MessageClueOn"), dialogs::Icon::Warning);
        return;
    }

    const QString folder = dialogs::FolderName(this, GetLangText("T_SelectDir"), m_strCutFolder);
    if (folder.isEmpty()) return;
    m_strCutFolder = folder;
    request.folder = ToCodePage(folder);

    auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeCut, CutProgressTotal(request));
    if (!CProgressDlg::RunOperation(this, op, [request](const std::shared_ptr<ProgressOperation>& o) {
            CutWorkerThread(o, request);
        }))
        dialogs::MessageBox(this, GetLangText("MessageBackupFile"), GetLangText("MessagePrompt"),
                            dialogs::Icon::Information);
}

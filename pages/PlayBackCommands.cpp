// The playback page's remaining commands: snapshot, Open File, the aspect popup, cut mode, the volume
// and equalizer windows.
#include "pages/CutMarkerBar.h"
#include "pages/EqualizerDlg.h"
#include "pages/FlatIconButton.h"
#include "pages/LocalDirScan.h"
#include "pages/NotifySliderCtrl.h"
#include "pages/PlayBackDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/SnapshotBmp.h"
#include "pages/SoundDlg.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs.h"
#include "recorder/play_routines.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"

#include <QFileInfo>
#include <QMenu>

namespace {

constexpr int kSnapshotWaitMs = 200;  // the longest a snapshot waits for a routine storing a picture

}  // namespace

// ---- pausing for a file dialog, and returning to what was ----

CPlayBackDlg::HeldPlay CPlayBackDlg::HoldForDialog(int n)
{
    HeldPlay held;
    held.timePlay = IsTimePlay();
    if (held.timePlay) {
        held.wasPlaying = TimePlay().m_nTimePlayState.load() != PLAY_PAUSE;
        if (held.wasPlaying) OnPause();
        return held;
    }
    if (LocalThread* w = GetLocalThread(n)) {
        const PlayWindowStatus status = w->Status();
        held.wasPlaying = status.started && status.state != PLAY_PAUSE && status.state != PLAY_STOP;
        if (status.started && status.state != PLAY_PAUSE) w->Pause();
    }
    return held;
}

void CPlayBackDlg::ResumeAfterDialog(int n, const HeldPlay& held)
{
    // A window the user had paused stays paused.
    if (!held.wasPlaying) return;
    if (held.timePlay) {
        m_panel->SelectCell(n);
        OnPlay();
        return;
    }
    if (LocalThread* w = GetLocalThread(n); w && w->Status().started) {
        w->Play();
        ShowPauseButton(true);
    }
}

// ---- snapshot ----

void CPlayBackDlg::OnSnap()
{
    const int n = m_panel->GetSelectedCell();
    LocalThread* w = GetLocalThread(n);
    if (!w || !w->Status().started) {
        ShowNoPlayFile();
        return;
    }
    const HeldPlay held = HoldForDialog(n);
    // The picture on the screen now, with the texts drawn on it; taken before the dialog opens.
    PlayWindowPicture picture;
    const bool havePicture = w->CopyLastPicture(&picture, kSnapshotWaitMs);

    QString path = dialogs::SaveFileName(this, GetLangText("BtSnap"), QString(), QStringLiteral("BMP File (*.bmp)"));
    if (!path.isEmpty() && QFileInfo(path).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0) {
        // The file is a bitmap whatever the user typed: "shot.BMP" keeps its name, "shot.png" gets ".bmp".
        // The dialog asked about the name as typed; the name with ".bmp" is asked about here, so that no
        // file is replaced without a question.
        path += ".bmp";
        if (QFileInfo::exists(path) &&
            dialogs::MessageBox(this, GetLangText("MessageFileReplace").arg(path), GetLangText("MessageClueOn"),
                                dialogs::Icon::Warning, dialogs::Buttons::YesNoDefaultNo) != dialogs::AnswerYes)
            path.clear();
    }
    if (!path.isEmpty()) {
        // A snapshot that could not be written whole leaves no part of it behind (SaveSnapshotBmp).
        if (!havePicture || !SaveSnapshotBmp(ToCodePage(path), picture))
            dialogs::MessageBox(this, path + "\n" + GetLangText("MessageSnapFail"), GetLangText("MessageClueOn"),
                                dialogs::Icon::Warning);
    }
    ResumeAfterDialog(n, held);
}

// ---- Open File ----

void CPlayBackDlg::OnOpen()
{
    int n = m_panel->GetSelectedCell();
    m_panel->ShowSingleCell(n);
    const HeldPlay held = HoldForDialog(n);
    const QString path = dialogs::OpenFileName(this, GetLangText("BtOpen"), QString(), QStringLiteral("kvz File (*.kvz)"));
    if (path.isEmpty()) {
        ResumeAfterDialog(n, held);
        return;
    }
    n = m_panel->GetSelectedCell();
    LocalThread* w = GetLocalThread(n);
    if (!w) return;  // cell 8 never plays
    StopLocalThreads(kPlayWindowCount);  // every window stops; a play by time ends
    m_panel->ReapplyView();

    // The file's own channel and time span: the cut and the slider work from them. A file that is no
    // record keeps 0..0 and its routines report that they cannot play it.
    RecordItem item;
    ReadRecordFileItem(ToCodePage(path), &item);
    item.car = BusNumberOfFileName(QFileInfo(path).fileName().toStdString());  // texts are UTF-8, paths not
    int e = -1;
    CycleFastSpeed(e);
    m_slider->setValue(0);
    g_bFileOpenedDirectly = true;
    TimePlay().m_nTimePlayState = PLAY_PLAY;
    m_cutBar->OnCancelMarks();
    ClearMapForFile();
    StartFilePlay(this, n, item, PLAY_PLAY, 0);
    w->SetStartPending(true);  // Play starts it again after a stop
    m_session.singleFilePlay = 1;  // a cut of this window takes the file alone
    ShowPauseButton(true);
}

// ---- aspect ----

void CPlayBackDlg::OnSetting()
{
    QMenu menu(this);
    menu.setObjectName("AspectMenu");
    const struct {
        QString text;
        int mode;
    } entries[] = {{QStringLiteral("4:3"), 1}, {QStringLiteral("16:9"), 2}, {GetLangText("BTIDAuto"), 0}};
    for (const auto& entry : entries) {
        QAction* action = menu.addAction(entry.text);
        action->setCheckable(true);
        action->setChecked(entry.mode == m_nAspectMode.load());
        const int mode = entry.mode;
        connect(action, &QAction::triggered, this, [this, mode] { OnAspectMode(mode); });
    }
    menu.exec(m_btnSetting->mapToGlobal(QPoint(m_btnSetting->width() / 2, m_btnSetting->height())));
}

void CPlayBackDlg::OnAspectMode(int mode)
{
    if (mode < 0 || mode > 2) return;
    m_nAspectMode = mode;  // the routines read it for every picture
    m_panel->update();
}

// ---- cut mode ----

void CPlayBackDlg::OnCut()
{
    m_bCutBarShown = !m_bCutBarShown;
    ShowCutBar(m_bCutBarShown);
    if (!m_bCutBarShown) m_cutBar->OnCancelMarks();
    m_btnCut->SetIcons(m_bCutBarShown ? 178 : 177, m_bCutBarShown ? 178 : 177);
}

void CPlayBackDlg::ShowCutBar(bool show)
{
    // The marker bar sits where the slider was; the slider moves 8 pixels up over it.
    m_slider->move(m_slider->x(), SliderTop() - (show ? 8 : 0));
    m_cutBar->setVisible(show);
    update();
}

// ---- volume and equalizer ----

void CPlayBackDlg::OnSound()
{
    const bool shown = m_pSoundDlg && (m_pSoundDlg->isVisible() || m_bSoundShownAtPress);
    m_bSoundShownAtPress = false;
    if (m_pSoundDlg) m_pSoundDlg->ForgetFocusHide();  // a hide by this click's press is spent
    if (shown) {
        m_pSoundDlg->hide();
        return;
    }
    if (!m_pSoundDlg) m_pSoundDlg = new CSoundDlg(this);  // a tool window of the page; saves when it goes
    // Just above the button, its left edge 8 pixels left of the button's.
    const QPoint button = m_btnSound->mapToGlobal(QPoint(0, 0));
    m_pSoundDlg->move(button.x() - 8, button.y() - m_pSoundDlg->height());
    m_pSoundDlg->show();
    m_pSoundDlg->activateWindow();
    m_pSoundDlg->Slider()->setFocus();  // losing the focus hides it again
}

void CPlayBackDlg::OnEqualizer()
{
    CEqualizerDlg dlg(this);
    dlg.exec();
}

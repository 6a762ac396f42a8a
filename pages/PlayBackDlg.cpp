#include "pages/PlayBackDlg.h"

#include "pages/CutMarkerBar.h"
#include "pages/FlatIconButton.h"
#include "pages/PlaybackImages.h"
#include "pages/PlaybackSpeed.h"
#include "pages/PageController.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/SoundDlg.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialog_keys.h"
#include "platform/qt/dialogs.h"
#include "recorder/engine_settings.h"
#include "recorder/gps_correction.h"
#include "recorder/play_routines.h"
#include "recorder/record_item.h"
#include "settings/player_settings.h"
#include "recorder/side_data_step.h"
#include "settings/CodePageString.h"
#include "settings/LangText.h"
#include "settings/OperationLog.h"
#include "controls/SoundSettings.h"
#include "controls/StretchBitmapButton.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

const QColor kPageColour(0x44, 0x45, 0x47);  // 0x474544
constexpr int kButtonSize = 30;
constexpr int kButtonGap = 10;
constexpr int kGroupBoxHeight = 36;

}  // namespace

CPlayBackDlg::CPlayBackDlg(PlayerSession& session, PageController* controller, QWidget* parent)
    : QWidget(parent), m_session(session), m_pController(controller)
{
    setObjectName("PlayBackPage");
    m_hWnd = RegisterWindow(this, this);
    FilterDialogKeys(this);
    g_bFileOpenedDirectly = false;
    CreateLocalThreads();
    if (g_vLocalThread.size() != size_t(kPlayWindowCount))
        dialogs::MessageBox(this, "error", QString(), dialogs::Icon::None, dialogs::Buttons::Ok);
    SetPlaybackPageLink(this);
    OnInitDialog();
    InitTimePlay();
}

CPlayBackDlg::~CPlayBackDlg()
{
    // No routine may outlive the page it reports to, and no tick starts one now.
    m_timePlayTimer->stop();
    StopLocalThreads(kPlayWindowCount);
    SetPlaybackPageLink(nullptr);
    FreeLocalThreads();  // the windows live as long as the page
    UnregisterWindow(m_hWnd);
}

CFlatIconButton* CPlayBackDlg::MakeButton(const char* name, int inIcon, int outIcon, const char* tipKey)
{
    auto* b = new CFlatIconButton(this);
    b->setObjectName(name);
    b->resize(inIcon == 148 ? QSize(36, 36) : QSize(kButtonSize, kButtonSize));
    b->SetIcons(inIcon, outIcon);
    b->SetTooltipText(tipKey ? GetLangText(tipKey) : QString(name), true);
    b->DrawTransparent(false);
    b->SetDrawBorder(false, false);
    return b;
}

void CPlayBackDlg::OnInitDialog()
{
    setAutoFillBackground(false);

    m_pictureArea = new QWidget(this);
    m_pictureArea->setObjectName("PictureArea");
    m_panel = new CVideoPanelDlg(m_pictureArea);
    for (int n = 0; n < kPlayWindowCount; ++n) m_cells[n] = m_panel->GetCellHwnd(n);
    m_panel->SetLayout(g_nPlayMode == 1 ? 9 : 4);
    m_panel->SelectCell(0);

    m_groupBox = new CStretchBitmapButton(false, this);
    m_groupBox->setObjectName("ButtonBar");
    m_groupBox->setFocusPolicy(Qt::NoFocus);
    m_groupBox->SetBitmap(141);

    m_slider = new CSkinSliderCtrl(this);
    m_slider->setObjectName("Slider");
    m_slider->CreateThumb(LoadPageBitmap(145), 6, 12);
    m_slider->SetThumbOffset(3);
    m_slider->SetTrackNotify(true);
    m_slider->setRange(0, 0);
    m_slider->setValue(0);
    connect(m_slider, &CSkinSliderCtrl::releasedCapture, this, [this] { OnSliderReleased(); });
    connect(m_slider, &CSkinSliderCtrl::hScroll, this, [this](int code, int) { OnHScroll(code); });

    m_speedLabel = new QLabel(::SpeedLabel(0), this);  // the x1 of the speed table, as after any reset
    m_speedLabel->setObjectName("SpeedLabel");
    m_speedLabel->setAlignment(Qt::AlignCenter);
    m_speedLabel->setStyleSheet("color: #C4C4C4; background: transparent;");
    m_speedLabel->resize(50, kButtonSize);

    m_btnOpen = MakeButton("open", 148, 147, LangKey("BtOpen"));
    m_btnPlay = MakeButton("play", 150, 149, LangKey("BtPlay"));
    m_btnPause = MakeButton("pause", 153, 151, LangKey("BtPause"));
    m_btnStop = MakeButton("stop", 155, 154, LangKey("BtStop"));
    m_btnStep = MakeButton("step", 157, 156, LangKey("BtStep"));
    m_btnSnap = MakeButton("snap", 159, 158, LangKey("BtSnap"));
    m_btnFast = MakeButton("fast", 161, 160, LangKey("BtFast"));
    m_btnSlow = MakeButton("slow", 163, 162, LangKey("BtSlow"));
    m_btnCut = MakeButton("cut", 177, 177, LangKey("BtCut"));
    m_btnScreen = MakeButton("Screen", 187, 186, LangKey("BtScreen"));
    m_btnSetting = MakeButton("Setting", 185, 184, LangKey("BtIDDisScale"));
    m_btnNormal = MakeButton("nor", 172, 171, LangKey("BtRevert"));
    m_btnMap = MakeButton("map", 194, 193, LangKey("BtMap"));
    m_btnGSensor = MakeButton("GSensor", 212, 211, nullptr);  // a fixed tip, not a language text
    m_btnEqualizer = MakeButton("Equalizer", 216, 215, LangKey("BtEqalizer"));
    m_btnSound = MakeButton("Sound", 220, 219, LangKey("T_SoundAdjust"));
    m_btnWndNum = MakeButton("wndnum", 199, 200, LangKey("BtSetWnd"));
    m_btnWndNum->hide();  // the window count is fixed at start
    m_btnGSensor->hide();
    // The equalizer button is offered: without it the equalizer could only be set by editing its file.

    connect(m_btnPlay, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(m_btnPause, &QPushButton::clicked, this, [this] { OnPause(); });
    connect(m_btnStep, &QPushButton::clicked, this, [this] { OnStep(); });
    connect(m_btnStop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_btnFast, &QPushButton::clicked, this, [this] { OnFast(); });
    connect(m_btnSlow, &QPushButton::clicked, this, [this] { OnSlow(); });
    connect(m_btnNormal, &QPushButton::clicked, this, [this] { OnNormalSpeed(); });
    connect(m_btnScreen, &QPushButton::clicked, this, [this] { OnScreen(); });
    connect(m_btnMap, &QPushButton::clicked, this, [this] { OnMap(); });
    connect(m_btnSnap, &QPushButton::clicked, this, [this] { OnSnap(); });
    connect(m_btnOpen, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_btnSetting, &QPushButton::clicked, this, [this] { OnSetting(); });
    connect(m_btnCut, &QPushButton::clicked, this, [this] { OnCut(); });
    // A press on the button takes the focus from a shown volume window, which hides it before the click
    // arrives; the click must then leave it hidden rather than show it again.
    connect(m_btnSound, &QPushButton::pressed, this, [this] {
        m_bSoundShownAtPress = m_pSoundDlg && (m_pSoundDlg->isVisible() || m_pSoundDlg->HidJustNow());
    });
    connect(m_btnSound, &QPushButton::clicked, this, [this] { OnSound(); });
    connect(m_btnEqualizer, &QPushButton::clicked, this, [this] { OnEqualizer(); });

    ShowPauseButton(false);

    m_sliderTimer = new QTimer(this);
    m_sliderTimer->setInterval(kSliderTimerMs);
    connect(m_sliderTimer, &QTimer::timeout, this, [this] { OnSliderTimer(); });
    m_sliderTimer->start();

    LoadGpsCorrectionTable(297000);
    LoadEqualizerSettings();
    LoadSoundSettings();
    // The play routines cannot reach the language file; they take the GPS overlay prefixes from here.
    auto text = [](const char* key) { return GetLangText(key).toStdU16String(); };
    SetOverlayLanguageTexts({text("Car_speed"), text("Northern_latitude"), text("South_latitude"),
                             text("East_longitude"), text("West_longitude")});
    InitCutBar();
    ShowCutBar(false);
    resize(800, 600);
    LayoutControls();
}

// ---- layout and painting ----

void CPlayBackDlg::LayoutControls()
{
    // The page fills the main window's page area; what lies below it would never be seen.
    if (QWidget* area = parentWidget(); area && size() != area->size()) {
        setGeometry(QRect(QPoint(0, 0), area->size()));
        return;  // the resize lays the page out
    }
    const QRect r = rect();
    const QRect group(5, r.bottom() - 2 - kGroupBoxHeight, std::max(0, r.width() - 10), kGroupBoxHeight);
    m_groupBox->setGeometry(group);
    const int y = group.top() + (kGroupBoxHeight - kButtonSize) / 2;

    int x = group.left() + 10;
    for (QWidget* w : std::initializer_list<QWidget*>{m_btnStop, m_btnPlay, m_btnStep, m_btnSlow, m_btnFast,
                                                      m_speedLabel, m_btnNormal, m_btnCut}) {
        w->move(x, y);
        x += w->width() + 4;
    }
    m_btnPause->setGeometry(m_btnPlay->geometry());

    m_btnOpen->move(group.right() - 20 - m_btnOpen->width() + 1, group.top());
    int right = m_btnOpen->x() - kButtonGap;
    for (CFlatIconButton* b : {m_btnSnap, m_btnSetting, m_btnScreen, m_btnMap, m_btnGSensor, m_btnWndNum,
                               m_btnEqualizer, m_btnSound}) {
        b->move(right - b->width(), y);
        right = b->x() - kButtonGap;
    }

    // The slider sits above the cut bar's place, over the bar itself while cut mode shows it.
    m_slider->setGeometry(3, SliderTop() - (m_bCutBarShown ? 8 : 0), std::max(0, r.width() - 6), 18);
    m_slider->SetSkin(LoadPageBitmap(144), LoadPageBitmap(146), m_slider->width(), true);
    m_cutBar->setGeometry(3, SliderTop() + 12, std::max(0, r.width() - 6), 10);

    const QRect picture(0, 0, r.width(), std::max(0, r.height() - 90));
    m_pictureArea->setGeometry(picture);
    m_panel->setGeometry(QRect(QPoint(0, 0), picture.size()));
    m_nPanelWidth = picture.width();
    m_nPanelHeight = picture.height();
    m_panel->RefreshLayout();
    UpdateButtonBackgrounds();
}

void CPlayBackDlg::UpdateButtonBackgrounds()
{
    // Each button shows the piece of the stretched bar that lies under it.
    const QRect group = m_groupBox->geometry();
    if (group.isEmpty()) return;
    const QImage bar = LoadPageBitmap(141).scaled(group.size());
    for (CFlatIconButton* b : findChildren<CFlatIconButton*>(QString(), Qt::FindDirectChildrenOnly))
        b->SetBackgroundImage(bar, b->geometry().translated(-group.topLeft()), true);
}

void CPlayBackDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

void CPlayBackDlg::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kPageColour);
}

// ---- helpers ----

LocalThread* CPlayBackDlg::SelectedWindow() const
{
    return GetLocalThread(m_panel ? m_panel->GetSelectedCell() : 0);
}

void CPlayBackDlg::ShowNoPlayFile()
{
    dialogs::MessageBox(this, GetLangText("MessageNoPlayFile"), GetLangText("MessagePrompt"),
                        dialogs::Icon::Information);
}

bool CPlayBackDlg::IsAnyWindowPlaying() const
{
    return IsTimePlay() || AnyWindowStarted();
}

void CPlayBackDlg::ShowPauseButton(bool show)
{
    if (show) {
        m_btnPause->setGeometry(m_btnPlay->geometry());
        m_btnPause->show();
        m_btnPause->update();
        m_btnPlay->hide();
    } else {
        m_btnPause->hide();
        m_btnPlay->show();
    }
}

// ---- speeds ----

void CPlayBackDlg::ApplySpeedTexts(int e, bool fastChanged)
{
    if (!IsSpeedInRange(e)) {
        // Nothing to show for it: only the other button's tip is refreshed.
        CFlatIconButton* other = fastChanged ? m_btnSlow : m_btnFast;
        other->SetTooltipText(other->toolTip(), true);
        return;
    }
    m_speedLabel->setText(::SpeedLabel(e));
    m_btnFast->SetTooltipText(GetLangText(FastTooltipKey(e)), true);
    m_btnSlow->SetTooltipText(GetLangText(SlowTooltipKey(e)), true);
}

void CPlayBackDlg::CycleFastSpeed(int& e)
{
    e = CycleFastSpeedValue(e);
    ApplySpeedTexts(e, true);
}

void CPlayBackDlg::CycleSlowSpeed(int& e)
{
    e = CycleSlowSpeedValue(e);
    ApplySpeedTexts(e, false);
}

void CPlayBackDlg::StepFastSpeed(int& e)
{
    e = StepFastSpeedValue(e);
    ApplySpeedTexts(e, true);
}

void CPlayBackDlg::StepSlowSpeed(int& e)
{
    e = StepSlowSpeedValue(e);
    ApplySpeedTexts(e, false);
}

void CPlayBackDlg::ChangeSpeed(bool faster)
{
    if (!AnyVideoThread()) return;  // nothing started: the speed buttons do nothing
    const int n = m_panel->GetSelectedCell();
    LocalThread* w = GetLocalThread(n);
    TimePlayState& tp = *m_pTimePlay;
    const bool timePlay = IsTimePlay();
    if (!timePlay && !w) return;
    int target = timePlay ? tp.m_nTimePlaySpeed.load() : w->Status().speed;
    if (faster) {
        if (m_bWheelFast) StepFastSpeed(target);
        else CycleFastSpeed(target);
    } else {
        if (m_bWheelSlow) StepSlowSpeed(target);
        else CycleSlowSpeed(target);
    }

    if (timePlay) {
        tp.m_nTimePlaySpeed = target;
        uint32_t t = 0;
        for (int j = 0; j < kPlayWindowCount; ++j) {
            LocalThread* wj = GetLocalThread(j);
            if (!wj) continue;
            if (wj->Status().started) wj->SetSpeed(target);  // every window of the play at the one speed
            if (wj->Status().started && target == 0) {
                // Back to x1: only the selected window is heard.
                wj->HoldAudio(j != n);
                wj->RequestSeek(tp.m_nCurrentTime.load(), SEEK_AUDIO);
                t = std::max(t, tp.m_nWindowTime[j].load());
            } else {
                wj->HoldAudio(true);
            }
        }
        if (t != 0) SeekTimePlay(t);  // every window starts again at t, at x1
        return;
    }
    w->SetSpeed(target);
    ReseekAfterSpeedChange(*w, target);
}

void CPlayBackDlg::ReseekAfterSpeedChange(LocalThread& w, int speed)
{
    // The sound is heard at x1 only; on the way back both routines meet again at the slider's position.
    const PlayWindowStatus status = w.Status();
    if (!status.audioOpen || speed != 0) {
        w.HoldAudio(true);
        return;
    }
    w.RequestSeek(status.startTime + uint32_t(m_slider->value()) / 1000, SEEK_BOTH);
    w.HoldAudio(false);
}

void CPlayBackDlg::OnFast() { ChangeSpeed(true); }
void CPlayBackDlg::OnSlow() { ChangeSpeed(false); }

void CPlayBackDlg::ReturnOtherWindowsToNormal(const LocalThread* selected)
{
    // The other started windows come back to x1 too, each re-seeking to its own position so that its
    // sound meets its picture again.
    for (int j = 0; j < kPlayWindowCount; ++j) {
        LocalThread* wj = GetLocalThread(j);
        if (!wj || wj == selected) continue;
        const PlayWindowStatus status = wj->Status();
        if (!status.started || status.speed == 0) continue;
        wj->SetSpeed(0);
        if (status.videoOpen) wj->RequestSeek(status.startTime + status.position / 1000, SEEK_BOTH);
    }
}

bool CPlayBackDlg::AnyVideoThread()
{
    return AnyWindowStarted();
}

void CPlayBackDlg::OnNormalSpeed()
{
    // With nothing started the step back to x1 would not run, leaving the speed at x1/32.
    if (!AnyVideoThread()) return;
    if (IsTimePlay()) {
        m_pTimePlay->m_nTimePlaySpeed = kMinSpeed;
    } else if (LocalThread* w = SelectedWindow()) {
        ReturnOtherWindowsToNormal(w);
        w->SetSpeed(kMinSpeed);
    }
    OnSlow();  // from x1/32 the slow button's cycle comes back to x1
}

void CPlayBackDlg::OnMouseWheel(int zDelta)
{
    if (zDelta < 0) {
        m_bWheelSlow = 1;
        OnSlow();
        m_bWheelSlow = 0;
    } else {
        m_bWheelFast = 1;
        OnFast();
        m_bWheelFast = 0;
    }
}

void CPlayBackDlg::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0) OnMouseWheel(delta);
    event->accept();
}

// ---- transport ----

void CPlayBackDlg::OnPlay()
{
    TimePlayState& tp = *m_pTimePlay;
    if (IsTimePlay()) {
        // Paused, or stepped (the step may still be under way, or no window plays to end it).
        if (tp.m_nTimePlayState == PLAY_PAUSE || tp.m_nTimePlayState == PLAY_STEP) {
            tp.m_nTimePlayState = PLAY_PLAY;
            for (const auto& w : g_vLocalThread)
                if (w->Status().started) w->Play();
        } else {
            PlaySelectedRecord();
        }
        ShowPauseButton(true);
        return;
    }
    const int n = m_panel->GetSelectedCell();
    LocalThread* w = GetLocalThread(n);
    if (!w) {
        ShowNoPlayFile();
        return;
    }
    const PlayWindowStatus status = w->Status();
    if (!status.started && !status.startPending) {
        if (!m_pController || !m_pController->HasSelectedRecord()) {
            ShowNoPlayFile();
            return;
        }
    } else if (status.startPending && !status.started) {
        // A record opened directly whose routines were stopped since: play it again.
        g_bFileOpenedDirectly = true;
        int e = -1;
        CycleFastSpeed(e);
        m_slider->setValue(0);
        tp.m_nTimePlayState = PLAY_PLAY;
        ClearMapForFile();
        StartFilePlay(this, n, w->Item(), PLAY_PLAY, 0);
        ShowPauseButton(true);
        return;
    }
    if (status.state == PLAY_PAUSE) w->Play();
    else PlaySelectedRecord();
    ShowPauseButton(true);
}

void CPlayBackDlg::OnPause() { HoldPlayback(PLAY_PAUSE); }

void CPlayBackDlg::OnStep() { HoldPlayback(PLAY_STEP); }  // the routine shows one picture and pauses again

void CPlayBackDlg::HoldPlayback(PlayState state)
{
    if (IsTimePlay()) {
        // One state for every window of the play; windows started later begin in it.
        m_pTimePlay->m_nTimePlayState = state;
        for (const auto& w : g_vLocalThread) {
            if (!w->Status().started) continue;
            if (state == PLAY_STEP) w->Step();
            else w->Pause();
        }
    } else {
        LocalThread* w = SelectedWindow();
        if (!w || !w->Status().started) {
            ShowNoPlayFile();
            return;
        }
        if (state == PLAY_STEP) w->Step();
        else w->Pause();
    }
    ShowPauseButton(false);
}

void CPlayBackDlg::OnStop()
{
    int e = -1;
    CycleFastSpeed(e);
    m_slider->setValue(0);
    if (IsTimePlay()) {
        StopTimePlay();
        return;
    }
    LocalThread* w = SelectedWindow();
    if (!w || !w->Status().started) {
        ShowNoPlayFile();
        return;
    }
    StopWindow(*w);
}

void CPlayBackDlg::StopCurrentPlayback()
{
    if (IsTimePlay()) {
        StopTimePlay();
        return;
    }
    LocalThread* w = SelectedWindow();
    if (!w || !w->Status().started) return;
    m_slider->setValue(m_slider->maximum());
    StopWindow(*w);
}

void CPlayBackDlg::StopAllWindows()
{
    StopCurrentPlayback();
    StopLocalThreads(kPlayWindowCount);
    m_slider->setValue(0);
}

void CPlayBackDlg::StopTimePlay()
{
    StopLocalThreads(kPlayWindowCount);
    m_pTimePlay->m_bTimePlay = 0;
    m_pTimePlay->m_nTimePlayState = PLAY_STOP;
    ShowPauseButton(false);
}

void CPlayBackDlg::StopWindow(LocalThread& w)
{
    if (w.Status().videoOpen) {
        w.RequestStop();
        ShowPauseButton(false);
    }
}

void CPlayBackDlg::PlaySelectedRecord()
{
    // Asked from this page, an empty selection of the search list stays silent.
    m_session.playRequestFromPage = 1;
    const RecordItem* item = nullptr;
    if (m_pController && m_pController->TakeSelectedRecord(&item)) PlayFile(item);
}

void CPlayBackDlg::PlayFile(const RecordItem* found)
{
    const std::optional<RecordItem> item = found ? std::optional<RecordItem>(*found) : std::nullopt;
    StopLocalThreads(kPlayWindowCount);
    if (item) {
        m_session.playedItem = *item;
        StartSelectedWindow(*item);
    }
    const int cell = m_panel->GetSelectedCell();
    m_panel->ShowSingleCell(cell);
    if (LocalThread* w = GetLocalThread(cell)) w->Play();
    ShowPauseButton(true);
    for (int n = 0; n < kPlayWindowCount; ++n)
        if (LocalThread* w = GetLocalThread(n)) w->SetSpeed(0);
    if (m_pController) m_pController->SwitchPage(1);
}

void CPlayBackDlg::SelectFirstWindow() { m_panel->SelectCell(0); }

void CPlayBackDlg::StartSelectedWindow(const RecordItem& item)
{
    int e = -1;
    CycleFastSpeed(e);
    m_slider->setValue(0);
    const int n = m_panel->GetSelectedCell();
    if (!GetLocalThread(n)) return;  // cell 8 is shown but never plays

    uint32_t start = 0, end = 0;
    if (m_pController && m_pController->SearchRange(&start, &end)) SetSearchRange(start, end);
    m_pTimePlay->m_nTimePlayState = PLAY_PLAY;
    m_cutBar->OnCancelMarks();
    // The start stops the window's old routines and waits for them before the new ones run; a routine
    // that outlived its wait sees that its start is no longer the newest and ends.
    StartFilePlay(this, n, item, PLAY_PLAY, 0);
}

LPARAM CPlayBackDlg::OnPlayRange(WPARAM wParam, LPARAM lParam)
{
    if (!wParam || !lParam) return 0;
    const int first = LParamFirst(lParam), second = LParamSecond(lParam);
    // A window whose routines ended shows black, not the last picture of a record no longer played.
    if (first == -2 && second >= 0 && second < kPlayWindowCount && m_cells[second]) {
        LocalThread* ended = GetLocalThread(second);
        if (ended && wParam == ended->PositionToken()) {
            m_cells[second]->Present(RenderedPicture{});
            ShowNotice(wParam, second);  // a record that could not be shown keeps saying so after its end
        }
    }
    if (m_slider->IsThumbPressed()) return 0;
    LocalThread* w = SelectedWindow();
    // Only the selected window's messages move the slider; the address names the sender.
    if (!w || wParam != w->PositionToken()) return 0;
    const PlayWindowStatus status = w->Status();
    if (status.stopRequested) return 0;
    if (second == -1) {
        m_slider->setRange(0, int(std::min<uint32_t>(status.duration, INT32_MAX)));
        m_cutBar->SetTimeRange(status.startTime, int32_t(status.duration / 1000));
        m_slider->setValue(0);
    } else if (first == -2) {
        // A record whose rest cannot be read leaves the slider where its play ended.
        m_slider->setValue(status.notice == PlayNotice::RestUnreadable ? int(std::min<uint32_t>(status.position, INT32_MAX)) : 0);
    }
    return 0;
}

QString CPlayBackDlg::ShowNotice(WPARAM token, int nWnd)
{
    if (nWnd < 0 || nWnd >= kPlayWindowCount || !m_panel) return QString();
    LocalThread* w = GetLocalThread(nWnd);
    CVideoCell* cell = m_panel->GetCellHwnd(nWnd);
    if (!w || !cell || token != w->PositionToken()) return QString();
    // The status is read now: a picture that arrived since, or a newer start, has cleared it.
    const char* key = nullptr;
    switch (w->Status().notice) {
    case PlayNotice::None: return QString();
    case PlayNotice::NoPicture: key = "T_NoPicture"; break;
    case PlayNotice::Unopenable: key = "T_RecordUnopenable"; break;
    case PlayNotice::RestUnreadable: key = "T_RecordRestUnreadable"; break;
    }
    const QString text = GetLangText(key);
    cell->SetNotice(text);
    return text;
}

LPARAM CPlayBackDlg::OnNoPicture(WPARAM token, LPARAM nWnd)
{
    if (nWnd < 0 || nWnd >= kPlayWindowCount) return 0;
    const QString said = ShowNotice(token, int(nWnd));
    if (said.isEmpty()) return 0;
    const std::string line = ToCodePage(said) + ": " + GetLocalThread(int(nWnd))->Item().filename;
    OperationLog().Write(line.c_str());
    return 0;
}

LPARAM CPlayBackDlg::OnPlayFileEnd()
{
    ShowPauseButton(false);
    return 0;
}

LPARAM CPlayBackDlg::OnStopSyncPlay(uint32_t play)
{
    if (!IsTimePlay() || play != m_pTimePlay->m_nPlayGeneration.load()) return 0;
    StopLocalThreads(kPlayWindowCount);
    m_pTimePlay->m_bTimePlay = 0;
    m_pTimePlay->m_nTimePlayState = PLAY_STOP;
    ShowPauseButton(false);
    int e = -1;
    CycleFastSpeed(e);
    m_slider->setValue(0);
    return 0;
}

// ---- the slider ----

void CPlayBackDlg::OnSliderTimer()
{
    if (IsTimePlay()) return;  // the time play moves the slider itself
    LocalThread* w = SelectedWindow();
    if (!w) return;
    const PlayWindowStatus status = w->Status();
    const uint32_t position = status.position, duration = status.duration;
    // A thumb held by the mouse stays where the user puts it.
    if (position <= duration && status.started && duration > 0 && status.state != PLAY_PAUSE &&
        !(QApplication::mouseButtons() & Qt::LeftButton && m_slider->IsThumbPressed())) {
        m_slider->setValue(int(position));
        m_slider->update();
    }
}

void CPlayBackDlg::SeekSelectedWindow(int64_t secondsBack)
{
    LocalThread* w = SelectedWindow();
    if (!w) return;
    const PlayWindowStatus status = w->Status();
    if (!status.videoOpen) return;
    const int64_t seek = int64_t(status.startTime) + m_slider->value() / 1000 - secondsBack;
    w->RequestSeek(uint32_t(std::max<int64_t>(0, seek)), SEEK_BOTH);
}

void CPlayBackDlg::SeekTimePlay(uint32_t seconds)
{
    // Every window stops; the time-play driver starts them again at the new time at its next tick and
    // puts the slider there, also when the time lies before the one the slider showed. A paused play
    // stays paused there (each window shows its picture of the new time) and Play resumes it.
    const int state = m_pTimePlay->m_nTimePlayState.load();
    StopLocalThreads(kPlayWindowCount);
    m_pTimePlay->QueueSeek(seconds, state);
    ShowPauseButton(m_pTimePlay->m_nTimePlayState.load() == PLAY_PLAY);
}

void CPlayBackDlg::OnSliderReleased()
{
    if (g_bMapOpen) PostMessage(m_hWnd, WM_MAP_CLEAR_TRACK, 0, 0);
    if (IsTimePlay()) {
        SeekTimePlay(uint32_t(m_slider->value()));  // during play by time the slider counts seconds
        return;
    }
    SeekSelectedWindow(0);
    m_slider->SetThumbPressed(0);
}

void CPlayBackDlg::OnHScroll(int code)
{
    if (code == CSkinSliderCtrl::TB_THUMBPOSITION) m_slider->SetThumbPressed(0);
}

// ---- hot keys ----

void CPlayBackDlg::OnHotkeyFast()
{
    if (!AnyVideoThread()) return;  // as with the fast button
    if (IsTimePlay()) {
        m_pTimePlay->m_nTimePlaySpeed = 3;
    } else {
        // Every started window goes to x8; the selected one then steps on to x16.
        for (const auto& w : g_vLocalThread)
            if (w->Status().started) w->SetSpeed(3);
        if (LocalThread* w = SelectedWindow()) w->SetSpeed(3);
    }
    OnFast();
}

void CPlayBackDlg::OnHotkeyBack60()
{
    OnNormalSpeed();
    if (IsTimePlay()) {
        const uint32_t minimum = uint32_t(m_slider->minimum());
        const uint32_t back = uint32_t(m_slider->value()) - 60;
        SeekTimePlay(back > minimum ? back : minimum);
    }
    SeekSelectedWindow(60);
    m_slider->SetThumbPressed(0);
}

void CPlayBackDlg::OnHotkeyNormal() { OnNormalSpeed(); }

void CPlayBackDlg::OnScreen()
{
    if (!m_pController) return;
    m_bFullScreen = !m_bFullScreen;
    m_pController->SetFullScreen(m_bFullScreen);
}

// ---- messages ----

LPARAM CPlayBackDlg::OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PLAY_FILE_RANGE: return OnPlayRange(wParam, lParam);
    case WM_PLAY_FILE_END: return OnPlayFileEnd();
    case WM_PLAY_NO_PICTURE: return OnNoPicture(wParam, lParam);
    case WM_MAP_ADD_POINT: return OnMapAddPoint(wParam);
    case WM_MAP_CLEAR_TRACK: return OnMapClearPath();
    case WM_CUT_BACKUP_RECORD: return OnCutToRecordFile();
    case WM_CUT_BACKUP_AVI: return OnCutToAvi();
    default: return 0;
    }
}

// ---- what the play routines ask ----

void CPlayBackDlg::GetSearchRange(uint32_t* start, uint32_t* end) const
{
    *start = m_searchStart.load();
    *end = m_searchEnd.load();
}

RenderTarget* CPlayBackDlg::CellTarget(int nWnd)
{
    return nWnd >= 0 && nWnd < kPlayWindowCount ? m_cells[nWnd] : nullptr;
}

void CPlayBackDlg::GetPanelSize(int* width, int* height) const
{
    *width = m_nPanelWidth.load();
    *height = m_nPanelHeight.load();
}

int CPlayBackDlg::SliderTop() const
{
    const int cutBarTop = rect().bottom() + 1 - 70;
    return cutBarTop - 12;
}

void CPlayBackDlg::OnLocalThreadsStopped()
{
    // Time play off and the speed texts back to x1.
    m_pTimePlay->Stop();
    if (m_speedLabel) {
        m_btnFast->SetTooltipText(GetLangText("BtFast"), true);
        m_btnSlow->SetTooltipText(GetLangText("BtSlow"), true);
        m_speedLabel->setText(::SpeedLabel(0));
    }
}

// The playback page (page slot 1 of the main window): the eight play windows and the video panel that
// shows them, the transport (play, pause, single step, stop), the speeds from x1/32 to x32 with their
// label, the mouse wheel, the position slider and the main window's hot keys. Every command acts on the
// selected panel cell's window or, while synchronised playback by time runs, on that playback as a whole.
// The page also owns the play by time itself: its driver, the driver's tick (timer 10) and its windows.
#pragma once

#include "exports/cut_jobs.h"
#include "pages/FlatIconButton.h"
#include "pages/PlayerSession.h"
#include "platform/qt/messages.h"
#include "recorder/local_thread.h"
#include "recorder/time_play_driver.h"
#include "recorder/time_play_state.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CCutMarkerBar;
class CMapDlg;
class CSkinSliderCtrl;
class CSoundDlg;
class CStretchBitmapButton;
class CVideoPanelDlg;
class PageController;
class QLabel;
class QTimer;
struct RecordItem;

// Where a play by time is asked for: the search page's Play by time (its search, over the pickers'
// range), a folder of the local-folder page, a record double-clicked in a list (from its start on), or
// the event page's events.
enum class TimePlayEntry { Search, LocalFolder, Row, Events };

class CPlayBackDlg : public QWidget, public MessageReceiver, public PlaybackPageLink, private TimePlayView {
    Q_OBJECT
public:
    static constexpr int kSliderTimerMs = 600;

    // The page shares `session` with the other pages and asks `controller` (may be null: a page on its
    // own) for what concerns them.
    CPlayBackDlg(PlayerSession& session, PageController* controller, QWidget* parent = nullptr);
    // A page on its own, over the process's session.
    explicit CPlayBackDlg(QWidget* parent = nullptr) : CPlayBackDlg(AppSession(), nullptr, parent) {}
    ~CPlayBackDlg() override;

    // WM_PLAY_FILE_RANGE, WM_PLAY_FILE_END, WM_MAP_ADD_POINT, WM_MAP_CLEAR_TRACK.
    LPARAM OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // Transport.
    void OnPlay();
    void OnPause();
    void OnStep();
    void OnStop();
    void OnFast();
    void OnSlow();
    void OnNormalSpeed();
    void OnMouseWheel(int zDelta);
    void OnSliderTimer();
    void OnSliderReleased();
    void OnHScroll(int code);
    // Play by file, the whole start: every window stops; `item` (null: the search page found no record
    // for its row) plays in the selected cell's window from its start at x1, alone in the panel; the
    // page comes to the front.
    void PlayFile(const RecordItem* item);
    // A new search: the first cell (window 0) becomes the selected one.
    void SelectFirstWindow();

    // Play by time, the whole start: every window stops; `findRecords` (when given: the asking page's
    // search) fills the session's results and channel lists for [first, last]; the panel shows enough
    // cells for the channels found and the page comes to the front; the play runs over [a, b] (a
    // folder's range widened by a second on each side) or over the event segments (ascending). Nothing
    // starts while an export runs, nor when no record was found.
    using FindTimePlayRecords = std::function<void(uint32_t first, uint32_t last)>;
    void StartTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b, const FindTimePlayRecords& findRecords = {});
    void StartEventTimePlay(const std::vector<TimeSegment>& segments, const FindTimePlayRecords& findRecords);
    // Timer 10, every 100 ms from the page's start: the tick of the play by time.
    void OnTimePlayTimer();
    bool TimePlayTimerRunning() const;
    // The main window closes: the play by time goes off and its timer stops, before the windows stop.
    void EndTimePlayForClose();
    const TimePlayDriver& TimePlayDriverState() const { return m_timePlayDriver; }
    LPARAM OnPlayRange(WPARAM wParam, LPARAM lParam);
    LPARAM OnPlayFileEnd();
    // WM_PLAY_NO_PICTURE: the window's cell says what of its record cannot be shown (no picture, the
    // record cannot be opened, its rest cannot be read), and the operation log gets the same line.
    LPARAM OnNoPicture(WPARAM token, LPARAM nWnd);
    // Puts the window's notice into its cell; the notice text, or an empty one when the window has none
    // (or the message is from an older start).
    QString ShowNotice(WPARAM token, int nWnd);
    // The driver's stop request of play `play` (see TimePlayState::m_nPlayGeneration); dropped when
    // another play was started or sought since.
    LPARAM OnStopSyncPlay(uint32_t play);

    // The map: shown docked and centred on its default point, centred again 200 ms later; the track
    // points of the play routines (WM_MAP_ADD_POINT names one in the map mailbox) and their clearing.
    void OnMap();
    LPARAM OnMapAddPoint(WPARAM sequence);
    LPARAM OnMapClearPath();

    // Snapshot of the selected window as a BMP file; Open File of a stand-alone record; the aspect popup
    // and its commands (0 auto, 1 4:3, 2 16:9); cut mode on or off; the volume and equalizer windows.
    void OnSnap();
    void OnOpen();
    void OnSetting();
    void OnAspectMode(int mode);
    void OnCut();
    void ShowCutBar(bool show);
    bool IsCutBarShown() const { return m_bCutBarShown; }

    // The cut of the range marked on the cut bar (WM_CUT_BACKUP_RECORD, WM_CUT_BACKUP_AVI): into a folder
    // the user picks, from the record the selected window plays or, during play by time, from the played
    // lists (all channels for record files, the selected window's channel for AVI).
    LPARAM OnCutToRecordFile();
    LPARAM OnCutToAvi();
    // m_cutItemsAvi := the records of the channel lists whose first record plays in `window`.
    void CollectCutItems(int window);
    CCutMarkerBar* CutBar() const { return m_cutBar; }
    // The playback time the cut bar marks: the play by time's, else the selected window's.
    uint32_t CurrentPlayTime() const;
    void OnSound();
    void OnEqualizer();
    CSoundDlg* SoundWindow() const { return m_pSoundDlg; }

    // Hot keys of the main window: Right, Left and Down (Escape leaves full screen through OnScreen).
    void OnHotkeyFast();
    void OnHotkeyBack60();
    void OnHotkeyNormal();

    // Used by the other pages.
    void StopCurrentPlayback();
    // What plays is stopped, then every window, and the slider returns to 0 (before a search).
    void StopAllWindows();
    void ShowPauseButton(bool show);
    void CycleFastSpeed(int& e);
    void CycleSlowSpeed(int& e);
    void StepFastSpeed(int& e);
    void StepSlowSpeed(int& e);
    bool IsAnyWindowPlaying() const;
    // The time-play state the page reads and steers: the session's, unless another is attached.
    void SetTimePlay(TimePlayState* control) { m_pTimePlay = control ? control : &m_session.timePlay; }
    TimePlayState& TimePlay() const { return *m_pTimePlay; }

    // The search range the play routines keep to (calendar seconds); taken from the record-search page
    // at every play of a record item when there is one.
    void SetSearchRange(uint32_t start, uint32_t end)
    {
        m_searchStart = start;
        m_searchEnd = end;
    }

    // Called by the main window.
    WindowHandle Handle() const override { return m_hWnd; }
    bool IsFullScreen() const { return m_bFullScreen; }
    void SetFullScreenFlag(bool on) { m_bFullScreen = on; }
    void LayoutControls();
    void OnScreen();  // full screen on or off
    CFlatIconButton* StopButton() const { return m_btnStop; }

    // What the play routines ask of the page (any thread).
    void GetSearchRange(uint32_t* start, uint32_t* end) const override;
    int GetAspectMode() const override { return m_nAspectMode.load(); }
    RenderTarget* CellTarget(int nWnd) override;
    void GetPanelSize(int* width, int* height) const override;
    void SetCurrentTime(uint32_t seconds) override { m_pTimePlay->m_nCurrentTime = seconds; }
    TimePlayState* SharedTimePlay() override { return m_pTimePlay; }
    void OnLocalThreadsStopped() override;

    // Controls, for the main window and tests.
    CSkinSliderCtrl* Slider() const { return m_slider; }
    QLabel* SpeedLabel() const { return m_speedLabel; }
    CFlatIconButton* PlayButton() const { return m_btnPlay; }
    CFlatIconButton* PauseButton() const { return m_btnPause; }
    CFlatIconButton* FastButton() const { return m_btnFast; }
    CFlatIconButton* SlowButton() const { return m_btnSlow; }
    CVideoPanelDlg* Panel() const { return m_panel; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnInitDialog();
    void InitCutBar();
    void RunCut(CutFormat format);
    CFlatIconButton* MakeButton(const char* name, int inIcon, int outIcon, const char* tipKey);
    LocalThread* SelectedWindow() const;
    bool IsTimePlay() const { return m_pTimePlay->m_bTimePlay.load() != 0; }
    void ShowNoPlayFile();
    // Play by file of the search page's selected row, asked through the controller.
    void PlaySelectedRecord();
    void StartSelectedWindow(const RecordItem& item);
    static bool AnyVideoThread();
    void ChangeSpeed(bool faster);
    void ApplySpeedTexts(int e, bool fastChanged);
    void ReseekAfterSpeedChange(LocalThread& w, int speed);
    void ReturnOtherWindowsToNormal(const LocalThread* selected);
    void HoldPlayback(PlayState state);  // pause or step the selected window, or the time play
    void StopTimePlay();
    void StopWindow(LocalThread& w);
    void SeekSelectedWindow(int64_t secondsBack);
    // Seeks the play by time: every window stops and the driver starts them again at `seconds`.
    void SeekTimePlay(uint32_t seconds);
    void UpdateButtonBackgrounds();
    void ClearMapForFile();
    int SliderTop() const;
    // A file dialog pauses what plays in window n (or the play by time); afterwards it plays on only
    // when it played before.
    struct HeldPlay {
        bool timePlay = false;
        bool wasPlaying = false;
    };
    HeldPlay HoldForDialog(int n);
    void ResumeAfterDialog(int n, const HeldPlay& held);
    CMapDlg* MapWindow() const;  // the main window's map, once it was shown

    // The play by time: its one start, and what its driver asks of the panel and the slider.
    void BeginTimePlay(TimePlayEntry entry, uint32_t a, uint32_t b, const std::vector<TimeSegment>* segments,
                       const FindTimePlayRecords& findRecords);
    void InitTimePlay();
    // The slider shows the hour [start, end], its thumb at start; the cut bar the same range.
    void ShowSliderRange(uint32_t start, uint32_t end);
    int SelectedCell() const override;
    bool MaySelectCell() const override;
    void SelectCell(int cell) override;
    void RequestStop(uint32_t play) override;
    void ShowSliderTime(uint32_t seconds) override;
    void ShowHour(uint32_t start, uint32_t end) override;

    WindowHandle m_hWnd = 0;
    PlayerSession& m_session;
    PageController* m_pController;
    TimePlayState* m_pTimePlay = &m_session.timePlay;
    TimePlayDriver m_timePlayDriver{m_session.timePlay};
    std::vector<std::unique_ptr<TimePlayWindow>> m_timePlayWindows;
    QTimer* m_timePlayTimer = nullptr;  // timer 10

    QWidget* m_pictureArea = nullptr;  // control 1024: the video panel lives inside it
    CVideoPanelDlg* m_panel = nullptr;
    RenderTarget* m_cells[kPlayWindowCount] = {};
    std::atomic<int> m_nPanelWidth{0};
    std::atomic<int> m_nPanelHeight{0};
    CSkinSliderCtrl* m_slider = nullptr;
    CStretchBitmapButton* m_groupBox = nullptr;
    QLabel* m_speedLabel = nullptr;  // 1131
    CFlatIconButton* m_btnStop = nullptr;
    CFlatIconButton* m_btnPlay = nullptr;
    CFlatIconButton* m_btnPause = nullptr;
    CFlatIconButton* m_btnStep = nullptr;
    CFlatIconButton* m_btnSlow = nullptr;
    CFlatIconButton* m_btnFast = nullptr;
    CFlatIconButton* m_btnNormal = nullptr;
    CFlatIconButton* m_btnCut = nullptr;
    CFlatIconButton* m_btnSound = nullptr;
    CFlatIconButton* m_btnEqualizer = nullptr;
    CFlatIconButton* m_btnWndNum = nullptr;
    CFlatIconButton* m_btnGSensor = nullptr;
    CFlatIconButton* m_btnMap = nullptr;
    CFlatIconButton* m_btnScreen = nullptr;
    CFlatIconButton* m_btnSetting = nullptr;
    CFlatIconButton* m_btnSnap = nullptr;
    CFlatIconButton* m_btnOpen = nullptr;
    QTimer* m_sliderTimer = nullptr;  // timer 0
    QTimer* m_mapTimer = nullptr;     // timer 1: the second centring of the map

    std::atomic<uint32_t> m_searchStart{0};
    std::atomic<uint32_t> m_searchEnd{0};
    int m_bWheelSlow = 0;
    int m_bWheelFast = 0;
    bool m_bFullScreen = false;
    bool m_bCutBarShown = false;
    CCutMarkerBar* m_cutBar = nullptr;  // 1096
    uint32_t m_cutStart = 0;            // the marked range of the last cut, earlier mark first
    uint32_t m_cutEnd = 0;
    std::vector<RecordItem> m_cutItems;     // the records of the last record-file cut by time
    std::vector<RecordItem> m_cutItemsAvi;  // the records of the last AVI cut by time
    QString m_strCutFolder;                 // the folder the last cut went to
    CSoundDlg* m_pSoundDlg = nullptr;  // made on first use, then shown and hidden
    bool m_bSoundShownAtPress = false; // the volume window was up when the Sound button went down
    std::atomic<int> m_nAspectMode{0};  // 0 auto, 1 4:3, 2 16:9
};

// Synchronised playback by time on a demo medium of four channels over ten minutes, records at 08:00:00,
// 08:03:20 and 08:06:40 (6 s each), channel 4 without the one at 08:03:20: PlayByTime plays four cells
// in step and skips the gaps, a double-click plays from that record onward, and the local-folder page
// lists a folder of records copied off the medium and plays them by time, and the event page plays the
// recordings around the medium's events. Screenshots go to build/screenshots.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/EventDlg.h"
#include "pages/LocalDirDlg.h"
#include "pages/PickerTime.h"
#include "pages/FlatIconButton.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/RecorderPageControls.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "recorder/local_thread.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/demo_medium.h"
#include "tests/support/play_record.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;
using fixture::WaitFor;

using fixture::Screenshot;
using fixture::ScreenshotFolder;

constexpr uint32_t T0 = fixture::kDemoMediumStart;

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void DoubleClick(QWidget* w, QPoint at)
{
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
    Mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

uint64_t Presented(CVideoPanelDlg* panel, int n)
{
    return panel->GetCellHwnd(n)->PresentedCount();
}

// The largest difference between the windows' clocks (record start + position), ms.
int64_t ClockSpread(std::initializer_list<int> windows)
{
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (int n : windows) {
        const PlayWindowStatus s = GetLocalThread(n)->Status();
        const int64_t clock = int64_t(s.startTime) * 1000 + s.position;
        lo = std::min(lo, clock);
        hi = std::max(hi, clock);
    }
    return hi - lo;
}

class TimePlayOnDemoMedium : public fixture::MainWindowOnDemoMedium<TimePlayOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 4 --records 3 --seconds 6 --size 176x144 --span 600 --stagger 0 --drop 4:1 "
        "--start '2024-03-15 08:00:00'";

protected:
    void SetUp() override
    {
        MainWindowOnDemoMedium::SetUp();
        panel = playback->Panel();
    }

    // A fresh main window in each of the four languages, then English again.
    void ForEachLanguage(const std::function<void(int)>& shoot)
    {
        for (int language = 0; language < 4; ++language) {
            dlg.reset();
            g_nLanguage = language;
            dlg = std::make_unique<CMainDlg>();
            dlg->show();
            Pump(200);
            shoot(language);
        }
        g_nLanguage = 1;
    }

    TimePlayState& Shared() { return search->TimePlay(); }
    CRecordFileDlg& Search() { return *search; }
    uint32_t Now() { return Shared().m_nCurrentTime.load(); }

    CVideoPanelDlg* panel = nullptr;
};

TEST_F(TimePlayOnDemoMedium, PlayByTimeKeepsFourCellsInStepAndSkipsTheGaps)
{
    search->findChild<CSkinButton*>("PlayByTime")->click();
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    ASSERT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (Presented(panel, n) < 10) return false;
        return true;
    }, 15000)) << "four cells play";
    EXPECT_LE(ClockSpread({0, 1, 2, 3}), 1000) << "the windows show the same moment";
    EXPECT_EQ(Presented(panel, 4), 0u);
    Screenshot("timeplay_four_cells.png");

    // The gap of all channels after 08:00:06 is skipped; at 08:03:20 channel 4 has no record.
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 202; }, 20000)) << "the play jumped over the gap";
    const uint64_t idleCell = GetLocalThread(3)->Status().pictureSequence;
    const uint64_t playing = GetLocalThread(0)->Status().pictureSequence;
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 204; }, 10000));
    EXPECT_GT(GetLocalThread(0)->Status().pictureSequence, playing + 25);
    EXPECT_LE(ClockSpread({0, 1, 2}), 1000);
    EXPECT_EQ(GetLocalThread(3)->Status().pictureSequence, idleCell) << "window 3 idles through its channel's gap";
    EXPECT_EQ(Shared().m_abWindowHasRecord[3].load(), 0);
    Screenshot("timeplay_gap_in_one_channel.png");

    // At 08:06:40 all four play again, and the play stops at the end of the last record.
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 402 && GetLocalThread(3)->Status().pictureSequence > idleCell; }, 20000));
    EXPECT_TRUE(WaitFor([&] { return Shared().m_bTimePlay.load() == 0; }, 15000)) << "the play ends";
}

// Pause, single steps and Play during a play by time, with the sound on: every step shows exactly one
// more picture in each playing cell (the sound routines never end a step before the picture is shown),
// the play is paused again after each, and Play lets every cell move on.
TEST_F(TimePlayOnDemoMedium, EachStepShowsOnePictureInEveryCellAndPlayGoesOnAfterwards)
{
    auto pictures = [](int n) { return GetLocalThread(n)->Status().pictureSequence; };
    // Every window has reached the pause: no picture comes before the next command.
    auto allPaused = [] {
        for (int n = 0; n < 4; ++n)
            if (!GetLocalThread(n)->Status().pauseReached) return false;
        return true;
    };
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (pictures(n) < 10) return false;
        return true;
    }, 15000)) << "four cells play";
    ASSERT_TRUE(GetLocalThread(0)->Status().audioOpen) << "with their sound";

    ASSERT_TRUE(fixture::Click(playback->PauseButton()));
    ASSERT_TRUE(WaitFor(allPaused, 10000));
    uint64_t before[4];
    for (int n = 0; n < 4; ++n) before[n] = pictures(n);

    CFlatIconButton* step = playback->findChild<CFlatIconButton*>("step");
    constexpr int kSteps = 12;
    for (int k = 1; k <= kSteps; ++k) {
        ASSERT_TRUE(fixture::Click(step));
        const bool shown = WaitFor([&] {
            for (int n = 0; n < 4; ++n)
                if (pictures(n) < before[n] + uint64_t(k)) return false;
            return allPaused();
        }, 10000);
        ASSERT_TRUE(shown) << "step " << k << ": " << pictures(0) - before[0] << " " << pictures(1) - before[1] << " "
                           << pictures(2) - before[2] << " " << pictures(3) - before[3];
    }
    Pump(200);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(pictures(n), before[n] + kSteps) << "window " << n;
    EXPECT_EQ(Shared().m_nTimePlayState.load(), PLAY_PAUSE) << "after a step the play is paused";
    EXPECT_TRUE(playback->PlayButton()->isVisible());

    ASSERT_TRUE(fixture::Click(playback->PlayButton()));
    EXPECT_TRUE(playback->PauseButton()->isVisible());
    for (int n = 0; n < 4; ++n) before[n] = pictures(n);
    EXPECT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (pictures(n) < before[n] + 10) return false;
        return true;
    }, 10000)) << "Play after the steps: every cell moves again";
    Screenshot("timeplay_played_after_steps.png");
}

namespace {

// Drags the slider's thumb to x (slider co-ordinates) with the mouse and lets it go.
void DragThumb(CSkinSliderCtrl* slider, int x)
{
    const QPoint from = slider->GetThumbRect().center();
    QWidget* thumb = slider->childAt(from);
    QWidget* target = thumb ? thumb : slider;
    // The thumb moves under the mouse: each point is mapped from the slider anew.
    auto send = [&](QEvent::Type type, QPoint inSlider, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF at(target->mapFrom(slider, inSlider));
        QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i) {
        send(QEvent::MouseMove, from + (QPoint(x, from.y()) - from) * i / 5, Qt::NoButton, Qt::LeftButton);
        Pump(20);
    }
    send(QEvent::MouseButtonRelease, QPoint(x, from.y()), Qt::LeftButton, Qt::NoButton);
}

}  // namespace

// A seek back during a play by time, by dragging the slider's thumb and by the Left key: the windows play
// from the earlier time and the slider shows it at once and follows the play from there.
TEST_F(TimePlayOnDemoMedium, TheSliderFollowsASeekBackByTheMouseAndByTheLeftKey)
{
    dlg->activateWindow();
    CSkinSliderCtrl* slider = playback->Slider();
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 202 && slider->value() >= int(T0 + 202); }, 30000));
    ASSERT_EQ(slider->minimum(), int(T0));

    // Dragged to the start of the hour: the first records play again, and the slider goes with them.
    const QRect channel = slider->ChannelRect();
    DragThumb(slider, channel.left());
    EXPECT_TRUE(WaitFor([&] { return slider->value() <= int(T0 + 2) && Now() <= T0 + 2; }, 10000))
        << "slider " << slider->value() - int(T0) << ", time " << Now() - T0;
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 3; }, 10000)) << "the play goes on from there";
    EXPECT_TRUE(WaitFor([&] { return slider->value() >= int(T0 + 3) && slider->value() <= int(T0 + 6); }, 10000))
        << "slider " << slider->value() - int(T0);
    Screenshot("timeplay_dragged_back.png");

    // The Left key, 60 s back from the second records: nothing is recorded there, so the play goes on at
    // the next records' start, and the slider shows it rather than staying where it was.
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 203 && slider->value() >= int(T0 + 203); }, 30000));
    const int shownBefore = slider->value();
    ASSERT_TRUE(dlg->HotkeysRegistered());
    QTest::keyClick(playback, Qt::Key_Left);
    EXPECT_TRUE(WaitFor([&] { return slider->value() < shownBefore; }, 10000)) << "the slider went back";
    EXPECT_LE(Now(), T0 + 202);
    EXPECT_TRUE(WaitFor([&] { return slider->value() > int(T0 + 200) && slider->value() <= int(T0 + 206); }, 10000))
        << "and follows the play";
}

// A paused play by time moved by the slider, by the normal-speed button and by the Left key: it stays a
// paused play by time, every cell showing one picture of the new time, the Play button showing; Play
// then resumes the play by time in every cell.
TEST_F(TimePlayOnDemoMedium, ASeekKeepsAPausedPlayByTimePausedAndPlayResumesIt)
{
    dlg->activateWindow();
    CSkinSliderCtrl* slider = playback->Slider();
    auto pictures = [](int n) { return GetLocalThread(n)->Status().pictureSequence; };
    uint64_t before[4];
    auto allMovedBy = [&](uint64_t k) {
        for (int n = 0; n < 4; ++n)
            if (pictures(n) < before[n] + k) return false;
        return true;
    };
    // Every window has reached the pause: no picture comes before the next command.
    auto allPaused = [] {
        for (int n = 0; n < 4; ++n)
            if (!GetLocalThread(n)->Status().pauseReached) return false;
        return true;
    };
    for (int n = 0; n < 4; ++n) before[n] = pictures(n);
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] { return allMovedBy(10); }, 15000)) << "four cells play";
    // A row of the search list is selected, as a user may leave one: Play must not play it instead.
    QTest::mouseClick(dlg->Tab(PageSearch), Qt::LeftButton);
    QTreeView* list = search->List();
    ASSERT_GT(search->ListRowCount(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(list->selectionModel()->hasSelection());
    QTest::mouseClick(dlg->Tab(PagePlayback), Qt::LeftButton);
    ASSERT_TRUE(playback->isVisible());

    const struct {
        const char* how;
        std::function<void()> seek;
    } seeks[] = {
        {"the normal-speed button", [&] { ASSERT_TRUE(fixture::Click(playback->findChild<CFlatIconButton*>("nor"))); }},
        {"the slider", [&] { DragThumb(slider, slider->ChannelRect().left()); }},
        {"the Left key", [&] {
             ASSERT_TRUE(dlg->HotkeysRegistered());
             QTest::keyClick(playback, Qt::Key_Left);
         }},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.how);
        ASSERT_TRUE(fixture::Click(playback->PauseButton()));
        ASSERT_TRUE(WaitFor(allPaused, 10000)) << "every window reaches the pause";
        for (int n = 0; n < 4; ++n) before[n] = pictures(n);

        s.seek();
        EXPECT_TRUE(WaitFor([&] { return allMovedBy(1) && allPaused(); }, 10000))
            << "each cell shows its picture of the new time";
        Pump(800);
        for (int n = 0; n < 4; ++n) EXPECT_EQ(pictures(n), before[n] + 1) << "window " << n << " stays paused";
        EXPECT_EQ(Shared().m_bTimePlay.load(), 1);
        EXPECT_EQ(Shared().m_nTimePlayState.load(), PLAY_PAUSE);
        EXPECT_TRUE(playback->PlayButton()->isVisible());
        EXPECT_FALSE(playback->PauseButton()->isVisible());

        for (int n = 0; n < 4; ++n) before[n] = pictures(n);
        ASSERT_TRUE(fixture::Click(playback->PlayButton()));
        EXPECT_TRUE(WaitFor([&] { return allMovedBy(5); }, 10000)) << "Play resumes every cell";
        EXPECT_EQ(Shared().m_bTimePlay.load(), 1) << "as a play by time, not a play of a listed record";
        EXPECT_TRUE(playback->PauseButton()->isVisible());
    }
}

// A play by time reaches its end, and in the same turn of the event loop, after the tick that asked for
// its stop and before that stop runs, a double-click on a row starts a new play by time: it plays on.
TEST_F(TimePlayOnDemoMedium, TheStopOfAnEndedPlayDoesNotEndTheNextOne)
{
    search->SearchButton()->click();
    ASSERT_EQ(search->ListRowCount(), 11);
    auto doubleClickRow = [&](const QString& time, const QString& channel) {
        for (int i = 0; i < search->ListRowCount(); ++i) {
            if (search->CellText(i, 3) != time || search->CellText(i, 2) != channel) continue;
            QTreeView* list = search->List();
            const QModelIndex index = list->model()->index(i, 0);
            list->scrollTo(index);
            DoubleClick(list->viewport(), list->visualRect(index).center());
            return true;
        }
        return false;
    };
    // The last records, from 08:06:40 to the end of the range: the play ends after 6 s.
    ASSERT_TRUE(doubleClickRow("2024-03-15 08:06:40", "1"));
    ASSERT_EQ(Shared().m_bTimePlay.load(), 1);
    const TimePlayDriver& driver = playback->TimePlayDriverState();
    auto* timer = playback->findChild<QTimer*>("TimePlayTimer");
    ASSERT_NE(timer, nullptr);
    bool startedAgain = false;
    const int stopsAsked = driver.StopRequests();
    // Connected after the page's own tick: runs right after it, before the stop that the tick queued.
    QObject::connect(timer, &QTimer::timeout, playback, [&] {
        if (startedAgain || driver.StopRequests() == stopsAsked) return;
        startedAgain = true;
        QTest::mouseClick(dlg->Tab(PageSearch), Qt::LeftButton);
        doubleClickRow("2024-03-15 08:03:20", "2");
    });
    ASSERT_TRUE(WaitFor([&] { return startedAgain; }, 20000)) << "the first play reached its end";
    EXPECT_TRUE(WaitFor([&] { return Now() >= T0 + 203 && Presented(panel, 1) > 0; }, 10000))
        << "the second play runs on: time " << int64_t(Now()) - int64_t(T0);
    EXPECT_EQ(Shared().m_bTimePlay.load(), 1);
}

// Closing the main window during a play by time: the windows stop and no tick of the play starts them
// again while the window goes away.
TEST_F(TimePlayOnDemoMedium, ClosingTheMainWindowDuringAPlayByTimeStartsNoWindowAgain)
{
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] { return Presented(panel, 0) > 10; }, 15000));
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(AnyWindowStarted());
    Pump(600);
    EXPECT_FALSE(AnyWindowStarted()) << "a tick started windows again";
    EXPECT_FALSE(playback->TimePlayTimerRunning());
    EXPECT_EQ(Shared().m_bTimePlay.load(), 0);
}

namespace {

// Answers the save dialog as the scripted dialogs do, and notes the play-by-time state while it is open.
class SaveDialogWatch : public dialogs::ScriptedDialogs {
public:
    explicit SaveDialogWatch(TimePlayState* shared) : m_shared(shared) {}
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        stateWhileOpen.push_back(m_shared->m_nTimePlayState.load());
        return ScriptedDialogs::SaveFileName(parent, caption, dir, filter);
    }
    std::vector<int> stateWhileOpen;

private:
    TimePlayState* m_shared;
};

}  // namespace

// Snap during a play by time: the play pauses while the dialog is open, the file holds the selected
// window's picture at its record's size, and the play goes on; a play the user paused stays paused.
TEST_F(TimePlayOnDemoMedium, SnapshotDuringAPlayByTime)
{
    SaveDialogWatch dialogs(&Shared());
    fixture::TempFolder folder("timeplay_snap_");
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] { return Presented(panel, 1) > 10; }, 15000));
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(1)));
    ASSERT_EQ(panel->GetSelectedCell(), 1);

    const fs::path shot = folder / "cell1.bmp";
    dialogs.fileAnswers.push_back(QString::fromStdString(shot.string()));
    ASSERT_TRUE(fixture::Click(playback->findChild<CFlatIconButton*>("snap")));
    ASSERT_EQ(dialogs.stateWhileOpen.size(), 1u);
    EXPECT_EQ(dialogs.stateWhileOpen[0], PLAY_PAUSE) << "the play pauses for the dialog";
    const QImage image(QString::fromStdString(shot.string()));
    EXPECT_EQ(image.size(), QSize(176, 144));
    EXPECT_TRUE(dialogs.boxes.empty());
    const uint64_t shown = Presented(panel, 1);
    EXPECT_TRUE(WaitFor([&] { return Presented(panel, 1) > shown + 5; }, 10000)) << "and goes on after it";

    // Paused by the user: a cancelled snapshot leaves it paused.
    ASSERT_TRUE(fixture::Click(playback->PauseButton()));
    ASSERT_TRUE(WaitFor([&] { return Shared().m_nTimePlayState.load() == PLAY_PAUSE; }, 10000));
    ASSERT_TRUE(fixture::Click(playback->findChild<CFlatIconButton*>("snap")));
    Pump(300);
    EXPECT_EQ(Shared().m_nTimePlayState.load(), PLAY_PAUSE);
}

TEST_F(TimePlayOnDemoMedium, DoubleClickOnARowPlaysFromThatRecordOnward)
{
    search->SearchButton()->click();
    ASSERT_EQ(search->ListRowCount(), 11);
    int row = -1;
    for (int i = 0; i < search->ListRowCount(); ++i)
        if (search->CellText(i, 3) == "2024-03-15 08:03:20" && search->CellText(i, 2) == "2") row = i;
    ASSERT_GE(row, 0);
    QTreeView* list = search->List();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    DoubleClick(list->viewport(), list->visualRect(index).center());

    ASSERT_TRUE(WaitFor([&] { return Presented(panel, 1) > 5; }, 15000));
    EXPECT_GE(Now(), T0 + 200) << "from that record's start, not from the first record";
    EXPECT_LE(ClockSpread({0, 1, 2}), 1000);
    EXPECT_EQ(Presented(panel, 3), 0u);
}

TEST_F(TimePlayOnDemoMedium, LocalFolderListsCopiedRecordsAndPlaysThemByTime)
{
    // The records copied off the medium as stand-alone files, named by bus and channel.
    search->SearchButton()->click();
    ASSERT_EQ(AppSession().results.size(), 11u);
    fixture::TempFolder folder("kalvo_timeplay_folder_");
    for (const RecordItem& item : AppSession().results) {
        std::ifstream in(item.filename, std::ios::binary);
        in.seekg(item.row.offset);
        std::vector<char> bytes(item.row.size);
        ASSERT_TRUE(in.read(bytes.data(), std::streamsize(bytes.size())));
        const std::string name = "BUS-0815_ch" + std::to_string(item.row.channel) + "_" +
                                 std::to_string(item.row.start_time) + ".kvz";
        std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    dlg->Tab(PageLocalDir)->click();
    auto* local = static_cast<CLocalDirDlg*>(dlg->PageInSlot(PageLocalDir));
    ASSERT_TRUE(local->isVisible());
    local->FolderEdit()->setText(QString::fromStdString(folder.Path().string()));
    local->StartPicker()->setDateTime(CalendarOfRecorderSeconds(T0));
    local->EndPicker()->setDateTime(CalendarOfRecorderSeconds(T0 + 600));
    local->SearchButton()->click();
    ASSERT_EQ(local->List()->topLevelItemCount(), 11);
    EXPECT_EQ(local->List()->topLevelItem(0)->text(1), "BUS-0815");
    Screenshot("localdir_listed.png");

    local->PlayButton()->click();
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    ASSERT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (Presented(panel, n) < 5) return false;
        return true;
    }, 15000)) << "the folder's four channels play";
    EXPECT_LE(ClockSpread({0, 1, 2, 3}), 1000);
    Screenshot("localdir_playing.png");
}

// The event page's slot is shown as the main window shows it (its tab stays hidden). The demo's events
// lie on its alarm clips: channel 3 at 08:00:02 (end 08:00:04), channel 2 at 08:03:22 (no end: one
// minute), channels 1 and 4 at 08:06:42.
CEventDlg* SearchEvents(CMainDlg& dlg)
{
    dlg.SwitchPage(PageEvent);
    auto* events = qobject_cast<CEventDlg*>(dlg.PageInSlot(PageEvent));
    if (!events || !events->isVisible()) return nullptr;
    events->StartPicker()->setDateTime(CalendarOfRecorderSeconds(T0));
    events->EndPicker()->setDateTime(CalendarOfRecorderSeconds(T0 + 600));
    QTest::mouseClick(events->SearchButton(), Qt::LeftButton);
    return events;
}

TEST_F(TimePlayOnDemoMedium, EventPagePlaysTheRecordingsAroundTheEvents)
{
    CEventDlg* events = SearchEvents(*dlg);
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->List()->RowCount(), 4);
    EXPECT_EQ(events->List()->CellText(3, 1), "2024-03-15 08:00:02 ");
    EXPECT_EQ(events->List()->CellText(3, 2), "2024-03-15 08:00:04 ");
    for (QLineEdit* edit : {events->BeforeEdit(), events->AfterEdit()}) {
        edit->selectAll();
        QTest::keyClicks(edit, "2");
    }
    ASSERT_EQ(events->BeforeEdit()->text(), "2");

    // Play: from two seconds before the first event, all four channels (each has a clip at 08:00:00).
    QTest::mouseClick(events->PlayButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    EXPECT_LE(Now(), T0 + 1);
    EXPECT_GE(Now(), T0);
    ASSERT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (Presented(panel, n) < 5) return false;
        return true;
    }, 15000)) << "the clips around the first event play";
    EXPECT_LE(ClockSpread({0, 1, 2, 3}), 1000);
    Screenshot("events_playing.png");
    // After the first event the play goes on at the second, two seconds before channel 2's alarm.
    ASSERT_TRUE(WaitFor([&] { return Now() >= T0 + 200; }, 20000));
    EXPECT_LT(Now(), T0 + 210);

    QTest::mouseClick(playback->StopButton(), Qt::LeftButton);
    EXPECT_EQ(Shared().m_bTimePlay.load(), 0);
    EXPECT_TRUE(WaitFor([&] { return !AnyWindowStarted(); }, 10000));

    // A double-click on the last event plays from it on: the four clips at 08:06:40.
    uint64_t before[4];
    for (int n = 0; n < 4; ++n) before[n] = Presented(panel, n);
    dlg->SwitchPage(PageEvent);
    CRecorderList* list = events->List();
    const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
    ASSERT_EQ(list->CellText(0, 1), "2024-03-15 08:06:42 ");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    EXPECT_GE(Now(), T0 + 400);
    EXPECT_LE(Now(), T0 + 401);
    EXPECT_TRUE(WaitFor([&] {
        for (int n = 0; n < 4; ++n)
            if (Presented(panel, n) < before[n] + 5) return false;
        return true;
    }, 15000));
    EXPECT_GE(Now(), T0 + 400);
    QTest::mouseClick(playback->StopButton(), Qt::LeftButton);
    EXPECT_EQ(Shared().m_bTimePlay.load(), 0);
}

// Play on the event page with no listed event (the search page's search emptied the list of an earlier
// event search): what plays stops, at x1, and nothing new starts.
TEST_F(TimePlayOnDemoMedium, PlayOnTheEventPageWithNoListedEventStopsWhatPlays)
{
    CEventDlg* events = SearchEvents(*dlg);
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->List()->RowCount(), 4);
    QTest::mouseClick(dlg->Tab(PageSearch), Qt::LeftButton);
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(WaitFor([&] { return Presented(panel, 0) > 10; }, 15000));
    ASSERT_TRUE(fixture::Click(playback->FastButton()));
    ASSERT_EQ(playback->SpeedLabel()->text(), "x 2");

    dlg->SwitchPage(PageEvent);
    ASSERT_EQ(events->List()->RowCount(), 0) << "the search emptied the event list";
    QTest::mouseClick(events->PlayButton(), Qt::LeftButton);
    EXPECT_EQ(Shared().m_bTimePlay.load(), 0);
    EXPECT_FALSE(AnyWindowStarted());
    EXPECT_EQ(playback->SpeedLabel()->text(), "x 1");
    EXPECT_TRUE(playback->PauseButton()->isHidden());
    EXPECT_TRUE(events->isVisible()) << "nothing new plays";
    const uint64_t shown = Presented(panel, 0);
    Pump(500);
    EXPECT_EQ(Presented(panel, 0), shown);
    EXPECT_FALSE(AnyWindowStarted());
}

// A record whose video frames are all damaged, played by time from the local-folder page: its cell says
// that it cannot show the record (the time play's routines report it as the file play's do).
TEST_F(TimePlayOnDemoMedium, ADamagedRecordPlayedByTimeSaysSoInItsCell)
{
    fixture::TempFolder folder("kalvo_damaged_folder_");
    fixture::PlayRecordOptions o;
    o.frames = 250;  // 10 s: the time play passes over records of a second or two
    o.garbageFrames = 250;
    o.startTime = T0;
    fixture::PlayRecord damaged;
    ASSERT_TRUE(fixture::MakePlayRecord((folder / "BUS-0815_ch1_damaged.kvz").string(), o, &damaged));

    QTest::mouseClick(dlg->Tab(PageLocalDir), Qt::LeftButton);
    auto* local = static_cast<CLocalDirDlg*>(dlg->PageInSlot(PageLocalDir));
    ASSERT_TRUE(local->isVisible());
    local->FolderEdit()->setText(QString::fromStdString(folder.Path().string()));
    local->StartPicker()->setDateTime(CalendarOfRecorderSeconds(T0 - 60));
    local->EndPicker()->setDateTime(CalendarOfRecorderSeconds(T0 + 600));
    QTest::mouseClick(local->SearchButton(), Qt::LeftButton);
    ASSERT_EQ(local->List()->topLevelItemCount(), 1);
    QTest::mouseClick(local->PlayButton(), Qt::LeftButton);
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    CVideoCell* cell = panel->GetCellHwnd(0);
    const QString said = GetLangText("T_NoPicture");
    ASSERT_FALSE(said.isEmpty());
    EXPECT_TRUE(WaitFor([&] { return cell->Notice() == said; }, 10000)) << "the cell says it cannot show the record";
    Screenshot("timeplay_no_picture.png");
}

TEST_F(TimePlayOnDemoMedium, EventPageInFourLanguages)
{
    ForEachLanguage([&](int language) {
        CEventDlg* events = SearchEvents(*dlg);
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(events->List()->RowCount(), 4);
        Screenshot("events_language" + std::to_string(language) + ".png");
    });
}

TEST_F(TimePlayOnDemoMedium, LocalFolderPageInFourLanguages)
{
    ForEachLanguage([&](int language) {
        dlg->Tab(PageLocalDir)->click();
        Pump(200);
        auto* local = static_cast<CLocalDirDlg*>(dlg->PageInSlot(PageLocalDir));
        ASSERT_TRUE(local->isVisible());
        EXPECT_FALSE(local->SearchButton()->text().isEmpty());
        Screenshot("localdir_language" + std::to_string(language) + ".png");
    });
}

// One recording of 30 s holding two events 17 s apart: the event play plays the seconds around the first,
// then those around the second, from the same record, and stops after them.
class EventsInOneRecord : public fixture::MainWindowOnDemoMedium<EventsInOneRecord> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 1 --records 1 --seconds 30 --size 176x144 --span 60 --stagger 0 --start '2024-03-15 08:00:00'";
};

TEST_F(EventsInOneRecord, BothEventsPlayFromTheOneRecord)
{
    using namespace testsupport;
    EventFileSpec spec;
    spec.names = {"Alarm input"};
    spec.records = {{T0 + 3, EventBegin(1), 0}, {T0 + 5, EventEnd(1), 0}, {T0 + 20, EventBegin(1), 0},
                    {T0 + 22, EventEnd(1), 0}};
    const std::vector<uint8_t> file = BuildEventFile(spec);
    ASSERT_TRUE(WriteBytes((medium->Medium() / "event00.bin").string(), file));
    ASSERT_TRUE(WriteBytes((medium->Medium() / "event01.bin").string(), file));

    CEventDlg* events = SearchEvents(*dlg);
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->List()->RowCount(), 2);
    for (QLineEdit* edit : {events->BeforeEdit(), events->AfterEdit()}) {
        edit->selectAll();
        QTest::keyClicks(edit, "1");
    }
    TimePlayState& shared = search->TimePlay();
    auto shownAt = [] {
        const PlayWindowStatus s = GetLocalThread(0)->Status();
        return s.pictureSequence > 0 ? s.startTime + s.position / 1000 : 0;
    };
    QTest::mouseClick(events->PlayButton(), Qt::LeftButton);
    ASSERT_EQ(playback->TimePlayDriverState().Segments().size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return shownAt() >= T0 + 2; }, 10000)) << "the first event plays";
    EXPECT_TRUE(WaitFor([&] { return shownAt() >= T0 + 19; }, 15000))
        << "the second event plays from the same record; the play ended at "
        << int64_t(shared.m_nCurrentTime.load()) - int64_t(T0) << " s, play on: " << shared.m_bTimePlay.load();
    EXPECT_TRUE(WaitFor([&] { return shared.m_bTimePlay.load() == 0; }, 15000)) << "and stops after it";
    EXPECT_LE(shared.m_nCurrentTime.load(), T0 + 25);
}

}  // namespace

// The main road of the player on a demo medium: search, select a row, Play by file; the playback page
// shows the record in the selected cell, the picture moves, pause freezes it, step advances one frame,
// x4 runs about four times as fast, a slider click seeks, the Right hot key speeds up, Stop clears the
// cell. Screenshots of the playing page go to build/ (playback_*.png); the time from the click to the
// first picture on the screen is printed.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/EqualizerDlg.h"
#include "pages/FlatIconButton.h"
#include "pages/MapDlg.h"
#include "pages/NotifySliderCtrl.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/SoundDlg.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "recorder/engine_settings.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/map_page_state.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/play_record.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_fit.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;
using fixture::WaitFor;

size_t Colours(const QImage& image)
{
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return seen.size();
}

const fs::path kBuildDir = fs::path(KALVO_BIN_DIR).parent_path();
// The demo records have a picture every 40 ms. At x4 the window decodes and shows every one it passes
// (100 a second here); one that only jumps, or whose decoder falls behind, shows far fewer.
constexpr double kFrameMs = 40.0;

void SaveScreen(const char* name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString::fromStdString((kBuildDir / name).string()));
}

void ClickSlider(CSkinSliderCtrl* slider, int x) { fixture::Click(slider, QPoint(x, slider->height() / 2)); }

// Counts how often a window was hidden.
class HideCounter : public QObject {
public:
    explicit HideCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) ++count;
        return false;
    }
};

void PlayFirstRow(CMainDlg& dlg)
{
    CRecordFileDlg* search = dlg.SearchPage();
    QTest::mouseClick(dlg.Tab(PageSearch), Qt::LeftButton);
    search->SetPickerTimes(1710460800, 1710547199);  // 2024-03-15, the whole day
    search->TypeBox(4)->setChecked(true);
    search->SearchButton()->click();
    ASSERT_GE(search->ListRowCount(), 1);
    search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    search->findChild<CSkinButton*>("PlayByFile")->click();
}

class PlaybackOnDemoMedium : public fixture::PlayerOnDemoMedium<PlaybackOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 1 --records 2 --seconds 30 --size 704x576 --span 600 --start '2024-03-15 08:00:00'";
};

}  // namespace

TEST_F(PlaybackOnDemoMedium, PlayByFileThenPauseStepSpeedsSliderHotKeyAndStop)
{
    OpenMainWindow();
    CMainDlg& dlg = *this->dlg;
    search->SetPickerTimes(1710460800, 1710547199);  // 2024-03-15, the whole day
    search->TypeBox(4)->setChecked(true);
    search->SearchButton()->click();
    ASSERT_GE(search->ListRowCount(), 1);
    search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);

    CPlayBackDlg* page = playback;
    const int n = page->Panel()->GetSelectedCell();
    CVideoCell* cell = page->Panel()->GetCellHwnd(n);
    LocalThread& w = *g_vLocalThread[size_t(n)];
    const uint64_t paintedBefore = cell->PaintedCount();

    QElapsedTimer clock;
    clock.start();
    search->findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_TRUE(WaitFor([&] { return cell->PaintedCount() > paintedBefore; }, 10000)) << "no picture";
    const qint64 firstPictureMs = clock.elapsed();
    std::printf("[ figure ] Play by file to the first picture on the screen: %lld ms\n", (long long)firstPictureMs);
    RecordProperty("first_picture_ms", int(firstPictureMs));

    EXPECT_TRUE(page->isVisible());
    const QRect stopInWindow(page->StopButton()->mapTo(&dlg, QPoint(0, 0)), page->StopButton()->size());
    EXPECT_TRUE(dlg.rect().contains(stopInWindow)) << "the button row lies inside the main window";
    EXPECT_TRUE(page->PauseButton()->isVisible());
    EXPECT_FALSE(page->PlayButton()->isVisible());
    ASSERT_TRUE(WaitFor([&] { return page->Slider()->maximum() > 20000; })) << "the slider spans the record";

    // The picture moves.
    const QImage early = cell->Newest().image;
    EXPECT_TRUE(WaitFor([&] { return cell->Newest().image != early; }, 10000)) << "the picture moves";
    EXPECT_GT(Colours(cell->grab().toImage()), 10u);
    SaveScreen("playback_playing.png");

    // Pause freezes it: once the window has reached the pause, no picture comes.
    page->PauseButton()->click();
    ASSERT_TRUE(WaitFor([&] { return w.Status().pauseReached; }, 10000)) << "the window pauses";
    const uint32_t pausedAt = w.Status().position;
    const QImage frozen = cell->Newest().image;
    Pump(500);
    EXPECT_EQ(w.Status().position, pausedAt);
    EXPECT_EQ(cell->Newest().image, frozen);
    EXPECT_TRUE(page->PlayButton()->isVisible());
    SaveScreen("playback_paused.png");

    // Step shows exactly one more frame (25 frames a second: 40 ms).
    page->findChild<CFlatIconButton*>("step")->click();
    ASSERT_TRUE(WaitFor([&] {
        const PlayWindowStatus s = w.Status();
        return s.position != pausedAt && s.pauseReached;
    }, 10000));
    EXPECT_EQ(w.Status().position, pausedAt + 40);

    // A click on the slider while paused shows the picture at the new position at once (decoded from
    // the key frame before it); the window stays paused.
    {
        CSkinSliderCtrl* slider = page->Slider();
        const QRect channel = slider->ChannelRect();
        const QImage before = cell->Newest().image;
        const uint64_t shown = w.Status().pictureSequence;
        ClickSlider(slider, channel.left() + channel.width() * 3 / 4);
        const uint32_t target = uint32_t(slider->value()) / 1000 * 1000;  // seeks go by whole seconds
        ASSERT_GT(target, pausedAt + 5000);
        ASSERT_TRUE(WaitFor([&] {
            const PlayWindowStatus s = w.Status();
            return s.pictureSequence > shown && s.pauseReached;
        }, 10000)) << "no picture after the seek";
        const PlayWindowStatus status = w.Status();
        EXPECT_EQ(status.state, PLAY_PAUSE);
        EXPECT_EQ(status.pictureSequence, shown + 1) << "one picture: the one at the target";
        EXPECT_LE(status.position, target);
        EXPECT_GE(status.position + 40, target);
        EXPECT_NE(cell->Newest().image, before);
        SaveScreen("playback_paused_seek.png");
    }

    // Play on at x1, then at x4. How far the position runs in a second depends on how busy the machine
    // is, so those figures are printed (the pacing at each speed is tested on a fake clock in
    // unit/play_routines_test). What holds at any load: at x4 the window decodes and shows every picture
    // it passes, and the cell paints them; a window that only jumps key frames shows far fewer.
    page->PlayButton()->click();
    ASSERT_TRUE(WaitFor([&] { return !w.Status().pauseReached && w.Status().state == PLAY_PLAY; }, 10000));
    // Over one second: how far the position moved, and how many pictures the window drew and the cell
    // painted.
    struct Second {
        double advance, elapsed;
        uint64_t pictures, painted;
    };
    auto second = [&] {
        const PlayWindowStatus from = w.Status();
        const uint64_t paintedFrom = cell->PaintedCount();
        QElapsedTimer took;
        took.start();
        Pump(1000);
        const PlayWindowStatus to = w.Status();
        return Second{double(to.position - from.position), double(took.elapsed()), to.pictureSequence - from.pictureSequence,
                      cell->PaintedCount() - paintedFrom};
    };
    const Second normal = second();
    page->FastButton()->click();
    page->FastButton()->click();
    EXPECT_EQ(page->SpeedLabel()->text(), "x 4");
    EXPECT_EQ(w.Status().speed, 2);
    const Second fast = second();
    std::printf("[ figure ] x1: %.0f ms in %.0f ms, %llu pictures (%llu painted); x4: %.0f ms in %.0f ms, %llu pictures "
                "(%llu painted)\n",
                normal.advance, normal.elapsed, (unsigned long long)normal.pictures, (unsigned long long)normal.painted,
                fast.advance, fast.elapsed, (unsigned long long)fast.pictures, (unsigned long long)fast.painted);
    EXPECT_GT(normal.pictures, 0u) << "x1 plays on";
    const double passed = fast.advance / kFrameMs;  // pictures the position ran over
    EXPECT_GT(passed, 0.0) << "x4 plays on";
    EXPECT_GE(double(fast.pictures), passed / 2) << "at x4 the window shows the pictures it passes";
    EXPECT_GE(double(fast.painted), passed / 2) << "and the cell on the screen paints them";
    SaveScreen("playback_x4.png");

    // Back to x1, then a click in the middle of the slider seeks there.
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("nor"))) << "the x1 button is on the screen";
    EXPECT_EQ(page->SpeedLabel()->text(), "x 1");
    EXPECT_EQ(w.Status().speed, 0);
    CSkinSliderCtrl* slider = page->Slider();
    const QRect channel = slider->ChannelRect();
    ClickSlider(slider, channel.left() + channel.width() / 2);
    const int middle = slider->maximum() / 2;
    EXPECT_NEAR(slider->value(), middle, slider->maximum() / 100 + 1);
    ASSERT_TRUE(WaitFor([&] { return std::abs(int(w.Status().position) - middle) < 2500; }, 10000))
        << "position " << w.Status().position << ", slider " << middle;

    // The Right hot key (registered while the playback page is shown) makes the selected window x16.
    ASSERT_TRUE(dlg.HotkeysRegistered());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(page, &right);
    EXPECT_EQ(w.Status().speed, 4);
    EXPECT_EQ(page->SpeedLabel()->text(), "x 16");
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(page, &down);
    EXPECT_EQ(w.Status().speed, 0);

    // Stop: the routines end and the cell goes black.
    page->StopButton()->click();
    EXPECT_EQ(slider->value(), 0);
    ASSERT_TRUE(WaitFor([&] { return cell->Newest().image.isNull(); }, 10000));
    Pump(100);
    EXPECT_LE(Colours(cell->grab().toImage()), 1u);
    EXPECT_TRUE(page->PlayButton()->isVisible());
    SaveScreen("playback_stopped.png");
}

namespace {

// Full screen by the page's Screen button and back by the Escape key, idle and while a record plays.
void EnterAndLeaveFullScreen(CMainDlg& dlg, const char* shot)
{
    CPlayBackDlg* page = dlg.PlaybackPage();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect window = dlg.geometry();

    QTest::mouseClick(page->findChild<CFlatIconButton*>("Screen"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return dlg.geometry() == screen; }, 10000)) << "the window covers the screen";
    Pump(200);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.isFullScreen());
    EXPECT_TRUE(page->IsFullScreen());
    EXPECT_EQ(page->size(), screen.size()) << "the page alone fills the screen";
    EXPECT_TRUE(dlg.Tab(PageSearch)->isHidden());
    CFlatIconButton* screenButton = page->findChild<CFlatIconButton*>("Screen");
    EXPECT_TRUE(screen.contains(QRect(screenButton->mapToGlobal(QPoint(0, 0)), screenButton->size())))
        << "the button row stays on the screen";
    SaveScreen(shot);

    // Escape, pressed as a user does, reaches the main window's hot key.
    ASSERT_TRUE(WaitFor([&] { return dlg.HotkeysRegistered(); }, 10000)) << "hot keys registered";
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dlg;
    QTest::keyClick(focus, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return dlg.geometry().size() == window.size(); }, 10000)) << "back to the window";
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.isFullScreen());
    EXPECT_FALSE(page->IsFullScreen());
    EXPECT_FALSE(dlg.Tab(PageSearch)->isHidden());
    EXPECT_LT(page->width(), screen.width());
}

void FullScreenScript(CMainDlg& dlg)
{
    dlg.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return dlg.isActiveWindow(); }, 10000));
    QTest::mouseClick(dlg.Tab(PagePlayback), Qt::LeftButton);
    ASSERT_TRUE(dlg.PlaybackPage()->isVisible());
    EnterAndLeaveFullScreen(dlg, "playback_full_screen_idle.png");
    if (::testing::Test::HasFatalFailure()) return;

    PlayFirstRow(dlg);
    if (::testing::Test::HasFatalFailure()) return;
    CPlayBackDlg* page = dlg.PlaybackPage();
    CVideoCell* cell = page->Panel()->GetCellHwnd(page->Panel()->GetSelectedCell());
    ASSERT_TRUE(WaitFor([&] { return !cell->Newest().image.isNull(); }, 10000)) << "no picture";
    EnterAndLeaveFullScreen(dlg, "playback_full_screen.png");
    const uint64_t painted = cell->PaintedCount();
    EXPECT_TRUE(WaitFor([&] { return cell->PaintedCount() > painted + 5; }, 10000)) << "the record plays on";
}

}  // namespace

// The main window runs modally, as in the program: hiding it would end its run and the program.
TEST_F(PlaybackOnDemoMedium, FullScreenButtonAndEscapeKeepTheProgramRunning)
{
    dialogs::ScriptedDialogs boxes;  // no box may stop the script
    CMainDlg dlg;
    HideCounter hides(&dlg);
    bool lastWindowClosed = false;
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &dlg, [&] { lastWindowClosed = true; });
    int hidesDuringScript = -1;
    bool closedDuringScript = true;
    QTimer::singleShot(300, &dlg, [&] {
        FullScreenScript(dlg);
        hidesDuringScript = hides.count;
        closedDuringScript = lastWindowClosed;
        dlg.PlaybackPage()->StopButton()->click();
        dlg.done(0);
    });
    dlg.exec();
    EXPECT_EQ(hidesDuringScript, 0) << "the main window was hidden: its modal run ended";
    EXPECT_FALSE(closedDuringScript) << "the last window closed: the program would end";
}

// A record whose video frames are all damaged, opened with the playback page's open button: its cell
// says that it cannot show the record, in each of the four languages.
// Single steps by the Step button through a record with sound, opened from disk: every step shows exactly
// one more picture. The record's sound frames lie 4 ms apart, so its audio routine is back from each step
// long before the picture is due; a sound routine that ended the step itself would swallow it.
TEST_F(PlaybackOnDemoMedium, EveryStepShowsOnePictureWithTheSoundOn)
{
    fixture::TempFolder folder("kalvo_steps_");
    fixture::PlayRecordOptions o;
    o.frames = 250;
    o.audio = fixture::PlayRecordOptions::Voice;
    o.voiceFrameMs = 4;
    o.audioFrames = 2500;
    fixture::PlayRecord record;
    ASSERT_TRUE(fixture::MakePlayRecord((folder / "steps.kvz").string(), o, &record));
    dialogs::ScriptedDialogs boxes;
    OpenMainWindow();
    QTest::mouseClick(dlg->Tab(PagePlayback), Qt::LeftButton);
    CPlayBackDlg* page = playback;
    ASSERT_TRUE(page->isVisible());
    boxes.fileAnswers.push_back(QString::fromStdString(record.path));
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("open")));
    const LocalThread& w = *g_vLocalThread[size_t(page->Panel()->GetSelectedCell())];
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence >= 5; }, 10000)) << "the record plays";
    ASSERT_TRUE(w.Status().audioOpen) << "with its sound";

    ASSERT_TRUE(fixture::Click(page->PauseButton()));
    ASSERT_TRUE(WaitFor([&] { return w.Status().pauseReached; }, 10000)) << "the window pauses";
    const uint64_t before = w.Status().pictureSequence;
    CFlatIconButton* step = page->findChild<CFlatIconButton*>("step");
    constexpr int kSteps = 40;
    for (int k = 1; k <= kSteps; ++k) {
        ASSERT_TRUE(fixture::Click(step));
        ASSERT_TRUE(WaitFor([&] {
            const PlayWindowStatus s = w.Status();
            return s.pictureSequence >= before + uint64_t(k) && s.pauseReached;
        }, 10000)) << "step " << k << " showed no picture";
    }
    Pump(200);
    EXPECT_EQ(w.Status().pictureSequence, before + kSteps) << "one picture a step";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PlaybackOnDemoMedium, ADamagedRecordSaysSoInItsCellInFourLanguages)
{
    fixture::TempFolder folder("kalvo_damaged_record_");
    fixture::PlayRecordOptions o;
    o.frames = 50;
    o.garbageFrames = 50;
    fixture::PlayRecord damaged;
    ASSERT_TRUE(fixture::MakePlayRecord((folder / "BUS7_CH01_damaged.kvz").string(), o, &damaged));
    dialogs::ScriptedDialogs boxes;
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        g_nLanguage = language;
        CMainDlg dlg;
        dlg.show();
        Pump(300);
        QTest::mouseClick(dlg.Tab(PagePlayback), Qt::LeftButton);
        CPlayBackDlg* page = dlg.PlaybackPage();
        ASSERT_TRUE(page->isVisible());
        boxes.fileAnswers.push_back(QString::fromStdString(damaged.path));
        QTest::mouseClick(page->findChild<CFlatIconButton*>("open"), Qt::LeftButton);
        CVideoCell* cell = page->Panel()->GetCellHwnd(page->Panel()->GetSelectedCell());
        const QString said = GetLangText("T_NoPicture");
        ASSERT_FALSE(said.isEmpty());
        EXPECT_TRUE(WaitFor([&] { return cell->Notice() == said; }, 10000)) << "the cell says it cannot show the record";
        Pump(300);
        SaveScreen(("playback_no_picture_lang" + std::to_string(language) + ".png").c_str());
        QTest::mouseClick(page->StopButton(), Qt::LeftButton);
        dlg.close();
    }
    g_nLanguage = 1;
}

namespace {

QVariantMap MapState(CMapDlg* map) { return fixture::MapPageState(map->Browser()->page(), 10000); }

int TrackPoints(CMapDlg* map) { return MapState(map).value("points").toInt(); }

void ShowAtTheOrigin(CMainDlg& dlg)
{
    dlg.move(0, 0);
    dlg.show();
    dlg.activateWindow();
    Pump(300);
}

// Shows the map by the page's map button and waits for its page.
CMapDlg* OpenMap(CMainDlg& dlg)
{
    if (!fixture::Click(dlg.PlaybackPage()->findChild<CFlatIconButton*>("map"))) return nullptr;
    CMapDlg* map = dlg.MapWindow();
    if (!map || !WaitFor([&] { return map->Bridge()->HasDocument(); }, 30000)) return nullptr;
    return map;
}

// The window at the origin on its playback page, with the map shown by its button; null when the map's
// page did not load.
CMapDlg* ShowWithTheMap(CMainDlg& dlg)
{
    ShowAtTheOrigin(dlg);
    if (!fixture::Click(dlg.Tab(PagePlayback))) return nullptr;
    return OpenMap(dlg);
}

// The share of pixels of two pictures of one size whose green values differ by at most `tolerance`.
// (Green only: the screen's conversion and the snapshot's own weigh red and blue a little differently.)
double SameGreenShare(const QImage& a, const QImage& b, int tolerance)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    size_t same = 0, all = 0;
    for (int row = 0; row < x.height(); row += 2)
        for (int col = 0; col < x.width(); col += 2, ++all)
            same += std::abs(qGreen(x.pixel(col, row)) - qGreen(y.pixel(col, row))) <= tolerance;
    return all ? double(same) / double(all) : 0.0;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Clicks in the lower end of a vertical slider's groove: each click moves it one page step down.
void ClickLowOnSlider(QSlider* slider, int clicks)
{
    for (int k = 0; k < clicks; ++k) fixture::Click(slider, QPoint(slider->width() / 2, slider->height() - 3));
}

// A click on a check box's box.
void ClickTheBox(QCheckBox* box) { fixture::Click(box, QPoint(8, box->height() / 2)); }

// Presses the page's Equalizer button and runs `work` in the dialog it opens, then closes it. False
// when no equalizer dialog opened.
bool InEqualizer(CPlayBackDlg* page, const std::function<void(CEqualizerDlg*)>& work)
{
    bool seen = false;
    QTimer::singleShot(300, [&] {
        auto* eq = qobject_cast<CEqualizerDlg*>(QApplication::activeModalWidget());
        if (!eq) return;
        seen = true;
        work(eq);
        eq->close();
    });
    return fixture::Click(page->findChild<CFlatIconButton*>("Equalizer")) && seen;
}

}  // namespace

// The map follows the vehicle: with the map shown by its button, the track of a playing demo record
// (one GPS point a second) grows, carries the record's bus number, and the newest point is centred.
TEST_F(PlaybackOnDemoMedium, MapTrackGrowsWhileARecordWithGpsPlays)
{
    OpenMainWindow();
    CMainDlg& dlg = *this->dlg;
    CMapDlg* map = ShowWithTheMap(dlg);
    ASSERT_NE(map, nullptr) << "the map page loads";
    EXPECT_TRUE(map->isVisible());

    PlayFirstRow(dlg);
    CPlayBackDlg* page = dlg.PlaybackPage();
    LocalThread& w = *g_vLocalThread[size_t(page->Panel()->GetSelectedCell())];
    ASSERT_TRUE(WaitFor([&] { return TrackPoints(map) >= 2; }, 10000)) << "points: " << TrackPoints(map);
    const int early = TrackPoints(map);
    Pump(2500);
    const QVariantMap state = MapState(map);
    EXPECT_GE(state.value("points").toInt(), early + 1) << "the track grows while the record plays";
    EXPECT_EQ(state.value("label").toString().toStdString(), w.Item().car) << "points carry the bus number";
    const QVariantList centre = state.value("centre").toList();
    ASSERT_EQ(centre.size(), 2);
    EXPECT_NEAR(centre[0].toDouble(), 52.3, 0.5) << "centred on the route, not on the default point";
    EXPECT_NEAR(centre[1].toDouble(), 4.9, 0.5);
    SaveScreen("playback_map.png");

    // Open File of a record whose name carries no bus number: its points take the first line its
    // picture shows.
    {
        fixture::RealDialogAnswers answers;
        fixture::TempFolder folder("map_open_file_");
        fixture::PlayRecordOptions o;
        o.width = 352;
        o.height = 288;
        o.frames = 150;
        o.sideData = true;
        fixture::PlayRecord record;
        const fs::path file = folder / "clip.kvz";
        ASSERT_TRUE(fixture::MakePlayRecord(file.string(), o, &record));
        answers.paths = {QString::fromStdString(file.string())};
        ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("open")));
        EXPECT_TRUE(WaitFor([&] { return MapState(map).value("label").toString() == "LINE-ONE"; }, 8000))
            << "label: " << MapState(map).value("label").toString().toStdString();
        page->StopButton()->click();
    }

    page->StopButton()->click();
    map->close();
    EXPECT_FALSE(map->isVisible());
    const int closedAt = TrackPoints(map);
    PlayFirstRow(dlg);
    Pump(2000);
    EXPECT_LE(TrackPoints(map), closedAt) << "a closed map gets no points";
    dlg.PlaybackPage()->StopButton()->click();
}

// The map as root: the tests' environment leaves the web engine's sandbox alone, as a user's does; the
// player's own start-up turns it off for root (and only for root), so a click on Map loads the map page
// and the player lives on.
TEST_F(PlaybackOnDemoMedium, MapOpensForRootWithoutTheSandboxVariable)
{
    const std::string startEnvironment = ReadFile("/proc/self/environ");
    ASSERT_EQ(startEnvironment.find("QTWEBENGINE_DISABLE_SANDBOX"), std::string::npos)
        << "the tests must not switch the sandbox off for the player";
    EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr, ::geteuid() == 0)
        << "the sandbox is off exactly when the player runs as root";
    OpenMainWindow();
    CMainDlg& dlg = *this->dlg;
    CMapDlg* map = ShowWithTheMap(dlg);
    ASSERT_NE(map, nullptr) << "the map page loads";
    EXPECT_TRUE(map->isVisible());
    EXPECT_FALSE(MapState(map).isEmpty()) << "the page answers its script";
    Pump(1000);
    EXPECT_TRUE(dlg.isVisible()) << "the player lives on";
    map->close();
}

// A snapshot named "shot.png" is saved as "shot.png.bmp": when that file exists the page asks before it
// replaces it (No keeps it, Yes replaces it). A snapshot that cannot be written whole (the disk full)
// leaves no file behind and says so. All through the real dialogs.
TEST_F(PlaybackOnDemoMedium, SnapshotAsksBeforeReplacingAndLeavesNoPartFile)
{
    fixture::TempFolder folder("playback_snapshot_");
    OpenMainWindow();
    CMainDlg& dlg = *this->dlg;
    ShowAtTheOrigin(dlg);
    PlayFirstRow(dlg);
    CPlayBackDlg* page = dlg.PlaybackPage();
    LocalThread& w = *g_vLocalThread[size_t(page->Panel()->GetSelectedCell())];
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence > 5; }, 10000)) << "no picture";
    const fs::path kept = folder / "shot.png.bmp";
    std::ofstream(kept) << "keep";

    fixture::RealDialogAnswers answers;
    const QString shotPath = QString::fromStdString((folder / "shot.png").string());
    answers.paths = {shotPath};
    answers.buttons = {QMessageBox::No};
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("snap")));
    ASSERT_EQ(answers.boxTexts.size(), 1) << "asked before replacing";
    EXPECT_EQ(answers.boxTexts[0], GetLangText("MessageFileReplace").arg(QString::fromStdString(kept.string())));
    EXPECT_EQ(ReadFile(kept), "keep");

    answers.paths = {shotPath};
    answers.buttons = {QMessageBox::Yes};
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("snap")));
    ASSERT_EQ(answers.boxTexts.size(), 2);
    EXPECT_EQ(QImage(QString::fromStdString(kept.string())).size(), QSize(704, 576)) << "replaced by the snapshot";

    const fs::path cut = folder / "cut.bmp";
    answers.paths = {QString::fromStdString(cut.string())};
    answers.buttons = {QMessageBox::Ok};
    {
        fixture::FileSizeLimit full(4096);  // far less than a 704 x 576 bitmap
        ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("snap")));
    }
    ASSERT_EQ(answers.boxTexts.size(), 3) << "the failure is said";
    EXPECT_TRUE(answers.boxTexts[2].contains(GetLangText("MessageSnapFail"))) << answers.boxTexts[2].toStdString();
    EXPECT_FALSE(fs::exists(cut)) << "no cut-off bitmap is left";
    page->StopButton()->click();
}

// The snapshot, Open File, volume and equalizer buttons as a user presses them.
TEST_F(PlaybackOnDemoMedium, SnapshotOpenFileVolumeAndEqualizerByTheirButtons)
{
    dialogs::ScriptedDialogs boxes;
    fixture::TempFolder folder("playback_buttons_");
    OpenMainWindow();
    CMainDlg& dlg = *this->dlg;
    ShowAtTheOrigin(dlg);
    PlayFirstRow(dlg);
    CPlayBackDlg* page = dlg.PlaybackPage();
    const int n = page->Panel()->GetSelectedCell();
    CVideoCell* cell = page->Panel()->GetCellHwnd(n);
    LocalThread& w = *g_vLocalThread[size_t(n)];
    ASSERT_TRUE(WaitFor([&] { return w.Status().pictureSequence > 10; }, 10000)) << "no picture";

    // Snapshot of the paused picture: the record's size, the picture the cell shows, texts included.
    ASSERT_TRUE(fixture::Click(page->PauseButton()));
    ASSERT_TRUE(WaitFor([&] { return w.Status().pauseReached; }, 10000)) << "the window pauses";
    const fs::path shot = folder / "shot.bmp";
    boxes.fileAnswers.push_back(QString::fromStdString(shot.string()));
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("snap")));
    EXPECT_TRUE(boxes.boxes.empty());
    const QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull()) << "a BMP that QImage reads";
    EXPECT_EQ(image.size(), QSize(704, 576));
    EXPECT_GT(Colours(image), 10u) << "not blank";
    const QImage shown = cell->Newest().image;
    ASSERT_EQ(shown.size(), image.size());
    EXPECT_GT(SameGreenShare(image, shown, 6), 0.97) << "the snapshot is the picture on the screen, texts included";
    EXPECT_EQ(w.Status().state, PLAY_PAUSE) << "the user had paused it";

    // Open File of a stand-alone record: it plays in the cell, its bus number from its name.
    fixture::PlayRecordOptions o;
    o.width = 352;
    o.height = 288;
    o.frames = 100;
    o.sideData = true;
    fixture::PlayRecord record;
    const fs::path file = folder / "BUS7_CH02_clip.kvz";
    ASSERT_TRUE(fixture::MakePlayRecord(file.string(), o, &record));
    boxes.fileAnswers.push_back(QString::fromStdString(file.string()));
    ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("open")));
    ASSERT_TRUE(WaitFor([&] { return cell->Newest().image.size() == QSize(352, 288); }, 10000)) << "the file plays";
    EXPECT_EQ(w.Item().filename, file.string());
    EXPECT_EQ(w.Item().car, "BUS7");
    const uint64_t painted = cell->PaintedCount();
    EXPECT_TRUE(WaitFor([&] { return cell->PaintedCount() > painted + 5; }, 10000)) << "and moves on the screen";
    EXPECT_TRUE(page->PauseButton()->isVisible());

    // The volume window: shown just above its button, clicks low on its slider turn the volume down
    // (the arrow keys are the page's hot keys), the next click on the button hides it and the volume
    // is in Sound.dat.
    CFlatIconButton* sound = page->findChild<CFlatIconButton*>("Sound");
    ASSERT_TRUE(fixture::Click(sound));
    CSoundDlg* volume = page->SoundWindow();
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->isVisible());
    EXPECT_EQ(volume->geometry().bottom() + 1, sound->mapToGlobal(QPoint(0, 0)).y());
    const int before = g_nSoundVolume.load();
    ClickLowOnSlider(volume->Slider(), 10);
    const int after = g_nSoundVolume.load();
    EXPECT_NE(after, before);
    EXPECT_EQ(volume->ValueLabel()->text(), QString::number(after));
    ASSERT_TRUE(fixture::Click(sound));
    EXPECT_FALSE(volume->isVisible());
    EXPECT_NE(ReadFile(medium->Home() / "Sound.dat").find("Sound=\"" + std::to_string(after) + "\""), std::string::npos);

    // The equalizer: switched on and a band moved in the dialog; Equalizer.dat has both when it closes.
    EXPECT_TRUE(InEqualizer(page, [](CEqualizerDlg* eq) {
        ClickTheBox(eq->TurnOnBox());
        EXPECT_TRUE(eq->Slider(1)->isEnabled());
        ClickLowOnSlider(eq->Slider(1), 35);
        EXPECT_EQ(eq->ValueLabel(1)->text(), "-3.5db");
    })) << "the equalizer dialog opened";
    const std::string eqFile = ReadFile(medium->Home() / "Equalizer.dat");
    EXPECT_NE(eqFile.find("TurnOn=\"1\""), std::string::npos) << eqFile;
    EXPECT_NE(eqFile.find("<AHZ SliderPos=\"235\" NumericalValue=\"-3.5\""), std::string::npos) << eqFile;
    page->StopButton()->click();
}

// The page with the map, the volume window and the equalizer in each language, saved as
// build/screenshots/lang<N>-*.png; every text of the volume window and the equalizer fits.
TEST_F(PlaybackOnDemoMedium, MapVolumeAndEqualizerInEveryLanguage)
{
    dialogs::ScriptedDialogs boxes;
    const fs::path shots = kBuildDir / "screenshots";
    fs::create_directories(shots);
    auto save = [&](int lang, const char* what) {
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
            QString::fromStdString((shots / ("lang" + std::to_string(lang) + "-" + what + ".png")).string()));
    };
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE("language " + std::to_string(lang));
        g_nLanguage = lang;
        CMainDlg dlg;
        ShowAtTheOrigin(dlg);
        PlayFirstRow(dlg);
        CPlayBackDlg* page = dlg.PlaybackPage();
        CMapDlg* map = OpenMap(dlg);
        ASSERT_NE(map, nullptr);
        ASSERT_TRUE(WaitFor([&] { return TrackPoints(map) >= 2; }, 10000));
        ASSERT_TRUE(fixture::Click(page->findChild<CFlatIconButton*>("Sound")));
        ASSERT_TRUE(page->SoundWindow() && page->SoundWindow()->isVisible());
        Pump(300);
        save(lang, "playback-map-volume");
        fixture::CheckTexts(page->SoundWindow(), "volume window");

        EXPECT_TRUE(InEqualizer(page, [&](CEqualizerDlg* eq) {
            ClickTheBox(eq->TurnOnBox());
            Pump(200);
            save(lang, "equalizer");
            fixture::CheckTexts(eq, "equalizer");
        }));
        page->StopButton()->click();
        map->close();
        dlg.close();
        Pump(100);
    }
    g_nLanguage = 1;
}

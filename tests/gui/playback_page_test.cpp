// The playback page over real records: the speed table, the buttons and the wheel on a playing window,
// the hot keys on several started windows, the range messages and the slider, restarting a window, the
// paused picture, and the "no file" answers when nothing was started.
#include "pages/CutMarkerBar.h"
#include "pages/FlatIconButton.h"
#include "pages/PlayBackDlg.h"
#include "recorder/play_window_state.h"
#include "pages/PlaybackSpeed.h"
#include "pages/SnapshotBmp.h"
#include "pages/NotifySliderCtrl.h"
#include "pages/SoundDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "recorder/play_routines.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "tests/support/fake_page_controller.h"
#include "tests/support/play_record.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using fixture::PlayRecord;
using fixture::PlayRecordOptions;

using fixture::App;
using fixture::Pump;
using fixture::WaitFor;

}  // namespace

TEST(PlaybackSpeeds, ButtonsCycleTheWheelStepsAndEachSpeedHasItsTexts)
{
    // `e` is a power of two: 5 is x 32, 0 is x 1 and -4 is x 1/16. `fast` and `slow` are the
    // speeds after a button press, `wheelUp` and `wheelDown` those after one wheel notch.
    struct Row { int e, fast, slow, wheelUp, wheelDown; const char* label; const char* fastKey; const char* slowKey; };
    // Buttons and wheel differ on the far side of x 1: from 4 the slow button goes straight to 0,
    // the wheel down to 3; from -4 the fast button goes to 0, the wheel up to -3. Going past
    // either end returns to 0 in both cases.
    const Row rows[] = {
        {5, 0, 0, 0, 4, "x 32", "BtFast32", "BtSlow"},    {4, 5, 0, 5, 3, "x 16", "BtFast16", "BtSlow"},
        {1, 2, 0, 2, 0, "x 2", "BtFast2", "BtSlow"},      {0, 1, -1, 1, -1, "x 1", "BtFast", "BtSlow"},
        {-1, 0, -2, 0, -2, "x 1/2", "BtFast", "BtSlow2"}, {-4, 0, -5, -3, -5, "x 1/16", "BtFast", "BtSlow16"},
        {-5, 0, 0, -4, 0, "x 1/32", "BtFast", "BtSlow32"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CycleFastSpeedValue(r.e), r.fast) << r.e;
        EXPECT_EQ(CycleSlowSpeedValue(r.e), r.slow) << r.e;
        EXPECT_EQ(StepFastSpeedValue(r.e), r.wheelUp) << r.e;
        EXPECT_EQ(StepSlowSpeedValue(r.e), r.wheelDown) << r.e;
        EXPECT_STREQ(SpeedLabel(r.e), r.label);
        EXPECT_STREQ(FastTooltipKey(r.e), r.fastKey);
        EXPECT_STREQ(SlowTooltipKey(r.e), r.slowKey);
    }
    // Beyond the range there is no label, so a caller has to expect a null pointer.
    EXPECT_EQ(SpeedLabel(6), nullptr);
    EXPECT_EQ(StepFastSpeedValue(9), 9) << "outside -5..5 nothing changes";
}

// The records are written once for the suite, while each test gets its own page. The play windows
// are reached through the global g_vLocalThread, not through the page, so what a test sets on them
// by hand can outlast it; such tests put it back at their end.
class PlaybackPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before any page is built or text looked up, because the tests compare what the page
        // shows with GetLangText.
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        App();
        dir = std::make_unique<fixture::TempFolder>("playback_page_test_");
        PlayRecordOptions o;
        o.width = 176;
        o.height = 144;
        // 250 frames in 10 s are 25 a second, so the 100 frames of the second record last 4 s and
        // the 50 of the third 2 s.
        o.frames = 250;  // 10 s
        o.audio = PlayRecordOptions::Voice;
        o.audioFrames = 250;
        ASSERT_TRUE(fixture::MakePlayRecord((*dir / "long.kvz").string(), o, &longRecord));
        o.width = 320;
        o.height = 240;
        o.frames = 100;
        // The options object is used for all three records, so what is set here also holds for the
        // large one: neither has sound.
        o.audio = PlayRecordOptions::NoAudio;
        ASSERT_TRUE(fixture::MakePlayRecord((*dir / "other.kvz").string(), o, &otherRecord));
        o.width = 800;  // larger than the 704 x 576 the recorders write
        o.height = 608;
        o.frames = 50;
        ASSERT_TRUE(fixture::MakePlayRecord((*dir / "large.kvz").string(), o, &largeRecord));
    }
    static void TearDownTestSuite() { dir.reset(); }

    void SetUp() override
    {
        page = new CPlayBackDlg(AppSession(), &controller);
        page->resize(800, 600);
        // An hour to spare on both sides keeps the long record well inside the search range.
        page->SetSearchRange(longRecord.startTime - 3600, longRecord.endTime + 3600);
        page->show();
    }
    // The page has no parent, so the test owns it. It goes before the fixture's members do, since
    // it holds a pointer to `controller`.
    void TearDown() override { delete page; }

    LocalThread& W(int n) { return *g_vLocalThread[size_t(n)]; }
    // Plays `record` in cell n by file: the search list's selected row, the Play button.
    void ClickPlayFor(const PlayRecord& record, int n)
    {
        // The selected row exists just for the click; after the reset a further Play finds no
        // selection.
        controller.selection = fixture::ItemFor(record, n);
        page->PlayButton()->click();
        controller.selection.reset();
    }
    // The same, and waits until its first picture showed.
    void Play(const PlayRecord& record, int n = 0)
    {
        page->Panel()->SelectCell(n);
        // The sequence number is read before the click because the window may already have shown
        // pictures in an earlier play; comparing with 0 would then succeed at once.
        const uint64_t shownBefore = W(n).Status().pictureSequence;
        ClickPlayFor(record, n);
        // A first picture is not enough: the slider's maximum must equal the duration too, which
        // shows that the page has handled the range message. Without that, a late message could
        // reset a slider value that the test sets next.
        ASSERT_TRUE(WaitFor([&] {
            const PlayWindowStatus s = W(n).Status();
            return s.pictureSequence > shownBefore && s.position < s.duration && s.duration > 0 &&
                   page->Slider()->maximum() == int(s.duration);
        }))
            << "window " << n << " did not start";
    }
    QString Label() const { return page->SpeedLabel()->text(); }
    // Triggers the entry `id` of the cut bar's menu; false when it is not there or greyed.
    bool ChooseFromCutMenu(int id)
    {
        // Built anew for each call, so the greyed entries match the bar's present state. The menu
        // has to live until the handler has run, hence the Pump before the return that deletes it.
        std::unique_ptr<QMenu> menu(page->CutBar()->MakeContextMenu());
        for (QAction* a : menu->actions())
            if (a->data().toInt() == id && a->isEnabled()) {
                a->trigger();
                Pump(20);  // the entry's handler runs once the menu has closed
                return true;
            }
        return false;
    }

    static std::unique_ptr<fixture::TempFolder> dir;
    static PlayRecord longRecord, otherRecord, largeRecord;
    // Stands in for message boxes and file dialogs: `boxes` records what was shown, and
    // `fileAnswers` supplies the names. A file dialog with no answer queued counts as cancelled.
    dialogs::ScriptedDialogs boxes;
    fixture::FakePageController controller{AppSession()};
    CPlayBackDlg* page = nullptr;
};
std::unique_ptr<fixture::TempFolder> PlaybackPage::dir;
PlayRecord PlaybackPage::longRecord, PlaybackPage::otherRecord, PlaybackPage::largeRecord;

// Marks set while the play had no time yet (a play by time whose windows showed no picture): BackUp from
// the strip's menu says that the marks have no time, and asks for no folder.
TEST_F(PlaybackPage, BackUpWithMarksThatHaveNoTimeSaysSo)
{
    TimePlayState timePlay;
    timePlay.m_bTimePlay = 1;
    page->SetTimePlay(&timePlay);
    // The page keeps a pointer to `timePlay`, a local. Declared after it, `detach` is destroyed
    // first and takes the pointer back, also when an ASSERT leaves the test early.
    struct Detach {
        CPlayBackDlg* page;
        ~Detach() { page->SetTimePlay(nullptr); }
    } detach{page};
    page->OnCut();
    CCutMarkerBar* bar = page->CutBar();
    ASSERT_TRUE(ChooseFromCutMenu(CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(ChooseFromCutMenu(CCutMarkerBar::ID_ADD_POINT));
    // Time 0 means that the mark has no time.
    EXPECT_EQ(bar->GetItemTime(1), 0);
    ASSERT_TRUE(ChooseFromCutMenu(CCutMarkerBar::ID_BACKUP));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageCutMarkNoTime"));
    EXPECT_TRUE(boxes.fileCaptions.empty()) << "no folder is asked for";
}

// A mark set while the selected window's record is still being opened (its routines started, its
// header not yet read) takes that record's start, not the time an earlier play left on the clock.
TEST_F(PlaybackPage, AMarkSetWhileTheRecordOpensTakesItsStart)
{
    TimePlayState clock;
    // The clock stands 7 s into the long record and the opening record starts 600 s after it, so
    // the mark's time shows which of the two it was taken from.
    clock.m_nCurrentTime = longRecord.startTime + 7;  // where an earlier play stood
    page->SetTimePlay(&clock);
    LocalThread& w = W(0);
    // Undoes the hand-made start and detaches the local clock on every way out, because the
    // window's state is not the page's and would stay started.
    struct Restore {
        CPlayBackDlg* page;
        LocalThread& w;
        ~Restore()
        {
            w.State()->SetStarted(false);
            page->SetTimePlay(nullptr);
        }
    } restore{page, w};
    page->Panel()->SelectCell(0);
    // A copy, because the new start time must not reach the record shared by the suite.
    PlayRecord opening = otherRecord;
    opening.startTime = longRecord.startTime + 600;
    // The steps of a start without its routines: prepare the state, set the item, mark it started.
    // As no routine runs, the header stays unread for the whole test.
    PrepareWindowStart(*w.State());
    w.State()->SetItems(fixture::ItemFor(opening, 0), RecordItem{}, false);
    w.State()->SetStarted(true);  // as a start leaves it until its video routine has read the header

    page->OnCut();
    ASSERT_TRUE(ChooseFromCutMenu(CCutMarkerBar::ID_ADD_POINT));
    EXPECT_EQ(page->CutBar()->GetItemTime(1), int32_t(opening.startTime));
}

TEST_F(PlaybackPage, WithNothingStartedTransportAsksForAFileAndSpeedsDoNothing)
{
    EXPECT_EQ(Label(), "x 1") << "before the first play the label reads as after every reset";
    page->OnPause();
    page->OnStep();
    page->OnStop();
    page->OnPlay();  // no record-search page, so no selected row either
    // One box each for pause, step, stop and play.
    ASSERT_EQ(boxes.boxes.size(), 4u);
    for (const dialogs::AskedBox& box : boxes.boxes) {
        EXPECT_EQ(box.text, GetLangText("MessageNoPlayFile"));
        EXPECT_FALSE(box.text.isEmpty());
        EXPECT_EQ(box.caption, GetLangText("MessagePrompt"));
        EXPECT_EQ(box.icon, dialogs::Icon::Information);
    }
    EXPECT_TRUE(page->PlayButton()->isVisible());

    // Emptied so that the check below covers the speed actions alone: with nothing started they
    // must not ask for a file.
    boxes.boxes.clear();
    page->OnFast();
    page->OnSlow();
    page->OnNormalSpeed();
    page->OnMouseWheel(120);
    page->OnMouseWheel(-120);
    page->OnHotkeyFast();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(W(0).Status().speed, 0);
    EXPECT_FALSE(page->IsAnyWindowPlaying());
}

TEST_F(PlaybackPage, SpeedButtonsAndTheWheelStepTheSelectedWindowAndOnlyX1IsHeard)
{
    Play(longRecord);
    // The sound has to be open before the loop checks at each speed whether it is held.
    ASSERT_TRUE(WaitFor([&] {
        return W(0).Status().audioOpen;
    }));
    EXPECT_EQ(Label(), "x 1");
    EXPECT_TRUE(page->IsAnyWindowPlaying());
    LocalThread& w = W(0);

    struct Step { const char* action; int speed; const char* label; };
    // Each step starts from the speed that the one before left, so the order matters. The slow
    // button at x 2 gives x 1, not x 1/2, and the fast button at x 1/2 also gives x 1. Past x 32
    // or x 1/32 the speed returns to x 1.
    const Step steps[] = {
        {"fast", 1, "x 2"},  {"fast", 2, "x 4"},   {"fast", 3, "x 8"},  {"fast", 4, "x 16"}, {"fast", 5, "x 32"},
        {"fast", 0, "x 1"},  {"slow", -1, "x 1/2"}, {"fast", 0, "x 1"}, {"fast", 1, "x 2"},  {"slow", 0, "x 1"},
        {"down", -1, "x 1/2"}, {"down", -2, "x 1/4"}, {"down", -3, "x 1/8"}, {"down", -4, "x 1/16"},
        {"down", -5, "x 1/32"}, {"down", 0, "x 1"}, {"up", 1, "x 2"}, {"slow", 0, "x 1"},
        {"slow", -1, "x 1/2"}, {"normal", 0, "x 1"}, {"up", 1, "x 2"}, {"up", 2, "x 4"}, {"up", 3, "x 8"},
        {"up", 4, "x 16"}, {"up", 5, "x 32"}, {"up", 0, "x 1"},
    };
    for (const Step& s : steps) {
        const std::string a = s.action;
        if (a == "fast") page->OnFast();
        else if (a == "slow") page->OnSlow();
        else if (a == "up") page->OnMouseWheel(120);
        else if (a == "down") page->OnMouseWheel(-120);
        else page->OnNormalSpeed();
        EXPECT_EQ(w.Status().speed, s.speed) << a << " to " << s.label;
        EXPECT_EQ(Label(), s.label) << a;
        EXPECT_EQ(page->FastButton()->toolTip(), GetLangText(FastTooltipKey(s.speed))) << a << " " << s.label;
        EXPECT_EQ(page->SlowButton()->toolTip(), GetLangText(SlowTooltipKey(s.speed))) << a << " " << s.label;
        EXPECT_EQ(w.Status().audioHeld, s.speed != 0) << "the sound is heard at x1 only: " << s.label;
    }

    // Back to x1 meets picture and sound again at the slider's position.
    page->OnFast();
    // The slow button brings x 2 back to x 1 and seeks to the slider's place. Seek times are whole
    // seconds, so 4321 ms becomes the record's start + 4.
    page->Slider()->setValue(4321);
    page->OnSlow();
    EXPECT_EQ(w.State()->SeekTime(), longRecord.startTime + 4);
}

TEST_F(PlaybackPage, HotKeysSetEveryStartedWindowAndNormalSpeedBringsThemAllBack)
{
    // A play by file stops every window: the second window starts beside it as a play by time starts its
    // windows.
    Play(longRecord, 0);
    ASSERT_TRUE(StartFilePlay(page, 1, fixture::ItemFor(longRecord, 1), PLAY_PLAY, 0));
    // The hot keys act on started windows, so the second one must be showing pictures first.
    ASSERT_TRUE(WaitFor([&] { return W(1).Status().pictureSequence > 0; }));
    page->OnHotkeyFast();
    EXPECT_EQ(W(0).Status().speed, 4) << "the selected window goes to x16";
    EXPECT_EQ(W(1).Status().speed, 3) << "every other started window to x8";
    EXPECT_EQ(W(2).Status().speed, 0) << "windows not started stay";
    EXPECT_EQ(Label(), "x 16");

    page->OnHotkeyNormal();
    EXPECT_EQ(W(0).Status().speed, 0);
    EXPECT_EQ(W(1).Status().speed, 0);
    EXPECT_EQ(Label(), "x 1");

    page->OnHotkeyFast();
    // Set while both windows run fast, so the jump back has to restore x 1 as well as seek.
    page->Slider()->setValue(7000);
    page->OnHotkeyBack60();
    EXPECT_EQ(W(0).Status().speed, 0);
    EXPECT_EQ(W(1).Status().speed, 0);
    EXPECT_EQ(Label(), "x 1");
    // 7 - 60 puts the target 53 s before the record's start; the request keeps that time and is
    // not raised to the start.
    EXPECT_EQ(W(0).State()->SeekTime(), longRecord.startTime + 7 - 60) << "60 s before the slider's position";
}

TEST_F(PlaybackPage, RangeMessagesOfOtherWindowsOrDuringADragLeaveTheSliderAlone)
{
    // Windows whose routines were started (and so had their stop flags cleared) but have not run yet.
    for (int n : {0, 1}) W(n).State()->m_bStopVideo = false;
    // Different durations, so the slider's maximum tells whose message was used.
    W(0).State()->SetDuration(8000);
    W(1).State()->SetDuration(3000);
    CSkinSliderCtrl* slider = page->Slider();
    // The range message carries two numbers: after opening they are the record's start time and
    // -1; at the end of a window they are -2 and the window's number, as in the calls below.
    const LPARAM opened = MakeLParam(int32_t(longRecord.startTime), -1);
    // Posted, not called, so it takes the page's usual way through the message queue; Pump lets it
    // arrive. The position token says which window sent it.
    PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, W(1).PositionToken(), opened);
    Pump(50);
    EXPECT_EQ(slider->maximum(), 0) << "window 1 is not selected";

    PostMessage(page->Handle(), WM_PLAY_FILE_RANGE, W(0).PositionToken(), opened);
    Pump(50);
    EXPECT_EQ(slider->maximum(), 8000);
    EXPECT_EQ(slider->value(), 0);

    slider->setValue(5000);
    // The pressed flag alone makes the page treat the slider as being dragged. While it is set,
    // even the selected window's end must not move the value.
    slider->SetThumbPressed(1);
    page->OnPlayRange(W(0).PositionToken(), MakeLParam(-2, 0));
    EXPECT_EQ(slider->value(), 5000) << "the thumb is being dragged";
    slider->SetThumbPressed(0);
    page->OnPlayRange(W(1).PositionToken(), MakeLParam(-2, 1));
    EXPECT_EQ(slider->value(), 5000) << "another window ended";
    page->OnPlayRange(W(0).PositionToken(), MakeLParam(-2, 0));
    EXPECT_EQ(slider->value(), 0) << "the selected window ended";
    // The windows outlast this test's page, so the invented durations are taken back.
    W(0).State()->SetDuration(0);
    W(1).State()->SetDuration(0);
}

TEST_F(PlaybackPage, SliderFollowsThePlayingWindowAndReleasingItSeeks)
{
    Play(longRecord);
    ASSERT_TRUE(WaitFor([&] { return page->Slider()->maximum() == longRecord.durationMs; }));
    ASSERT_TRUE(WaitFor([&] { return page->Slider()->value() > 0; }, 10000)) << "the 600 ms timer moves it";
    EXPECT_LE(page->Slider()->value(), longRecord.durationMs);

    // setValue alone starts no seek; the release handler reads the slider and asks for that time,
    // 6000 ms being the start + 6 s.
    page->Slider()->setValue(6000);
    page->OnSliderReleased();
    EXPECT_EQ(W(0).State()->SeekTime(), longRecord.startTime + 6);
    ASSERT_TRUE(WaitFor([&] { return W(0).Status().position >= 6000 && W(0).Status().position <= uint32_t(longRecord.durationMs); }));

    page->OnPause();
    EXPECT_TRUE(page->PlayButton()->isVisible());
    // Gives messages posted before the pause time to arrive, so that `held` is a settled value.
    Pump(100);
    const int held = page->Slider()->value();
    // The slider stands at about 6000 or more, so 1000 less is a valid place, clearly apart from
    // the window's position. Calling the timer's handler directly saves waiting for its next tick.
    page->Slider()->setValue(held - 1000);
    page->OnSliderTimer();
    EXPECT_EQ(page->Slider()->value(), held - 1000) << "a paused window leaves the slider alone";

    // Slider, label and button are reset at once, while the routines finish later; hence the wait
    // on videoOpen at the end.
    page->OnStop();
    EXPECT_EQ(page->Slider()->value(), 0);
    EXPECT_EQ(Label(), "x 1");
    EXPECT_TRUE(page->PlayButton()->isVisible());
    EXPECT_TRUE(WaitFor([&] {
        return !W(0).Status().videoOpen;
    })) << "the routines end on their own";
}

TEST_F(PlaybackPage, ARestartedWindowNeverShowsThePreviousRecordAgain)
{
    Play(longRecord);
    CVideoCell* cell = page->Panel()->GetCellHwnd(0);
    // The two records differ in picture size, so the size alone tells which one a picture in the
    // cell came from.
    const QSize first(176, 144), second(320, 240);
    ASSERT_TRUE(WaitFor([&] { return cell->Newest().image.size() == first; }));
    ClickPlayFor(otherRecord, 0);
    ASSERT_TRUE(WaitFor([&] { return cell->Newest().image.size() == second; }));
    QElapsedTimer t;
    t.start();
    // Events are processed throughout the second, so a picture still queued by the first start
    // would reach the cell and be noticed.
    while (t.elapsed() < 1000) {
        ASSERT_NE(cell->Newest().image.size(), first) << "a routine of the first start drew after the restart";
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

TEST_F(PlaybackPage, SnapshotOfTheShownPictureAtTheRecordsOwnSize)
{
    // 800 x 608 is larger than the fixed 704 x 576 frame copies of old.
    Play(largeRecord);
    const std::string shot = (*dir / "shot.BMP").string();
    boxes.fileAnswers.push_back(QString::fromStdString(shot));
    page->findChild<CFlatIconButton*>("snap")->click();
    EXPECT_TRUE(boxes.boxes.empty()) << "a name ending in .BMP is a bitmap name too";
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(800, 608));
    // A 24-bit bitmap has 54 bytes of headers and rows padded to a multiple of 4. Here 800 * 3 =
    // 2400 needs no padding, so the file has 54 + 2400 * 608 = 1459254 bytes.
    EXPECT_EQ(std::filesystem::file_size(shot), 54u + 800u * 3u * 608u);
    EXPECT_TRUE(WaitFor([&] { return W(0).Status().state == PLAY_PLAY; })) << "a playing window plays on";

    // A paused window stays paused; a name without the extension gets it; a cancelled dialog saves nothing.
    page->OnPause();
    boxes.fileAnswers.push_back(QString::fromStdString((*dir / "paused").string()));
    page->findChild<CFlatIconButton*>("snap")->click();
    EXPECT_TRUE(std::filesystem::exists(*dir / "paused.bmp"));
    EXPECT_EQ(W(0).Status().state, PLAY_PAUSE) << "the user had paused it";
    // No answer is queued this time, which the scripted dialogs treat as a cancel.
    page->findChild<CFlatIconButton*>("snap")->click();  // cancelled
    EXPECT_EQ(W(0).Status().state, PLAY_PAUSE);

    // A file that cannot be written is reported.
    boxes.fileAnswers.push_back(QString::fromStdString((*dir / "no" / "such" / "x.bmp").string()));
    page->findChild<CFlatIconButton*>("snap")->click();
    // One box in all: neither the two saved pictures nor the cancelled dialog raised a message.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.endsWith(GetLangText("MessageSnapFail")));
    EXPECT_EQ(boxes.boxes[0].icon, dialogs::Icon::Warning);
}

TEST_F(PlaybackPage, SnapshotWithNothingStartedAsksForARecord)
{
    page->findChild<CFlatIconButton*>("snap")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageNoPlayFile"));
    EXPECT_TRUE(boxes.fileCaptions.empty()) << "no file dialog";
}

TEST_F(PlaybackPage, SnapshotCarriesTheOverlayTexts)
{
    PlayWindowPicture picture;
    picture.width = 176;
    picture.height = 144;
    // YV12 takes 3 / 2 bytes a pixel, here 38016. The value 128 in all planes is an even mid-grey,
    // so any difference between the two bitmaps comes from the text.
    picture.yv12.assign(size_t(176) * 144 * 3 / 2, 128);
    const std::vector<uint8_t> plain = MakeSnapshotBmp(picture);
    picture.texts.push_back({8, 100, u"BUS-0815 CH1"});
    const std::vector<uint8_t> withText = MakeSnapshotBmp(picture);
    ASSERT_EQ(plain.size(), withText.size());
    // Rows are bottom-up: file row k is picture row 143 - k; the text starts at picture row 100.
    const size_t rowLength = 176 * 3;
    size_t changedInText = 0, changedElsewhere = 0;
    for (size_t row = 0; row < 144; ++row)
        for (size_t b = 0; b < rowLength; ++b) {
            const size_t at = 54 + row * rowLength + b;
            if (plain[at] == withText[at]) continue;
            // Example: file row 43 is picture row 100, where the text begins. Rows 100 to 125
            // count as the text's band, and anything outside must be equal byte for byte.
            const size_t pictureRow = 143 - row;
            (pictureRow >= 100 && pictureRow < 126 ? changedInText : changedElsewhere)++;
        }
    EXPECT_GT(changedInText, 500u) << "the text is drawn";
    EXPECT_EQ(changedElsewhere, 0u) << "nothing else changes";
}

TEST_F(PlaybackPage, OpenFilePlaysAStandAloneRecordWithTheBusNumberOfItsName)
{
    // The bus number is the part of the name before the first underscore, here BUS12.
    const std::filesystem::path copy = *dir / "BUS12_CH01_x.kvz";
    std::filesystem::copy_file(*dir / "long.kvz", copy, std::filesystem::copy_options::overwrite_existing);
    boxes.fileAnswers.push_back(QString::fromStdString(copy.string()));
    page->findChild<CFlatIconButton*>("open")->click();
    ASSERT_TRUE(WaitFor([&] { return W(0).Status().pictureSequence > 0; })) << "the file plays";
    const RecordItem item = W(0).Item();
    EXPECT_EQ(item.filename, copy.string());
    EXPECT_EQ(item.car, "BUS12");
    // A stand-alone file is one record from its first byte to its last, so the item starts at 0
    // and spans the whole file.
    EXPECT_EQ(item.row.offset, 0u);
    EXPECT_EQ(item.row.size, std::filesystem::file_size(copy));
    EXPECT_TRUE(W(0).Status().startPending) << "Play starts it again after a stop";
    EXPECT_TRUE(page->PauseButton()->isVisible());

    // Cancelled: the window plays on as before.
    page->findChild<CFlatIconButton*>("open")->click();
    EXPECT_TRUE(WaitFor([&] { return W(0).Status().state == PLAY_PLAY; }));
}

TEST_F(PlaybackPage, ARecordWithoutAnyPictureSaysSoInItsCellAlsoAfterItsEnd)
{
    PlayRecordOptions o;
    o.width = 176;
    o.height = 144;
    o.frames = 30;
    // As many garbage frames as frames, so the record opens normally but yields no picture.
    o.garbageFrames = 30;
    PlayRecord damaged;
    ASSERT_TRUE(fixture::MakePlayRecord((*dir / "BUS12_CH01_damaged.kvz").string(), o, &damaged));
    boxes.fileAnswers.push_back(QString::fromStdString(damaged.path));
    page->findChild<CFlatIconButton*>("open")->click();

    CVideoCell* cell = page->Panel()->GetCellHwnd(0);
    const QString said = GetLangText("T_NoPicture");
    // An empty text would equal the notice of a cell that says nothing, and the wait below would
    // prove nothing.
    ASSERT_FALSE(said.isEmpty());
    ASSERT_TRUE(WaitFor([&] { return cell->Notice() == said; })) << "the cell says it cannot show the record";
    EXPECT_TRUE(W(0).Status().noPicture);
    // The record ended at once (nothing to wait for): the end's clearing of the cell keeps the text.
    ASSERT_TRUE(WaitFor([&] { return !W(0).Status().videoOpen; }));
    Pump(100);
    EXPECT_EQ(cell->Notice(), said);
    const QImage shown = cell->grab().toImage();
    int lit = 0;
    // Looks at every second pixel in both directions; a grey value above 100 counts as text on the
    // dark cell.
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2) lit += qGray(shown.pixel(x, y)) > 100;
    EXPECT_GT(lit, 20) << "the text is drawn";

    // A record with pictures in the same cell takes the text away.
    Play(longRecord);
    EXPECT_TRUE(WaitFor([&] { return cell->Notice().isEmpty(); }));
    EXPECT_FALSE(W(0).Status().noPicture);
}

TEST_F(PlaybackPage, AspectPopupAndCutMode)
{
    // The popup runs its own event loop inside click(), so the choice has to be queued beforehand.
    // The lambda runs in that loop, picks the entry and closes the menu, which lets click()
    // return.
    QTimer::singleShot(0, [] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_TRUE(actions[2]->isChecked()) << "auto at the start";
        actions[1]->trigger();  // 16:9
        menu->close();
    });
    page->findChild<CFlatIconButton*>("Setting")->click();
    EXPECT_EQ(page->GetAspectMode(), 2);

    const int sliderTop = page->Slider()->y();
    page->findChild<CFlatIconButton*>("cut")->click();
    EXPECT_TRUE(page->IsCutBarShown());
    // Cut mode moves the slider up by 8 pixels, and leaving it moves the slider down by the same
    // amount, measured from wherever the latest layout put it.
    EXPECT_EQ(page->Slider()->y(), sliderTop - 8);
    page->resize(820, 620);  // a new layout keeps cut mode's place
    QApplication::processEvents();
    const int laidOut = page->Slider()->y();
    page->findChild<CFlatIconButton*>("cut")->click();
    EXPECT_FALSE(page->IsCutBarShown());
    EXPECT_EQ(page->Slider()->y(), laidOut + 8);
}

TEST_F(PlaybackPage, SoundButtonShowsTheVolumeJustAboveItAndHidesItAgain)
{
    CFlatIconButton* sound = page->findChild<CFlatIconButton*>("Sound");
    sound->click();
    CSoundDlg* volume = page->SoundWindow();
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->isVisible());
    const QPoint button = sound->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(volume->x(), button.x() - 8);
    // The volume window's lower edge meets the button's upper edge, with no gap or overlap.
    EXPECT_EQ(volume->y() + volume->height(), button.y());
    sound->click();
    EXPECT_FALSE(volume->isVisible());
    sound->click();
    EXPECT_EQ(page->SoundWindow(), volume) << "made once";

    // A press on the button takes the focus from the shown window, which hides it; the window system
    // may move the focus just before or just after the press. Either way the click leaves it hidden.
    for (bool focusFirst : {true, false}) {
        // Both rounds must begin with the window shown, whatever the one before left behind.
        if (!volume->isVisible()) sound->click();
        ASSERT_TRUE(volume->isVisible());
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        if (focusFirst) QApplication::sendEvent(volume->Slider(), &out);
        // Press and release are sent separately so that the loss of focus can fall between them.
        // In that order the window is already hidden at the release, which must not show it again.
        QTest::mousePress(sound, Qt::LeftButton);
        if (!focusFirst) QApplication::sendEvent(volume->Slider(), &out);
        QTest::mouseRelease(sound, Qt::LeftButton);
        EXPECT_FALSE(volume->isVisible()) << (focusFirst ? "focus lost before the press" : "after the press");
        QTest::mouseClick(sound, Qt::LeftButton);
        EXPECT_TRUE(volume->isVisible()) << "the next click shows it";
    }
}

TEST_F(PlaybackPage, TheNinthCellIsShownButNeverPlays)
{
    // Cells count from 0, so the ninth is 8, while the play windows run from 0 to 7.
    page->Panel()->SetLayout(9);
    page->Panel()->SelectCell(8);
    ASSERT_EQ(page->Panel()->GetSelectedCell(), 8);
    ClickPlayFor(longRecord, 8);
    Pump(100);
    EXPECT_FALSE(page->IsAnyWindowPlaying());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageNoPlayFile")) << "the ninth cell has no window";
    // The slider, the seek requests and the window positions belong to no window of the ninth cell.
    page->Slider()->setRange(0, 10000);
    page->Slider()->setValue(5000);
    // Remembered rather than taken as 0, because an earlier play may have left a seek time in a
    // window.
    std::vector<uint32_t> seekTimes;
    for (int n = 0; n < 8; ++n) seekTimes.push_back(W(n).State()->SeekTime());
    page->OnSliderTimer();
    page->OnSliderReleased();
    // An end message from window 0 would reset the slider if cell 0 were selected; with cell 8
    // selected it must not.
    page->OnPlayRange(W(0).PositionToken(), MakeLParam(-2, 0));
    Pump(50);
    EXPECT_EQ(page->Slider()->value(), 5000);
    EXPECT_EQ(page->Slider()->maximum(), 10000);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(W(n).State()->SeekTime(), seekTimes[size_t(n)]) << n;
        EXPECT_FALSE(W(n).State()->SeekPending(SEEK_VIDEO)) << n;
    }
    page->OnPause();
    page->OnStop();
    // The box from Play is still in the list, so pause and stop bring the count from 1 to 3.
    EXPECT_EQ(boxes.boxes.size(), 3u) << "play, pause and stop: nothing to act on";
}

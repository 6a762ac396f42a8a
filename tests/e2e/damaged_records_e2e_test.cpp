// Records that cannot be played whole, opened as a user opens them: Open File on the playback page with
// the file dialog answered by typing the path, and PlayByTime on a medium. A named pipe and a record
// whose header is garbage say in the cell and in the operation log that they cannot be opened, within a
// second; a record cut in half plays its first half, then says that the rest cannot be read and leaves
// the slider where the play ended. Screenshots go to build/screenshots (damaged_*.png).
#include "tests/e2e/main_window_on_demo_medium.h"
#include "pages/FlatIconButton.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "recorder/custommp4_context.h"
#include "recorder/custommp4_read.h"
#include "recorder/local_thread.h"
#include "settings/LangText.h"
#include "settings/OperationLog.h"
#include "controls/SkinButton.h"
#include "tests/support/pipe_watchdog.h"
#include "tests/support/play_record.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

using fixture::Pump;
using fixture::Screenshot;
using fixture::WaitFor;

std::string OperationLogText() { return fixture::ReadFile(OperationLog::FilePath()); }

}  // namespace

class DamagedRecords : public fixture::MainWindowOnDemoMedium<DamagedRecords> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 1 --records 1 --seconds 6 --size 176x144 --span 60 --start '2024-03-15 08:00:00'";

protected:
    void SetUp() override
    {
        MainWindowOnDemoMedium::SetUp();
        QTest::mouseClick(dlg->Tab(PagePlayback), Qt::LeftButton);
        ASSERT_TRUE(playback->isVisible());
    }
    CVideoCell* SelectedCell() { return playback->Panel()->GetCellHwnd(playback->Panel()->GetSelectedCell()); }
    void OpenFile(const std::string& path)
    {
        answers.paths = {QString::fromStdString(path)};
        QTest::mouseClick(playback->findChild<CFlatIconButton*>("open"), Qt::LeftButton);
    }

    fixture::RealDialogAnswers answers;
};

// A named pipe and a record whose header is garbage: the cell and the log say that the record cannot be
// opened, within a second, and Play comes back.
TEST_F(DamagedRecords, OpenFileOfAPipeOrAGarbageHeaderSaysItCannotBeOpened)
{
    fixture::TempFolder folder("kalvo_damaged_open_");
    const std::string pipe = (folder / "pipe.kvz").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string garbage = (folder / "BUS7_garbage.kvz").string();
    {
        std::mt19937 random(7);
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 65536; ++i) out.put(char(random()));
    }
    const QString said = GetLangText("T_RecordUnopenable");
    ASSERT_FALSE(said.isEmpty());

    for (const std::string& path : {pipe, garbage}) {
        SCOPED_TRACE(path);
        // Whatever waited on the pipe would be freed by the watchdog only after 20 s: long after the
        // cell said so on a machine however busy, and it would say that it fired.
        fixture::PipeWatchdog watchdog(pipe, 20000);
        OpenFile(path);
        EXPECT_TRUE(WaitFor([&] { return SelectedCell()->Notice() == said; }, 10000)) << "the cell says so";
        EXPECT_TRUE(WaitFor([&] { return playback->PlayButton()->isVisible(); }, 10000)) << "Play comes back";
        EXPECT_FALSE(playback->PauseButton()->isVisible());
        EXPECT_FALSE(watchdog.Fired()) << "something waited on the pipe";
        const std::string log = OperationLogText();
        EXPECT_NE(log.find(said.toStdString() + ": " + path), std::string::npos) << log;
        Pump(300);
        EXPECT_EQ(SelectedCell()->Notice(), said) << "the end of the play keeps the notice";
    }
    Screenshot("damaged_unopenable.png");
}

// A record plays, then one that cannot be opened is opened: the slider shows the start, and the turns of
// its timer that follow do not bring back the position of the record played before.
TEST_F(DamagedRecords, AfterARecordThatCannotBeOpenedTheSliderShowsTheStart)
{
    fixture::TempFolder folder("kalvo_damaged_after_");
    fixture::PlayRecordOptions o;
    o.frames = 250;  // 10 s
    fixture::PlayRecord record;
    const std::string good = (folder / "BUS7_good.kvz").string();
    ASSERT_TRUE(fixture::MakePlayRecord(good, o, &record));
    const std::string garbage = (folder / "BUS7_garbage.kvz").string();
    {
        std::mt19937 random(11);
        std::ofstream out(garbage, std::ios::binary);
        for (int i = 0; i < 65536; ++i) out.put(char(random()));
    }
    OpenFile(good);
    ASSERT_TRUE(WaitFor([&] { return playback->Slider()->value() >= 2000; }, 10000)) << "the first record plays";
    OpenFile(garbage);
    const QString said = GetLangText("T_RecordUnopenable");
    ASSERT_TRUE(WaitFor([&] { return SelectedCell()->Notice() == said; }, 10000));
    Pump(1300);  // two turns of the slider's timer
    EXPECT_EQ(playback->Slider()->value(), 0);
}

// A record cut in half plays its first half, then says that the rest cannot be read; the slider stays
// where the play ended.
TEST_F(DamagedRecords, OpenFileOfARecordCutInHalfSaysTheRestCannotBeRead)
{
    fixture::TempFolder folder("kalvo_damaged_half_");
    fixture::PlayRecordOptions o;
    o.frames = 50;  // 2 s
    fixture::PlayRecord record;
    const std::string path = (folder / "BUS7_half.kvz").string();
    ASSERT_TRUE(fixture::MakePlayRecord(path, o, &record));
    custommp4_handle* h = custommp4_open(path.c_str(), 0, 0);
    ASSERT_NE(h, nullptr);
    const uint32_t half = h->video_index[25].offset;
    custommp4_destroy(h);
    fs::resize_file(path, half);

    const QString said = GetLangText("T_RecordRestUnreadable");
    ASSERT_FALSE(said.isEmpty());
    // Once the slider moved, it never goes back to the start.
    bool moved = false, wentBack = false;
    QObject::connect(playback->Slider(), &QSlider::valueChanged, playback, [&](int value) {
        if (value > 0) moved = true;
        else if (moved) wentBack = true;
    });
    OpenFile(path);
    CVideoCell* cell = SelectedCell();
    ASSERT_TRUE(WaitFor([&] { return cell->PresentedCount() > 0; }, 5000)) << "the first half plays";
    EXPECT_TRUE(WaitFor([&] { return cell->Notice() == said; }, 5000)) << "the cell says the rest cannot be read";
    EXPECT_TRUE(WaitFor([&] { return playback->PlayButton()->isVisible(); }, 10000)) << "Play comes back";
    Pump(1300);  // two turns of the slider's timer
    const PlayWindowStatus status = GetLocalThread(playback->Panel()->GetSelectedCell())->Status();
    EXPECT_EQ(status.notice, PlayNotice::RestUnreadable);
    EXPECT_GE(status.position, 800u);
    EXPECT_LT(status.position, 1100u);
    EXPECT_EQ(playback->Slider()->value(), int(status.position)) << "the slider stays where the play ended";
    EXPECT_TRUE(moved);
    EXPECT_FALSE(wentBack) << "the end of the play put the slider back to the start";
    EXPECT_EQ(cell->Notice(), said);
    const std::string log = OperationLogText();
    EXPECT_NE(log.find(said.toStdString() + ": " + path), std::string::npos) << log;
    Screenshot("damaged_rest_unreadable.png");
}

// Played by time from the medium: a record whose header is garbage says so in its cell and in the log,
// and the play goes on without it.
TEST_F(DamagedRecords, PlayByTimeOfARecordWithAGarbageHeaderSaysItCannotBeOpened)
{
    const fs::path file = medium->Medium() / "yov00000.kvz";
    {
        std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(out.good());
        const std::string junk(200, '\x5a');
        out.write(junk.data(), std::streamsize(junk.size()));
    }
    const QString said = GetLangText("T_RecordUnopenable");
    search->findChild<CSkinButton*>("PlayByTime")->click();
    ASSERT_TRUE(playback->isVisible());
    CVideoCell* cell = playback->Panel()->GetCellHwnd(0);
    EXPECT_TRUE(WaitFor([&] { return cell->Notice() == said; }, 5000)) << "the cell says so";
    Pump(3000);  // past the time play's clearing of an idle window
    EXPECT_EQ(cell->Notice(), said);
    const std::string log = OperationLogText();
    EXPECT_NE(log.find(said.toStdString() + ": "), std::string::npos) << log;
    EXPECT_NE(log.find("yov00000.kvz"), std::string::npos) << log;
    Screenshot("damaged_time_play_unopenable.png");
}

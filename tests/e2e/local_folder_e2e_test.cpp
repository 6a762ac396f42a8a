// The local-folder page on the real main window, as a user meets it: a folder of record files (on another
// file system, as a card is) picked with Browse through the real folder dialog plays with Play; and a
// folder taken away empties that page's list while the search page keeps the medium's records it lists.
#include "app/MainDlg.h"
#include "app/MainLayout.h"
#include "pages/LocalDirDlg.h"
#include "pages/PickerTime.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/VideoPanelDlg.h"
#include "recorder/local_thread.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/play_record.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using fixture::Click;
using fixture::Pump;
using fixture::WaitFor;

constexpr uint32_t kClipStart = fixture::kDemoMediumStart + 7200;  // two hours after the medium's records

class LocalFolderOnDemoMedium : public fixture::MainWindowOnDemoMedium<LocalFolderOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions = fixture::kTwoChannelsOfOneRecord;

protected:
    void SetUp() override
    {
        MainWindowOnDemoMedium::SetUp();
        fixture::PlayRecordOptions o;
        o.width = 176;
        o.height = 144;
        o.frames = 250;  // 10 s
        o.startTime = kClipStart;
        fixture::PlayRecord record;
        ASSERT_TRUE(fixture::MakePlayRecord((folder / "BUS7_clip.kvz").string(), o, &record));
        ASSERT_TRUE(Click(dlg->Tab(PageLocalDir)));
        local = dlg->findChild<CLocalDirDlg*>();
        ASSERT_NE(local, nullptr);
        ASSERT_TRUE(WaitFor([&] { return local->isVisible(); }, 10000));
        local->StartPicker()->setDateTime(CalendarOfRecorderSeconds(kClipStart - 60));
        local->EndPicker()->setDateTime(CalendarOfRecorderSeconds(kClipStart + 600));
    }
    // Browse, with the folder typed into the real folder dialog.
    void Browse()
    {
        answers.paths = {QString::fromStdString(folder.Path().string())};
        ASSERT_TRUE(Click(local->BrowseButton()));
        ASSERT_TRUE(WaitFor([&] { return local->FolderEdit()->text() == QString::fromStdString(folder.Path().string()); },
                            5000));
    }

    fixture::TempFolder folder{"kalvo_e2e_localdir_", fixture::OtherFileSystemBase()};
    fixture::RealDialogAnswers answers;
    CLocalDirDlg* local = nullptr;
};

}  // namespace

TEST_F(LocalFolderOnDemoMedium, BrowseThenPlayPlaysTheFolder)
{
    Browse();
    EXPECT_EQ(answers.fileDialogTitles.size(), 1);
    ASSERT_TRUE(Click(local->PlayButton()));
    ASSERT_TRUE(WaitFor([&] { return search->TimePlay().m_bTimePlay.load() != 0; }, 5000)) << "a play by time began";
    CVideoCell* cell = playback->Panel()->GetCellHwnd(0);
    const uint64_t painted = cell->PaintedCount();
    EXPECT_TRUE(WaitFor([&] { return cell->PaintedCount() > painted + 10; }, 15000)) << "the folder's record plays";
    EXPECT_EQ(GetLocalThread(0)->Item().filename, (folder / "BUS7_clip.kvz").string());
    fixture::Screenshot("localdir-browse-play.png");
    EXPECT_TRUE(answers.boxTexts.isEmpty()) << answers.boxTexts.join("; ").toStdString();
}

TEST_F(LocalFolderOnDemoMedium, AFolderTakenAwayEmptiesOnlyTheLocalFolderList)
{
    local->SetWatchPeriod(50);
    Browse();
    ASSERT_TRUE(Click(local->SearchButton()));
    ASSERT_EQ(local->List()->topLevelItemCount(), 1);
    ASSERT_TRUE(local->WatchRunning());

    // The medium's records become the search page's.
    ASSERT_TRUE(Click(dlg->Tab(PageSearch)));
    ASSERT_TRUE(Click(search->SearchButton()));
    const int rows = search->ListRowCount();
    ASSERT_GT(rows, 0);

    fs::remove_all(folder.Path());
    ASSERT_TRUE(WaitFor([&] { return !local->HasScan(); }, 10000)) << "the page forgot the folder";
    Pump(1000);  // many passes of the watch
    EXPECT_EQ(local->List()->topLevelItemCount(), 0);
    EXPECT_EQ(search->ListRowCount(), rows);
    size_t items = 0;
    for (const auto& [channel, list] : search->ChannelItems()) items += list.size();
    EXPECT_EQ(items, size_t(rows)) << "the medium's records stay ready for play by time";
    EXPECT_TRUE(answers.boxTexts.isEmpty()) << answers.boxTexts.join("; ").toStdString();
}

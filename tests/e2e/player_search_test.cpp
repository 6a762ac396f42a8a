// The player on a demo medium made by mkmedium: start-up, Search lists the records newest first, a header
// click sorts, PlayByFile brings the playback page, and the window on the screen is not blank. Then the
// kalvoplayer program itself starts on the same medium and shows its window.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/RecordFileDlg.h"
#include "controls/SkinButton.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;

// Distinct colours inside a rectangle of a screenshot.
size_t Colours(const QImage& shot, QRect r)
{
    std::set<QRgb> seen;
    // Clipping to the shot keeps pixel() inside the image. A rectangle wholly off the shot becomes
    // empty, so the loops do not run and the count is 0.
    r = r.intersected(shot.rect());
    // Every second row and column is sampled, about a quarter of the pixels, which is enough to
    // tell a drawn window from a plain one. QRect's bottom() and right() are the last pixels
    // inside, hence <=.
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) seen.insert(shot.pixel(x, y));
    return seen.size();
}

// One medium is made for the whole suite and shared by its tests, so a test that changed it would
// change what the next one finds. SetUp points the environment at it before each test body, ahead
// of any player being started.
class PlayerOnDemoMedium : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The expected values below follow from these options: 2 channels with 3 records each make
        // 6 rows, and each record lasts 2 seconds.
        medium = std::make_unique<fixture::DemoMedium>(
            "--channels 2 --records 3 --seconds 2 --size 176x144 --span 600 --start '2024-03-15 08:00:00'");
        ASSERT_TRUE(medium->Made());
    }
    static void TearDownTestSuite() { medium.reset(); }
    void SetUp() override { medium->UseInEnvironment(); }
    static std::unique_ptr<fixture::DemoMedium> medium;
};
std::unique_ptr<fixture::DemoMedium> PlayerOnDemoMedium::medium;

}  // namespace

TEST_F(PlayerOnDemoMedium, SearchListsNewestFirstSortsAndPlaysByFile)
{
    CPlayerApp player;
    ASSERT_TRUE(player.StartUp(App()));
    CMainDlg dlg;
    dlg.show();
    Pump(300);
    CRecordFileDlg* page = dlg.SearchPage();
    // Seconds since 1970, from 00:00:00 to 23:59:59 UTC: 1710460800 + 86399 = 1710547199.
    page->SetPickerTimes(1710460800, 1710547199);  // 2024-03-15, the whole day
    page->SearchButton()->click();
    EXPECT_EQ(page->ListRowCount(), 4) << "MAN only at start: the two ALARM records stay out";
    page->TypeBox(4)->setChecked(true);
    page->SearchButton()->click();

    ASSERT_EQ(page->ListRowCount(), 6);
    EXPECT_EQ(page->List()->model()->rowCount(), 6);
    const auto& rows = page->Rows();
    // Equal start times are allowed, since the two channels may have records that begin together.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].nStart, rows[i].nStart) << "newest first";
    EXPECT_EQ(page->CellText(0, 1), "BUS-0815");
    // Row 5 is the last of the six, so newest first puts the oldest record there, the one at the
    // medium's --start.
    EXPECT_EQ(page->CellText(5, 3), "2024-03-15 08:00:00");
    EXPECT_EQ(page->CellText(5, 6), "00:00:02");
    EXPECT_EQ(page->BusCombo()->count(), 2) << "all buses, then the one bus of the medium";
    EXPECT_EQ(page->ChannelItems().at(1).size(), 3u);
    EXPECT_FALSE(page->CellText(0, 7).isEmpty()) << "the demo index carries lock states";
    EXPECT_TRUE(page->DiskWatchRunning());

    // A click on the channel heading keeps the last direction (descending); a second reverses it.
    QHeaderView* header = page->List()->header();
    // The click goes to the middle of the section, away from its edges, where a press would begin
    // a resize instead of a sort.
    auto clickHeading = [header](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        return fixture::Click(header->viewport(), QPoint(x, header->height() / 2));
    };
    ASSERT_TRUE(clickHeading(2));
    EXPECT_EQ(page->CellText(0, 2), "2");
    EXPECT_EQ(page->CellText(5, 2), "1");
    ASSERT_TRUE(clickHeading(2));
    EXPECT_EQ(page->CellText(0, 2), "1");
    EXPECT_EQ(page->List()->header()->sortIndicatorSection(), 2);
    Pump(300);

    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect window = dlg.frameGeometry();
    EXPECT_GT(Colours(shot, window), 20u) << "the window on the screen is not blank";
    shot.save(QString::fromStdString((medium->Root() / "search.png").string()));

    // After the second heading click the list ascends by channel, so row 0 belongs to channel 1.
    // The played item is checked against that below.
    page->List()->selectionModel()->select(page->List()->model()->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    emit page->findChild<CSkinButton*>("PlayByFile")->click();
    EXPECT_EQ(page->SingleFilePlay(), 1);
    ASSERT_NE(page->PlayedItem(), nullptr);
    EXPECT_EQ(page->PlayedItem()->row.channel, 1);
    EXPECT_TRUE(dlg.PageInSlot(PagePlayback)->isVisible());
    EXPECT_FALSE(page->isVisible());
    dlg.close();
}

TEST_F(PlayerOnDemoMedium, TheProgramStartsAndShowsItsWindow)
{
    App();
    QProcess program;
    // No environment is set on the process, so it inherits this one's, including what SetUp put
    // there for the medium.
    program.setProgram(QString(KALVO_BIN_DIR) + "/kalvoplayer");
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    // The window is drawn when the screen holds more than the blank background.
    QImage shot;
    const bool drawn = fixture::WaitFor([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return Colours(shot, QRect(0, 0, 760, 600)) > 20u;
    }, 30000);
    // Checked apart from the drawing: a player that showed its window and then ended fails here.
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_TRUE(drawn) << "the player's window never showed on the screen";
    // A polite request first; kill() is the fallback after 5 seconds, so that no player outlives
    // the test.
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

// The two pages over a session of their own and a fake controller, without a main window: a search
// leaves its results in that session only, play by file hands the row's item on by the page's signal, and
// the playback page asks the controller (never the other page) for the selection, the range and full
// screen, and starts the play itself.
#include "pages/PlayBackDlg.h"
#include "pages/PlayerSession.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/support/fake_page_controller.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

class PageSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_nLanguage = 1;
        g_nMaxChnNum = 4;
        g_nStartTime = 0;
    }
    // A medium whose index lists one record on channel 1 and two on channel 2.
    std::string Medium()
    {
        IndexBuilder b(2, 1);
        for (auto [channel, start] : {std::pair<uint8_t, uint32_t>{1, T0}, {2, T0 + 100}, {2, T0 + 200}}) {
            IndexRecord r;
            r.channel = channel;
            r.startOffset = 0;
            r.endOffset = 1 << 20;
            r.startTime = start;
            r.endTime = start + 60;
            r.type = kIndexTypeMan;
            r.car = "BUS-1";
            b.AddRecord(r);
        }
        const fs::path root = base / "medium";
        fs::create_directories(root);
        EXPECT_TRUE(WriteIndexPair(root.string(), b.Build()));
        WriteBytes((root / "YOVADVR").string(), {});
        return root.string();
    }

    fixture::TempFolder base{"page_session_test_"};
    dialogs::ScriptedDialogs boxes;
    PlayerSession session;
    fixture::FakePageController controller{session};
};

}  // namespace

TEST_F(PageSession, SearchAndPlayByFileGoThroughTheSessionAndTheController)
{
    controller.roots = {Medium()};
    const size_t processResults = AppSession().results.size();
    CRecordFileDlg page(session, controller);
    page.SetPickerTimes(T0 - 3600, T0 + 86400);
    page.show();

    page.SearchButton()->click();
    ASSERT_GE(controller.calls.size(), 2u);
    EXPECT_EQ(controller.calls[0], "ScanRecorderDrives");
    EXPECT_EQ(controller.calls[1], "StopAllPlayback") << "the other page stops before the index is read";
    ASSERT_EQ(session.results.size(), 3u);
    EXPECT_EQ(session.query.start_time, T0 - 3600);
    EXPECT_EQ(session.channelItems.at(1).size(), 1u);
    EXPECT_EQ(session.channelItems.at(2).size(), 2u);
    EXPECT_EQ(page.ListRowCount(), 3);
    EXPECT_EQ(AppSession().results.size(), processResults) << "the page keeps to the session it was given";

    controller.calls.clear();
    std::vector<RecordItem> played;
    QObject::connect(&page, &CRecordFileDlg::PlayFileRequested, [&](const RecordItem* item) {
        ASSERT_NE(item, nullptr);
        played.push_back(*item);
    });
    page.List()->selectionModel()->select(page.List()->model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(page.HasSelectedRow());
    page.findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_EQ(played.size(), 1u);
    const RecordItem* shown = session.ResultOfRow(page.Rows()[1].nNumber);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(played[0].row.start_time, shown->row.start_time) << "the row the list shows";
    EXPECT_EQ(page.SingleFilePlay(), 1);
    EXPECT_TRUE(controller.calls.empty()) << "the search page leaves the start to the playback page";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(PageSession, ThePlaybackPageAsksTheControllerForTheSelectionTheRangeAndFullScreen)
{
    CPlayBackDlg page(session, &controller);
    page.show();

    // Nothing plays and the search list has no selection: the page says so and asks for nothing.
    page.PlayButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageNoPlayFile"));
    EXPECT_TRUE(controller.calls.empty());

    // With a selection the page takes it from the search page, which knows that the request came from
    // this page, and starts it with the search page's range.
    controller.hasRange = true;
    controller.rangeStart = T0;
    controller.rangeEnd = T0 + 600;
    RecordItem item;
    item.filename = (base / "missing.kvz").string();
    item.nWindow = 0;
    item.nRow = 7;
    controller.selection = item;
    session.playRequestFromPage = 0;
    page.PlayButton()->click();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"TakeSelectedRecord", "SwitchPage 1"}));
    EXPECT_EQ(session.playRequestFromPage, 1);
    ASSERT_TRUE(session.playedItem.has_value());
    EXPECT_EQ(session.playedItem->nRow, 7);
    uint32_t start = 0, end = 0;
    page.GetSearchRange(&start, &end);
    EXPECT_EQ(start, T0);
    EXPECT_EQ(end, T0 + 600);
    EXPECT_TRUE(page.PauseButton()->isVisible());

    controller.calls.clear();
    page.OnScreen();
    page.OnScreen();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"FullScreen on", "FullScreen off"}));
}

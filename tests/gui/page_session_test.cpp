// The two pages over a session of their own and a fake controller, without a main window: a search
// leaves its results in that session only, play by file hands the item to the controller, and the
// playback page asks the controller (never the other page) for the selection, the range and full screen.
#include "pages/PageController.h"
#include "pages/PlayBackDlg.h"
#include "pages/PlayerSession.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "shell/player_settings.h"
#include "shell/Config.h"
#include "shell/LangText.h"
#include "shell/SkinButton.h"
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

class FakeController : public PageController {
public:
    explicit FakeController(PlayerSession& session) : m_session(session) {}

    void SwitchPage(int slot) override { calls.push_back("SwitchPage " + std::to_string(slot)); }
    void SetFullScreen(bool on) override { calls.push_back(on ? "FullScreen on" : "FullScreen off"); }
    void ScanRecorderDrives() override
    {
        calls.push_back("ScanRecorderDrives");
        m_session.driveRoots = roots;
    }
    void PlayRecordItem(const RecordItem& item) override
    {
        calls.push_back("PlayRecordItem");
        played.push_back(item);
    }
    void PlaySelectedFile() override { calls.push_back("PlaySelectedFile"); }
    bool HasSelectedRecord() const override { return selected; }
    bool SearchRange(uint32_t* start, uint32_t* end) const override
    {
        *start = rangeStart;
        *end = rangeEnd;
        return true;
    }
    void StopAllPlayback() override { calls.push_back("StopAllPlayback"); }
    void ShowPauseButton(bool show) override { calls.push_back(show ? "ShowPauseButton" : "ShowPlayButton"); }
    bool DeleteOtherPagesRows() override { return false; }
    void ShowMapAndFlyTo(const MapPoint&) override { calls.push_back("ShowMapAndFlyTo"); }
    void MapFlyTo(const MapPoint&) override { calls.push_back("MapFlyTo"); }
    CMapDlg* MapWindow() const override { return nullptr; }

    std::vector<std::string> calls;
    std::vector<RecordItem> played;
    std::vector<std::string> roots;
    bool selected = false;
    uint32_t rangeStart = 0, rangeEnd = 0;

private:
    PlayerSession& m_session;
};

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
    FakeController controller{session};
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
    page.List()->selectionModel()->select(page.List()->model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(page.HasSelectedRow());
    page.findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_EQ(controller.played.size(), 1u);
    const RecordItem* shown = session.ResultOfRow(page.Rows()[1].nNumber);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(controller.played[0].row.start_time, shown->row.start_time) << "the row the list shows";
    ASSERT_TRUE(session.playedItem.has_value());
    EXPECT_EQ(session.playedItem->nRow, shown->nRow);
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"PlayRecordItem", "ShowPauseButton", "SwitchPage 1"}));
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

    // With a selection the search page is asked to play it, and knows the request came from this page.
    controller.selected = true;
    session.playRequestFromPage = 0;
    page.PlayButton()->click();
    EXPECT_EQ(controller.calls, std::vector<std::string>{"PlaySelectedFile"});
    EXPECT_EQ(session.playRequestFromPage, 1);

    // A played item takes the search page's range, as the controller reports it.
    controller.rangeStart = T0;
    controller.rangeEnd = T0 + 600;
    RecordItem item;
    item.filename = (base / "missing.kvz").string();
    item.nWindow = 0;
    SendMessage(page.Handle(), WM_PLAY_RECORD_ITEM, WPARAM(&item), 0);
    uint32_t start = 0, end = 0;
    page.GetSearchRange(&start, &end);
    EXPECT_EQ(start, T0);
    EXPECT_EQ(end, T0 + 600);

    controller.calls.clear();
    page.OnScreen();
    page.OnScreen();
    EXPECT_EQ(controller.calls, (std::vector<std::string>{"FullScreen on", "FullScreen off"}));
}

// The local-folder page through its widgets: Browse, Search lists a folder of record files newest first
// by bus and time range, the refusals (end before start, a folder on a recorder medium), the folder
// watch empties the list from the page's own thread when the folder goes, and Play and a double-click
// hand the right range on.
#include "pages/LocalDirDlg.h"
#include "pages/PickerTime.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/support/qt_app.h"
#include "tests/support/record_builder.h"
#include "tests/support/temp_folder.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::WaitFor;

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

void WriteRecord(const fs::path& path, uint16_t channel, uint32_t start, uint32_t seconds)
{
    fixture::RecordBuilder b;
    b.file_props.start_time = start;
    b.file_props.channel = channel;
    b.AddSegment().Video(0, 3, fixture::Payload(200, 1)).Video(seconds * 1000, 0, fixture::Payload(100, 2));
    ASSERT_TRUE(b.WriteFile(path.string()));
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A left click on the widget, at its centre unless `at` is given.
void Click(QWidget* w, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0) at = w->rect().center();
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void DoubleClick(QWidget* w, QPoint at)
{
    Click(w, at);
    Mouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

class LocalDirPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_nLanguage = 1;
        g_nMaxChnNum = 4;
        g_nStartDirTime = 0;
        folder_ = std::make_unique<fixture::TempFolder>("kalvo_localdir_page_");
        WriteRecord(Folder() / "111_a.kvz", 0, T0, 300);
        WriteRecord(Folder() / "111_b.kvz", 1, T0 + 600, 300);
        WriteRecord(Folder() / "222_c.kvz", 2, T0 + 1200, 60);
        std::ofstream(Folder() / "broken.kvz") << "no record";
        page_ = std::make_unique<CLocalDirDlg>();
        page_->resize(800, 500);
        page_->show();
        page_->StartPicker()->setDateTime(CalendarOfRecorderSeconds(T0 - 3600));
        page_->EndPicker()->setDateTime(CalendarOfRecorderSeconds(T0 + 7200));
        page_->FolderEdit()->setText(QString::fromStdString(Folder().string()));
    }
    fs::path Folder() const { return folder_->Path(); }
    QStringList Column(int c) const
    {
        QStringList texts;
        for (int i = 0; i < page_->List()->topLevelItemCount(); ++i) texts << page_->List()->topLevelItem(i)->text(c);
        return texts;
    }

    std::unique_ptr<fixture::TempFolder> folder_;
    std::unique_ptr<CLocalDirDlg> page_;
    dialogs::ScriptedDialogs boxes_;
};

TEST_F(LocalDirPage, SearchListsTheFolderNewestFirstAndTheBusFilterNarrowsIt)
{
    std::vector<RecordItem> handedOn;
    int clears = 0;
    QObject::connect(page_.get(), &CLocalDirDlg::recordsListed, [&](const std::vector<RecordItem>& items) { handedOn = items; });
    QObject::connect(page_.get(), &CLocalDirDlg::clearSearchResults, [&] { ++clears; });
    Click(page_->SearchButton());

    EXPECT_EQ(Column(1), (QStringList{"222", "111", "111"}));
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Column(2), (QStringList{"3", "2", "1"}));
    EXPECT_EQ(Column(6), (QStringList{"00:01:00", "00:05:00", "00:05:00"}));
    EXPECT_TRUE(Column(3)[0].startsWith("2024-03-15 08:20:00"));
    ASSERT_EQ(handedOn.size(), 3u);
    EXPECT_EQ(handedOn[0].nWindow, 2);
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(boxes_.boxes.empty());

    // Browse scans again, hands every record of the folder on (what Play plays) and fills the bus list in
    // the order the scan met the buses.
    boxes_.fileAnswers.push_back(QString::fromStdString(Folder().string()));
    handedOn.clear();
    Click(page_->BrowseButton());
    EXPECT_EQ(handedOn.size(), 3u);
    // Its folder dialog has a title of its own (not the cut's), in every language.
    ASSERT_FALSE(boxes_.fileCaptions.empty());
    EXPECT_EQ(boxes_.fileCaptions.back(), GetLangText("T_SelectPlayDir"));
    const int language = g_nLanguage;
    for (g_nLanguage = 0; g_nLanguage < 4; ++g_nLanguage) {
        EXPECT_FALSE(GetLangText("T_SelectPlayDir").isEmpty()) << g_nLanguage;
        EXPECT_NE(GetLangText("T_SelectPlayDir"), GetLangText("T_SelectDir")) << g_nLanguage;
    }
    g_nLanguage = language;
    ASSERT_EQ(page_->BusCombo()->count(), 3);
    EXPECT_EQ(page_->BusCombo()->itemText(1), "111");
    page_->BusCombo()->setCurrentIndex(2);
    Click(page_->SearchButton());
    EXPECT_EQ(Column(1), (QStringList{"222"}));
}

TEST_F(LocalDirPage, RecorderFoldersAndEndBeforeStartAreRefused)
{
    page_->isOnRecorderDisk = [](const std::string&) { return true; };
    Click(page_->SearchButton());
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, GetLangText("MessageNoSupportUsb"));
    EXPECT_FALSE(page_->HasScan());

    page_->isOnRecorderDisk = nullptr;
    page_->EndPicker()->setDateTime(CalendarOfRecorderSeconds(T0 - 7200));
    Click(page_->SearchButton());
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[1].text, GetLangText("MessageEndTime"));
    EXPECT_EQ(page_->List()->topLevelItemCount(), 0);
}

TEST_F(LocalDirPage, PlayAndDoubleClickHandTheirRangesOn)
{
    std::vector<std::pair<uint32_t, uint32_t>> folderPlays, rowPlays;
    QObject::connect(page_.get(), &CLocalDirDlg::playFolderByTime, [&](uint32_t s, uint32_t e) { folderPlays.emplace_back(s, e); });
    QObject::connect(page_.get(), &CLocalDirDlg::playRowByTime, [&](uint32_t s, uint32_t e) { rowPlays.emplace_back(s, e); });
    Click(page_->PlayButton());
    EXPECT_TRUE(folderPlays.empty());  // nothing scanned yet
    Click(page_->SearchButton());
    Click(page_->PlayButton());
    ASSERT_EQ(folderPlays.size(), 1u);
    EXPECT_EQ(folderPlays[0], std::make_pair(T0 - 3600, T0 + 7200));

    QTreeWidgetItem* second = page_->List()->topLevelItem(1);
    const QRect r = page_->List()->visualItemRect(second);
    DoubleClick(page_->List()->viewport(), r.center());
    ASSERT_FALSE(rowPlays.empty());
    EXPECT_EQ(rowPlays.back(), std::make_pair(T0 + 600, T0 + 7200));
}

// The watch tells the page once that its folder went; the page empties its own list and forgets the scan
// but hands nothing on (the search page may list a medium's records by then). A folder that comes back
// and goes again is told again.
TEST_F(LocalDirPage, TheFolderWatchEmptiesOnlyThisPagesListWhenTheFolderGoes)
{
    int handedOn = 0;
    QObject::connect(page_.get(), &CLocalDirDlg::recordsListed, [&](const std::vector<RecordItem>&) { ++handedOn; });
    page_->SetWatchPeriod(50);
    const fs::path folder = Folder();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(page_->SearchButton());
        ASSERT_EQ(page_->List()->topLevelItemCount(), 3);
        EXPECT_TRUE(page_->WatchRunning());
        const int before = handedOn;
        fs::remove_all(folder);
        EXPECT_TRUE(WaitFor([&] { return page_->List()->topLevelItemCount() == 0; }, 10000));
        EXPECT_FALSE(page_->HasScan());
        fixture::Pump(300);
        EXPECT_EQ(handedOn, before) << "nothing is handed on";
        fs::create_directories(folder);
        WriteRecord(folder / "111_a.kvz", 0, T0, 300);
        WriteRecord(folder / "111_b.kvz", 1, T0 + 600, 300);
        WriteRecord(folder / "222_c.kvz", 2, T0 + 1200, 60);
        fixture::Pump(200);  // the watch sees it back
    }
}

}  // namespace

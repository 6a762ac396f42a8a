// The record-search page on media built from the index layout: refusals, type and lock filters, the bus
// filter, the 4000-row cap, channel boxes, the pickers, play by file after a sort, and the disk watch,
// which only posts to the page.
#include "app/MainDlg.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

using fixture::App;

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

// Each test gets its own temp folder, builds media in it, points the page at them with UseRoots,
// and then drives a main window that is a local of the test body. That window is destroyed before
// TearDown and before the fixture's members, so nothing of it still uses the folder when `base`
// goes.
class RecordFilePage : public ::testing::Test {
protected:
    // These globals and the session outlive a test, so each one a test depends on is set again
    // here. The start-choice test, for one, leaves g_nStartTime nonzero.
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_nLanguage = 1;
        // Without the language file, expected texts could be empty and would then equal the empty
        // string LastBox gives when no box was shown, so tests could pass for nothing.
        ASSERT_FALSE(GetLangText("MessageSearchFile").isEmpty());
        g_nMaxChnNum = 4;
        g_nStartTime = 0;
        AppSession().playRequestFromPage = 0;
    }
    // The environment belongs to the whole process; left set, it would point the next test at this
    // test's folders.
    void TearDown() override
    {
        ::unsetenv("KALVO_MEDIA_ROOTS");
    }
    // A medium folder holding the index pair of `b` and the marker.
    std::string Medium(const char* name, const IndexBuilder& b)
    {
        const fs::path root = base / name;
        fs::create_directories(root);
        EXPECT_TRUE(WriteIndexPair(root.string(), b.Build()));
        WriteBytes((root / "YOVADVR").string(), {});
        return root.string();
    }
    // Several folders are joined with ':'. A window that is already open follows a change at its
    // next search, which the tests use to swap media under it.
    void UseRoots(const std::string& roots) { ::setenv("KALVO_MEDIA_ROOTS", roots.c_str(), 1); }
    // Every record lasts 60 seconds and has the same offsets, so tests tell records apart by
    // channel, file number, start, type, lock and bus.
    static IndexRecord Rec(uint8_t channel, uint32_t fileNo, uint32_t start, uint8_t type, bool locked = false,
                           const char* car = "BUS-1")
    {
        IndexRecord r;
        r.channel = channel;
        r.fileNo = fileNo;
        r.startOffset = 0;
        r.endOffset = 1 << 20;
        r.startTime = start;
        r.endTime = start + 60;
        r.type = type;
        r.locked = locked;
        r.car = car;
        return r;
    }
    // The page of a fresh main window, with the pickers around the test records.
    CRecordFileDlg* Page(CMainDlg& dlg)
    {
        CRecordFileDlg* page = dlg.SearchPage();
        // The range runs from 07:00 on the 15th to 08:00 on the 16th. It also holds the 4100
        // records of the cap test, the last of which starts at T0 + 40990.
        page->SetPickerTimes(T0 - 3600, T0 + 86400);
        return page;
    }
    fixture::TempFolder base{"record_file_page_test_"};
    dialogs::ScriptedDialogs boxes;
};

// Keys of the boxes shown, by their texts in the current language.
std::string LastBox(const dialogs::ScriptedDialogs& boxes)
{
    // Gives the text of the newest box, or an empty string if there was none. An old box still
    // counts, so a test that expects silence must compare the number of boxes instead.
    return boxes.boxes.empty() ? std::string() : boxes.boxes.back().text.toStdString();
}

}  // namespace

// Each step puts right what the step before got wrong, so just one cause is left for the refusal
// being checked.
TEST_F(RecordFilePage, RefusalsSayWhatIsMissing)
{
    IndexBuilder b(2, 1);
    b.AddRecord(Rec(1, 0, T0, kIndexTypeMan));
    UseRoots(Medium("m", b));
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);

    // This is the one type box checked at the start, so clearing it leaves no type to search for.
    page->TypeBox(8)->setChecked(false);
    // Cleared first, so that the 1 read below must come from this refusal.
    AppSession().searchFailed = 0;
    page->OnSearch();
    EXPECT_EQ(LastBox(boxes), GetLangText("MessageChoiceIncident").toStdString());
    EXPECT_EQ(AppSession().searchFailed, 1);
    page->TypeBox(8)->setChecked(true);

    page->SetPickerTimes(T0, T0 - 1);
    page->OnSearch();
    EXPECT_EQ(LastBox(boxes), GetLangText("MessageEndTime").toStdString());
    page->SetPickerTimes(T0 + 100, T0 + 100);  // equal times are a valid range (nothing in it here)
    page->OnSearch();
    EXPECT_EQ(LastBox(boxes), GetLangText("MessageSearchFile").toStdString());

    // The range now holds the whole record, T0 to T0 + 60, so the next refusal can only come from
    // the channel boxes.
    page->SetPickerTimes(T0 - 10, T0 + 100);
    for (int i = 0; i < 16; ++i) page->ChannelBox(i)->setChecked(i >= 8);  // boxes 9 to 16 never count
    page->OnSearch();
    EXPECT_EQ(LastBox(boxes), GetLangText("MessageChoiceChn").toStdString());
    for (int i = 0; i < 4; ++i) page->ChannelBox(i)->setChecked(true);

    // A search that finds something shows no box, and LastBox would still return the old refusal,
    // so the count is compared.
    const size_t shown = boxes.boxes.size();
    page->OnSearch();
    EXPECT_EQ(boxes.boxes.size(), shown);
    EXPECT_EQ(page->ListRowCount(), 1);
    for (const auto& box : boxes.boxes) EXPECT_EQ(box.caption, GetLangText("MessagePrompt"));

    // The list still holds the row of the last good search here; a search that fails must empty it
    // too.
    UseRoots((base / "nothing").string());
    page->OnSearch();
    EXPECT_EQ(LastBox(boxes), (GetLangText("MessageMediumMissing") + QString::fromStdString((base / "nothing").string())).toStdString())
        << "a listed folder that is gone is named";
    EXPECT_EQ(page->ListRowCount(), 0);
}

// A medium that cannot be read is named with its reason instead of "nothing found"; a sound medium with
// no match still says "nothing found", and a damaged medium beside a sound one is named either way.
TEST_F(RecordFilePage, UnreadableMediaAreNamedWithTheirReason)
{
    IndexBuilder b(2, 1);
    b.AddRecord(Rec(1, 0, T0, kIndexTypeMan));
    const std::string sound = Medium("sound", b);
    const std::string missing = (base / "missing").string();
    const std::string plain = (base / "plain").string();
    fs::create_directories(plain);
    WriteBytes((base / "plain" / "INDEX00.bin").string(), {1, 2, 3});
    const std::string damaged = Medium("damaged", b);
    // Both copies are overwritten while the marker stays, so the folder still counts as a recorder
    // medium and only its index is at fault.
    for (const char* name : {"INDEX00.bin", "INDEX01.bin"}) WriteBytes((base / "damaged" / name).string(), std::vector<uint8_t>(600, 0x5A));

    const QString noMatch = GetLangText("MessageSearchFile");
    const QString gone = GetLangText("MessageMediumMissing") + QString::fromStdString(missing);
    const QString notMedium = GetLangText("MessageMediumNotRecorder") + QString::fromStdString(plain);
    const QString broken = GetLangText("MessageMediumIndexDamaged") + QString::fromStdString(damaged);
    struct Case {
        const char* name;
        std::string roots;
        bool inRange;
        QString box;
        int rows;
    };
    // Complaints about media stand one per line in the order of the roots. "Nothing found" follows
    // after a blank line, and only when a sound medium was searched without a match.
    const Case cases[] = {
        {"missing folder", missing, true, gone, 0},
        {"not a recorder medium", plain, true, notMedium, 0},
        {"both index copies damaged", damaged, true, broken, 0},
        {"sound medium, no match", sound, false, noMatch, 0},
        {"damaged beside sound, no match", damaged + ":" + sound, false, broken + "\n\n" + noMatch, 0},
        {"damaged beside sound, found", damaged + ":" + sound, true, broken, 1},
        {"all three beside sound", missing + ":" + plain + ":" + damaged + ":" + sound, true,
         gone + "\n" + notMedium + "\n" + broken, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseRoots(c.roots);
        CMainDlg dlg;
        CRecordFileDlg* page = Page(dlg);
        // The record ends at T0 + 60, so this range misses it while the medium itself stays
        // readable.
        if (!c.inRange) page->SetPickerTimes(T0 + 1000, T0 + 2000);
        boxes.boxes.clear();
        AppSession().searchFailed = 0;
        page->OnSearch();
        // However many media fail, their messages share one box; three faulty roots must not mean
        // three boxes.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes.back().text, c.box);
        EXPECT_EQ(page->ListRowCount(), c.rows);
        // The flag follows the rows, not the box: a damaged medium beside a sound one with a match
        // shows a box and still leaves it 0.
        EXPECT_EQ(AppSession().searchFailed, c.rows == 0 ? 1 : 0);
    }
}

TEST_F(RecordFilePage, TypeChannelAndLockFiltersOverTwoMedia)
{
    IndexBuilder first(4, 1);
    first.AddRecord(Rec(1, 0, T0, kIndexTypeMan, true));
    first.AddRecord(Rec(1, 0, T0 + 100, kIndexTypeAlarm));
    first.AddRecord(Rec(2, 1, T0 + 200, kIndexTypeMan));
    first.AddRecord(Rec(3, 2, T0 + 300, kIndexTypeSch));  // SCH is never searched: its box is hidden
    IndexBuilder second(2, 1);
    // The start at T0 + 50 lies between the MAN records of the first medium, at T0 and T0 + 200,
    // so this row lands in the middle only if the media are merged by time.
    second.AddRecord(Rec(4, 1, T0 + 50, kIndexTypeMan, true, "BUS-2"));
    UseRoots(Medium("a", first) + ":" + Medium("b", second));
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);

    page->OnSearch();  // MAN only, all lock states
    ASSERT_EQ(page->ListRowCount(), 3);
    // Newest first: T0 + 200 seconds is 08:03:20. Row 1 is then the BUS-2 record from medium "b",
    // whose file number 1 gives yov00001.kvz.
    EXPECT_EQ(page->CellText(0, 3), "2024-03-15 08:03:20");
    EXPECT_EQ(AppSession().results[1].filename, (base / "b" / "yov00001.kvz").string());
    EXPECT_EQ(page->CellText(1, 7), GetLangText("MenuLock"));

    // ChannelBox counts from 0, so box 1 is channel 2. One record comes in and one drops out,
    // which is why the count stays at 3.
    page->TypeBox(4)->setChecked(true);
    page->ChannelBox(1)->setChecked(false);
    page->OnSearch();
    EXPECT_EQ(page->ListRowCount(), 3) << "ALARM added, channel 2 left out";

    struct Case {
        int filter;
        int rows;
    };
    // Of the three rows left, the MAN records of channels 1 and 4 are locked and the ALARM record
    // is not: filter 0 keeps the locked ones, 1 the unlocked one, 2 all three.
    for (Case c : {Case{0, 2}, Case{1, 1}, Case{2, 3}}) {
        page->LockFilter()->setCurrentIndex(c.filter);
        page->OnSearch();
        EXPECT_EQ(page->ListRowCount(), c.rows) << "lock filter " << c.filter;
    }
}

TEST_F(RecordFilePage, BusFilterKeepsTheComboAndAllBusesRebuildsIt)
{
    IndexBuilder b(2, 0);
    b.AddRecord(Rec(1, 0, T0, kIndexTypeMan, false, "BUS-1"));
    b.AddRecord(Rec(1, 0, T0 + 100, kIndexTypeMan, false, ""));
    b.AddRecord(Rec(1, 0, T0 + 200, kIndexTypeMan, false, "BUS-2"));
    UseRoots(Medium("m", b));
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->OnSearch();
    QComboBox* combo = page->BusCombo();
    // One entry for all buses plus three names; the empty name gets an entry of its own.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(1), "BUS-2") << "in the order met in the newest-first rows";
    EXPECT_EQ(combo->itemText(2), "");
    EXPECT_TRUE(page->CellText(0, 7).isEmpty()) << "index kind 0 has no lock states";

    combo->setCurrentIndex(3);  // BUS-1
    page->OnSearch();
    EXPECT_EQ(page->ListRowCount(), 1);
    EXPECT_EQ(page->CellText(0, 1), "BUS-1");
    // Rebuilding the combo from the filtered rows would leave only BUS-1 beside the entry for all
    // buses, and the user could not switch straight to another bus.
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentIndex(), 3);

    page->SetPickerTimes(T0 + 150, T0 + 160);  // only BUS-2 in range: nothing of BUS-1
    page->OnSearch();
    EXPECT_EQ(page->ListRowCount(), 0);
    EXPECT_EQ(combo->count(), 4) << "the combo keeps its entries and its choice when nothing is found";
    EXPECT_EQ(combo->currentIndex(), 3);
}

TEST_F(RecordFilePage, MoreThan4000MatchesListExactly4000WithoutAMessage)
{
    IndexBuilder b(17, 0);
    // 250 records go to each file, so the last one, 4099 / 250 = 16, still fits the 17 files of
    // the builder.
    for (uint32_t i = 0; i < 4100; ++i) b.AddRecord(Rec(1, i / 250, T0 + i * 10, kIndexTypeMan));
    UseRoots(Medium("m", b));
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->OnSearch();
    EXPECT_EQ(page->ListRowCount(), 4000);
    EXPECT_EQ(AppSession().results.size(), 4000u);
    EXPECT_TRUE(boxes.boxes.empty());
    // The first column counts from 1, so the row at index 3999 shows 4000.
    EXPECT_EQ(page->CellText(3999, 0), "4000");
}

TEST_F(RecordFilePage, PlayByFileAfterASortPlaysTheRowShown)
{
    // Channels are out of step with time on purpose. Newest first the rows are 3, 1, 2, and sorted
    // by channel 1, 2, 3, so row 1 is channel 2 only if play follows the sorted list; the search
    // order would give channel 1.
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(2, 0, T0, kIndexTypeMan));
    b.AddRecord(Rec(1, 1, T0 + 100, kIndexTypeMan));
    b.AddRecord(Rec(3, 2, T0 + 200, kIndexTypeMan));
    UseRoots(Medium("m", b));
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);

    // No search has run yet, so no row can be selected.
    page->OnPlayByFile();
    EXPECT_EQ(LastBox(boxes), GetLangText("MessageSelectFile").toStdString());
    AppSession().playRequestFromPage = 1;
    const size_t shown = boxes.boxes.size();
    page->OnPlayByFile();
    EXPECT_EQ(boxes.boxes.size(), shown) << "a request of the playback page stays silent";
    AppSession().playRequestFromPage = 0;

    page->OnSearch();
    page->SortListRows(2, true);  // channels 1, 2, 3
    auto* selection = page->List()->selectionModel();
    selection->select(page->List()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(page->List()->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(page->IsRowSelected(1));
    page->OnPlayByFile();
    ASSERT_NE(page->PlayedItem(), nullptr);
    EXPECT_EQ(page->PlayedItem()->row.channel, 2) << "the highest selected row, as the list shows it";
    EXPECT_EQ(page->SingleFilePlay(), 1);
    // The main window is never shown, so isVisible would be false for every page; isHidden tells
    // whether this page itself was switched on.
    EXPECT_FALSE(dlg.PageInSlot(PagePlayback)->isHidden());

    // A new search lists newest first, and the header says so again.
    page->OnSearch();
    // The header's arrow and the page's own sort state must both go back to start time, column 3,
    // or the arrow would still claim channel order over rows listed by time.
    EXPECT_EQ(page->List()->header()->sortIndicatorSection(), 3);
    EXPECT_EQ(page->List()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(page->SortColumn(), 3);
    EXPECT_FALSE(page->SortAscending());
}

TEST_F(RecordFilePage, OnlyTheUsersStartChoiceIsRemembered)
{
    CMainDlg dlg;
    CRecordFileDlg* page = dlg.SearchPage();
    EXPECT_TRUE(dlg.PlaybackPage()->TimePlayTimerRunning()) << "the play by time ticks from the start";
    EXPECT_EQ(g_nStartTime, 0) << "setting up the pickers is no choice";
    page->SetPickerTimes(T0, T0 + 10);
    EXPECT_EQ(g_nStartTime, 0);
    page->StartPicker()->setFocus();
    // The Up key changes only the current section, so the year goes from 2024 to 2025.
    page->StartPicker()->setCurrentSection(QDateTimeEdit::YearSection);
    // A real key event is needed, because setting the pickers from code is not remembered, as
    // checked just above.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(page->StartPicker(), &up);
    EXPECT_EQ(page->StartPicker()->date().year(), 2025);
    EXPECT_EQ(g_nStartTime, int(page->StartPicker()->dateTime().toSecsSinceEpoch()));

    // The second window is built while the first still exists, so the start it shows comes from
    // g_nStartTime and can be compared with the first picker.
    CMainDlg again;
    EXPECT_EQ(again.SearchPage()->StartPicker()->dateTime(), page->StartPicker()->dateTime())
        << "the remembered start shows again";
}

TEST_F(RecordFilePage, DiskWatchOnlyPostsAndThePageEmptiesItselfOnItsOwnThread)
{
    IndexBuilder b(2, 0);
    b.AddRecord(Rec(1, 0, T0, kIndexTypeMan));
    const std::string root = Medium("m", b);
    UseRoots(root);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->SetDiskWatchPeriod(20);
    page->OnSearch();
    ASSERT_EQ(page->ListRowCount(), 1);
    // If the watch were not running, the unchanged list after the sleep would prove nothing.
    ASSERT_TRUE(page->DiskWatchRunning());

    fs::remove_all(root);  // the medium is taken out
    // Sleeping runs no event loop, so whatever the watch posts stays queued. A row that vanished
    // now would have been removed from the watch's own thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(page->ListRowCount(), 1) << "the watch thread must not touch the page";
    EXPECT_EQ(page->BusCombo()->count(), 2);

    // Events are handled only from here on, which lets the posted message arrive. The 5 second
    // limit turns a lost message into a failed check instead of a hang.
    QElapsedTimer wait;
    wait.start();
    while (page->ListRowCount() != 0 && wait.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(page->ListRowCount(), 0);
    // Only the entry for all buses is left, and the items kept per channel are gone together with
    // the rows.
    EXPECT_EQ(page->BusCombo()->count(), 1);
    EXPECT_TRUE(page->ChannelItems().at(1).empty());
}

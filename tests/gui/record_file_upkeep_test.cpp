// Upkeep from the record-search page on media built from the index layout: Lock and Unlock flip one bit
// in both index copies of the record's own medium and nothing else, the row keeps its state through a
// sort, and the menu exists only for index kind 1; Empty is refused while anything reads the media,
// names every medium attached now in its question, clears them with the progress dialog and empties the
// list, and names the media it could not clear.
#include "app/MainDlg.h"
#include "exports/progress_protocol.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "settings/Config.h"
#include "controls/SkinButton.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

using fixture::App;

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

IndexRecord Rec(uint8_t channel, uint32_t fileNo, uint32_t start, bool locked = false)
{
    IndexRecord r;
    r.channel = channel;
    r.fileNo = fileNo;
    r.endOffset = 1 << 20;
    r.startTime = start;
    r.endTime = start + 60;
    r.type = kIndexTypeMan;
    r.locked = locked;
    r.car = "BUS-1";
    return r;
}

// The positions where two byte strings of equal length differ.
std::vector<size_t> Differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<size_t> at;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

class SearchPageUpkeep : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_nLanguage = 1;
        g_nMaxChnNum = 4;
        g_nStartTime = 0;
    }
    void TearDown() override { ::unsetenv("KALVO_MEDIA_ROOTS"); }

    // A medium folder: the index pair of `b`, the marker and record files 0..N-1 of 100 bytes of 0xAA.
    std::string Medium(const char* name, const IndexBuilder& b)
    {
        const fs::path root = base / name;
        fs::create_directories(root);
        EXPECT_TRUE(WriteIndexPair(root.string(), b.Build()));
        WriteBytes((root / "YOVADVR").string(), {});
        for (uint32_t k = 0; k < b.NrFiles(); ++k) {
            char file[32];
            std::snprintf(file, sizeof file, "yov%05u.kvz", k);
            WriteBytes((root / file).string(), std::vector<uint8_t>(100, 0xAA));
        }
        return root.string();
    }
    void UseRoots(const std::string& roots) { ::setenv("KALVO_MEDIA_ROOTS", roots.c_str(), 1); }
    CRecordFileDlg* Page(CMainDlg& dlg)
    {
        CRecordFileDlg* page = dlg.SearchPage();
        page->SetPickerTimes(T0 - 3600, T0 + 86400);
        return page;
    }
    static void SelectRow(CRecordFileDlg* page, int row)
    {
        page->List()->clearSelection();
        page->List()->selectionModel()->select(page->List()->model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The list row of the record of `channel` on the medium `root`.
    static int RowOf(CRecordFileDlg* page, const std::string& root, int channel)
    {
        for (int i = 0; i < page->ListRowCount(); ++i)
            for (const RecordItem& item : AppSession().results)
                if (item.nRow == page->Rows()[size_t(i)].nNumber && item.row.channel == channel &&
                    item.filename.rfind(root + "/", 0) == 0)
                    return i;
        return -1;
    }
    static std::vector<uint8_t> Index(const std::string& root, const char* name = "INDEX00.bin")
    {
        return ReadBytes(root + "/" + name);
    }

    fixture::TempFolder base{"record_file_upkeep_test_"};
    dialogs::ScriptedDialogs boxes;
};

// Answers the next popup menu: remembers the checked state of its entries, then clicks the entry
// `choose` (its text), or closes the menu when `choose` is empty.
struct MenuAnswer {
    QString choose;
    bool shown = false;
    std::map<QString, bool> checked;
    QTimer timer;
    explicit MenuAnswer(QString entry) : choose(std::move(entry))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            shown = true;
            for (QAction* a : menu->actions()) checked[a->text()] = a->isChecked();
            for (QAction* a : menu->actions())
                if (a->text() == choose) menu->setActiveAction(a);
            if (menu->activeAction() && menu->activeAction()->text() == choose) {
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &enter);  // as the user picks it
            } else {
                menu->close();
            }
        });
        timer.start(10);
    }
};

}  // namespace

TEST_F(SearchPageUpkeep, LockAndUnlockFlipOneBitInBothCopiesOfTheRecordsOwnMedium)
{
    // Two recorders that hold a record of the same channel and times.
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(1, 0, T0));
    b.AddRecord(Rec(2, 1, T0 + 100));
    const std::string m1 = Medium("m1", b), m2 = Medium("m2", b);
    UseRoots(m1 + ":" + m2);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->OnSearch();
    ASSERT_EQ(page->ListRowCount(), 4);
    const auto first1 = Index(m1), first2 = Index(m2), second2 = Index(m2, "INDEX01.bin");

    int row = RowOf(page, m2, 1);
    ASSERT_GE(row, 0);
    const int number = page->Rows()[size_t(row)].nNumber;
    SelectRow(page, row);
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuUnLock"));
    page->OnLock();

    EXPECT_EQ(Index(m1), first1) << "the other medium's record stays as it was";
    for (const auto& [now, before] : {std::pair{Index(m2), first2}, std::pair{Index(m2, "INDEX01.bin"), second2}}) {
        const std::vector<size_t> at = Differences(now, before);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(now[at[0]] ^ before[at[0]], 0x80) << "only the lock bit";
    }
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuLock"));

    // The state follows the row through sorts.
    page->SortListRows(2, true);
    page->SortListRows(0, false);
    row = -1;
    for (int i = 0; i < page->ListRowCount(); ++i)
        if (page->Rows()[size_t(i)].nNumber == number) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuLock"));

    // Lock on a locked row does nothing; Unlock brings both copies back.
    SelectRow(page, row);
    const auto locked = Index(m2);
    page->OnLock();
    EXPECT_EQ(Index(m2), locked);
    page->OnUnlock();
    EXPECT_EQ(Index(m2), first2);
    EXPECT_EQ(Index(m2, "INDEX01.bin"), second2);
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuUnLock"));

    // Changed on the medium since the search (another player locked it): Lock keeps it locked, not
    // flipping it back, and the row shows the medium's state.
    ASSERT_EQ(page->CellText(row, 7), GetLangText("MenuUnLock"));
    const RecordItem* item = nullptr;
    for (const RecordItem& r : AppSession().results)
        if (r.nRow == number) item = &r;
    ASSERT_NE(item, nullptr);
    record_search_query elsewhere = AppSession().query;
    ASSERT_EQ(ToggleRecordLockOnDisks(std::vector<std::string>{m2}, 1, elsewhere, item->row, kSearchCapacity), 1);
    const auto lockedElsewhere = Index(m2);
    page->OnLock();
    EXPECT_EQ(Index(m2), lockedElsewhere);
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuLock"));
    page->OnUnlock();
    EXPECT_EQ(Index(m2), first2);

    // A fresh search reads the states back from the medium.
    SelectRow(page, row);
    page->OnLock();
    page->OnSearch();
    EXPECT_EQ(page->CellText(RowOf(page, m2, 1), 7), GetLangText("MenuLock"));
    EXPECT_EQ(page->CellText(RowOf(page, m1, 1), 7), GetLangText("MenuUnLock"));
}

TEST_F(SearchPageUpkeep, TheMenuChecksTheRowsStateAndOnlyIndexKind1HasOne)
{
    IndexBuilder b(4, 1);
    b.AddRecord(Rec(1, 0, T0, true));
    b.AddRecord(Rec(2, 1, T0 + 100));
    const std::string m = Medium("m", b);
    UseRoots(m);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->OnSearch();
    ASSERT_EQ(page->ListRowCount(), 2);
    const int lockedRow = RowOf(page, m, 1), openRow = RowOf(page, m, 2);
    const auto before = Index(m);

    // Several rows selected: the menu concerns the first of them (the unlocked one on top here).
    page->List()->clearSelection();
    for (int r : {lockedRow, openRow})
        page->List()->selectionModel()->select(page->List()->model()->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(std::min(lockedRow, openRow), openRow);
    {
        MenuAnswer answer(GetLangText("MenuUnLock"));
        page->OnListRClick(QPoint(5, 5));
        ASSERT_TRUE(answer.shown);
        EXPECT_TRUE(answer.checked[GetLangText("MenuUnLock")]);
        EXPECT_FALSE(answer.checked[GetLangText("MenuLock")]);
    }
    EXPECT_EQ(Index(m), before) << "Unlock on an unlocked row does nothing";
    {
        MenuAnswer answer(GetLangText("MenuLock"));
        page->OnListRClick(QPoint(5, 5));
    }
    EXPECT_NE(Index(m), before);
    EXPECT_EQ(page->CellText(openRow, 7), GetLangText("MenuLock"));
    EXPECT_EQ(page->CellText(lockedRow, 7), GetLangText("MenuLock"));

    // Another index kind: no menu, and the commands do nothing.
    IndexBuilder other(4, 0);
    other.AddRecord(Rec(1, 0, T0));
    const std::string m0 = Medium("m0", other);
    UseRoots(m0);
    page->OnSearch();
    ASSERT_EQ(page->ListRowCount(), 1);
    SelectRow(page, 0);
    const auto kind0 = Index(m0);
    {
        MenuAnswer answer(GetLangText("MenuLock"));
        page->OnListRClick(QPoint(5, 5));
        fixture::Pump(50);
        EXPECT_FALSE(answer.shown);
    }
    page->OnLock();
    EXPECT_EQ(Index(m0), kind0);
    EXPECT_EQ(page->CellText(0, 7), "");
}

TEST_F(SearchPageUpkeep, EmptyIsRefusedWhileAnythingReadsTheMedia)
{
    IndexBuilder b(2, 1);
    b.AddRecord(Rec(1, 0, T0));
    const std::string m = Medium("m", b);
    UseRoots(m);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    const auto before = Index(m);

    page->TimePlay().m_bTimePlay = 1;
    page->EmptyButton()->click();
    page->TimePlay().m_bTimePlay = 0;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageNoClear"));

    std::atomic<bool> release{false};
    auto running = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1);
    ASSERT_TRUE(ExportWorkers::Instance().Start(running, [&](const std::shared_ptr<ProgressOperation>& op) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        op->Finish({});
    }, WaiterKind::None));
    page->EmptyButton()->click();
    release = true;
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageBackupFile"));
    ASSERT_TRUE(fixture::WaitFor([] { return !ExportWorkers::Instance().AnyRunning(); }));
    EXPECT_EQ(Index(m), before);
}

TEST_F(SearchPageUpkeep, EmptyAsksNamingEveryMediumAttachedNow)
{
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    UseRoots((base / "none").string());
    page->EmptyButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageFormatFail")) << "no medium: nothing to ask";

    // Attached after the last scan: still asked about, by name. No leaves them alone.
    IndexBuilder b(2, 1);
    b.AddRecord(Rec(1, 0, T0));
    const std::string m1 = Medium("m1", b), m2 = Medium("m2", b);
    UseRoots(m1 + ":" + m2);
    boxes.boxAnswers = {dialogs::AnswerNo};
    page->EmptyButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageFormatNotify") + "\n\n" + QString::fromStdString(m1) + "\n" +
                                       QString::fromStdString(m2));
    EXPECT_EQ(boxes.boxes[1].icon, dialogs::Icon::Question);
    EXPECT_EQ(boxes.boxes[1].buttons, dialogs::Buttons::YesNoDefaultNo);
    EXPECT_EQ(Index(m1), b.Build());
    EXPECT_EQ(Index(m2), b.Build());
}

TEST_F(SearchPageUpkeep, EmptyClearsEveryMediumThenTheListIsEmpty)
{
    IndexBuilder b(3, 1);
    b.AddRecord(Rec(1, 0, T0));
    b.AddRecord(Rec(2, 2, T0 + 100));
    const std::string m1 = Medium("m1", b), m2 = Medium("m2", b);
    UseRoots(m1 + ":" + m2);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);
    page->OnSearch();
    ASSERT_EQ(page->ListRowCount(), 4);
    ASSERT_EQ(page->BusCombo()->count(), 2);

    page->EmptyButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageFormatFinishSome").arg(2)) << "two disks, in the plural";
    EXPECT_EQ(boxes.boxes[1].text, "2 disks have been cleared.");
    EXPECT_EQ(page->ListRowCount(), 0);
    EXPECT_EQ(page->BusCombo()->count(), 1);
    EXPECT_TRUE(page->EmptyButton()->isEnabled());
    for (const std::string& m : {m1, m2}) {
        EXPECT_EQ(Index(m).size(), IndexBuilder::FileLength(3)) << "same capacity, exact length";
        EXPECT_EQ(ReadBytes(m + "/yov00002.kvz")[0], 0);
    }
    page->OnSearch();
    EXPECT_EQ(page->ListRowCount(), 0);
    EXPECT_EQ(boxes.boxes.back().text, GetLangText("MessageSearchFile"));
}

TEST_F(SearchPageUpkeep, EmptyNamesTheMediaItCouldNotClear)
{
    IndexBuilder b(3, 1);
    b.AddRecord(Rec(1, 0, T0));
    const std::string good = Medium("good", b), bad = Medium("bad", b);
    std::vector<uint8_t> damaged = b.Build();
    PutU32(damaged, kIndexNrFilesAt, 50000);
    FixIndexChecksum(damaged);
    ASSERT_TRUE(WriteIndexPair(bad, damaged));
    UseRoots(good + ":" + bad);
    CMainDlg dlg;
    CRecordFileDlg* page = Page(dlg);

    page->EmptyButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageFormatFailDisk") + "\n" + QString::fromStdString(bad));
    EXPECT_EQ(boxes.boxes[1].icon, dialogs::Icon::Error);
    EXPECT_EQ(Index(bad), damaged);
    EXPECT_EQ(ReadBytes(bad + "/yov00000.kvz"), std::vector<uint8_t>(100, 0xAA));
    EXPECT_EQ(ReadBytes(good + "/yov00000.kvz")[0], 0);
}

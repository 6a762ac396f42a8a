// The search page's BackUp and BackupByTime buttons before any worker starts: what each refusal says,
// the questions, the backup folder that cannot be made, and no second export while one runs.
#include "app/MainDlg.h"
#include "exports/progress_protocol.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include <gtest/gtest.h>

#include "tests/support/real_dialogs.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

using fixture::App;

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

class SearchPageBackups : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_nLanguage = 1;
        g_nMaxChnNum = 4;
        g_nFormat = 0;
        g_strBrowsePath = QString::fromStdString((base / "BackUpFile").string());
        IndexBuilder b(3, 1);
        for (int k = 0; k < 3; ++k) {
            IndexRecord r;
            r.channel = uint8_t(1 + k % 2);
            r.fileNo = uint32_t(k);
            r.endOffset = 1 << 20;
            r.startTime = T0 + uint32_t(k) * 600;
            r.endTime = r.startTime + 60;
            r.type = kIndexTypeMan;
            r.car = "BUS-1";
            b.AddRecord(r);
        }
        const fs::path root = base / "medium";
        fs::create_directories(root);
        ASSERT_TRUE(WriteIndexPair(root.string(), b.Build()));
        WriteBytes((root / "YOVADVR").string(), {});
        ::setenv("KALVO_MEDIA_ROOTS", root.string().c_str(), 1);
        dlg = std::make_unique<CMainDlg>();
        page = dlg->SearchPage();
        page->SetPickerTimes(T0 - 3600, T0 + 86400);
    }
    void TearDown() override
    {
        dlg.reset();
        ::unsetenv("KALVO_MEDIA_ROOTS");
        g_strBrowsePath.clear();
    }
    void Search()
    {
        page->SearchButton()->click();
        ASSERT_EQ(page->ListRowCount(), 3);
        boxes.boxes.clear();
    }
    void Select(std::initializer_list<int> rows)
    {
        page->List()->clearSelection();
        for (int r : rows)
            page->List()->selectionModel()->select(page->List()->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString Last() const { return boxes.boxes.empty() ? QString() : boxes.boxes.back().text; }

    fixture::TempFolder base{"record_file_backups_test_"};
    dialogs::ScriptedDialogs boxes;
    std::unique_ptr<CMainDlg> dlg;
    CRecordFileDlg* page = nullptr;
};

}  // namespace

TEST_F(SearchPageBackups, RefusalsAndQuestionsComeBeforeAnyWork)
{
    page->BackUpButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageExistenceFile")) << "an empty list";

    Search();
    page->BackUpButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageSelectFile"));

    // Several rows: the question; No starts nothing and makes no folder.
    Select({0, 2});
    boxes.boxAnswers = {dialogs::AnswerNo};
    page->BackUpButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageBackUpsome"));
    EXPECT_EQ(boxes.boxes.back().buttons, dialogs::Buttons::YesNo);
    EXPECT_FALSE(fs::exists(base / "BackUpFile"));

    // One row: the save dialog, which proposes the backup name in the backup folder; cancelled there.
    Select({1});
    page->BackUpButton()->click();
    ASSERT_EQ(boxes.fileCaptions.size(), 1u);
    EXPECT_FALSE(ExportWorkers::Instance().AnyRunning());

    // A backup folder that cannot be made.
    g_strBrowsePath = QString::fromStdString((base / "no" / "such").string());
    Select({0, 2});
    page->BackUpButton()->click();
    EXPECT_EQ(Last(), g_strBrowsePath + GetLangText("MenuCreateError"));
    EXPECT_EQ(boxes.boxes.back().icon, dialogs::Icon::Warning);
}

TEST_F(SearchPageBackups, BackupByTimeWithNothingInTheRangeSaysSo)
{
    // The pickers lie inside one record: it spans the range, so it is not collected.
    // It says so without first asking whether to back it up.
    page->SetPickerTimes(T0 + 10, T0 + 20);
    page->BackupByTimeButton()->click();
    ASSERT_GT(page->ListRowCount(), 0) << "the search lists the record";
    for (const dialogs::AskedBox& box : boxes.boxes) EXPECT_NE(box.text, GetLangText("MessageBackUp"));
    EXPECT_EQ(Last(), GetLangText("MessageTimeBackUp"));
    EXPECT_EQ(boxes.boxes.back().caption, GetLangText("MessageClueOn"));
    EXPECT_EQ(boxes.boxes.back().icon, dialogs::Icon::Warning);
}

// Save-as through the real file dialog to a type that cannot be written names the type, and nothing
// starts: no worker, no file.
TEST_F(SearchPageBackups, SaveAsToAnUnsupportedTypeNamesTheType)
{
    Search();
    Select({1});
    fs::create_directories(base / "BackUpFile");
    dialogs::SetProvider(nullptr);
    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString((base / "BackUpFile" / "clip.mov").string())};
    answers.buttons = {QMessageBox::Ok};
    page->BackUpButton()->click();
    dialogs::SetProvider(&boxes);
    ASSERT_EQ(answers.boxTexts.size(), 1);
    EXPECT_EQ(answers.boxTexts[0], GetLangText("MessageSaveAsType").arg(".mov"));
    EXPECT_TRUE(answers.boxTexts[0].contains(".mov"));
    EXPECT_FALSE(ExportWorkers::Instance().AnyRunning());
    EXPECT_FALSE(fs::exists(base / "BackUpFile" / "clip.mov"));
}

TEST_F(SearchPageBackups, NoSecondExportWhileAWorkerLives)
{
    Search();
    auto running = std::make_shared<ProgressOperation>();
    std::atomic<bool> release{false};
    ASSERT_TRUE(ExportWorkers::Instance().Start(running, [&](const std::shared_ptr<ProgressOperation>& op) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        op->Finish({});
    }));
    Select({0, 1});
    page->BackUpButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageBackupFile"));
    page->BackupByTimeButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageBackupFile"));
    EXPECT_EQ(boxes.boxes.size(), 2u) << "refused before any question";
    // Nor a play by time: it would read the same disks, and it stops every window first.
    page->PlayByTimeButton()->click();
    EXPECT_EQ(Last(), GetLangText("MessageBackupFile"));
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_FALSE(CMainDlg::AnyWindowPlaying());
    release = true;
    ASSERT_TRUE(running->BackupDone().Wait(std::chrono::seconds(5)));
}

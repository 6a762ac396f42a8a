// Exports from the search page on a demo medium, driven through the real buttons: BackUp of three
// selected rows into the backup folder, Save-as of one row as an AVI file, BackupByTime over a range;
// each with the modal progress dialog up to its completion message. Screenshots of the progress
// dialog in all four languages go to build/.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "exports/progress_protocol.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/Config.h"
#include "controls/GradientProgressCtrl.h"
#include "settings/LangText.h"
#include "controls/ProgressDlg.h"
#include "controls/SkinButton.h"
#include "tests/support/avi_probe.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/demo_medium.h"
#include "tests/support/pipe_watchdog.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// Watches for the modal progress dialog while an export runs: its highest bar position, its total and
// a screenshot of it.
struct DialogWatch {
    int64_t maxPos = -1;
    int64_t total = -1;
    bool seen = false;
    QString shotPath;
    QObject* watched = nullptr;
    QTimer timer;
    explicit DialogWatch(QString shot = QString()) : shotPath(std::move(shot))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget());
            if (!dlg) return;
            seen = true;
            total = dlg->GetTotal();
            maxPos = std::max(maxPos, dlg->Bar()->GetPos());
            if (watched != dlg) {
                watched = dlg;
                QObject::connect(dlg, &QDialog::finished, dlg, [this, dlg] {
                    maxPos = std::max(maxPos, dlg->Bar()->GetPos());
                    if (!shotPath.isEmpty()) dlg->grab().save(shotPath);  // as it looked at its end
                });
            }
        });
        timer.start(5);
    }
};

constexpr int kVideoFramesPerRecord = 50;  // 2 s at 25 frames a second

class ExportsOnDemoMedium : public fixture::PlayerOnDemoMedium<ExportsOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 2 --records 3 --seconds 2 --size 176x144 --span 600 --start '2024-03-15 08:00:00'";

protected:
    void SetUp() override
    {
        PlayerOnDemoMedium::SetUp();
        if (HasFatalFailure()) return;
        g_strBrowsePath = QString::fromStdString((backups.Path() / "BackUpFile").string());
        g_nFormat = 0;
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
        Pump(200);
        page = dlg->SearchPage();
        page->SetPickerTimes(1710460800, 1710547199);  // 2024-03-15, the whole day
        page->TypeBox(4)->setChecked(true);
        page->SearchButton()->click();
        ASSERT_EQ(page->ListRowCount(), 6);
        boxes.boxes.clear();
    }
    void TearDown() override
    {
        // Closing saves the settings next to the program: leave no temporary folder in them.
        g_strBrowsePath.clear();
        g_nFormat = 0;
        PlayerOnDemoMedium::TearDown();
    }
    void SelectRows(std::initializer_list<int> rows)
    {
        page->List()->clearSelection();
        for (int r : rows)
            page->List()->selectionModel()->select(page->List()->model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::vector<fs::path> Backups() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(backups.Path() / "BackUpFile")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    fixture::TempFolder backups{"kalvo_e2e_backups_"};
    dialogs::ScriptedDialogs boxes;
    CRecordFileDlg* page = nullptr;
};

}  // namespace

TEST_F(ExportsOnDemoMedium, BackUpOfThreeRowsReachesTheEndAndSaysSo)
{
    SelectRows({0, 2, 4});
    DialogWatch watch(QStringLiteral(KALVO_BIN_DIR "/../exports-progress.png"));
    page->BackUpButton()->click();
    ASSERT_TRUE(watch.seen) << "the progress dialog was shown";
    EXPECT_EQ(watch.total, 3);
    EXPECT_EQ(watch.maxPos, 3) << "the bar reached 100 %";
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Back up the selected recordings?");
    EXPECT_EQ(boxes.boxes[1].text, "The operation has completed.");

    const std::vector<fs::path> files = Backups();
    ASSERT_EQ(files.size(), 3u);
    for (int row : {0, 2, 4}) {
        const RecordItem* item = nullptr;
        for (const RecordItem& i : AppSession().results)
            if (i.nRow == page->Rows()[size_t(row)].nNumber) item = &i;
        ASSERT_NE(item, nullptr);
        const fs::path copy = backups.Path() / "BackUpFile" /
                              ("BUS-0815_CH0" + std::to_string(item->row.channel) + item->begintime + ".kvz");
        ASSERT_TRUE(fs::exists(copy)) << copy;
        std::vector<uint8_t> bytes = ReadBytes(copy.string(), 0, item->row.size + 1);
        const std::vector<uint8_t> source = ReadBytes(item->filename, item->row.offset, item->row.size);
        ASSERT_EQ(bytes.size(), source.size());
        EXPECT_EQ(bytes[66], item->row.channel - 1);
        bytes[66] = source[66];
        EXPECT_TRUE(bytes == source);
    }
}

TEST_F(ExportsOnDemoMedium, SaveAsOfOneRowAsAvi)
{
    SelectRows({1});
    const std::string avi = (backups.Path() / "one.avi").string();
    boxes.fileAnswers = {QString::fromStdString(avi)};
    DialogWatch watch;
    page->BackUpButton()->click();
    ASSERT_EQ(boxes.fileCaptions.size(), 1u) << "the save dialog was asked";
    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(watch.maxPos, watch.total);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The operation has completed.");
    const avi_probe::Probe p = avi_probe::Read(avi);
    EXPECT_EQ(p.video.codec, "h264");
    EXPECT_EQ(p.video.packets, kVideoFramesPerRecord);
    EXPECT_EQ(avi_probe::DecodedVideoFrames(avi), kVideoFramesPerRecord);
    EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
}

// The demo records carry their side data as a recorder stores it (00 00 01 in front of short and long
// overlay items): the backup of selected rows as AVI writes every frame of each, and reads cleanly.
TEST_F(ExportsOnDemoMedium, BackUpOfRowsAsAviWritesEveryFrame)
{
    g_nFormat = 1;
    SelectRows({0, 3});
    DialogWatch watch;
    page->BackUpButton()->click();
    ASSERT_TRUE(watch.seen);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "The operation has completed.");
    const std::vector<fs::path> files = Backups();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& f : files) {
        EXPECT_EQ(f.extension(), ".avi");
        EXPECT_EQ(avi_probe::Read(f.string()).video.packets, kVideoFramesPerRecord) << f;
        EXPECT_EQ(avi_probe::DecodedVideoFrames(f.string()), kVideoFramesPerRecord) << f;
        EXPECT_EQ(avi_probe::DecodeErrors(f.string()), "") << f;
    }
}

// A named pipe where Save-as puts its AVI, chosen in the real save dialog: the export refuses it at once
// as a target that cannot be written; nothing waits on the pipe or writes into it.
TEST_F(ExportsOnDemoMedium, SaveAsAviIntoANamedPipeFailsAtOnceAsATargetFailure)
{
    ::signal(SIGPIPE, SIG_IGN);  // should anything write into the pipe, it must not end the tests
    SelectRows({1});
    const std::string pipe = (backups.Path() / "pipe.avi").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dialogs::SetProvider(nullptr);  // Qt's own dialogs and boxes, answered as a user does
    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString(pipe)};
    answers.buttons = {QMessageBox::Yes, QMessageBox::Ok};  // replace the existing "file"; then the outcome

    // How long the export ran: from its progress dialog to the dialog's close.
    QElapsedTimer shown;
    qint64 ranFor = -1;
    QPointer<CProgressDlg> progress;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* p = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget());
        if (!p || progress) return;
        progress = p;
        shown.start();
        QObject::connect(p, &QDialog::finished, p, [&] { ranFor = shown.elapsed(); });
    });
    poll.start(5);
    {
        fixture::PipeWatchdog watchdog(pipe, 3000);
        page->BackUpButton()->click();
        EXPECT_FALSE(watchdog.Fired()) << "the export waited on the pipe";
    }
    dialogs::SetProvider(&boxes);

    ASSERT_GE(ranFor, 0) << "no export ran";
    EXPECT_LT(ranFor, 1000);
    ASSERT_EQ(answers.boxTexts.size(), 2);
    EXPECT_EQ(answers.boxTexts[1], GetLangText("MessageExportFailed")
                                       .arg(1)
                                       .arg(1)
                                       .arg("pipe.avi", GetLangText("MessageCauseTarget")));
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}

TEST_F(ExportsOnDemoMedium, BackupByTimeOverARange)
{
    // 08:00 to 08:15: the records that start or end in it, on both channels.
    page->SetPickerTimes(1710489600, 1710490500);
    g_nFormat = 1;
    DialogWatch watch;
    page->BackupByTimeButton()->click();
    ASSERT_TRUE(watch.seen);
    ASSERT_GE(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Back up all recordings in the selected time range?");
    EXPECT_EQ(boxes.boxes.back().text, "The operation has completed.");
    const std::vector<fs::path> files = Backups();
    EXPECT_EQ(int64_t(files.size()), watch.total);
    EXPECT_GT(files.size(), 0u);
    for (const fs::path& f : files) {
        EXPECT_EQ(f.extension(), ".avi");
        EXPECT_EQ(avi_probe::DecodedVideoFrames(f.string()), kVideoFramesPerRecord) << f;
        EXPECT_EQ(avi_probe::DecodeErrors(f.string()), "") << f;
    }

    // A second start while nothing runs works again; a range with nothing in it says so.
    boxes.boxes.clear();
    page->SetPickerTimes(1710540000, 1710547199);
    page->BackupByTimeButton()->click();
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, "No recordings were found.");
}

// The dialog in each language: the texts fit their places. Screenshots: build/progress-lang<N>.png.
TEST_F(ExportsOnDemoMedium, ProgressDialogInFourLanguages)
{
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(lang);
        g_nLanguage = lang;
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 10);
        op->SetProgressCount(6);
        CProgressDlg progress(op, dlg.get());
        progress.show();
        EXPECT_TRUE(fixture::WaitFor([&] { return progress.Bar()->GetPos() == 6; }, 10000)) << "the dialog's poll shows the count";
        const QString text = progress.CancelButton()->text();
        EXPECT_EQ(text, GetLangText("BtCencel"));
        const QFontMetrics fm(progress.CancelButton()->GetSkinFont().Font());
        EXPECT_LT(fm.horizontalAdvance(text), progress.CancelButton()->width());
        EXPECT_LT(QFontMetrics(progress.font()).horizontalAdvance(progress.windowTitle()), progress.width());
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(progress.frameGeometry())
            .save(QStringLiteral(KALVO_BIN_DIR "/../progress-lang%1.png").arg(lang));
        op->Finish({});
        fixture::WaitFor([&] { return !progress.isVisible(); });
    }
    g_nLanguage = 1;
}

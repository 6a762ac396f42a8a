// MP4 exports as a user makes them, with the program's own dialogs (Qt's file dialogs and message boxes,
// answered by typing and clicking): Save-as of one record on the search page with "MP4 (*.mp4)" picked in
// the dialog's type list, and Kalvo Exporter's window with the same type picked for its target. Each file
// is judged by ffprobe and ffmpeg: H.264 and AAC, every picture at its record time, every frame there.
#include "controls/GradientProgressCtrl.h"
#include "controls/ProgressDlg.h"
#include "controls/SkinButton.h"
#include "converter/ConverterConfig.h"
#include "converter/ConverterDlg.h"
#include "platform/qt/dialogs.h"
#include "recorder/qk_file.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "settings/player_settings.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/avi_probe.h"
#include "tests/support/mp4_probe.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

using fixture::Pump;

// The pictures' time stamps of a record, counted from its first frame, as the record stores them.
std::vector<int64_t> RecordPictureTimes(const std::string& path, int32_t base)
{
    std::vector<int64_t> times;
    QK_FileHandle* h = QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ);
    if (!h) return times;
    std::vector<uint8_t> frame(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t timestamp = 0;
    uint8_t type = 0, audio = 0;
    int64_t first = -1;
    while (QK_FileReadOneMediaFrame(h, frame.data(), &timestamp, &type, &audio) > 0) {
        if (first < 0) first = timestamp;
        if (!audio) times.push_back(int64_t(timestamp) - first);
    }
    QK_FileClose(h);
    return times;
}

// Video and audio frames of a record: the progress total of a conversion.
int64_t RecordFrames(const std::string& path, int32_t base)
{
    QK_FileHandle* h = QK_FileOpen(path.c_str(), base, QK_FILE_MODE_READ);
    const int64_t frames = int64_t(QK_FileGetVideoFrameCount(h)) + QK_FileGetAudioFrameCount(h);
    QK_FileClose(h);
    return frames;
}

// What an MP4 export must be: video copied and sound encoded as AAC-LC, every picture of the record at
// its own time, all of them decodable, the duration within one frame of the record's, and a decoder
// that has nothing to say.
void ExpectMp4OfRecord(const std::string& mp4, const std::vector<int64_t>& pictureTimes)
{
    ASSERT_TRUE(fs::exists(mp4)) << mp4;
    ASSERT_GE(pictureTimes.size(), 2u);
    const mp4_probe::Probe p = mp4_probe::Read(mp4);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.video.codec, "h264");
    EXPECT_EQ(p.audio.codec, "aac");
    EXPECT_EQ(p.audio.profile, "LC");
    EXPECT_EQ(p.streams, 2);
    EXPECT_EQ(p.video.ptsMs, pictureTimes);
    EXPECT_EQ(p.video.decodedFrames, int(pictureTimes.size()));
    // The record's pictures end one frame after the last one starts.
    const int64_t last = pictureTimes.back(), frame = last - pictureTimes[pictureTimes.size() - 2];
    EXPECT_NEAR(p.durationS, double(last + frame) / 1000.0, double(frame) / 1000.0 + 0.001);
    EXPECT_EQ(avi_probe::DecodeErrors(mp4), "");
}

class Mp4Exports : public fixture::PlayerOnDemoMedium<Mp4Exports> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 1 --records 2 --seconds 6 --size 176x144 --span 600 --start '2024-03-15 08:00:00'";

protected:
    void SetUp() override
    {
        PlayerOnDemoMedium::SetUp();
        if (HasFatalFailure()) return;
        g_strBrowsePath = QString::fromStdString(targets.Path().string());
        g_nFormat = 0;
        dialogs::SetProvider(nullptr);  // Qt's own dialogs and boxes, answered as a user does
    }
    void TearDown() override
    {
        g_strBrowsePath.clear();
        PlayerOnDemoMedium::TearDown();
    }

    fixture::TempFolder targets{"kalvo_e2e_mp4_"};
};

}  // namespace

// BackUp with one row selected: "MP4 (*.mp4)" picked in the save dialog's type list and a name typed
// without its ending; the file gets ".mp4" and is an MP4 of the record.
TEST_F(Mp4Exports, SaveAsWithTheMp4TypeOfTheSaveDialog)
{
    OpenMainWindow();
    search->SearchButton()->click();
    ASSERT_EQ(search->ListRowCount(), 2);
    search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const RecordItem* item = nullptr;
    for (const RecordItem& i : AppSession().results)
        if (i.nRow == search->Rows()[0].nNumber) item = &i;
    ASSERT_NE(item, nullptr);

    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString((targets.Path() / "bus 7").string())};
    answers.fileTypes = {QStringLiteral("MP4 (*.mp4)")};
    int64_t total = -1, reached = -1;
    QTimer watch;
    QPointer<CProgressDlg> seen;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget());
        if (!progress || progress == seen) return;
        seen = progress;
        total = progress->GetTotal();
        // Where the bar stood when the dialog closed.
        QObject::connect(progress, &QDialog::finished, progress, [&, progress] { reached = progress->Bar()->GetPos(); });
    });
    watch.start(5);
    search->BackUpButton()->click();

    ASSERT_EQ(answers.fileDialogTitles.size(), 1);
    ASSERT_EQ(answers.boxTexts.size(), 1);
    EXPECT_EQ(answers.boxTexts[0], GetLangText("MessageFileComplete"));
    EXPECT_EQ(total, RecordFrames(item->filename, int32_t(item->row.offset)));
    EXPECT_EQ(reached, total) << "the bar counted every frame";
    ExpectMp4OfRecord((targets.Path() / "bus 7.mp4").string(), RecordPictureTimes(item->filename, int32_t(item->row.offset)));
}

// Kalvo Exporter: the record chosen in the open dialog, the target in the save dialog with "MP4 (*.mp4)"
// picked, Start clicked; the message says it converted, and the file is an MP4 of the record.
TEST_F(Mp4Exports, ExporterWindowWritesMp4WhenItsTypeIsPicked)
{
    // A stand-alone record: the first record of the medium copied out by a Save-as as ".kvz".
    OpenMainWindow();
    search->SearchButton()->click();
    ASSERT_EQ(search->ListRowCount(), 2);
    search->List()->selectionModel()->select(search->List()->model()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::string record = (targets.Path() / "record.kvz").string();
    {
        fixture::RealDialogAnswers answers;
        answers.paths = {QString::fromStdString(record)};
        search->BackUpButton()->click();
        ASSERT_EQ(answers.boxTexts.size(), 1);
    }
    ASSERT_TRUE(fs::exists(record));
    dlg->close();
    dlg.reset();

    converter_settings::g_nLanguage = 1;
    converter_settings::g_strCollocatePath = (targets.Path() / "Collocate.dat").string();
    CConverterDlg exporter(QStringLiteral(KALVO_BIN_DIR "/Language.ini"));
    exporter.show();
    Pump(100);
    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString(record), QString::fromStdString((targets.Path() / "exported").string())};
    answers.fileTypes = {QString(), QStringLiteral("MP4 (*.mp4)")};
    QTest::mouseClick(exporter.findChild<QPushButton*>("BrowseSource"), Qt::LeftButton);
    QTest::mouseClick(exporter.findChild<QPushButton*>("BrowseAvi"), Qt::LeftButton);
    const std::string mp4 = (targets.Path() / "exported.mp4").string();
    ASSERT_EQ(exporter.findChild<QLineEdit*>("EditAvi")->text().toStdString(), mp4);
    QTest::mouseClick(exporter.findChild<QPushButton*>("BtConversion"), Qt::LeftButton);

    QElapsedTimer waited;
    waited.start();
    while (answers.boxTexts.isEmpty() && waited.elapsed() < 60000) Pump(20);
    ASSERT_EQ(answers.boxTexts.size(), 1);
    EXPECT_EQ(answers.boxTexts[0], exporter.LoadLangText("MessageAVIsucceed"));
    ExpectMp4OfRecord(mp4, RecordPictureTimes(record, 0));

    // The name taken by a link to another file: the save dialog asks before it names it, and the export
    // replaces the link itself with its file, never writing through it.
    const std::string victim = (targets.Path() / "victim.bin").string();
    std::ofstream(victim) << "keep me";
    fs::remove(mp4);
    fs::create_symlink(victim, mp4);
    answers.boxTexts.clear();
    answers.paths = {QString::fromStdString((targets.Path() / "exported").string())};
    answers.fileTypes = {QStringLiteral("MP4 (*.mp4)")};
    answers.buttons = {QMessageBox::Yes, QMessageBox::Ok};
    QTest::mouseClick(exporter.findChild<QPushButton*>("BrowseAvi"), Qt::LeftButton);
    ASSERT_EQ(answers.boxTexts.size(), 1) << "the question before replacing";
    QTest::mouseClick(exporter.findChild<QPushButton*>("BtConversion"), Qt::LeftButton);
    waited.restart();
    while (answers.boxTexts.size() < 2 && waited.elapsed() < 60000) Pump(20);
    ASSERT_EQ(answers.boxTexts.size(), 2);
    EXPECT_EQ(answers.boxTexts[1], exporter.LoadLangText("MessageAVIsucceed"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mp4)));
    EXPECT_EQ(fixture::ReadFile(victim), "keep me");
    ExpectMp4OfRecord(mp4, RecordPictureTimes(record, 0));
    for (const auto& e : fs::directory_iterator(targets.Path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << "a temporary left: " << e.path();
}

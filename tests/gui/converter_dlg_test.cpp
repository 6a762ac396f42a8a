#include "converter/ConverterConfig.h"
#include "converter/ConverterDlg.h"
#include "platform/fd_io.h"
#include "platform/target_file.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/IniFile.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gpx_probe.h"
#include "tests/support/pipe_watchdog.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/side_data_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace converter_settings;

namespace {

const char kLanguageIni[] =
    "[Lang0]\n"
    "STSource=源文件\nSTConversionAVI=目标文件\nBtConversion=开始\nBtLanguage=语言\n"
    "MenuChina=简体中文\nMenuEnglish=English\nMenuChinaT=繁體中文\nMenuRussian=Русский\n"
    "MessageAVIsucceed=转换成功\nMessageAVIfailed=转换失败：%1\n"
    "[Lang2]\n"
    "MenuChina=Китайский\nMenuEnglish=Английский\nMenuChinaT=Китайский (T)\nMenuRussian=Русский\n"
    "[Lang1]\n"
    "STSource=Source file\nSTConversionAVI=Target file\nBtConversion=Start\nBtLanguage=Language\n"
    "MenuChina=Chinese\nMenuEnglish=English\nMenuChinaT=Chinese (T)\nMenuRussian=Russian\n"
    "MessageAVIsucceed=Converted\nMessageAVIfailed=Conversion failed: %1\nMessageAVIpartial=Converted in part\n"
    "MessageCauseSource=source\nMessageCauseTarget=target\nMessageCauseDiskFull=disk full\n"
    "MessageCauseTooLarge=too large\nMessageCauseNoGps=no GPS\n";

// Holds every write into one file, as a disk that does not answer would, until Release(); the writes
// then go through and are counted. Other files are written as usual.
class HeldWrites {
public:
    explicit HeldWrites(const std::string& path)
    {
        s_path = path;
        s_held = true;
        s_holding = false;
        s_written = 0;
        m_before = fdio::SetWriteFunction(&Write);
    }
    ~HeldWrites()
    {
        Release();
        fdio::SetWriteFunction(m_before);
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_held = false;
        }
        s_released.notify_all();
    }
    size_t Written() const { return s_written; }
    // A write into the file is being held.
    bool Holding() const { return s_holding; }

private:
    static ssize_t Write(int fd, const void* buf, size_t n)
    {
        struct stat written {}, held {};
        // The file is written under its temporary name until it is complete.
        const std::string temporary = targetfile::TemporaryPathFor(s_path);
        if (::fstat(fd, &written) == 0 && ::stat(temporary.c_str(), &held) == 0 && written.st_dev == held.st_dev &&
            written.st_ino == held.st_ino) {
            std::unique_lock<std::mutex> lock(s_mutex);
            s_holding = true;
            s_released.wait(lock, [] { return !s_held; });
            s_written += n;
        }
        return ::write(fd, buf, n);
    }

    static inline std::string s_path;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_released;
    static inline bool s_held = false;
    static inline std::atomic<bool> s_holding{false};
    static inline std::atomic<size_t> s_written{0};
    fdio::WriteFunction m_before = nullptr;
};

bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class ConverterDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fixture::App();
        // A target that is a named pipe must never be written; if it were, a pipe whose other end just
        // closed must give EPIPE, not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
    }
    void SetUp() override
    {
        std::ofstream(dir / "Language.ini") << kLanguageIni;
        Reset();
        g_nLanguage = 1;
        g_strCollocatePath = (dir / "Collocate.dat").string();
        dlg = std::make_unique<CConverterDlg>(QString::fromStdString((dir / "Language.ini").string()));
        dlg->show();
    }
    void TearDown() override { dlg.reset(); }

    std::string Record(int videoFrames, bool damaged = false, size_t minVideoBytes = 0)
    {
        converter_fixture::Spec spec;
        spec.videoFrames = videoFrames;
        spec.distinctFrames = 20;
        spec.minVideoBytes = minVideoBytes;
        converter_fixture::Made made = converter_fixture::Make(spec);
        if (damaged) made.builder.segments[0].frames[3].stored_offset = 60u << 20;
        const std::string path = (dir / "in.kvz").string();
        made.builder.WriteFile(path);
        total = made.videoFrames + made.audioFrames;
        return path;
    }
    // Chooses both files through the scripted dialogs.
    void Choose(const std::string& source, const std::string& avi)
    {
        fake.fileAnswers = {QString::fromStdString(source), QString::fromStdString(avi)};
        dlg->findChild<QPushButton*>("BrowseSource")->click();
        dlg->findChild<QPushButton*>("BrowseAvi")->click();
    }
    QString Text(const char* name) const
    {
        if (auto* l = dlg->findChild<QLabel*>(name)) return l->text();
        if (auto* b = dlg->findChild<QPushButton*>(name)) return b->text();
        return "?";
    }

    dialogs::ScriptedDialogs fake;
    fixture::TempFolder dir{"kalvo_convdlg_"};
    std::unique_ptr<CConverterDlg> dlg;
    int total = 0;
};

}  // namespace

TEST_F(ConverterDlgTest, ConvertsWithProgressToFullThenReportsSuccess)
{
    QProgressBar* bar = dlg->findChild<QProgressBar*>("Progress");
    ASSERT_NE(bar, nullptr);
    std::vector<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });

    // Nothing chosen: Start does nothing.
    dlg->findChild<QPushButton*>("BtConversion")->click();
    EXPECT_FALSE(dlg->IsConverting());

    const std::string avi = (dir / "out.avi").string();
    Choose(Record(60), avi);
    EXPECT_EQ(dlg->findChild<QLineEdit*>("EditAvi")->text().toStdString(), avi);
    dlg->findChild<QPushButton*>("BtConversion")->click();

    ASSERT_TRUE(WaitUntil([&] { return !fake.boxes.empty(); }));
    WaitUntil([] { return false; }, 700);  // two more ticks: no second box
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, "Converted");
    EXPECT_EQ(fake.boxes[0].caption, "");
    EXPECT_EQ(fake.boxes[0].icon, dialogs::Icon::None);
    EXPECT_EQ(bar->maximum(), total);
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[values.size() - 2], total);  // full just before the box
    EXPECT_EQ(values.back(), 0);                  // and back to the start after it
    EXPECT_TRUE(fs::exists(avi));
}

// A record as a recorder writes it: raw side data in front of the frames, 00 00 01 before a long overlay
// item. Chosen in the real file dialogs, it converts in full, every frame, into a file ffmpeg reads
// without a complaint.
TEST_F(ConverterDlgTest, ARecorderRecordWithSideDataConvertsInFullAndReadsCleanly)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 40;
    spec.audio = converter_fixture::Audio::Adpb;
    const std::string line1 = fixture::OverlayLineOfLength("BUS-0815 CH1", 130);
    spec.sideData = [&](int frame) {
        return frame % 5 == 1 ? fixture::OverlayAndGpsUnit(line1, "2024-03-15 08:00:00",
                                                           fixture::GpsSentenceFromDegrees(52.37, 4.89, 12))
                              : fixture::EmptyMarkerUnit();
    };
    converter_fixture::Made made = converter_fixture::Make(spec);
    ASSERT_EQ(made.videoFrames, 40);
    const std::string source = (dir / "in.kvz").string();
    ASSERT_TRUE(made.builder.WriteFile(source));
    const std::string avi = (dir / "out.avi").string();

    dialogs::SetProvider(nullptr);  // Qt's own dialogs and boxes, answered as a user does
    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString(source), QString::fromStdString(avi)};
    dlg->findChild<QPushButton*>("BrowseSource")->click();
    dlg->findChild<QPushButton*>("BrowseAvi")->click();
    answers.boxTexts.clear();
    dlg->findChild<QPushButton*>("BtConversion")->click();
    const bool said = WaitUntil([&] { return !answers.boxTexts.isEmpty(); });
    WaitUntil([&] { return !dlg->IsConverting(); });
    dialogs::SetProvider(&fake);
    ASSERT_TRUE(said) << "no outcome";
    EXPECT_EQ(answers.boxTexts[0], "Converted");
    EXPECT_EQ(avi_probe::DecodeErrors(avi), "");
    EXPECT_EQ(avi_probe::DecodedVideoFrames(avi), 40);
}

TEST_F(ConverterDlgTest, SecondStartWhileOneRunsStartsNothing)
{
    // The writes into the AVI are held: the worker is running for sure.
    const std::string avi = (dir / "out.avi").string();
    HeldWrites held(avi);
    Choose(Record(200, false, 20000), avi);
    dlg->findChild<QPushButton*>("BtConversion")->click();
    ASSERT_TRUE(dlg->IsConverting());
    dlg->findChild<QPushButton*>("BtConversion")->click();
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(fake.boxes.empty()) << "the second start said something";

    // The writes go on: the one conversion ends and reports once.
    held.Release();
    ASSERT_TRUE(WaitUntil([&] { return !fake.boxes.empty(); }));
    WaitUntil([] { return false; }, 700);
    ASSERT_EQ(fake.boxes.size(), 1u);
    EXPECT_EQ(fake.boxes[0].text, "Converted");
    EXPECT_FALSE(dlg->IsConverting());
}

// A named pipe where the AVI goes, chosen in the real save dialog: the conversion refuses it at once as
// a target that cannot be written, and nothing waits on the pipe or writes into it.
TEST_F(ConverterDlgTest, APipeAsTheTargetFailsWithinASecondAsATargetFailure)
{
    const std::string source = Record(20);
    const std::string pipe = (dir / "pipe.avi").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    dialogs::SetProvider(nullptr);  // Qt's own dialogs and boxes, answered as a user does
    fixture::RealDialogAnswers answers;
    answers.paths = {QString::fromStdString(source), QString::fromStdString(pipe)};
    answers.buttons = {QMessageBox::Yes};  // replace the existing "file"
    dlg->findChild<QPushButton*>("BrowseSource")->click();
    dlg->findChild<QPushButton*>("BrowseAvi")->click();
    ASSERT_EQ(dlg->findChild<QLineEdit*>("EditAvi")->text().toStdString(), pipe);
    answers.boxTexts.clear();
    answers.boxTitles.clear();

    fixture::PipeWatchdog watchdog(pipe, 1000);
    QElapsedTimer clock;
    clock.start();
    dlg->findChild<QPushButton*>("BtConversion")->click();
    const bool said = WaitUntil([&] { return !answers.boxTexts.isEmpty(); }, 3000);
    const qint64 took = clock.elapsed();
    WaitUntil([&] { return !dlg->IsConverting(); });
    dialogs::SetProvider(&fake);
    ASSERT_TRUE(said) << "no outcome";
    EXPECT_FALSE(watchdog.Fired()) << "the worker waited on the pipe";
    EXPECT_LT(took, 1000);
    EXPECT_EQ(answers.boxTexts[0], "Conversion failed: target");
    EXPECT_EQ(answers.boxTitles[0], "Kalvo Exporter") << "the program's title, not its file name";
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}

// A named pipe as the source: the worker does not wait for a writer; it fails at once.
TEST_F(ConverterDlgTest, APipeAsTheSourceFailsWithinASecond)
{
    const std::string pipe = (dir / "pipe.kvz").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Choose(pipe, (dir / "out.avi").string());
    dlg->findChild<QPushButton*>("BtConversion")->click();
    const bool answered = WaitUntil([&] { return !fake.boxes.empty(); }, 1000);
    if (!answered) {
        // A worker held in the open: let it go, so that the dialog can close.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        WaitUntil([&] { return !dlg->IsConverting(); });
    }
    ASSERT_TRUE(answered) << "the conversion of a pipe was still waiting after a second";
    EXPECT_EQ(fake.boxes[0].text, "Conversion failed: source");
    EXPECT_FALSE(dlg->IsConverting());
}

TEST_F(ConverterDlgTest, EachOutcomeNamesWhatHappened)
{
    const std::string avi = (dir / "out.avi").string();
    std::ofstream((dir / "junk.kvz").string()) << "junk";
    struct Case {
        const char* name;
        std::function<std::string()> source;
        std::string target;
        const char* text;
        bool fileKept;
    };
    const Case cases[] = {
        // A damaged record: what could be read is converted, and the box says it is only a part.
        {"damaged source", [&] { return Record(20, true); }, avi, "Converted in part", true},
        {"no record at all", [&] { return (dir / "junk.kvz").string(); }, avi, "Conversion failed: source", false},
        {"target folder missing", [&] { return Record(20); }, (dir / "no" / "out.avi").string(),
         "Conversion failed: target", false},
        {"the source itself as target", [&] { return Record(20); }, (dir / "in.kvz").string(),
         "Conversion failed: target", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.boxes.clear();
        fs::remove(avi);
        Choose(c.source(), c.target);
        dlg->findChild<QPushButton*>("BtConversion")->click();
        ASSERT_TRUE(WaitUntil([&] { return !fake.boxes.empty(); }));
        EXPECT_EQ(fake.boxes[0].text, c.text);
        EXPECT_EQ(fs::exists(c.target), c.fileKept);
    }
}

// The GPS track as the target: the record's fixes, read back by gpsbabel, in place of an earlier file
// that the save dialog asked about; a record without GPS says so and leaves no file.
TEST_F(ConverterDlgTest, AGpsTrackTargetWritesTheFixesOrSaysThereAreNone)
{
    converter_fixture::Spec spec;
    spec.videoFrames = 40;
    spec.sideData = [](int frame) {
        return frame % 5 == 1 ? fixture::OverlayAndGpsUnit("BUS", "line",
                                                           fixture::GpsSentenceFromDegrees(52.37 + frame * 1e-4, 4.89, 12))
                              : fixture::EmptyMarkerUnit();
    };
    converter_fixture::Made made = converter_fixture::Make(spec);
    const std::string source = (dir / "gps.kvz").string();
    ASSERT_TRUE(made.builder.WriteFile(source));
    const std::string gpx = (dir / "track.gpx").string();
    std::ofstream(gpx) << "earlier";
    fixture::FileSizeLimit limit(1 << 20);
    {
        dialogs::SetProvider(nullptr);  // Qt's own dialogs and boxes, answered as a user does
        fixture::RealDialogAnswers answers;
        answers.paths = {QString::fromStdString(source), QString::fromStdString(gpx)};
        answers.buttons = {QMessageBox::Yes};  // replace the earlier file
        dlg->findChild<QPushButton*>("BrowseSource")->click();
        dlg->findChild<QPushButton*>("BrowseAvi")->click();
        ASSERT_EQ(answers.boxTexts.size(), 1) << "the question before replacing";
        dlg->findChild<QPushButton*>("BtConversion")->click();
        const bool said = WaitUntil([&] { return answers.boxTexts.size() == 2; });
        dialogs::SetProvider(&fake);
        ASSERT_TRUE(said) << "no outcome";
        EXPECT_EQ(answers.boxTexts[1].toStdString(), "Converted");
    }
    const gpx_probe::Track track = gpx_probe::Read(gpx);
    EXPECT_TRUE(track.ok) << track.complaints;
    EXPECT_EQ(track.complaints, "");
    ASSERT_EQ(track.points.size(), 8u);
    EXPECT_NEAR(track.points[7].latitude, 52.37 + 36 * 1e-4, 2e-6);

    fake.boxes.clear();
    fs::remove(gpx);
    Choose(Record(20), gpx);
    dlg->findChild<QPushButton*>("BtConversion")->click();
    ASSERT_TRUE(WaitUntil([&] { return !fake.boxes.empty(); }));
    EXPECT_EQ(fake.boxes[0].text, "Conversion failed: no GPS");
    EXPECT_FALSE(fs::exists(gpx));
}

TEST_F(ConverterDlgTest, AFileTooLargeForTheTargetIsNamed)
{
    const std::string avi = (dir / "out.avi").string();
    Choose(Record(60, false, 4000), avi);
    // Files of this process may grow to 20 KiB only, as on a stick that takes no larger file.
    fixture::FileSizeLimit limit(20 << 10);
    ASSERT_TRUE(limit.Active());
    dlg->findChild<QPushButton*>("BtConversion")->click();
    ASSERT_TRUE(WaitUntil([&] { return !fake.boxes.empty(); }));
    limit.Lift();
    EXPECT_EQ(fake.boxes[0].text, "Conversion failed: too large");
    EXPECT_FALSE(fs::exists(avi));
}

TEST_F(ConverterDlgTest, LanguageChangeRelabelsAtOnceAndIsSaved)
{
    EXPECT_EQ(Text("STSource"), "Source file");
    EXPECT_EQ(fixture::AskARealQuestion().yes, "&Yes");
    EXPECT_EQ(Text("BtLanguage"), "Language");

    std::unique_ptr<QMenu> menu(dlg->MakeLanguageMenu());
    QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Chinese");
    EXPECT_EQ(items[1]->text(), "English");
    EXPECT_EQ(items[2]->text(), "Chinese (T)");
    EXPECT_EQ(items[3]->text(), "Russian");
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());

    items[0]->trigger();  // Simplified Chinese
    EXPECT_EQ(g_nLanguage, 0);
    EXPECT_EQ(Text("STSource"), QString::fromUtf8("源文件"));
    EXPECT_EQ(Text("STConversionAVI"), QString::fromUtf8("目标文件"));
    EXPECT_EQ(Text("BtConversion"), QString::fromUtf8("开始"));
    EXPECT_EQ(Text("BtLanguage"), QString::fromUtf8("语言"));
    EXPECT_EQ(fixture::AskARealQuestion().yes, QString::fromUtf8("是(&Y)")) << "Qt's own texts follow the language";

    // The last item is Russian, language 2, which carries the check mark once chosen.
    menu.reset(dlg->MakeLanguageMenu());
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    menu->actions()[3]->trigger();
    EXPECT_EQ(g_nLanguage, 2);
    EXPECT_EQ(Text("STSource"), "");
    EXPECT_EQ(fixture::AskARealQuestion().yes, QString::fromUtf8("&Да"));
    menu.reset(dlg->MakeLanguageMenu());
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Китайский"));
    EXPECT_EQ(menu->actions()[3]->text(), QString::fromUtf8("Русский"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(menu->actions()[i]->isChecked(), i == 3) << i;

    dlg->close();
    std::ifstream in(g_strCollocatePath);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("Language=\"2\""), std::string::npos) << saved;
}

TEST_F(ConverterDlgTest, ClosingDuringAConversionStopsAndWaitsForTheWorker)
{
    // The writes into the AVI are held: the worker is stuck mid-conversion when the dialog closes. The
    // writes then go on, and the worker runs on to its next frame, where it must stop.
    const std::string avi = (dir / "out.avi").string();
    HeldWrites held(avi);
    Choose(Record(200, false, 20000), avi);  // about 4 MB of AVI when converted whole
    dlg->findChild<QPushButton*>("BtConversion")->click();
    ASSERT_TRUE(dlg->IsConverting());
    ASSERT_TRUE(WaitUntil([&] { return held.Holding(); }));

    std::thread release([&] {
        QThread::msleep(300);
        held.Release();
    });
    dlg->close();
    EXPECT_FALSE(dlg->IsConverting());  // close returned only after the worker ended
    release.join();
    EXPECT_GT(held.Written(), 0u);
    EXPECT_LT(held.Written(), size_t(1) << 20);  // it stopped after a few frames
    EXPECT_FALSE(fs::exists(avi)) << "a stopped conversion leaves no file";
    dlg.reset();
}

// The shipped texts: every key the converter shows exists in all four languages.
TEST(ConverterTexts, ShippedLanguageFileHasEveryKeyInEverySection)
{
    const QString file = QString(KALVO_SOURCE_DIR) + "/data/Language.ini";
    for (int lang = 0; lang < 4; ++lang)
        for (const char* key : {"STSource", "STConversionAVI", "BtConversion", "BtLanguage", "MenuChina",
                                "MenuEnglish", "MenuChinaT", "MenuRussian", "MessageAVIsucceed", "MessageAVIfailed",
                                "MessageAVIpartial", "MessageCauseSource", "MessageCauseTarget",
                                "MessageCauseDiskFull", "MessageCauseTooLarge", "MessageCauseNoGps",
                                "MessageAVInosound", "MessageMP4nosound"})
            EXPECT_FALSE(ini::ReadProfileString(file, QString("Lang%1").arg(lang), key).isEmpty())
                << "Lang" << lang << " " << key;
}

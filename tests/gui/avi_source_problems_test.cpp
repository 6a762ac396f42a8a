// Records the AVI writer cannot take as they are stored, through every export that reads a record: the
// whole-record conversion (Save-as), the range conversion and the range writer of the cut, and the
// exporter's worker. A problem of the source is named as one; where the video is good it is written.
#include "converter/ConverterConfig.h"
#include "converter/ConverterDlg.h"
#include "exports/backup_jobs.h"
#include "exports/cut_jobs.h"
#include "exports/cut_writer.h"
#include "exports/record_to_avi.h"
#include "platform/qt/dialogs_fake.h"
#include "recorder/qk_file.h"
#include "recorder/settings_globals.h"
#include "settings/Config.h"
#include "controls/ProgressDlg.h"
#include "tests/support/avi_probe.h"
#include "tests/support/converter_fixture.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kStart = 1700000000;  // the fixture records' start time
constexpr int kVideoFrames = 100;        // 4 s, a key frame every 10 frames

converter_fixture::Made GoodRecord()
{
    converter_fixture::Spec spec;
    spec.videoFrames = kVideoFrames;
    spec.gop = 10;
    spec.distinctFrames = 20;
    return converter_fixture::Make(spec);
}

// The first video frame of the record.
fixture::FrameSpec& FirstVideo(fixture::RecordBuilder& b)
{
    for (fixture::FrameSpec& f : b.segments[0].frames)
        if (!f.audio) return f;
    return b.segments[0].frames.front();
}

struct Entry {
    ExportResult result;
    const char* message;  // what the user is told; {name} stands for the output's file name
};

struct Case {
    const char* name;
    std::function<void(fixture::RecordBuilder&)> damage;
    bool soundDropped;
    int minVideo, maxVideo;  // video frames in the whole-record AVI file (when one is written)
    Entry saveAs, rangeAvi, cutRecord;
    const char* exporter;
};

class AviSourceProblems : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fixture::App();
        g_strLanguageIniPath = QStringLiteral(KALVO_BIN_DIR "/Language.ini");
        g_nLanguage = 1;
        converter_settings::g_nLanguage = 1;
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    RecordItem Item(const std::string& path) const
    {
        RecordItem item;
        item.filename = path;
        item.row.channel = 1;
        item.row.size = uint32_t(fs::file_size(path));
        item.row.start_time = kStart;
        item.row.end_time = kStart + 4;
        item.nWindow = 0;
        item.car = "BUS-1";
        return item;
    }

    // The player's message for the outcome of an operation run to its end by `work`, with the name of
    // its one output put in for {name}.
    static std::string Message(const std::function<void(const std::shared_ptr<ProgressOperation>&)>& work,
                               const char* expected, std::string& wanted)
    {
        auto op = std::make_shared<ProgressOperation>(ProgressOperation::ModeBackup, 1);
        work(op);
        const ExportOutcome o = op->Outcome();
        std::string name = o.firstFailedName;
        if (name.empty()) name = o.firstPartialName;
        if (name.empty()) name = o.firstWithoutSoundName;
        wanted = expected;
        if (const size_t at = wanted.find("{name}"); at != std::string::npos) wanted.replace(at, 6, name);
        return CProgressDlg::OutcomeReport(o, ProgressOperation::ModeBackup).text.toStdString();
    }

    // The exporter as its user drives it: both files chosen, Start, the box at the end.
    std::string Exporter(const std::string& source, const std::string& avi)
    {
        dialogs::ScriptedDialogs fake;
        CConverterDlg dlg(QStringLiteral(KALVO_BIN_DIR "/Language.ini"));
        dlg.show();
        fake.fileAnswers = {QString::fromStdString(source), QString::fromStdString(avi)};
        dlg.findChild<QPushButton*>("BrowseSource")->click();
        dlg.findChild<QPushButton*>("BrowseAvi")->click();
        dlg.findChild<QPushButton*>("BtConversion")->click();
        if (!fixture::WaitFor([&] { return !fake.boxes.empty(); }, 30000)) return "(no message)";
        return fake.boxes.front().text.toStdString();
    }

    fixture::TempFolder dir{"kalvo_avi_source_"};
};

}  // namespace

TEST_F(AviSourceProblems, EachExportNamesTheSourceAndWritesWhatIsGood)
{
    const char* completed = "The operation has completed.";
    const char* unreadable = "1 of 1 recordings could not be saved. First: {name} (the recording could not be read).";
    const char* damaged = "1 of 1 recordings are damaged and were saved only as far as they could be read. First: {name}.";
    const char* withoutSound = "The operation has completed.\n1 of 1 recordings were saved without sound: their "
                               "sound format is not supported. First: {name}.";
    const char* exporterNoSound =
        "Conversion completed.\nThe recording's sound format is not supported: the AVI file has no sound.";
    const char* exporterDamaged = "The recording is damaged: only its readable part was converted.";
    using R = ExportResult;
    const Case cases[] = {
        {"zero frames", [](fixture::RecordBuilder& b) { b.segments[0].frames.clear(); }, false, 0, 0,
         {R::SourceFailed, unreadable}, {R::SourceFailed, unreadable}, {R::SourceFailed, unreadable},
         "Conversion failed: the recording could not be read."},
        // The muxer refuses a first H.264 frame without a start code: it is left out, the rest is written.
        {"first frame without start code",
         [](fixture::RecordBuilder& b) {
             std::vector<uint8_t>& data = FirstVideo(b).data;
             data[0] = 0, data[1] = 0, data[2] = 0, data[3] = 0x1A;  // a length prefix in its place
         },
         false, kVideoFrames - 1, kVideoFrames, {R::Partial, damaged}, {R::Partial, damaged},
         {R::Done, completed}, exporterDamaged},
        {"odd audio bits", [](fixture::RecordBuilder& b) { b.audio_props.bits_per_sample = 12; }, true, kVideoFrames,
         kVideoFrames, {R::Done, withoutSound}, {R::Done, withoutSound}, {R::Done, completed},
         exporterNoSound},
        {"audio rate 0", [](fixture::RecordBuilder& b) { b.audio_props.sample_rate = 0; }, true, kVideoFrames,
         kVideoFrames, {R::Done, withoutSound}, {R::Done, withoutSound}, {R::Done, completed},
         exporterNoSound},
        // A rate no record file can hold either: the cut names the source instead of failing to open its
        // target.
        {"audio rate above 1,000,000", [](fixture::RecordBuilder& b) { b.audio_props.sample_rate = 3000000000u; },
         true, kVideoFrames, kVideoFrames, {R::Done, withoutSound}, {R::Done, withoutSound},
         {R::SourceFailed, unreadable}, exporterNoSound},
        // Garbage in place of the second half of the video (the header intact): no start code, a
        // forbidden bit, a unit of type 0. Those frames are left out of the AVI file.
        {"garbage frames",
         [](fixture::RecordBuilder& b) {
             int v = 0;
             for (fixture::FrameSpec& f : b.segments[0].frames) {
                 if (f.audio || v++ < kVideoFrames / 2) continue;
                 f.data = fixture::Payload(f.data.size(), uint32_t(v));
                 if (v % 3 == 0) f.data = {0, 0, 0, 1, 0x85, 0x11, 0x22};
                 if (v % 3 == 1) f.data = {0, 0, 1, 0x60, 0x11, 0x22};
                 if (v % 3 == 2) f.data[0] = 0x47;
             }
         },
         false, kVideoFrames / 2, kVideoFrames, {R::Partial, damaged}, {R::Partial, damaged},
         {R::Done, completed}, exporterDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        converter_fixture::Made made = GoodRecord();
        ASSERT_EQ(made.videoFrames, kVideoFrames);
        c.damage(made.builder);
        const std::string source = Path("in.kvz");
        ASSERT_TRUE(made.builder.WriteFile(source));
        const RecordItem item = Item(source);
        std::string wanted;

        // Save-as of the whole record.
        bool dropped = false;
        ConversionHooks hooks;
        hooks.soundDropped = [&] { dropped = true; };
        const std::string avi = Path("out.avi");
        fs::remove(avi);
        EXPECT_EQ(ConvertRecordToAvi(source, avi, hooks), c.saveAs.result);
        EXPECT_EQ(dropped, c.soundDropped);
        if (c.saveAs.result == R::SourceFailed) {
            EXPECT_FALSE(fs::exists(avi));
        } else {
            const avi_probe::Probe p = avi_probe::Read(avi);
            EXPECT_GE(p.video.packets, c.minVideo);
            EXPECT_LE(p.video.packets, c.maxVideo);
            EXPECT_EQ(p.hasAudio, !c.soundDropped);
            EXPECT_EQ(avi_probe::DecodeErrors(avi).find("startcode"), std::string::npos);
        }
        EXPECT_EQ(Message([&](const auto& op) { SaveAsWorkerThread(op, item, avi); }, c.saveAs.message, wanted), wanted);

        // The cut of a range from the record's start to its fourth second, as an AVI file and as a record file.
        dropped = false;
        RangeHooks rangeHooks;
        rangeHooks.soundDropped = [&] { dropped = true; };
        fs::remove(Path("range.avi"));
        fs::remove(Path("range.kvz"));
        EXPECT_EQ(ConvertRangeToAvi(source, 0, kRecordStart, kStart + 3, Path("range.avi"), rangeHooks), c.rangeAvi.result);
        EXPECT_EQ(dropped, c.soundDropped);
        std::vector<std::string> logged;
        CutWriterHooks cutHooks;
        cutHooks.log = [&](const std::string& line) { logged.push_back(line); };
        EXPECT_EQ(CutToRecordFile(source, 0, kRecordStart, kStart + 3, Path("range.kvz"), cutHooks).result,
                  c.cutRecord.result);
        EXPECT_EQ(std::find(logged.begin(), logged.end(), "openfile error"), logged.end());
        for (const auto& [format, entry] : {std::pair{CutFormat::Avi, c.rangeAvi}, std::pair{CutFormat::RecordFile, c.cutRecord}}) {
            fixture::TempFolder cuts("kalvo_avi_source_cut_");
            CutRequest request;
            request.items = {item};
            request.cutStart = kStart - 5;
            request.cutEnd = kStart + 3;
            request.folder = cuts.Path().string();
            request.format = format;
            request.naming = CutNaming::SingleWindow;
            EXPECT_EQ(Message([&](const auto& op) { CutWorkerThread(op, request); }, entry.message, wanted), wanted);
        }

        // The exporter.
        fs::remove(avi);
        EXPECT_EQ(Exporter(source, avi), c.exporter);
    }
}

// The frame rate of the AVI file: V frames over V - 1 intervals. Judged by ffmpeg, which finds time
// stamps going backwards when the rate is a frame in V too high, on demo records of 1,500 and 3,000
// frames, as the player's Save-as and the exporter write them.
TEST_F(AviSourceProblems, DemoRecordsConvertWithoutComplaintFromFfmpeg)
{
    for (int seconds : {60, 120}) {
        SCOPED_TRACE(seconds);
        fixture::DemoMedium medium("--channels 1 --records 1 --seconds " + std::to_string(seconds) +
                                   " --size 176x144 --start '2024-03-15 08:00:00'");
        ASSERT_TRUE(medium.Made());
        const std::string record = (medium.Medium() / "yov00000.kvz").string();  // the one record, at offset 0
        QK_FileHandle* h = QK_FileOpen(record.c_str(), 0, QK_FILE_MODE_READ);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(QK_FileGetVideoFrameCount(h), uint32_t(seconds * 25));
        QK_FileClose(h);

        const std::string saved = Path("saved.avi");
        std::string wanted;
        EXPECT_EQ(Message([&](const auto& op) { SaveAsWorkerThread(op, Item(record), saved); },
                          "The operation has completed.", wanted),
                  wanted);
        EXPECT_NEAR(avi_probe::Read(saved).video.frameRate, 25.0, 1e-9);
        EXPECT_EQ(avi_probe::DecodeErrors(saved), "");

        const std::string exported = Path("exported.avi");
        EXPECT_EQ(Exporter(record, exported), "Conversion completed.");
        EXPECT_EQ(avi_probe::DecodeErrors(exported), "");
    }
}

// The cut of a marked range on a demo medium of two channels (one 20 s record each at 08:00:00), driven
// as a user does it: cut mode by its button, marks and saves through the marker bar's context menu at two
// slider positions, the folder from the folder dialog, the progress dialog up to its completion message;
// the record-file output plays back in the player (Open File). Then the same during play by time: the
// record-file cut writes every channel, the AVI cut the selected window's. Screenshots of the bar and its
// menu in the four languages go to build/screenshots.
#include "app/MainDlg.h"
#include "app/MainLayout.h"
#include "app/PlayerApp.h"
#include "pages/CutMarkerBar.h"
#include "pages/FlatIconButton.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/SkinSliderCtrl.h"
#include "pages/VideoPanelDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "recorder/calendar_time.h"
#include "recorder/local_thread.h"
#include "recorder/qk_file.h"
#include "recorder/side_data.h"
#include "settings/player_settings.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/avi_probe.h"
#include "tests/support/demo_medium.h"
#include "tests/support/play_record.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;
using fixture::WaitFor;

using fixture::ScreenshotFolder;

constexpr uint32_t T0 = fixture::kDemoMediumStart;

QMenu* OpenPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Opens the bar's context menu with a right click, as a user does: through the window system, which
// turns the press into the context-menu event.
QMenu* OpenBarMenu(CCutMarkerBar* bar)
{
    QWidget* window = bar->window();
    const QPoint at = bar->mapTo(window, QPoint(bar->width() / 2, bar->height() / 2));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    WaitFor([] { return OpenPopup() != nullptr && OpenPopup()->isVisible(); }, 10000);
    return OpenPopup();
}

QAction* Entry(QMenu* menu, int id)
{
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id) return a;
    return nullptr;
}

// Clicks the menu entry `id` of the bar's context menu; false when the entry was not there or greyed.
bool ChooseFromBarMenu(CCutMarkerBar* bar, int id)
{
    QMenu* menu = OpenBarMenu(bar);
    if (!menu) return false;
    QAction* a = Entry(menu, id);
    if (!a || !a->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
    // The entry's handler is queued: it runs once the menu has closed.
    if (!WaitFor([] { return OpenPopup() == nullptr; }, 10000)) return false;
    Pump(50);
    return true;
}

std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == extension) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct ReadBack {
    bool opened = false;
    int channel = -1;
    uint32_t first = 0, last = 0;  // calendar times of the first and the last frame
    int frames = 0;
    int rawSideData = 0;  // video frames whose side-data unit holds 00 00 01, as the recorder stores it
};

ReadBack ReadRecord(const fs::path& path)
{
    ReadBack r;
    QK_FileHandle* h = QK_FileOpen(path.c_str(), 0, QK_FILE_MODE_READ);
    if (!h) return r;
    r.opened = true;
    r.channel = QK_FileGetChannel(h);
    const uint32_t start = QK_FileGetStartTime(h);
    std::vector<uint8_t> buffer(QK_FILE_FRAME_BUFFER_SIZE);
    uint32_t ts = 0;
    uint8_t type = 0, audio = 0;
    bool any = false;
    for (int length; (length = QK_FileReadOneMediaFrame(h, buffer.data(), &ts, &type, &audio)) > 0;) {
        if (!any) r.first = start + ts / 1000;
        any = true;
        r.last = start + ts / 1000;
        ++r.frames;
        int offset = 0, total = 0;
        std::vector<SeiItem> items;
        if (!audio && ParseSeiItems(buffer.data(), length, &offset, &total, &items) > 0) {
            static const uint8_t raw[3] = {0, 0, 1};
            const auto unit = buffer.begin() + offset + 5, end = buffer.begin() + offset + total;
            if (std::search(unit, end, std::begin(raw), std::end(raw)) != end) ++r.rawSideData;
        }
    }
    QK_FileClose(h);
    return r;
}

class CutOnDemoMedium : public fixture::MainWindowOnDemoMedium<CutOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions = fixture::kTwoChannelsOfOneRecord;

protected:
    void SetUp() override
    {
        MainWindowOnDemoMedium::SetUp();
        Pump(50);
        bar = playback->CutBar();
        fs::create_directories(out.Path());
    }
    // Cut mode on by its button.
    void CutModeOn()
    {
        QTest::mouseClick(playback->findChild<CFlatIconButton*>("cut"), Qt::LeftButton);
        ASSERT_TRUE(playback->IsCutBarShown());
        ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }, 10000));
    }
    // Saves the marked range through the bar's menu into the output folder; true when the progress
    // dialog ended with the completion message.
    bool Save(int id)
    {
        boxes.boxes.clear();
        boxes.fileAnswers = {QString::fromStdString(out.Path().string())};
        if (!ChooseFromBarMenu(bar, id)) return false;
        const bool ended = WaitFor([&] { return !boxes.boxes.empty(); }, 30000);
        return ended && boxes.boxes.back().text == GetLangText("MessageFileComplete");
    }
    uint32_t SelectedWindowTime()
    {
        const PlayWindowStatus s = GetLocalThread(playback->Panel()->GetSelectedCell())->Status();
        return s.startTime + s.position / 1000;
    }

    dialogs::ScriptedDialogs boxes;
    fixture::TempFolder out{"kalvo_e2e_cut_"};
    CCutMarkerBar* bar = nullptr;
};

}  // namespace

TEST_F(CutOnDemoMedium, MarksFromTheMenuAndBothCutsOfOneRecordWhichThenPlaysBack)
{
    search->SearchButton()->click();
    ASSERT_GE(search->ListRowCount(), 1);
    search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    search->findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_TRUE(WaitFor([&] { return playback->Slider()->maximum() > 10000; }, 10000)) << "the record plays";
    CutModeOn();

    // Add Mark at two slider positions: the first at 8 s, the second after a click on the slider took
    // the play back to about 4 s. The begin mark lies after the end mark; the cut takes the range between.
    // Each mark is the time the window showed when it was set.
    CSkinSliderCtrl* slider = playback->Slider();
    ASSERT_TRUE(WaitFor([&] { return SelectedWindowTime() >= T0 + 8 && slider->value() >= 8000; }, 15000));
    uint32_t shownBefore = SelectedWindowTime();
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    EXPECT_GE(uint32_t(bar->GetItemTime(1)), shownBefore);
    EXPECT_LE(uint32_t(bar->GetItemTime(1)), SelectedWindowTime());
    const QRect channelRect = slider->ChannelRect();
    fixture::Click(slider, QPoint(channelRect.left() + channelRect.width() / 5, slider->height() / 2));
    ASSERT_TRUE(WaitFor([&] { return SelectedWindowTime() < T0 + 7 && slider->value() < 7000; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return SelectedWindowTime() >= T0 + 4; }, 10000));
    shownBefore = SelectedWindowTime();
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    EXPECT_GE(uint32_t(bar->GetItemTime(2)), shownBefore);
    EXPECT_LE(uint32_t(bar->GetItemTime(2)), SelectedWindowTime());
    const int32_t begin = bar->GetItemTime(1), end = bar->GetItemTime(2);
    EXPECT_GT(begin, end) << "the marks in the order they were set";
    const int32_t t1 = std::min(begin, end), t2 = std::max(begin, end);
    EXPECT_GE(t2 - t1, 2) << "the marks lie seconds apart, as the slider moved";
    const int channel = GetLocalThread(playback->Panel()->GetSelectedCell())->Item().row.channel;
    const std::string ch = std::to_string(channel);
    EXPECT_FALSE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT)) << "two marks at most: Add Mark is greyed";
    Pump(300);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
        QString::fromStdString((ScreenshotFolder() / "cut-marks.png").string()));

    // BackUp: one record file, named after the bus, the channel, the begin mark and the window.
    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP));
    ASSERT_EQ(boxes.fileCaptions.size(), 1u) << "the folder was asked for";
    const std::vector<fs::path> kvz = FilesIn(out.Path(), ".kvz");
    ASSERT_EQ(kvz.size(), 1u);
    EXPECT_EQ(kvz[0].filename().string(), "BUS-0815_CH0" + ch + "_" + FormatBeginTime(uint32_t(t1)) + "_1.kvz");
    const ReadBack r = ReadRecord(kvz[0]);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.channel, channel - 1);
    EXPECT_LE(r.first, uint32_t(t1));
    EXPECT_GE(r.first + 2, uint32_t(t1)) << "from the key frame before the begin mark";
    EXPECT_EQ(r.last, uint32_t(t2)) << "to the end mark";
    EXPECT_GE(r.rawSideData, t2 - t1) << "the cut keeps the recorder's side data as it is stored";

    // BackUpAVI: the same range as an AVI file that decodes cleanly, every frame.
    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP_AVI));
    const std::vector<fs::path> avi = FilesIn(out.Path(), ".avi");
    ASSERT_EQ(avi.size(), 1u);
    EXPECT_EQ(avi[0].filename().string(), "BUS-0815_CH" + ch + "_" + FormatBeginTime(uint32_t(t1)) + "_1.avi");
    const avi_probe::Probe p = avi_probe::Read(avi[0].string());
    ASSERT_TRUE(p.hasVideo);
    EXPECT_GE(p.video.packets, (t2 - t1) * 25);
    EXPECT_EQ(avi_probe::DecodedVideoFrames(avi[0].string()), p.video.packets);
    EXPECT_EQ(avi_probe::DecodeErrors(avi[0].string()), "");

    // The cut plays back in the player: Open File by its button.
    boxes.fileAnswers = {QString::fromStdString(kvz[0].string())};
    CVideoCell* cell = playback->Panel()->GetCellHwnd(playback->Panel()->GetSelectedCell());
    const uint64_t painted = cell->PaintedCount();
    QTest::mouseClick(playback->findChild<CFlatIconButton*>("open"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return cell->PaintedCount() > painted + 5; }, 10000)) << "the cut plays";
    EXPECT_EQ(bar->GetItemTime(1), 0) << "a new playback clears the marks";
    const PlayWindowStatus s = GetLocalThread(playback->Panel()->GetSelectedCell())->Status();
    EXPECT_EQ(s.startTime, r.first);
}

// A record file copied to the PC, opened with the Open button through the real file dialog, is cut by its
// own times and named as a file from disk: "{bus}_CH01{begin}.kvz" and "{begin}.avi". The file lies on
// another file system than the folder the cut goes to.
TEST_F(CutOnDemoMedium, AnOpenedFileIsCutByItsOwnTimesUnderTheNamesOfAFileFromDisk)
{
    dialogs::SetProvider(nullptr);  // the real dialogs, answered as a user answers them
    fixture::RealDialogAnswers answers;
    fixture::TempFolder source("kalvo_e2e_open_", fixture::OtherFileSystemBase());
    const fs::path clip = source / "BUS12_CH01_clip.kvz";
    fixture::PlayRecordOptions o;
    o.width = 176;
    o.height = 144;
    o.frames = 500;  // 20 s
    o.startTime = T0 + 3600;
    fixture::PlayRecord record;
    ASSERT_TRUE(fixture::MakePlayRecord(clip.string(), o, &record));

    ASSERT_TRUE(fixture::Click(dlg->Tab(PagePlayback)));
    answers.paths = {QString::fromStdString(clip.string())};
    QTest::mouseClick(playback->findChild<CFlatIconButton*>("open"), Qt::LeftButton);
    ASSERT_EQ(answers.fileDialogTitles.size(), 1);
    ASSERT_TRUE(WaitFor([&] { return SelectedWindowTime() >= record.startTime + 2 && playback->Slider()->value() >= 2000; },
                        15000))
        << "the file plays";
    CutModeOn();
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(WaitFor([&] { return SelectedWindowTime() >= record.startTime + 6 && playback->Slider()->value() >= 6000; },
                        15000));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    const uint32_t t1 = uint32_t(std::min(bar->GetItemTime(1), bar->GetItemTime(2)));
    const uint32_t t2 = uint32_t(std::max(bar->GetItemTime(1), bar->GetItemTime(2)));
    ASSERT_GE(t1, record.startTime);
    ASSERT_GE(t2, t1 + 3);
    ASSERT_LT(t2, record.endTime);

    // Saves through the bar's menu into the chosen folder; the last box says how it ended.
    auto save = [&](int id) {
        answers.boxTexts.clear();
        answers.paths = {QString::fromStdString(out.Path().string())};
        if (!ChooseFromBarMenu(bar, id)) return std::string("no menu entry");
        WaitFor([&] { return !answers.boxTexts.empty(); }, 30000);
        return answers.boxTexts.isEmpty() ? std::string("no message") : answers.boxTexts.back().toStdString();
    };
    ASSERT_EQ(save(CCutMarkerBar::ID_BACKUP), GetLangText("MessageFileComplete").toStdString());
    const std::vector<fs::path> kvz = FilesIn(out.Path(), ".kvz");
    ASSERT_EQ(kvz.size(), 1u);
    EXPECT_EQ(kvz[0].filename().string(), "BUS12_CH01" + FormatBeginTime(t1) + ".kvz");
    const ReadBack r = ReadRecord(kvz[0]);
    ASSERT_TRUE(r.opened);
    EXPECT_LE(r.first, t1);
    EXPECT_EQ(r.last, t2) << "to the end mark";

    ASSERT_EQ(save(CCutMarkerBar::ID_BACKUP_AVI), GetLangText("MessageFileComplete").toStdString());
    const std::vector<fs::path> avi = FilesIn(out.Path(), ".avi");
    ASSERT_EQ(avi.size(), 1u);
    EXPECT_EQ(avi[0].filename().string(), FormatBeginTime(t1) + ".avi");
    EXPECT_GE(avi_probe::Read(avi[0].string()).video.packets, int((t2 - t1) * 25));
}

TEST_F(CutOnDemoMedium, DuringPlayByTimeTheRecordCutTakesEveryChannelTheAviCutTheSelectedOne)
{
    search->findChild<CSkinButton*>("PlayByTime")->click();
    TimePlayState& tp = search->TimePlay();
    ASSERT_TRUE(WaitFor([&] { return tp.m_bTimePlay.load() != 0 && tp.m_nCurrentTime.load() >= T0 + 3; }, 20000));
    CutModeOn();
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(WaitFor([&] { return tp.m_nCurrentTime.load() >= T0 + 7; }, 20000));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    const uint32_t t1 = uint32_t(bar->GetItemTime(1));
    EXPECT_GE(uint32_t(bar->GetItemTime(2)), t1 + 3);

    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP));
    const std::vector<fs::path> kvz = FilesIn(out.Path(), ".kvz");
    ASSERT_EQ(kvz.size(), 2u) << "one for each channel";
    for (int channel : {1, 2}) {
        const fs::path expected = out.Path() / ("BUS-0815_CH" + std::to_string(channel) + "_" + FormatBeginTime(t1) +
                                                "_" + std::to_string(channel - 1) + ".kvz");
        EXPECT_TRUE(fs::exists(expected)) << expected;
        EXPECT_EQ(ReadRecord(expected).channel, channel - 1);
    }

    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP_AVI));
    const std::vector<fs::path> avi = FilesIn(out.Path(), ".avi");
    ASSERT_EQ(avi.size(), 1u) << "the channel the selected window shows";
    EXPECT_EQ(avi[0].filename().string().substr(0, 12), "BUS-0815_CH1");
    EXPECT_EQ(avi_probe::DecodeErrors(avi[0].string()), "");
}

// Marks set while an idle cell is selected take the play's clock (the record playing in the other cell),
// not 0; BackUp with that idle cell selected says that it plays nothing, and with the playing cell
// selected it cuts the marked range.
TEST_F(CutOnDemoMedium, MarksSetOnAnIdleCellTakeThePlaysClockAndBackUpSaysWhatItLacks)
{
    search->SearchButton()->click();
    ASSERT_GE(search->ListRowCount(), 1);
    search->List()->selectionModel()->select(search->List()->model()->index(0, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    search->findChild<CSkinButton*>("PlayByFile")->click();
    CVideoPanelDlg* panel = playback->Panel();
    const int playing = panel->GetSelectedCell();
    ASSERT_TRUE(WaitFor([&] {
        const PlayWindowStatus st = GetLocalThread(playing)->Status();
        return st.started && st.videoOpen && st.position >= 3000 && st.position < 10000;
    }, 15000)) << "the record plays";
    CutModeOn();
    const int idle = playing == 0 ? 1 : 0;
    // The play shows its cell alone: a double-click brings the four cells back.
    for (int i = 0; i < 2 && !panel->GetCellHwnd(idle)->isVisible(); ++i) {
        const QPointF at(panel->rect().center());
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, panel->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(panel, &dbl);
        Pump(50);
    }
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(idle)));
    ASSERT_EQ(panel->GetSelectedCell(), idle);
    ASSERT_FALSE(GetLocalThread(idle)->Status().started);

    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(WaitFor([&] { return GetLocalThread(playing)->Status().position >= 6500; }, 15000));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    const int32_t t1 = bar->GetItemTime(1), t2 = bar->GetItemTime(2);
    EXPECT_GE(t1, int32_t(T0 + 3)) << "the begin mark takes the time of the record that plays";
    EXPECT_GE(t2, t1 + 2);
    EXPECT_LE(t2, int32_t(T0 + 20));

    // BackUp with the idle cell selected: it says that the cell plays nothing, and writes nothing.
    boxes.boxes.clear();
    boxes.fileAnswers = {QString::fromStdString(out.Path().string())};
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_BACKUP));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageNoPlayFile"));
    EXPECT_TRUE(FilesIn(out.Path(), ".kvz").empty());

    // With the playing cell selected, the marked range is cut.
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(playing)));
    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP));
    const std::vector<fs::path> kvz = FilesIn(out.Path(), ".kvz");
    ASSERT_EQ(kvz.size(), 1u);
    const ReadBack r = ReadRecord(kvz[0]);
    EXPECT_EQ(r.last, uint32_t(t2));
}

// During play by time BackUpAVI converts the channel of the cell selected when the marks were set, also
// once another cell is selected; marks set on two different cells are refused with a word naming them.
TEST_F(CutOnDemoMedium, TheAviCutByTimeTakesTheChannelTheMarksWereSetOn)
{
    search->findChild<CSkinButton*>("PlayByTime")->click();
    TimePlayState& tp = search->TimePlay();
    CVideoPanelDlg* panel = playback->Panel();
    ASSERT_TRUE(WaitFor([&] { return tp.m_bTimePlay.load() != 0 && tp.m_nCurrentTime.load() >= T0 + 2; }, 20000));
    CutModeOn();

    // Begin on CH2's cell, end on CH1's: which channel is meant cannot be told.
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(1)));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(0)));
    ASSERT_TRUE(WaitFor([&] { return tp.m_nCurrentTime.load() >= uint32_t(bar->GetItemTime(1)) + 2; }, 20000));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    boxes.boxes.clear();
    boxes.fileAnswers = {QString::fromStdString(out.Path().string())};
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_BACKUP_AVI));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageCutMarkChannels").arg(2).arg(1));
    EXPECT_TRUE(FilesIn(out.Path(), ".avi").empty());

    // Both marks on CH2's cell, then CH1's cell selected: the AVI is CH2's.
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_CANCEL));
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(1)));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(WaitFor([&] { return tp.m_nCurrentTime.load() >= uint32_t(bar->GetItemTime(1)) + 2; }, 20000));
    ASSERT_TRUE(ChooseFromBarMenu(bar, CCutMarkerBar::ID_ADD_POINT));
    ASSERT_TRUE(fixture::Click(panel->GetCellHwnd(0)));
    ASSERT_EQ(panel->GetSelectedCell(), 0);
    ASSERT_TRUE(Save(CCutMarkerBar::ID_BACKUP_AVI));
    const std::vector<fs::path> avi = FilesIn(out.Path(), ".avi");
    ASSERT_EQ(avi.size(), 1u);
    EXPECT_EQ(avi[0].filename().string().substr(0, 12), "BUS-0815_CH2");
}

// The bar with its marks and the open menu in each language: every entry has its language's text.
TEST_F(CutOnDemoMedium, MenuInFourLanguages)
{
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        dlg.reset();
        g_nLanguage = language;
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
        Pump(200);
        playback = dlg->PlaybackPage();
        bar = playback->CutBar();
        dlg->Tab(PagePlayback)->click();
        CutModeOn();
        QMenu* menu = OpenBarMenu(bar);
        ASSERT_NE(menu, nullptr);
        const char* keys[] = {"Menu_BeginCut", "Menu_BackUp", "Menu_BackUp_AVI", "Menu_ExitPt"};
        ASSERT_EQ(menu->actions().size(), 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(menu->actions()[k]->text(), GetLangText(keys[k]));
            EXPECT_LT(menu->fontMetrics().horizontalAdvance(menu->actions()[k]->text()), menu->width());
        }
        Pump(200);
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString::fromStdString(
            (ScreenshotFolder() / ("cut-menu-lang" + std::to_string(language) + ".png")).string()));
        menu->close();
        Pump(50);
    }
    g_nLanguage = 1;
}

// The log, event and picture pages in the main window, with their page slot shown: each is driven
// through its own buttons and list on media folders built byte by byte, and screenshots of all three are
// written in the four languages to build/screens.
#include "app/MainDlg.h"
#include "pages/EventDlg.h"
#include "pages/LocalDirDlg.h"
#include "pages/LogDlg.h"
#include "pages/PictureDlg.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "pages/RecorderPageControls.h"
#include "pages/SetPicPathDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "platform/qt/skin.h"
#include "recorder/event_pairing.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/ProgressDlg.h"
#include "controls/SkinButton.h"
#include "controls/WorkProgressDlg.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/index_builder.h"
#include "tests/support/qt_app.h"
#include "tests/support/record_builder.h"
#include "tests/support/recorder_logs_builder.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;
using fixture::App;

namespace {

constexpr uint32_t T0 = 1710489600;  // 2024-03-15 08:00:00 recorder time

// Sends a left press and release straight to the widget. sendEvent delivers synchronously, so when
// Click returns the button's handler has run to its end, including any modal dialog it opened. No
// window system, focus or real pointer takes part.
void Click(QWidget* w, QPoint at = {})
{
    // A null point stands for "the centre". QPoint(0, 0) is null as well, so the exact top-left
    // pixel can't be clicked with this helper.
    if (at.isNull()) at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Repeats the order in which Qt reports a real double-click: press, release, double-click,
// release. The row is the position on display, so after a sort it names whatever stands there now.
void DoubleClickRow(CRecorderList* list, int row)
{
    // Item views take their mouse events on the viewport, and visualItemRect gives viewport
    // coordinates, so both the target and the point belong to it.
    QWidget* vp = list->viewport();
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    Click(vp, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dbl);
    QApplication::sendEvent(vp, &release);
}

void ClickHeader(CRecorderList* list, int column)
{
    // The middle of the section is hit, away from its edges, where a press would start a column
    // resize. sectionViewportPosition already takes horizontal scrolling into account.
    QHeaderView* h = list->header();
    Click(h->viewport(), QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

void SetPicker(QDateTimeEdit* picker, uint32_t seconds)
{
    // Recorder times are wall-clock times counted as if in UTC. The UTC date and time fields are
    // copied into a local QDateTime, so T0 shows as 08:00:00 in the picker whatever time zone the
    // PC has.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    picker->setDateTime(QDateTime(utc.date(), utc.time()));
}

// Collects one column in display order, top to bottom, so a test can check the result of a sort.
QStringList Column(const CRecorderList* list, int column)
{
    QStringList out;
    for (int r = 0; r < list->RowCount(); ++r) out << list->CellText(r, column);
    return out;
}

// Gives each test a temporary folder, a medium inside it and settings that point there. Tests
// write their files to the medium, open the main window with Window() and work on the page in the
// slot they asked for.
class RecorderLogPages : public ::testing::Test {
protected:
    // Runs before a test builds its window, so the globals and environment variables are in place
    // when the pages are constructed. App() comes first because widgets need a QApplication.
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
        g_strCollocatePath = QString::fromStdString((base / "Collocate.dat").string());
        g_nLanguage = 1;
        // These two show up again in the event tests: 10 seconds before an event and 20 after it.
        g_nPreTime = 10;
        g_nPostTime = 20;
        fs::create_directories(medium);
        ::setenv("KALVO_MEDIA_ROOTS", medium.c_str(), 1);
        ::setenv("KALVO_HOME", base.Path().c_str(), 1);
        // The folder is only named here, not created; the picture folder test relies on its being
        // made later by the dialog.
        g_strBrowsePicPath = QString::fromStdString((base / "pictures").string());
    }
    // Environment variables belong to the process, not to the fixture, so without this the next
    // test would inherit paths into this test's folder.
    void TearDown() override
    {
        ::unsetenv("KALVO_MEDIA_ROOTS");
        ::unsetenv("KALVO_HOME");
    }

    // The main window on a large screen, showing page slot `slot`.
    std::unique_ptr<CMainDlg> Window(int slot)
    {
        auto dlg = std::make_unique<CMainDlg>();
        // A fixed height, given before the layout call, keeps the tested layout independent of the
        // screen the test runs on.
        dlg->SetScreenHeightForLayout(768);
        dlg->LayoutMainWindow();
        dlg->show();
        dlg->SwitchPage(slot);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which doesn't compile
        // in a function that returns the window.
        EXPECT_TRUE(dlg->PageInSlot(slot)->isVisible());
        return dlg;
    }

    // Writes twelve entries in rising time order. The first byte of an entry holds the type in its
    // high half and the sub type in its low half: 0x33 is an exception of sub type 3, 0x1A a local
    // operation of sub type 10. A failed ASSERT leaves this helper only, not the calling test.
    void WriteLog()
    {
        std::vector<LogEntrySpec> entries = {
            {0x00, T0 + 10, "Alarm1"}, {0x14, T0 + 20, "NetSet"}, {0x1A, T0 + 30, "Odd"}, {0x33, T0 + 40, " HDDERR\r\n"},
        };
        // Eight logins at T0 + 100 to T0 + 107 bring the total to twelve, so the index column has
        // both one-digit and two-digit numbers. The last one, at 08:01:47, is the newest entry.
        for (uint32_t i = 0; i < 8; ++i) entries.push_back({0x12, T0 + 100 + i, "Login"});
        ASSERT_TRUE(WriteBytes((medium / "log.bin").string(), BuildLogFile(entries)));
    }

    // Must stay declared before medium, whose initializer uses it; members are initialized in
    // declaration order.
    fixture::TempFolder base;
    fs::path medium = base / "medium";
};

// With the newest entry on top, rows 0 to 7 are the logins, row 8 is HDDERR, row 9 Odd, row 10
// NetSet and row 11 Alarm1. The expected cells below follow from that reversal of the file's
// order.
TEST_F(RecorderLogPages, LogPageListsNewestFirstInTheUsersLanguageAndSortsNumbersAsNumbers)
{
    WriteLog();
    // Takes the place of real message and file boxes and records them, so nothing waits for a
    // user. Declared before the window, it is destroyed after it and still catches a box raised
    // during teardown.
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PageLog);
    auto* page = qobject_cast<CLogDlg*>(dlg->PageInSlot(PageLog));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width(), 754);
    SetPicker(page->StartPicker(), T0);
    SetPicker(page->EndPicker(), T0 + 3600);

    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 12);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(page->List()->CellText(0, 1), "2024-03-15 08:01:47 ");
    EXPECT_EQ(page->List()->CellText(11, 1), "2024-03-15 08:00:10 ");
    EXPECT_EQ(page->List()->CellText(11, 2), "Input Begin");
    EXPECT_EQ(page->List()->CellText(10, 3), "Network");
    EXPECT_EQ(page->List()->CellText(9, 2), "Unknown second");  // local operation, sub type 10
    EXPECT_EQ(page->List()->CellText(9, 3), "Odd");
    EXPECT_EQ(page->List()->CellText(8, 3), "HDDERR");          // blanks and line ends trimmed

    // The index column sorts as numbers: 12 after 9, not after 1.
    ClickHeader(page->List(), 0);
    EXPECT_EQ(page->List()->SortColumn(), 0);
    EXPECT_FALSE(page->List()->SortAscending()) << "another column keeps the direction shown";
    EXPECT_EQ(Column(page->List(), 0).front(), "12");
    ClickHeader(page->List(), 0);
    // The second click on the same column turns the direction to ascending. Sorted as text the
    // order would be 1, 10, 11, 12, 2 and so on, and these four places would hold 6, 7, 8, 9.
    EXPECT_EQ(Column(page->List(), 0).mid(8, 4), (QStringList{"9", "10", "11", "12"}));

    // Only alarms, in Traditional Chinese.
    g_nLanguage = 3;
    // The window stays open across the language change; the new search fills the rows with texts
    // in the language now set.
    page->TypeCombo()->setCurrentIndex(2);  // exceptions
    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 1);
    EXPECT_EQ(page->List()->CellText(0, 2), QString::fromUtf8("硬碟已滿"));  // exception, sub type 3
    page->TypeCombo()->setCurrentIndex(4);  // remote operations: none
    Click(page->SearchButton());
    EXPECT_EQ(page->List()->RowCount(), 0);
    // This is the first box of the whole test, so the searches before it, which found rows, were
    // silent.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageBoxFileLog"));
}

// Provokes three refusals in a fixed order and then reads the recorded boxes in that same order,
// so another click added in between would shift the indexes.
TEST_F(RecorderLogPages, LogPageRefusals)
{
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PageLog);
    auto* page = qobject_cast<CLogDlg*>(dlg->PageInSlot(PageLog));
    Click(page->SearchButton());  // no log.bin on any medium
    Click(page->ExportButton());  // nothing listed
    // The log exists from here on, so a missing file can't be what refuses the next search; the
    // start lying 10 seconds after the end is.
    WriteLog();
    SetPicker(page->StartPicker(), T0 + 10);
    SetPicker(page->EndPicker(), T0);
    Click(page->SearchButton());
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageBoxFileName"));
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageBoxFileLog"));
    EXPECT_EQ(boxes.boxes[2].text, GetLangText("MessageBoxFileLogSetTime"));
    // An explicit path wins over the media, and the browse button fills it.
    boxes.fileAnswers.push_back(QString::fromStdString((medium / "log.bin").string()));
    Click(page->BrowseButton());
    EXPECT_EQ(page->PathEdit()->text().toStdString(), (medium / "log.bin").string());
}

// A log.bin of 64 GiB (sparse on the stick) keeps the window alive: the search shows its progress
// dialog, and its Cancel ends the search at once with nothing listed and nothing said.
TEST_F(RecorderLogPages, AHugeLogIsSearchedWithProgressAndCancel)
{
    WriteLog();
    {
        // The limit has to lie above the 64 GiB length, since extending a file past the process
        // limit fails. The block ends it again before the window is built.
        fixture::FileSizeLimit roomy(uint64_t(65) << 30);  // a sparse file: nothing of it is written
        ASSERT_TRUE(roomy.Active());
        // Growing the file with truncate keeps the twelve entries at its start and adds a hole
        // that reads as zeros, so the search has 64 GiB to go through while the disk gives up
        // almost nothing. The file system must allow files of that length.
        ASSERT_EQ(::truncate((medium / "log.bin").c_str(), off_t(64) << 30), 0);
    }
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PageLog);
    auto* page = qobject_cast<CLogDlg*>(dlg->PageInSlot(PageLog));
    ASSERT_NE(page, nullptr);
    bool shown = false;
    QTimer watch;
    // Click on the search button doesn't return before the search ends, so Cancel has to be
    // pressed from within the progress dialog's own event loop. The timer polls for that dialog
    // every 20 ms, and the flag keeps it from clicking Cancel twice.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<CWorkProgressDlg*>(QApplication::activeModalWidget());
        if (!progress || shown) return;
        shown = true;
        Click(progress->CancelButton());
    });
    watch.start(20);
    Click(page->SearchButton());
    watch.stop();
    // Proves that the dialog was really up and cancelled; an empty list alone could also come from
    // a search that never got going.
    EXPECT_TRUE(shown);
    EXPECT_EQ(page->List()->RowCount(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Exports two rows, compares the text byte order mark first and line by line after it, then
// repeats the export with too little room for the file.
TEST_F(RecorderLogPages, LogExportWritesUtf16LinesAndReportsAFailedWrite)
{
    WriteLog();
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PageLog);
    auto* page = qobject_cast<CLogDlg*>(dlg->PageInSlot(PageLog));
    SetPicker(page->StartPicker(), T0);
    // The range takes in the entries at T0 + 10 and T0 + 20 and ends before the one at T0 + 30,
    // which leaves two rows.
    SetPicker(page->EndPicker(), T0 + 25);
    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 2);

    const fs::path out = base / "log.txt";
    boxes.fileAnswers.push_back(QString::fromStdString(out.string()));
    Click(page->ExportButton());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageBoxExportLogOK"));
    const std::string bytes = fixture::ReadFile(out);
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the UTF-16 mark for little-endian order. The explicit length makes the comparison
    // one of exactly two bytes.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // Skips the two mark bytes and counts in 16-bit units. fromUtf16 takes the units in the host's
    // byte order, so this reads correctly on a little-endian machine.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 5);  // header, rule, two rows, and nothing after the last line end
    EXPECT_EQ(lines[0], "No. \tTime                \tContent             \tParameter           \t");
    EXPECT_EQ(lines[1], QString(73, '='));
    EXPECT_EQ(lines[2], "1   \t2024-03-15 08:00:20 \tConfigure           \tNetwork             \t");
    EXPECT_EQ(lines[3], "2   \t2024-03-15 08:00:10 \tInput Begin         \tAlarm1              \t");
    // The first column is padded to 4 characters and the next ones to 20, each followed by a tab.
    // A longer text isn't cut: "12345" keeps its five characters and just pushes the rest of the
    // line to the right.
    EXPECT_EQ(CLogDlg::ExportLine({"12345", "a"}), "12345\ta                   \t");

    // A disk that fills up: the failure is said and no partial file stays.
    const fs::path full = base / "full.txt";
    boxes.fileAnswers.push_back(QString::fromStdString(full.string()));
    {
        // 40 bytes hold the mark and 19 characters, so the write already fails within the
        // 68-character header line. The limit ends with the block, before the results are checked.
        fixture::FileSizeLimit limit(40);
        ASSERT_TRUE(limit.Active());
        Click(page->ExportButton());
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, QString::fromStdString(full.string()) + GetLangText("MenuCreateError"));
    EXPECT_EQ(boxes.boxes[1].icon, dialogs::Icon::Warning);
    EXPECT_FALSE(fs::exists(full));
    // Looks for the name anywhere in the path, so a temporary file called after full.txt with
    // something added would be found too.
    for (const auto& e : fs::directory_iterator(base.Path())) EXPECT_EQ(e.path().string().find("full.txt"), std::string::npos) << e.path();
}

// Holds the arguments of one PlayEventsByTime signal. begins and ends run in parallel, one pair
// per event; row is -1 for the play button and otherwise an index into those pairs, not a display
// row; before and after are seconds.
struct PlayCall {
    std::vector<uint32_t> begins, ends;
    int row, before, after;
};

TEST_F(RecorderLogPages, EventPagePairsListsAndPlaysByTime)
{
    EventFileSpec spec;
    spec.names = {"Door", "Brake"};
    // Event numbers count from 1 into the names, so 1 is Door and 2 is Brake. Door lasts 30
    // seconds; Brake ends 4000 seconds after T0, beyond the hour searched below.
    spec.records = {{T0, EventBegin(1)}, {T0 + 30, EventEnd(1)}, {T0 + 100, EventBegin(2)}, {T0 + 4000, EventEnd(2)}};
    ASSERT_TRUE(WriteBytes((medium / "event00.bin").string(), BuildEventFile(spec)));
    // Both files carry the same events, yet the list shows two rows and not four.
    ASSERT_TRUE(WriteBytes((medium / "event01.bin").string(), BuildEventFile(spec)));
    dialogs::ScriptedDialogs boxes;
    // The event files are written before the window opens, so the type list already has the names
    // without a search.
    auto dlg = Window(PageEvent);
    auto* page = qobject_cast<CEventDlg*>(dlg->PageInSlot(PageEvent));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TypeCombo()->count(), 3);  // All, Door, Brake
    EXPECT_EQ(page->BeforeEdit()->text(), "10");
    std::vector<PlayCall> calls;
    // The test listens beside the main window, whose own reaction to the signal still runs and
    // causes the message expected after the play click.
    QObject::connect(page, &CEventDlg::PlayEventsByTime, page,
                     [&](const std::vector<uint32_t>& s, const std::vector<uint32_t>& e, int row, int b, int a) {
                         calls.push_back({s, e, row, b, a});
                     });

    SetPicker(page->StartPicker(), T0);
    // An event is listed by its begin: Brake starts inside this hour and keeps its real end, 4000
    // s or 1 h 6 min 40 s after T0.
    SetPicker(page->EndPicker(), T0 + 3600);
    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 2);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(page->List()->CellText(0, 1), "2024-03-15 08:01:40 ");
    EXPECT_EQ(page->List()->CellText(0, 2), "2024-03-15 09:06:40 ");  // the end lies after the range
    EXPECT_EQ(page->List()->CellText(0, 3), "Brake");
    EXPECT_EQ(page->List()->CellText(1, 2), "2024-03-15 08:00:30 ");

    Click(page->PlayButton());
    ASSERT_EQ(calls.size(), 1u);
    // This medium has no disk index: the search page's time play finds nothing and says so.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, GetLangText("MessageSearchFile"));
    EXPECT_EQ(calls[0].row, -1);
    // The pairs go out newest first, as the search listed them, so Brake comes before Door.
    EXPECT_EQ(calls[0].begins, (std::vector<uint32_t>{T0 + 100, T0}));
    EXPECT_EQ(calls[0].ends, (std::vector<uint32_t>{T0 + 4000, T0 + 30}));
    EXPECT_EQ(calls[0].before, 10);
    EXPECT_EQ(calls[0].after, 20);

    // After a sort the double-clicked row still names its own event.
    ClickHeader(page->List(), 3);
    ASSERT_EQ(page->List()->CellText(0, 3), "Door");
    page->BeforeEdit()->setText("5");
    DoubleClickRow(page->List(), 0);
    ASSERT_EQ(calls.size(), 2u);
    // Door is on top of the display now, but it was second in the search result, and the signal
    // carries that place.
    EXPECT_EQ(calls[1].row, 1);
    EXPECT_EQ(calls[1].before, 5);
    // An accepted number of seconds is also taken over into the settings.
    EXPECT_EQ(g_nPreTime, 5);

    // Seconds outside 0..65535 are refused by both the button and the double-click.
    boxes.boxes.clear();
    page->BeforeEdit()->setText("70000");
    Click(page->PlayButton());
    DoubleClickRow(page->List(), 0);
    page->AfterEdit()->setText("x");
    Click(page->PlayButton());
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    for (const auto& b : boxes.boxes) EXPECT_EQ(b.text, GetLangText("Msg_TimeRange"));
    // The refused 70000 hasn't replaced the 5 that was accepted earlier.
    EXPECT_EQ(g_nPreTime, 5);

    // Only one type.
    page->TypeCombo()->setCurrentIndex(2);
    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 1);
    EXPECT_EQ(page->List()->CellText(0, 3), "Brake");
}

// The event page in the real main window with a medium that has a disk index and a folder of record
// files: the searches of the three record pages empty each other's lists, and the event page's play
// starts the search page's time play around the listed events.
class EventPageInMainWindow : public RecorderLogPages {
protected:
    // Files and globals come first and the window last, because its pages are to find the medium
    // complete. The pickers are set at the end, once the pages exist.
    void SetUp() override
    {
        // Creates the medium folder that the writes below go into.
        RecorderLogPages::SetUp();
        g_nMaxChnNum = 4;
        EventFileSpec spec;
        spec.names = {"Door", "Brake"};
        // Brake has no end record. The play test counts on the page giving it an end 60 seconds
        // after its begin.
        spec.records = {{T0 + 100, EventBegin(1)}, {T0 + 130, EventEnd(1)}, {T0 + 1000, EventBegin(2)}};
        ASSERT_TRUE(WriteBytes((medium / "event00.bin").string(), BuildEventFile(spec)));
        ASSERT_TRUE(WriteBytes((medium / "event01.bin").string(), BuildEventFile(spec)));
        IndexBuilder b(4, 1);  // an index with lock states: the event play takes locked and unlocked records
        // Three channels record the same 20 minutes from T0, which covers both events and their
        // margins, and channel 2 alone is locked. A play that skipped locked or unlocked records
        // would therefore leave a channel without its item.
        for (uint8_t channel = 1; channel <= 3; ++channel) {
            IndexRecord r;
            r.channel = channel;
            r.fileNo = channel;
            r.endOffset = 1 << 20;
            r.startTime = T0;
            r.endTime = T0 + 1200;
            r.type = kIndexTypeMan;
            r.car = "BUS-1";
            r.locked = channel == 2;
            b.AddRecord(r);
        }
        ASSERT_TRUE(WriteIndexPair(medium.string(), b.Build()));
        ASSERT_TRUE(WriteBytes((medium / "YOVADVR").string(), {}));
        // A record file copied to the PC, for the local-folder page.
        fs::create_directories(copies);
        fixture::RecordBuilder record;
        record.file_props.start_time = T0;
        record.file_props.channel = 0;
        record.AddSegment().Video(0, 3, fixture::Payload(200, 1)).Video(60000, 0, fixture::Payload(100, 2));
        ASSERT_TRUE(record.WriteFile((copies / "111_a.kvz").string()));

        dlg = Window(PageEvent);
        events = qobject_cast<CEventDlg*>(dlg->PageInSlot(PageEvent));
        search = dlg->SearchPage();
        localDir = qobject_cast<CLocalDirDlg*>(dlg->PageInSlot(PageLocalDir));
        // gtest doesn't run a test body after a fatal failure in SetUp, so the tests can use these
        // pages without checking them again.
        ASSERT_TRUE(events && localDir);
        search->SetPickerTimes(T0 - 3600, T0 + 3600);
        SetPicker(events->StartPicker(), T0);
        SetPicker(events->EndPicker(), T0 + 3600);
        localDir->FolderEdit()->setText(QString::fromStdString(copies.string()));
        SetPicker(localDir->StartPicker(), T0 - 3600);
        SetPicker(localDir->EndPicker(), T0 + 3600);
    }
    void TearDown() override
    {
        // The window goes while the medium and the environment variables are still there, and the
        // base class clears up after it.
        dlg.reset();
        RecorderLogPages::TearDown();
    }

    fs::path copies = base / "copies";
    dialogs::ScriptedDialogs boxes;
    // Owns the pages that the three pointers below refer to; they dangle once this is reset.
    std::unique_ptr<CMainDlg> dlg;
    CEventDlg* events = nullptr;
    CRecordFileDlg* search = nullptr;
    CLocalDirDlg* localDir = nullptr;

    // Shows the page of `slot` and clicks `button` on it.
    void ClickOn(int slot, QWidget* button)
    {
        // The page is brought up first, so its button is clicked while visible, as a user would do
        // it.
        dlg->SwitchPage(slot);
        Click(button);
    }
};

// Fills the lists one after another and checks after a search that the other pages' rows are gone.
// The page that searches keeps its own rows.
TEST_F(EventPageInMainWindow, SearchesOfTheRecordPagesEmptyEachOthersLists)
{
    ClickOn(PageEvent, events->SearchButton());
    ASSERT_EQ(events->List()->RowCount(), 2);
    ClickOn(PageLocalDir, localDir->SearchButton());
    ASSERT_EQ(localDir->List()->topLevelItemCount(), 1);

    // A record search empties the local-folder list (and its channel lists) and the event list.
    ClickOn(PageSearch, search->SearchButton());
    // One row per channel, since each of the three channels has a single record in the index.
    EXPECT_EQ(search->ListRowCount(), 3);
    EXPECT_EQ(localDir->List()->topLevelItemCount(), 0);
    EXPECT_EQ(events->List()->RowCount(), 0);

    // An event search empties the record search's list and the local-folder list.
    ClickOn(PageEvent, events->SearchButton());
    EXPECT_EQ(events->List()->RowCount(), 2);
    EXPECT_EQ(search->ListRowCount(), 0);
    // The record search above had emptied this list, so it is filled again to show that an event
    // search clears it too.
    ClickOn(PageLocalDir, localDir->SearchButton());
    ASSERT_EQ(localDir->List()->topLevelItemCount(), 1);
    ClickOn(PageEvent, events->SearchButton());
    EXPECT_EQ(localDir->List()->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EventPageInMainWindow, PlayStartsTheTimePlayAroundTheListedEvents)
{
    ClickOn(PageEvent, events->SearchButton());
    ASSERT_EQ(events->List()->RowCount(), 2);
    ASSERT_EQ(events->List()->CellText(0, 3), "Brake");  // latest first; its end is begin + 60 s

    // Both events, each from 10 s before its begin to 20 s after its end; far apart, so two segments.
    ClickOn(PageEvent, events->PlayButton());
    // A reference to the page's live state, not a copy, so the later checks see the segments of
    // the second play.
    const TimePlayDriver& driver = dlg->PlaybackPage()->TimePlayDriverState();
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    EXPECT_TRUE(driver.EventMode());
    ASSERT_EQ(driver.Segments().size(), 2u);
    // Door runs from 100 to 130, which with 10 before and 20 after gives 90 to 150. Brake runs
    // from 1000 to 1060 and gives 990 to 1080. The segments are in time order although the list
    // has the latest event first.
    EXPECT_EQ(driver.Segments()[0].start, T0 + 90);
    EXPECT_EQ(driver.Segments()[0].end, T0 + 150);
    EXPECT_EQ(driver.Segments()[1].start, T0 + 990);
    EXPECT_EQ(driver.Segments()[1].end, T0 + 1080);
    // The play position starts at the beginning of the earliest segment.
    EXPECT_EQ(search->TimePlay().m_nCurrentTime.load(), T0 + 90);
    for (int channel = 1; channel <= 3; ++channel)
        EXPECT_EQ(search->ChannelItems().at(channel).size(), 1u) << "channel " << channel << ", locked or not";
    EXPECT_EQ(search->ListRowCount(), 0) << "without list rows";
    EXPECT_TRUE(boxes.boxes.empty());

    // A double-click plays from that event on: the latest alone.
    dlg->SwitchPage(PageEvent);
    // With no seconds before the event the segment starts exactly at its begin, T0 + 1000.
    events->BeforeEdit()->setText("0");
    DoubleClickRow(events->List(), 0);
    ASSERT_EQ(driver.Segments().size(), 1u);
    EXPECT_EQ(driver.Segments()[0].start, T0 + 1000);
    EXPECT_EQ(search->TimePlay().m_nCurrentTime.load(), T0 + 1000);

    // The playback page's stop button ends it.
    ClickOn(PagePlayback, dlg->PlaybackPage()->StopButton());
    EXPECT_EQ(search->TimePlay().m_bTimePlay.load(), 0);
}

// Searches twice, first with no event files and then with unusable ones. Both searches end with
// the same message and an empty list.
TEST_F(RecorderLogPages, EventPageRefusals)
{
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PageEvent);
    auto* page = qobject_cast<CEventDlg*>(dlg->PageInSlot(PageEvent));
    EXPECT_EQ(page->TypeCombo()->currentText(), "null");
    Click(page->SearchButton());
    EventFileSpec spec;
    spec.names = {"Door"};
    spec.records = {{T0, EventBegin(1)}};
    ASSERT_TRUE(WriteBytes((medium / "event00.bin").string(), {}));
    // The record count in this file is damaged, but the names can still be read: the type list
    // grows to All and Door even though the search fails.
    ASSERT_TRUE(WriteBytes((medium / "event01.bin").string(), BuildEventFile(spec, EventDamage::WildCount)));
    Click(page->SearchButton());
    EXPECT_EQ(page->TypeCombo()->count(), 2) << "the names come in with the first search";
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageSearchFile"));
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageSearchFile"));
    EXPECT_EQ(page->List()->RowCount(), 0);
}

TEST_F(RecorderLogPages, PicturePageListsAndExportsPictures)
{
    PictureCardSpec spec{int32_t(T0), int32_t(T0 + 60), {}, {}};
    for (int i = 0; i < 11; ++i) {
        PictureSpec p;
        // Odd pictures are real JPEGs, even ones are pattern bytes whose length tells them apart:
        // 100 * (i + 1), so picture 0 has 100 bytes and picture 10 has 1100.
        p.jpeg = i % 2 ? TinyJpeg() : PatternBytes(size_t(100 * (i + 1)), uint32_t(i));
        // Hours, minutes and seconds as six digits; picture 10 gets "080010", which is 08:00:10.
        p.timeText = "0800" + QString::asprintf("%02d", i).toStdString();
        spec.pictures.push_back(p);
    }
    ASSERT_TRUE(WriteBytes((medium / "2_vekkosta").string(), BuildPictureCard(spec)));
    dialogs::ScriptedDialogs boxes;
    auto dlg = Window(PagePicture);
    auto* page = qobject_cast<CPictureDlg*>(dlg->PageInSlot(PagePicture));
    ASSERT_NE(page, nullptr);
    // The search starts at the very second the card's span ends, and all eleven pictures are still
    // listed although their own times lie between T0 and T0 + 10. The range is compared with the
    // span of the card, both ends included.
    SetPicker(page->StartPicker(), T0 + 60);
    SetPicker(page->EndPicker(), T0 + 600);
    Click(page->SearchButton());
    ASSERT_EQ(page->List()->RowCount(), 11);
    EXPECT_EQ(page->List()->CellText(1, 1), "2024-03-15 08:00:01");
    EXPECT_EQ(page->List()->CellText(1, 2), QString::number(TinyJpeg().size()));

    // Size sorts as a number; Single then exports the picture the selected row shows.
    ClickHeader(page->List(), 2);
    ClickHeader(page->List(), 2);
    EXPECT_FALSE(page->List()->SortAscending());
    // As text "900" would come before "1100" in descending order, so this row shows that the sizes
    // compare as numbers.
    EXPECT_EQ(page->List()->CellText(0, 2), "1100");
    // Selects the top row by mouse, since the Single button exports the selected picture.
    Click(page->List()->viewport(), page->List()->visualItemRect(page->List()->topLevelItem(0)).center());
    Click(page->SingleButton());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("T_PicComplete"));
    const fs::path pictures = base / "pictures";
    // The file name is made of the picture's index, an underscore and its date and time. Comparing
    // the bytes shows that row 0 led to picture 10 after the sort and not to picture 0.
    EXPECT_EQ(ReadBytes((pictures / "10_20240315080010.jpg").string()), PatternBytes(1100, 10));

    // Export all runs on the export worker under the shared progress dialog, without a Cancel button.
    QString progressTitle;
    // Starts as true so that the check below fails if the progress dialog never came up.
    bool cancelShown = true;
    // Set up before the click, because the timer has to fire while the export's progress dialog is
    // the active modal widget.
    QTimer::singleShot(0, page, [&] {
        if (auto* progress = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget())) {
            progressTitle = progress->GetTitle();
            cancelShown = progress->CancelButton()->isVisible();
        }
    });
    Click(page->AllButton());
    EXPECT_EQ(progressTitle, GetLangText("BtAllPic"));
    EXPECT_FALSE(cancelShown);
    // The export's closing message may come after the click has returned, so the test waits for
    // the box instead of expecting it at once.
    ASSERT_TRUE(fixture::WaitFor([&] { return boxes.boxes.size() == 2; }));
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("T_PicComplete"));
    for (const PictureEntry& e : page->Entries()) {
        const std::string path = PictureExportPath(pictures.string(), e);
        ASSERT_EQ(ReadBytes(path).size(), e.picture_size) << path;
        // Even pictures hold pattern bytes that no image reader could load, so only the odd ones
        // are decoded.
        if (e.index % 2) {
            EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
        }
    }

    // An empty picture folder writes into PictureFile of the program folder, never into the root.
    g_strBrowsePicPath.clear();
    // The row selected before is still the current one, so picture 10 is exported again, now below
    // the folder that KALVO_HOME names.
    Click(page->SingleButton());
    EXPECT_TRUE(fs::exists(base / "PictureFile" / "10_20240315080010.jpg"));

    // A card that lost its tail after the search: the failure is counted.
    fs::resize_file(medium / "2_vekkosta", page->Entries()[5].data_offset);
    Click(page->AllButton());
    // The third box came from the single export just above, so the report of this one is the
    // fourth.
    ASSERT_TRUE(fixture::WaitFor([&] { return boxes.boxes.size() == 4; }));
    EXPECT_EQ(boxes.boxes[3].text, CPictureDlg::ExportReport(5, 6));
    EXPECT_NE(boxes.boxes[3].text, GetLangText("T_PicComplete"));
}

// Leaves the dialog twice: reject must not touch the stored folder, while close takes over what
// stands in the edit and writes the settings file.
TEST_F(RecorderLogPages, PictureFolderDialogStoresOnlyOnClose)
{
    dialogs::ScriptedDialogs boxes;
    const fs::path chosen = base / "chosen";
    {
        CSetPicPathDlg dlg;
        EXPECT_TRUE(fs::is_directory(base / "pictures")) << "the folder is made when the dialog opens";
        boxes.fileAnswers.push_back(QString::fromStdString(chosen.string()));
        Click(dlg.BrowseButton());
        EXPECT_EQ(dlg.PathEdit()->text().toStdString(), chosen.string());
        dlg.reject();
        EXPECT_EQ(g_strBrowsePicPath.toStdString(), (base / "pictures").string());
        dlg.close();
    }
    EXPECT_EQ(g_strBrowsePicPath.toStdString(), chosen.string());
    EXPECT_TRUE(fs::exists(base / "Collocate.dat"));
}

// Takes twelve pictures, three pages in four languages, with rows in the lists. Apart from a
// visible page and a successful save it checks little; the images are meant to be looked at.
TEST_F(RecorderLogPages, ScreenshotsInFourLanguages)
{
    WriteLog();
    EventFileSpec spec;
    spec.names = {"Door", "Brake"};
    spec.records = {{T0, EventBegin(1)}, {T0 + 30, EventEnd(1)}, {T0 + 100, EventBegin(2)}};
    WriteBytes((medium / "event00.bin").string(), BuildEventFile(spec));
    WriteBytes((medium / "event01.bin").string(), BuildEventFile(spec));
    PictureSpec picture;
    picture.jpeg = TinyJpeg();
    WriteBytes((medium / "1_vekkosta").string(), BuildPictureCard({int32_t(T0), int32_t(T0 + 60), {picture}, {}}));
    const fs::path screens = fs::path(KALVO_BIN_DIR).parent_path() / "screens";
    fs::create_directories(screens);
    dialogs::ScriptedDialogs boxes;
    skin::InstallFontSubstitutes();
    ASSERT_TRUE(skin::LoadSkin(App(), QString(KALVO_BIN_DIR) + "/Styles/zune.dat"));
    for (int language = 0; language < 4; ++language) {
        g_nLanguage = language;
        // The window is built anew after the language is set, so its fixed texts come out in that
        // language.
        auto dlg = Window(PageSearch);
        for (int slot : {PageLog, PageEvent, PagePicture}) {
            dlg->SwitchPage(slot);
            QWidget* page = dlg->PageInSlot(slot);
            // Works on whatever pickers and search buttons the page has, told apart by the end of
            // their object names, so the loop needs no knowledge of the three page classes.
            for (QDateTimeEdit* picker : page->findChildren<QDateTimeEdit*>()) SetPicker(picker, picker->objectName().endsWith("End") ? T0 + 3600 : T0);
            for (CSkinButton* b : page->findChildren<CSkinButton*>())
                if (b->objectName().endsWith("Search")) Click(b);
            // Appending an empty path component gives the folder name with its trailing separator,
            // ready for the file name.
            const QString file = QString::fromStdString((screens / "").string()) +
                                 QStringLiteral("page%1_lang%2.png").arg(slot).arg(language);
            EXPECT_TRUE(dlg->grab().save(file)) << file.toStdString();
        }
    }
    // The style sheet belongs to the application, which outlives this test, so it is taken off for
    // the tests that follow.
    App().setStyleSheet(QString());
}

}  // namespace

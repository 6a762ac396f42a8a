// Upkeep from the search page on copies of a demo medium, as a user does it on a real display: the real
// right-click menu locks a row, the real Empty button clears the medium through the real question box and
// the clearing's progress dialog, and a medium taken out while its records are listed empties the list.
// Screenshots of the lock menu, the question and the clearing go to build/upkeep-lang<N>-*.png.
#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/RecordFileDlg.h"
#include "settings/player_settings.h"
#include "settings/LangText.h"
#include "controls/ProgressDlg.h"
#include "controls/SkinButton.h"
#include "controls/WorkProgressDlg.h"
#include "platform/fd_io.h"
#include "tests/e2e/main_window_on_demo_medium.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

using fixture::App;
using fixture::Pump;

const fs::path kBuildDir = fs::path(KALVO_BIN_DIR).parent_path();

void SaveScreen(const std::string& name)
{
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(QString::fromStdString((kBuildDir / name).string()));
}

// Answers the real message boxes as they come: records each text and clicks the button the queue names
// (Ok when the queue is empty). `onBox` runs first, while the box is on the screen.
struct BoxAnswers {
    std::deque<QMessageBox::StandardButton> answers;
    QStringList texts;
    std::function<void(QMessageBox*)> onBox;
    QTimer timer;
    QPointer<QMessageBox> handled;  // a later box may be made where an earlier one was
    BoxAnswers()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == handled || !box->isVisible()) return;
            handled = box;
            texts << box->text();
            Pump(100);
            if (onBox) onBox(box);
            QMessageBox::StandardButton answer = QMessageBox::Ok;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            QAbstractButton* button = box->button(answer);
            if (button) QTest::mouseClick(button, Qt::LeftButton);
            else box->reject();
        });
        timer.start(20);
    }
};

// Picks the entry `entry` of the next popup menu with the mouse, after `onMenu` (screenshots).
struct MenuPick {
    QString entry;
    bool shown = false;
    bool wasChecked = false;
    std::function<void()> onMenu;
    QTimer timer;
    explicit MenuPick(QString e) : entry(std::move(e))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || shown) return;
            shown = true;
            Pump(100);
            if (onMenu) onMenu();
            for (QAction* a : menu->actions())
                if (a->text() == entry) {
                    wasChecked = a->isChecked();
                    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                    return;
                }
            menu->close();
        });
        timer.start(20);
    }
};

class UpkeepOnDemoMedium : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        medium = std::make_unique<fixture::DemoMedium>(
            "--channels 2 --records 3 --seconds 10 --size 176x144 --span 600 --start '2024-03-15 08:00:00'");
        ASSERT_TRUE(medium->Made());
    }
    static void TearDownTestSuite() { medium.reset(); }
    void SetUp() override
    {
        medium->UseInEnvironment();
        // Each test works on its own copy of the medium.
        fs::copy(medium->Medium(), copy.Path() / "medium", fs::copy_options::recursive);
        root = (copy.Path() / "medium").string();
        ::setenv("KALVO_MEDIA_ROOTS", root.c_str(), 1);
        ASSERT_TRUE(player.StartUp(App()));
    }
    void TearDown() override { g_nLanguage = 1; }
    // A main window on the screen with the search page's results of 2024-03-15, MAN and ALARM.
    CRecordFileDlg* Show(CMainDlg& dlg)
    {
        EXPECT_TRUE(fixture::ShowAndSearchTheDay(dlg, 300));
        return dlg.SearchPage();
    }
    // A right click on row `row` of the list, delivered through the window as the display does.
    static void RightClickRow(CMainDlg& dlg, CRecordFileDlg* page, int row)
    {
        QTreeView* list = page->List();
        const QPoint inView = list->visualRect(list->model()->index(row, 2)).center();
        QTest::mouseClick(dlg.windowHandle(), Qt::RightButton, Qt::NoModifier, list->viewport()->mapTo(&dlg, inView));
    }

    static std::unique_ptr<fixture::DemoMedium> medium;
    fixture::TempFolder copy{"kalvo_upkeep_e2e_"};
    std::string root;
    CPlayerApp player;
};
std::unique_ptr<fixture::DemoMedium> UpkeepOnDemoMedium::medium;

}  // namespace

TEST_F(UpkeepOnDemoMedium, LockFromTheMenuThenEmptyTheMedium)
{
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    ASSERT_GT(page->ListRowCount(), 1);
    int row = -1;
    for (int i = 0; i < page->ListRowCount() && row < 0; ++i)
        if (page->CellText(i, 7) == GetLangText("MenuUnLock")) row = i;
    ASSERT_GE(row, 0) << "the demo medium has unlocked records";
    const QString start = page->CellText(row, 3), channel = page->CellText(row, 2);

    {
        MenuPick pick(GetLangText("MenuLock"));
        RightClickRow(dlg, page, row);
        ASSERT_TRUE(fixture::WaitFor([&] { return pick.shown; }, 10000)) << "the right click opened the menu";
        EXPECT_FALSE(pick.wasChecked);
        Pump(100);
    }
    EXPECT_EQ(page->CellText(row, 7), GetLangText("MenuLock"));
    ASSERT_TRUE(fixture::Click(page->SearchButton()));
    bool found = false;
    for (int i = 0; i < page->ListRowCount(); ++i)
        if (page->CellText(i, 3) == start && page->CellText(i, 2) == channel) {
            found = true;
            EXPECT_EQ(page->CellText(i, 7), GetLangText("MenuLock")) << "locked on the medium";
        }
    EXPECT_TRUE(found);

    // While a window plays (the records last 10 s), Empty is refused before any question.
    page->List()->clearSelection();
    page->List()->selectionModel()->select(page->List()->model()->index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(fixture::Click(page->findChild<CSkinButton*>("PlayByFile")));
    Pump(300);
    ASSERT_TRUE(fixture::Click(dlg.Tab(PageSearch)));
    Pump(200);
    {
        BoxAnswers boxes;
        ASSERT_TRUE(fixture::Click(page->EmptyButton()));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], GetLangText("MessageNoClear"));
    }

    // A search stops the windows; then Empty asks, naming the medium, and clears it.
    ASSERT_TRUE(fixture::Click(page->SearchButton()));
    ASSERT_GT(page->ListRowCount(), 0);
    bool progressSeen = false;
    QTimer progressWatch;
    QObject::connect(&progressWatch, &QTimer::timeout, [&] {
        if (qobject_cast<CProgressDlg*>(QApplication::activeModalWidget())) progressSeen = true;
    });
    progressWatch.start(5);
    {
        BoxAnswers boxes;
        boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
        ASSERT_TRUE(fixture::Click(page->EmptyButton()));
        ASSERT_EQ(boxes.texts.size(), 2);
        EXPECT_TRUE(boxes.texts[0].startsWith(GetLangText("MessageFormatNotify")));
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromStdString(root))) << boxes.texts[0].toStdString();
        EXPECT_EQ(boxes.texts[1], GetLangText("MessageFormatFinish"));
    }
    EXPECT_TRUE(progressSeen);
    EXPECT_EQ(page->ListRowCount(), 0);
    {
        BoxAnswers boxes;
        ASSERT_TRUE(fixture::Click(page->SearchButton()));
        EXPECT_EQ(page->ListRowCount(), 0) << "a new search finds nothing";
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], GetLangText("MessageSearchFile"));
    }
    dlg.close();
}

TEST_F(UpkeepOnDemoMedium, TakingTheMediumOutEmptiesTheList)
{
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    ASSERT_GT(page->ListRowCount(), 0);
    ASSERT_TRUE(page->DiskWatchRunning());
    fs::remove_all(root);  // seen at the watch's next pass (every 5 s)
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(fixture::WaitFor([&] { return page->ListRowCount() == 0; }, 20000));
    std::printf("the list emptied %lld ms after the medium went\n", static_cast<long long>(t.elapsed()));
    Pump(200);
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
}

// The watch follows the media of the latest search: after the medium went, another one attached and
// searched, and then the first one put back and searched, is each seen when it goes.
TEST_F(UpkeepOnDemoMedium, TheWatchFollowsTheMediaOfEachSearch)
{
    const std::string second = (copy.Path() / "second").string(), stash = (copy.Path() / "stash").string();
    ::setenv("KALVO_MEDIA_ROOTS", (root + ":" + second).c_str(), 1);
    BoxAnswers boxes;  // a search names the listed folder that holds no medium now
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    page->SetDiskWatchPeriod(50);
    ASSERT_GT(page->ListRowCount(), 0);
    fs::rename(root, stash);
    ASSERT_TRUE(fixture::WaitFor([&] { return page->ListRowCount() == 0; }, 10000)) << "the first medium went";

    const struct {
        std::function<void()> attach;
        std::string path;
    } steps[] = {
        {[&] { fs::copy(medium->Medium(), second, fs::copy_options::recursive); }, second},  // another medium
        {[&] { fs::rename(stash, root); }, root},                                            // the first again
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        step.attach();
        ASSERT_TRUE(fixture::Click(page->SearchButton()));
        ASSERT_GT(page->ListRowCount(), 0);
        fs::remove_all(step.path);
        EXPECT_TRUE(fixture::WaitFor([&] { return page->ListRowCount() == 0; }, 10000)) << "its going was seen";
    }
    dlg.close();
}

// One record file that cannot be blanked (a pipe in its place): the medium's index is cleared all the
// same, so the list empties, and the message says so and names the file that kept its head.
TEST_F(UpkeepOnDemoMedium, EmptyNamesARecordFileThatCouldNotBeBlanked)
{
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    ASSERT_GT(page->ListRowCount(), 0);
    const std::string pipe = root + "/yov00000.kvz";
    ASSERT_TRUE(fs::exists(pipe));
    fs::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    {
        BoxAnswers boxes;
        boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
        ASSERT_TRUE(fixture::Click(page->EmptyButton()));
        ASSERT_EQ(boxes.texts.size(), 2);
        const QString said = boxes.texts[1];
        EXPECT_TRUE(said.startsWith(GetLangText("MessageFormatFinish"))) << said.toStdString();
        EXPECT_TRUE(said.contains(GetLangText("MessageFormatNotBlanked"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromStdString(pipe))) << said.toStdString();
        EXPECT_FALSE(said.contains(GetLangText("MessageFormatFailDisk"))) << said.toStdString();
    }
    EXPECT_EQ(page->ListRowCount(), 0) << "the cleared medium's rows go";
    {
        BoxAnswers boxes;
        ASSERT_TRUE(fixture::Click(page->SearchButton()));
        EXPECT_EQ(page->ListRowCount(), 0) << "a new search finds nothing";
    }
    dlg.close();
}

namespace slow_card {
// Reads off the user-interface thread take 200 ms each, as from a slow or damaged card; the window's own
// reads (its texts) are not held.
std::thread::id uiThread;
ssize_t Read(int fd, void* buf, size_t n, off_t off)
{
    if (std::this_thread::get_id() != uiThread) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ::pread(fd, buf, n, off);
}
}  // namespace slow_card

// A search that lasts runs off the window's thread: its progress dialog shows, the window stays drawn,
// and Cancel ends it at once with an empty list and no message.
TEST_F(UpkeepOnDemoMedium, ALongSearchShowsItsProgressAndCancels)
{
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    ASSERT_GT(page->ListRowCount(), 0);
    slow_card::uiThread = std::this_thread::get_id();
    const fdio::ReadFunction fast = fdio::SetReadFunction(&slow_card::Read);
    bool shown = false;
    QElapsedTimer sinceCancel;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<CWorkProgressDlg*>(QApplication::activeModalWidget());
        if (!progress || shown) return;
        shown = true;
        Pump(100);
        SaveScreen("upkeep-long-search.png");
        sinceCancel.start();
        QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
    });
    watch.start(20);
    BoxAnswers boxes;
    ASSERT_TRUE(fixture::Click(page->SearchButton()));
    const qint64 endedAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    watch.stop();
    fdio::SetReadFunction(fast);
    EXPECT_TRUE(shown) << "the dialog of a lasting search";
    EXPECT_EQ(page->ListRowCount(), 0);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    std::printf("the search ended %lld ms after Cancel\n", static_cast<long long>(endedAfter));
    // The next search, at the card's own speed, lists the records again.
    ASSERT_TRUE(fixture::Click(page->SearchButton()));
    EXPECT_GT(page->ListRowCount(), 0);
    dlg.close();
}

// Two media listed; the second goes while the first stays: the second's rows go (they name files that
// are gone), the first's stay. Only a watch that follows the roots of the search that listed both sees it.
TEST_F(UpkeepOnDemoMedium, OnlyTheRowsOfTheMediumThatWentGo)
{
    const std::string second = (copy.Path() / "second").string();
    ::setenv("KALVO_MEDIA_ROOTS", (root + ":" + second).c_str(), 1);
    CMainDlg dlg;
    std::unique_ptr<BoxAnswers> boxes = std::make_unique<BoxAnswers>();  // the start names the missing one
    CRecordFileDlg* page = Show(dlg);
    page->SetDiskWatchPeriod(50);
    const int firstRows = page->ListRowCount();
    ASSERT_GT(firstRows, 0);
    ASSERT_TRUE(page->DiskWatchRunning());
    boxes.reset();

    fs::copy(medium->Medium(), second, fs::copy_options::recursive);
    ASSERT_TRUE(fixture::Click(page->SearchButton()));
    ASSERT_EQ(page->ListRowCount(), 2 * firstRows) << "both media listed";
    Pump(200);  // some passes of the watch with both media there
    ASSERT_EQ(page->ListRowCount(), 2 * firstRows);
    fs::remove_all(second);
    EXPECT_TRUE(fixture::WaitFor([&] { return page->ListRowCount() == firstRows; }, 10000)) << "the second's rows went";
    Pump(200);
    EXPECT_EQ(page->ListRowCount(), firstRows) << "the first's stay";
    dlg.close();
}

// "…/medium" goes while "…/medium2" (a stick, no recorder medium) stays: the longer name holds the shorter
// one, but only whole paths count.
TEST_F(UpkeepOnDemoMedium, AMediumGoesBesideAVolumeWhoseNameBeginsWithItsName)
{
    const std::string stick = root + "2";
    fs::create_directories(stick);
    std::ofstream(fs::path(stick) / "photo.jpg") << "not a medium";
    ::setenv("KALVO_MEDIA_ROOTS", (root + ":" + stick).c_str(), 1);
    BoxAnswers boxes;  // the search names the stick as no recorder medium
    CMainDlg dlg;
    CRecordFileDlg* page = Show(dlg);
    page->SetDiskWatchPeriod(50);
    ASSERT_GT(page->ListRowCount(), 0);
    fs::remove_all(root);
    EXPECT_TRUE(fixture::WaitFor([&] { return page->ListRowCount() == 0; }, 10000));
    EXPECT_TRUE(fs::exists(stick));
    dlg.close();
}

// The menu, the question and the clearing in each language; the texts fit.
TEST_F(UpkeepOnDemoMedium, UpkeepInFourLanguages)
{
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE("language " + std::to_string(lang));
        g_nLanguage = lang;
        const std::string prefix = "upkeep-lang" + std::to_string(lang) + "-";
        if (!fs::exists(root)) fs::copy(medium->Medium(), root, fs::copy_options::recursive);
        CMainDlg dlg;
        CRecordFileDlg* page = Show(dlg);
        ASSERT_GT(page->ListRowCount(), 0);
        {
            MenuPick pick(QString{});  // look, then close
            pick.onMenu = [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                for (QAction* a : menu->actions())
                    EXPECT_LE(menu->fontMetrics().horizontalAdvance(a->text()), menu->actionGeometry(a).width());
                SaveScreen(prefix + "menu.png");
            };
            RightClickRow(dlg, page, 0);
            ASSERT_TRUE(fixture::WaitFor([&] { return pick.shown; }, 10000));
            Pump(100);
        }
        QString title;
        QTimer progressWatch;
        QObject::connect(&progressWatch, &QTimer::timeout, [&] {
            auto* progress = qobject_cast<CProgressDlg*>(QApplication::activeModalWidget());
            if (!progress || !title.isEmpty()) return;
            title = progress->windowTitle();
            EXPECT_LT(QFontMetrics(progress->font()).horizontalAdvance(title), progress->width());
            QObject::connect(progress, &QDialog::finished, progress, [progress, prefix] {  // as it looked at its end
                progress->grab().save(QString::fromStdString((kBuildDir / (prefix + "progress.png")).string()));
            });
        });
        progressWatch.start(1);
        {
            BoxAnswers boxes;
            boxes.answers = {QMessageBox::Yes, QMessageBox::Ok};
            int shot = 0;
            boxes.onBox = [&](QMessageBox*) { SaveScreen(prefix + (shot++ == 0 ? "question.png" : "cleared.png")); };
            ASSERT_TRUE(fixture::Click(page->EmptyButton()));
            ASSERT_EQ(boxes.texts.size(), 2);
            EXPECT_EQ(boxes.texts[1], GetLangText("MessageFormatFinish"));
        }
        EXPECT_EQ(title, GetLangText("T_FormatProgressTitle"));
        dlg.close();
        Pump(100);
        fs::remove_all(root);
    }
}

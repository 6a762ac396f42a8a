// The player by keyboard alone, as a user drives it on a real display: key events go into the main window
// (to whatever control has the focus), Tab walks the focus through every page, Ctrl+Tab and Ctrl+PgDn step
// through the tabs, Enter, Escape and Alt press nothing anywhere while Space still presses the focused
// button, and the focus can be seen wherever it stops (screenshots before and after each move; the last
// ones go to build/screenshots/keyboard-*.png).
#include "tests/e2e/main_window_on_demo_medium.h"

#include "controls/ProgressDlg.h"
#include "controls/SettingDlg.h"
#include "controls/SkinButton.h"
#include "settings/Config.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

using fixture::Pump;
using fixture::WaitFor;

// A key as the user types it: into the window, where the focused control receives it.
void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), key, mods);
    Pump(30);
}

// Answers every message box with the Enter key, as a keyboard user does, and counts them. Any other
// modal window but a backup's progress (a file dialog, the settings dialog) is closed at once and counted.
struct AnswerWithEnter {
    QStringList boxes;
    int otherModals = 0;
    QTimer timer;
    QPointer<QWidget> handled;
    AnswerWithEnter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == handled || !modal->isVisible() || qobject_cast<CProgressDlg*>(modal)) return;
            handled = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            } else {
                ++otherModals;
                modal->close();
            }
        });
        timer.start(20);
    }
};

// The files under `folder`, however deep.
int FilesIn(const fs::path& folder)
{
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        n += it->is_regular_file() ? 1 : 0;
    return n;
}

// How many pixels of `a` and `b` (same size) differ noticeably.
int ChangedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 24)
                ++n;
        }
    return n;
}

QRect OnScreen(QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What the screen shows now.
QImage Screen()
{
    Pump(30);
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// True once the screen shows `w` changed from what `was` (a whole screen) showed there; a paint that
// is late under load is waited for.
bool LooksChanged(const QImage& was, QWidget* w)
{
    const QRect r = OnScreen(w);
    return WaitFor([&] { return ChangedPixels(was.copy(r), Screen().copy(r)) >= 20; }, 10000);
}

std::string Name(QWidget* w)
{
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
}

}  // namespace

class KeyboardOnDemoMedium : public fixture::MainWindowOnDemoMedium<KeyboardOnDemoMedium> {
public:
    static constexpr const char* kMediumOptions =
        "--channels 2 --records 2 --seconds 4 --size 176x144 --span 120 --stagger 0 --start '2024-03-15 08:00:00'";

protected:
    QWidget* Window() { return dlg.get(); }
    QWidget* Focus() { return QApplication::focusWidget(); }

    // Tab from the focus as it is until the focus is on `target` (at most one round).
    bool TabTo(QWidget* target, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        for (int i = 0; i < 150 && Focus() != target; ++i) Press(Window(), Qt::Key_Tab, mods);
        return Focus() == target;
    }

    // One round of Tab through the window from its first stop: `atStop` sees every control the focus
    // stops at (once, when it gets there); the stops in order.
    std::vector<QWidget*> WalkTabStops(const std::function<void(QWidget*)>& atStop)
    {
        std::vector<QWidget*> stops;
        QWidget* last = nullptr;
        for (int i = 0; i < 200; ++i) {
            Press(Window(), Qt::Key_Tab);
            QWidget* f = Focus();
            if (!f || f == last) continue;  // a picker steps through its fields first
            if (!stops.empty() && f == stops.front()) break;
            last = f;
            stops.push_back(f);
            if (atStop) atStop(f);
        }
        return stops;
    }

    // The page slots a user reaches by the tabs, then those whose tabs stay hidden.
    static constexpr int kPages[] = {PageSearch, PagePlayback, PageLocalDir, PageLog, PageEvent, PagePicture};
};

// Enter, Escape and Alt press no button, close nothing and change no page, wherever the focus stands on
// any of the six pages; Space still presses the focused button.
TEST_F(KeyboardOnDemoMedium, EnterEscapeAndAltPressNothingOnAnyPageWhileSpaceStillPresses)
{
    AnswerWithEnter modals;
    int clicks = 0;
    std::vector<std::string> clicked;
    for (QAbstractButton* b : dlg->findChildren<QAbstractButton*>())
        QObject::connect(b, &QAbstractButton::clicked, [&clicks, &clicked, b] {
            ++clicks;
            clicked.push_back(Name(b));
        });

    for (int page : kPages) {
        SCOPED_TRACE(page);
        dlg->SwitchPage(page);  // three of the pages have no tab a user could take
        Pump(100);
        const std::vector<QWidget*> stops = WalkTabStops([&](QWidget* stop) {
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Alt}) {
                Press(Window(), key);
                EXPECT_EQ(Focus(), stop) << Name(stop) << " key " << key;
            }
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_TRUE(dlg->PageInSlot(page)->isVisible()) << Name(stop);
        });
        int onPage = 0;
        for (QWidget* stop : stops) onPage += dlg->PageInSlot(page)->isAncestorOf(stop) ? 1 : 0;
        EXPECT_GE(onPage, 2) << "Tab reaches the page's controls";
    }
    EXPECT_EQ(clicks, 0) << testing::PrintToString(clicked);
    EXPECT_TRUE(modals.boxes.isEmpty()) << modals.boxes.join(" | ").toStdString();
    EXPECT_EQ(modals.otherModals, 0);

    // Space on a focused button is a click.
    dlg->SwitchPage(PageSearch);
    ASSERT_TRUE(TabTo(search->SearchButton()));
    Press(Window(), Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(WaitFor([&] { return search->ListRowCount() > 0; }));
}

// Back Up by Time answered by Enter all the way: the question, then the message that it is done. The
// focus is back on the button, and more Enters neither ask again nor save the records a second time.
TEST_F(KeyboardOnDemoMedium, BackupByTimeAnsweredWithEnterRunsOnceAndFurtherEntersDoNothing)
{
    fixture::TempFolder target("kalvo_keys_backup_");
    g_strBrowsePath = QString::fromStdString(target.Path().string());
    g_nFormat = 0;
    AnswerWithEnter modals;

    ASSERT_TRUE(TabTo(search->BackupByTimeButton()));
    Press(Window(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return modals.boxes.size() >= 2 && !QApplication::activeModalWidget(); }, 60000))
        << modals.boxes.join(" | ").toStdString();
    const int saved = FilesIn(target.Path());
    EXPECT_GT(saved, 0);
    dlg->activateWindow();  // what a window manager does when the last box goes
    ASSERT_TRUE(WaitFor([&] { return Focus() == search->BackupByTimeButton(); }, 10000));

    for (int i = 0; i < 3; ++i) {
        Press(Window(), Qt::Key_Return);
        Pump(300);
    }
    EXPECT_EQ(modals.boxes.size(), 2) << modals.boxes.join(" | ").toStdString();
    EXPECT_EQ(FilesIn(target.Path()), saved);
}

// After a play by file started from the keyboard, Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDn and Ctrl+PgUp step
// through the three tabs (and round), and Tab reaches the tabs themselves, which Space presses.
TEST_F(KeyboardOnDemoMedium, AfterAPlayTheKeysStepThroughThePagesAndTabReachesTheTabs)
{
    ASSERT_TRUE(TabTo(search->SearchButton()));
    Press(Window(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return search->ListRowCount() > 0; }));
    ASSERT_TRUE(TabTo(search->List()));
    Press(Window(), Qt::Key_Down);
    ASSERT_TRUE(search->HasSelectedRow());
    ASSERT_TRUE(TabTo(search->findChild<CSkinButton*>("PlayByFile")));
    Press(Window(), Qt::Key_Space);
    ASSERT_TRUE(WaitFor([&] { return CMainDlg::AnyWindowPlaying(); }));
    ASSERT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    EXPECT_EQ(Focus(), playback->StopButton());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int page;
    };
    const Step steps[] = {
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, PageSearch},
        {Qt::Key_Tab, Qt::ControlModifier, PagePlayback},
        {Qt::Key_Tab, Qt::ControlModifier, PageLocalDir},
        {Qt::Key_Tab, Qt::ControlModifier, PageSearch},  // round again
        {Qt::Key_PageUp, Qt::ControlModifier, PageLocalDir},
        {Qt::Key_PageDown, Qt::ControlModifier, PageSearch},
        {Qt::Key_PageDown, Qt::ControlModifier, PagePlayback},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        QWidget* before = Focus();
        Press(Window(), s.key, s.mods);
        EXPECT_TRUE(dlg->PageInSlot(s.page)->isVisible());
        EXPECT_TRUE(dlg->Tab(s.page)->IsSelected());
        ASSERT_NE(Focus(), nullptr);
        EXPECT_TRUE(dlg->PageInSlot(s.page)->isAncestorOf(Focus())) << "the focus goes along into the page";
        EXPECT_NE(Focus(), before);
    }
    EXPECT_TRUE(CMainDlg::AnyWindowPlaying()) << "stepping through the pages leaves the play alone";

    // Tab and Shift+Tab reach the tabs; Enter on one does nothing, Space shows its page.
    ASSERT_TRUE(TabTo(dlg->Tab(PageSearch), Qt::ShiftModifier));
    Press(Window(), Qt::Key_Return);
    EXPECT_TRUE(dlg->PageInSlot(PagePlayback)->isVisible());
    Press(Window(), Qt::Key_Space);
    EXPECT_TRUE(dlg->PageInSlot(PageSearch)->isVisible());
    ASSERT_TRUE(TabTo(dlg->Tab(PageLocalDir)));
    Press(Window(), Qt::Key_Space);
    EXPECT_TRUE(dlg->PageInSlot(PageLocalDir)->isVisible());
}

// Wherever the focus stops on the three pages a user reaches, and in the settings dialog, the screen shows
// it: the control looks different while it has the focus than once the focus has moved on.
TEST_F(KeyboardOnDemoMedium, TheFocusCanBeSeenAtEveryStopOfEveryPageAndOfTheSettingsDialog)
{
    auto checkWalk = [&](const std::string& where, QWidget* window) {
        std::vector<QWidget*> stops;
        QWidget* last = nullptr;
        for (int i = 0; i < 200; ++i) {
            const QImage before = Screen();
            Press(window, Qt::Key_Tab);
            QWidget* f = Focus();
            if (!f || f == last) continue;  // a picker steps through its fields first
            // The control that got the focus and the one that lost it both look different now.
            EXPECT_TRUE(LooksChanged(before, f)) << where << ": " << Name(f) << " shows no focus";
            if (last) {
                EXPECT_TRUE(LooksChanged(before, last)) << where << ": " << Name(last) << " keeps its focus look";
            }
            if (!stops.empty() && f == stops.front()) break;
            stops.push_back(f);
            last = f;
        }
        EXPECT_GE(stops.size(), 3u) << where;
        fixture::Screenshot("keyboard-" + where + ".png");
    };

    for (int page : {PageSearch, PagePlayback, PageLocalDir}) {
        dlg->Tab(page)->click();
        Pump(200);
        checkWalk("page" + std::to_string(page), dlg.get());
    }

    // The settings dialog as the Setting button opens it, walked while it is open, then left with Escape.
    bool walked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* settings = qobject_cast<CSettingDlg*>(QApplication::activeModalWidget());
        if (!settings || walked) return;
        walked = true;
        Pump(200);
        checkWalk("settings", settings);
        Press(settings, Qt::Key_Escape);
    });
    watch.start(50);
    dlg->Tab(PageSearch)->click();
    ASSERT_TRUE(TabTo(search->findChild<CSkinButton*>("Setting")));
    Press(Window(), Qt::Key_Space);
    EXPECT_TRUE(walked);
}

// On a screen smaller than the smallest layout (a 1366x768 screen scaled by 2 gives 683x384) the window
// takes the room there is and scrolls, and every control Tab reaches on the three pages comes into view.
// With room enough for the smallest layout (1920x1080 scaled by 2: 960x540) or a larger one (2560x1600
// scaled by 2: 1280x800) nothing scrolls.
TEST_F(KeyboardOnDemoMedium, OnAScreenSmallerThanTheLayoutsTabBringsEveryControlIntoView)
{
    struct Case {
        int height;
        QSize room;
        bool scrolls;
    };
    for (const Case& c : {Case{384, QSize(683, 384), true}, Case{540, QSize(960, 540), false},
                          Case{800, QSize(1280, 800), false}}) {
        SCOPED_TRACE(c.height);
        dlg.reset();
        CMainDlg::SetScreenForNewWindows(c.height, c.room);
        dlg = std::make_unique<CMainDlg>();
        CMainDlg::SetScreenForNewWindows(0, QSize());
        dlg->show();
        dlg->activateWindow();
        Pump(300);
        search = dlg->SearchPage();
        EXPECT_LE(dlg->width(), c.room.width());
        EXPECT_LE(dlg->height(), c.room.height());
        QWidget* viewport = dlg->ScrollArea()->viewport();
        QScrollBar* bar = dlg->ScrollArea()->verticalScrollBar();
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        EXPECT_EQ(dlg->ScrollArea()->horizontalScrollBar()->maximum() > 0, c.scrolls);
        int lowest = 0;
        for (int page : {PageSearch, PagePlayback, PageLocalDir}) {
            dlg->Tab(page)->click();
            Pump(100);
            ASSERT_TRUE(dlg->PageInSlot(page)->isVisible());
            WalkTabStops([&](QWidget* stop) {
                // Seen whole, or as much of it as the window can hold (the tabs reach 2 pixels above the top).
                const QRect at(stop->mapTo(viewport, QPoint(0, 0)), stop->size());
                const QRect seen = viewport->rect() & at;
                EXPECT_GE(seen.width(), std::min(at.width(), viewport->width()) - 2) << Name(stop);
                EXPECT_GE(seen.height(), std::min(at.height(), viewport->height()) - 2) << Name(stop);
                lowest = std::max(lowest, bar->value());
            });
        }
        EXPECT_EQ(lowest > 0, c.scrolls) << "the window scrolled to reach some control";
        fixture::Screenshot("keyboard-screen" + std::to_string(c.height) + ".png");
    }
}

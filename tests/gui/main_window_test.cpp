// The main window: layout by screen height, page slots and tabs, hot keys only while the playback page is
// shown, full screen and back, media recognition, Escape and Enter kept away from the window.
#include "app/AboutDlg.h"
#include "app/MainDlg.h"
#include "app/MainLayout.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/Config.h"
#include "settings/LangText.h"
#include "controls/SkinButton.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
using fixture::App;
}  // namespace

// The cases sit on both sides of the limits at 600 and 768, with zero apart as the height that
// yields no layout.
TEST(MainWindowLayout, ByScreenHeight)
{
    struct Case {
        // Screen height in pixels. The Medium window is 40 less: 600 gives 560, 720 gives 680 and
        // 767 gives 727. Small and Large windows have a fixed height, 546 and 738, so the Small
        // one is taller than a 480 or 540 screen.
        int height;
        MainWindowLayout::Kind kind;
        QRect window;
        // The area starts 32 below the window's top and its height is the window's less 64, so 560
        // gives 496 and 738 gives 674.
        QRect pageArea;
        // -1 means that the layout leaves the tab where it is.
        int localDirX;
        bool picture;
    };
    const Case cases[] = {
        {480, MainWindowLayout::Small, {0, 0, 760, 546}, {0, 32, 754, 482}, -1, false},
        {599, MainWindowLayout::Small, {0, 0, 760, 546}, {0, 32, 754, 482}, -1, false},
        {0, MainWindowLayout::None, {}, {}, -1, false},
        {600, MainWindowLayout::Medium, {0, 0, 760, 560}, {0, 32, 754, 496}, 280, false},
        {720, MainWindowLayout::Medium, {0, 0, 760, 680}, {0, 32, 754, 616}, 280, false},
        {767, MainWindowLayout::Medium, {0, 0, 760, 727}, {0, 32, 754, 663}, 280, false},
        {768, MainWindowLayout::Large, {0, 0, 760, 738}, {0, 32, 754, 674}, 188, true},
        {1080, MainWindowLayout::Large, {0, 0, 760, 738}, {0, 32, 754, 674}, 188, true},
        {540, MainWindowLayout::Small, {0, 0, 760, 546}, {0, 32, 754, 482}, -1, false},
        {481, MainWindowLayout::Small, {0, 0, 760, 546}, {0, 32, 754, 482}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        MainWindowLayout l = ComputeMainWindowLayout(c.height);
        EXPECT_EQ(l.kind, c.kind);
        // For a height of zero just the kind is part of the contract, so the other fields are not
        // compared.
        if (c.kind == MainWindowLayout::None) continue;
        EXPECT_EQ(l.window, c.window);
        EXPECT_EQ(l.pageArea, c.pageArea);
        // The page is 32 taller than the area it shows in: 496 gives 528.
        EXPECT_EQ(l.pageSize, QSize(754, c.pageArea.height() + 32));
        EXPECT_EQ(l.tabX[PageLocalDir], c.localDirX);
        EXPECT_EQ(l.createPicturePage, c.picture);
        // Full screen is kept from 768 up, the same limit that creates the picture page.
        EXPECT_EQ(l.keepFullScreen, c.height >= 768);
    }
    EXPECT_EQ(ComputeMainWindowLayout(768).tabX[PagePlayback], 96);
    EXPECT_EQ(ComputeMainWindowLayout(600).tabX[PageEvent], -1) << "event and Picture tabs stay where they are";
}

TEST(MainDlg, StartsOnTheSearchPageWithItsTabHighlighted)
{
    App();
    CMainDlg dlg;
    ASSERT_NE(dlg.PageInSlot(PageSearch), nullptr);
    EXPECT_FALSE(dlg.PageInSlot(PageSearch)->isHidden());
    EXPECT_TRUE(dlg.Tab(PageSearch)->IsSelected());
    EXPECT_FALSE(dlg.Tab(PagePlayback)->IsSelected());
    // The pages without a usable tab at the start; PageLocalDir below shows that hiding is not the
    // rule for the rest.
    for (int hidden : {PageLog, PageEvent, PagePicture}) EXPECT_TRUE(dlg.Tab(hidden)->isHidden()) << hidden;
    EXPECT_FALSE(dlg.Tab(PageLocalDir)->isHidden());
}

TEST(MainDlg, SwitchingPagesMovesTheHighlightAndHotKeysFollowThePlaybackPage)
{
    App();
    CMainDlg dlg;
    dlg.show();
    dlg.activateWindow();
    // Activation is set directly rather than left to the window system, because the hot keys
    // depend on it and a test display may not give the window focus.
    QApplication::setActiveWindow(&dlg);
    QCoreApplication::processEvents();

    dlg.SwitchPage(PageLocalDir);
    EXPECT_TRUE(dlg.PageInSlot(PageSearch)->isHidden());
    EXPECT_TRUE(dlg.Tab(PageLocalDir)->IsSelected());
    EXPECT_FALSE(dlg.Tab(PageSearch)->IsSelected());

    dlg.SwitchPage(PagePlayback);
    EXPECT_TRUE(dlg.HotkeysOn());
    // HotkeysOn tells what the page wants, HotkeysRegistered whether the keys are held now, which
    // also needs an active window. Without this check a missing activation would look like a hot
    // key failure.
    ASSERT_TRUE(dlg.isActiveWindow());
    EXPECT_TRUE(dlg.HotkeysRegistered());
    // The page stays the same here: losing activation alone must release the keys, and getting it
    // back must take them again without another page switch.
    QApplication::setActiveWindow(nullptr);
    EXPECT_FALSE(dlg.HotkeysRegistered()) << "an inactive window holds no hot keys";
    QApplication::setActiveWindow(&dlg);
    EXPECT_TRUE(dlg.HotkeysRegistered());
    dlg.SwitchPage(PageSearch);
    EXPECT_FALSE(dlg.HotkeysOn());
    EXPECT_FALSE(dlg.HotkeysRegistered()) << "other pages leave the arrow keys alone";
}

TEST(MainDlg, FullScreenRestoresTheWindowPlacementEvenWhenEnteredTwice)
{
    App();
    CMainDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    // Read after the pending events of show() have run, so that the rectangle compared later is
    // the settled one.
    const QRect window = dlg.geometry();
    dlg.SetFullScreen(true);
    EXPECT_TRUE(dlg.IsFullScreenWindow());
    EXPECT_TRUE(dlg.Tab(PageSearch)->isHidden());
    dlg.SetFullScreen(true);  // a display change while in full screen
    // The second call must not save again. The window already fills the screen then, and its
    // full-screen rectangle would replace the one to go back to.
    EXPECT_EQ(dlg.SavedPlacement(), window);
    dlg.SetFullScreen(false);
    EXPECT_FALSE(dlg.IsFullScreenWindow());
    // The size is compared and the position left out, since a window manager may place the window
    // differently.
    EXPECT_EQ(dlg.geometry().size(), window.size());
    EXPECT_FALSE(dlg.Tab(PageSearch)->isHidden());
    // This tab was hidden before full screen, so coming back must not simply show the whole row of
    // tabs.
    EXPECT_TRUE(dlg.Tab(PageLog)->isHidden());
}

TEST(MainDlg, EscapeAndEnterDoNotCloseTheWindow)
{
    App();
    CMainDlg dlg;
    dlg.show();
    QCoreApplication::processEvents();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // The key goes to the window itself, so no focused child can consume it first.
        QCoreApplication::sendEvent(&dlg, &press);
    }
    // Lets a close that a key may have queued take effect before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    // An ordinary close still works, so the window stayed open because the keys were ignored and
    // not because it refuses to close.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(MainDlg, ScanFindsTheMediaAmongTheConfiguredRoots)
{
    App();
    const fixture::TempFolder folder("main_window_test_");
    const fs::path& tmp = folder.Path();
    fs::create_directories(tmp / "card");
    fs::create_directories(tmp / "usb");
    // The card gets both index files, in different letter case, and the YovaDVR file. The usb
    // folder below has a single index file and must not count as a recorder medium.
    for (const char* name : {"index00.bin", "INDEX01.BIN", "YovaDVR"}) std::ofstream(tmp / "card" / name) << "x";
    std::ofstream(tmp / "usb" / "INDEX00.bin") << "x";
    // Roots are separated by colons. The unsuitable folder comes first, so taking the first root
    // would fail, and the card's trailing slash must be gone from the path that the scan reports.
    std::string roots = (tmp / "usb").string() + ":" + (tmp / "card").string() + "/";
    ::setenv("KALVO_MEDIA_ROOTS", roots.c_str(), 1);
    CMainDlg dlg;
    dlg.ScanRecorderDrives();
    EXPECT_EQ(dlg.m_driveRoots, QStringList{QString::fromStdString((tmp / "card").string())});
    ASSERT_EQ(dlg.m_driveNamesAnsi.size(), 1u);
    // The list of drive letters covers configured roots that hold no recording too.
    EXPECT_TRUE(dlg.GetDriveLetters().contains(QString::fromStdString((tmp / "usb").string())));
    // With the folders gone, a second scan must empty both lists; results of the first scan may
    // not linger.
    fs::remove_all(tmp);
    dlg.ScanRecorderDrives();
    EXPECT_TRUE(dlg.m_driveRoots.isEmpty());
    EXPECT_TRUE(dlg.m_driveNamesAnsi.empty());
    ::unsetenv("KALVO_MEDIA_ROOTS");
}

// Play by file from either page with no row selected: the search page's button says so; the playback
// page's Play, with nothing started and no row, says that there is no file to play. Neither switches.
TEST(MainDlg, PlayByFileWithoutASelectedRowFromEitherPage)
{
    App();
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    // Installed before the clicks, so that message boxes are recorded and answered at once instead
    // of waiting for a user.
    dialogs::ScriptedDialogs boxes;
    CMainDlg dlg;
    // The session is shared by the whole process, so what an earlier test left in it is reset.
    AppSession().playRequestFromPage = 0;
    dlg.SearchPage()->findChild<CSkinButton*>("PlayByFile")->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, GetLangText("MessageSelectFile"));
    dlg.PlaybackPage()->PlayButton()->click();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, GetLangText("MessageNoPlayFile"));
    EXPECT_FALSE(dlg.PlaybackPage()->IsAnyWindowPlaying());
}

TEST(AboutDlg, TextsComeFromTheLanguageFile)
{
    App();
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    g_nLanguage = 1;
    CAboutDlg about;
    // Checked first because a missing language text could make both sides of the next comparison
    // empty, and it would then pass for nothing.
    EXPECT_FALSE(about.windowTitle().isEmpty());
    EXPECT_EQ(about.windowTitle(), GetLangText("T_Title"));
    EXPECT_EQ(about.m_about1->text(), GetLangText("Static_About1"));
    EXPECT_EQ(about.m_copyright->text(), GetLangText("BtCopyRight"));
    EXPECT_FALSE(about.m_icon->pixmap().isNull());
}

// A right click on the window offers the About command in the user's language, capitalised, and the
// entry opens the About box.
TEST(MainDlg, ContextMenuOffersAboutInTheUsersLanguage)
{
    App();
    g_strLanguageIniPath = QString(KALVO_BIN_DIR) + "/Language.ini";
    for (int lang = 0; lang < 4; ++lang) {
        SCOPED_TRACE(lang);
        g_nLanguage = lang;
        // Built after the language is set, and anew for each of the four languages.
        CMainDlg dlg;
        dlg.show();
        QStringList entries;
        bool aboutShown = false;
        // Scheduled before the event is sent, since an open menu can hold sendEvent in its own
        // event loop. If no menu is up after 50 ms, entries stays empty and the size check below
        // fails.
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions()) entries << a->text();
            // Set up before the trigger, because a modal About box keeps trigger() from returning;
            // this timer then runs inside the box's loop and dismisses it.
            QTimer::singleShot(50, [&] {
                if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                    aboutShown = true;
                    about->reject();
                }
            });
            if (!menu->actions().isEmpty()) menu->actions().front()->trigger();
            menu->close();
        });
        // Delivered where the user right-clicks: on the search page, which leaves it to the window.
        QWidget* target = dlg.PageInSlot(PageSearch);
        const QPoint at(300, 300);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        // The two timers need 50 + 50 = 100 ms, so 200 ms lets both finish while the local
        // variables they write to still exist.
        fixture::Pump(200);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0], GetLangText("T_Title") + "...");
        EXPECT_FALSE(GetLangText("T_Title").isEmpty());
        // Asks for "not lower case" rather than "upper case", because Chinese characters have no
        // case.
        EXPECT_FALSE(entries[0].front().isLower());
        EXPECT_TRUE(aboutShown);
        dlg.close();
    }
    // The language is a global, so the tests that follow get English back.
    g_nLanguage = 1;
}

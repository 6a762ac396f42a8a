// A whole run of the player ended by the application quitting (as a session manager's last word does): the
// main window's run returns, its close command runs, and the run's settings are saved, with the one-shot
// language override gone. A program of its own: an application that quit runs no further event loops.
#include "app/PlayerApp.h"
#include "platform/qt/dialogs_fake.h"
#include "settings/Config.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(PlayerRun, QuittingTheApplicationClosesTheMainWindowAndSavesTheRunsSettings)
{
    QApplication& app = fixture::App();
    fixture::TempFolder home("player_run_test_");
    fs::create_directories(home / "Styles");
    fs::copy_file(fs::path(KALVO_SOURCE_DIR) / "data/Styles/zune.dat", home / "Styles/zune.dat");
    std::ofstream(home / "StartupLang.ini") << "[Lang]\nStartupLang=Traditional Chinese\n";
    ::setenv("KALVO_HOME", home.Path().c_str(), 1);
    ::setenv("KALVO_MEDIA_ROOTS", home.Path().c_str(), 1);
    dialogs::ScriptedDialogs boxes;
    ResetSettings();

    int closes = 0;
    QTimer::singleShot(500, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "MainDlg" && w->isVisible()) ++closes;  // the main window is up
        QEvent quit(QEvent::Quit);  // what the session manager's last word turns into
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    });
    CPlayerApp player;
    player.InitInstance(app);
    EXPECT_EQ(closes, 1) << "the main window was running when the application quit";
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->objectName() == "MainDlg") << "gone";

    g_nLanguage = 1;
    LoadConfig();
    EXPECT_EQ(g_nLanguage, 3) << "the run's language is saved";
    EXPECT_FALSE(fs::exists(home / "StartupLang.ini"));
    ::unsetenv("KALVO_HOME");
    ::unsetenv("KALVO_MEDIA_ROOTS");
}

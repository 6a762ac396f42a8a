// The real player on a demo medium as the end-to-end tests drive it: the medium is made once per test suite
// from the suite's mkmedium options (`Suite::kMediumOptions`, starting at 2024-03-15 08:00:00), and each test
// gets the player started on it and, with MainWindowOnDemoMedium, a fresh main window on the screen.
#pragma once

#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "controls/SkinButton.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "settings/Config.h"
#include "settings/player_settings.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace fixture {

constexpr uint32_t kDemoMediumStart = 1710489600;  // 2024-03-15 08:00:00 recorder time

// build/screenshots, where the e2e tests leave what a person should look at.
inline std::filesystem::path ScreenshotFolder()
{
    const std::filesystem::path dir = std::filesystem::path(KALVO_BIN_DIR).parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

// The whole screen, after the pending paints.
inline void Screenshot(const std::string& name)
{
    Pump(200);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(
        QString::fromStdString((ScreenshotFolder() / name).string()));
}

// Shows `dlg` at the screen's top left and active, lets it settle for `settleMs`, then searches 2024-03-15,
// the whole day, alarm records included, by a click on the search button. False when the button could not
// be clicked.
inline bool ShowAndSearchTheDay(CMainDlg& dlg, int settleMs)
{
    dlg.move(0, 0);
    dlg.show();
    dlg.activateWindow();
    Pump(settleMs);
    CRecordFileDlg* search = dlg.SearchPage();
    search->SetPickerTimes(1710460800, 1710547199);
    search->TypeBox(4)->setChecked(true);
    return Click(search->SearchButton());
}

// The medium's options shared by the suites that cut and play two channels of one 20 s record each.
constexpr const char* kTwoChannelsOfOneRecord =
    "--channels 2 --records 1 --seconds 20 --size 176x144 --span 600 --stagger 0 --start '2024-03-15 08:00:00'";

// The player started on the suite's demo medium; a test opens the main window when it needs the one every
// test of the suite shares, or builds its own (in each language, run modally).
template <class Suite>
class PlayerOnDemoMedium : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        medium = std::make_unique<DemoMedium>(Suite::kMediumOptions);
        ASSERT_TRUE(medium->Made());
    }
    static void TearDownTestSuite() { medium.reset(); }

    void SetUp() override
    {
        medium->UseInEnvironment();
        // As in a new process: the backup and picture folders of an earlier suite lay in its program
        // folder, which went with its medium.
        g_strBrowsePath.clear();
        g_strBrowsePicPath.clear();
        ASSERT_TRUE(player.StartUp(App()));
    }
    void TearDown() override
    {
        if (!dlg) return;
        dlg->close();
        dlg.reset();
    }

    // A fresh main window on the screen and active, as a user's is (the hot keys need that), whose search
    // page covers the medium's first ten minutes, alarm records included.
    void OpenMainWindow()
    {
        g_nMaxChnNum = 4;
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
        dlg->activateWindow();
        search = dlg->SearchPage();
        playback = dlg->PlaybackPage();
        search->SetPickerTimes(kDemoMediumStart, kDemoMediumStart + 600);
        search->TypeBox(4)->setChecked(true);  // the alarm records too
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get(), 10000)) << "the main window is active";
    }

    static inline std::unique_ptr<DemoMedium> medium;
    CPlayerApp player;
    std::unique_ptr<CMainDlg> dlg;
    CRecordFileDlg* search = nullptr;
    CPlayBackDlg* playback = nullptr;
};

// Every test of the suite on a fresh main window.
template <class Suite>
class MainWindowOnDemoMedium : public PlayerOnDemoMedium<Suite> {
protected:
    void SetUp() override
    {
        PlayerOnDemoMedium<Suite>::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        this->OpenMainWindow();
    }
};

}  // namespace fixture

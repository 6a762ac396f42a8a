// The real player on a demo medium as the end-to-end tests drive it: the medium is made once per test suite
// from the suite's mkmedium options (`Suite::kMediumOptions`, starting at 2024-03-15 08:00:00), and each test
// gets a fresh main window on the screen whose search page covers the medium's first ten minutes, alarm
// records included.
#pragma once

#include "app/MainDlg.h"
#include "app/PlayerApp.h"
#include "pages/PlayBackDlg.h"
#include "pages/RecordFileDlg.h"
#include "settings/player_settings.h"
#include "tests/support/demo_medium.h"
#include "tests/support/qt_app.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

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

template <class Suite>
class MainWindowOnDemoMedium : public ::testing::Test {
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
        ASSERT_TRUE(player.StartUp(App()));
        g_nMaxChnNum = 4;
        dlg = std::make_unique<CMainDlg>();
        dlg->show();
        Pump(300);
        search = dlg->SearchPage();
        playback = dlg->PlaybackPage();
        search->SetPickerTimes(kDemoMediumStart, kDemoMediumStart + 600);
        search->TypeBox(4)->setChecked(true);  // the alarm records too
    }
    void TearDown() override
    {
        dlg->close();
        dlg.reset();
    }

    static inline std::unique_ptr<DemoMedium> medium;
    CPlayerApp player;
    std::unique_ptr<CMainDlg> dlg;
    CRecordFileDlg* search = nullptr;
    CPlayBackDlg* playback = nullptr;
};

}  // namespace fixture

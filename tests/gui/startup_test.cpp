// Start-up and shutdown of the player: the skin, the one-shot language override, the output folders, and
// the restart that starts the new copy only after the settings were saved.
#include "app/PlayerApp.h"
#include "platform/qt/dialogs_fake.h"
#include "platform/qt/process.h"
#include "settings/Config.h"
#include "tests/support/pipe_watchdog.h"
#include "tests/support/qt_app.h"
#include "tests/support/real_dialogs.h"
#include "tests/support/temp_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using fixture::App;

// A program folder of its own, with the skin and a small Language.ini.
class StartUp : public ::testing::Test {
protected:
    // Builds the least that start-up needs: the skin under Styles and the two texts that the
    // folder warning uses. The browse paths are cleared by hand after ResetSettings, because empty
    // paths are what make start-up fall back to folders under the program folder.
    void SetUp() override
    {
        App();
        fs::create_directories(home / "Styles");
        fs::copy_file(fs::path(KALVO_SOURCE_DIR) / "data/Styles/zune.dat", home / "Styles/zune.dat");
        std::ofstream(home / "Language.ini") << "[Lang1]\nMenuCreateError=: cannot be made\nMessageClueOn=Warning\n";
        ::setenv("KALVO_HOME", home.Path().c_str(), 1);
        ResetSettings();
        g_strBrowsePath.clear();
        g_strBrowsePicPath.clear();
    }
    void TearDown() override
    {
        ::unsetenv("KALVO_HOME");
        // A starter set by a test holds references to that test's local variables, so it must not
        // stay installed once the test has returned.
        process::SetStarter(nullptr);
    }
    // Writes a settings file through SaveConfig and then wipes the globals again, so what a test
    // sees after StartUp was read from the file. The ASSERT leaves only this helper, not the test
    // that called it.
    void WriteSettings(const QString& browsePath, int language = 1)
    {
        g_strCollocatePath = QString::fromStdString((home / "Collocate.dat").string());
        g_strBrowsePath = browsePath;
        g_nLanguage = language;
        ASSERT_TRUE(SaveConfig());
        ResetSettings();
        g_strBrowsePath.clear();
    }
    void WriteOverride(const std::string& value)
    {
        std::ofstream(home / "StartupLang.ini") << "[Lang]\nStartupLang=" << value << "\n";
    }
    QString Path(const char* name) const { return QString::fromStdString((home / name).string()); }

    // Members are destroyed in reverse order: the player goes first, then the scripted dialogs,
    // and the folder last.
    fixture::TempFolder home{"startup_test_"};
    dialogs::ScriptedDialogs boxes;
    CPlayerApp player;
};

}  // namespace

TEST_F(StartUp, MissingSkinShowsItsPathAndTouchesNoSettings)
{
    fs::remove(home / "Styles/zune.dat");
    EXPECT_FALSE(player.StartUp(App()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Path("Styles/zune.dat"));
    EXPECT_EQ(boxes.boxes[0].icon, dialogs::Icon::Error);
    // Neither the settings file nor the backup folder exists, so the skin is checked before
    // start-up writes anything.
    EXPECT_FALSE(fs::exists(home / "Collocate.dat"));
    EXPECT_FALSE(fs::exists(home / "BackUpFile"));
}

// A named pipe where the skin should be is no skin: start-up says so at once instead of waiting on it.
TEST_F(StartUp, ASkinThatIsANamedPipeShowsItsPathAtOnce)
{
    const std::string skin = (home / "Styles/zune.dat").string();
    fs::remove(skin);
    // Opening a pipe for reading normally blocks until somebody opens it for writing, so reading
    // this path like a plain file would hang.
    ASSERT_EQ(::mkfifo(skin.c_str(), 0600), 0);
    // Starts as true, so the false expected below can only come from StartUp.
    bool started = true;
    {
        fixture::PipeWatchdog watchdog(skin, 1000);
        started = player.StartUp(App());
        EXPECT_FALSE(watchdog.Fired()) << "start-up waited on the pipe";
    }
    EXPECT_FALSE(started);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Path("Styles/zune.dat"));
}

TEST_F(StartUp, EmptyBrowsePathsBecomeProgramFoldersThatAreMadeAndSaved)
{
    ASSERT_TRUE(player.StartUp(App()));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(g_strBrowsePath, Path("BackUpFile"));
    EXPECT_TRUE(fs::is_directory(home / "BackUpFile"));
    EXPECT_TRUE(fs::is_directory(home / "PictureFile"));
    // ShutDown saves the path that start-up chose. The variable is cleared before LoadConfig, so
    // the last check reads the file and not what was left in memory.
    player.ShutDown();
    g_strBrowsePath.clear();
    LoadConfig();
    EXPECT_EQ(g_strBrowsePath, Path("BackUpFile"));
}

TEST_F(StartUp, FolderTwoLevelsBelowAMissingOneIsReportedAndStartGoesOn)
{
    // Neither "missing" nor the folder below it exists. Start-up is expected not to create the
    // parent, so making the folder fails.
    const QString deep = Path("missing/deeper");
    WriteSettings(deep);
    ASSERT_TRUE(player.StartUp(App()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The text is the path followed directly by MenuCreateError from the [Lang1] section, the
    // language WriteSettings stores by default. That entry therefore begins with its own colon.
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), (deep + ": cannot be made").toStdString());
    EXPECT_EQ(boxes.boxes[0].caption, "Warning");
    EXPECT_EQ(boxes.boxes[0].icon, dialogs::Icon::Warning);
    EXPECT_TRUE(fs::is_directory(home / "PictureFile")) << "the second folder is still made";
}

TEST_F(StartUp, LanguageOverrideActsOnceAndPersists)
{
    struct Case {
        const char* value;
        int language;
    };
    // The saved language is 2, which none of the texts produces. Known texts give 3 and 0, a text
    // in the wrong case counts as unknown and gives 1, and an empty one leaves the saved 2 alone.
    const Case cases[] = {{"Traditional Chinese", 3}, {"Simplified Chinese", 0}, {"traditional chinese", 1},
                          {"", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteSettings(Path("BackUpFile"), 2);
        WriteOverride(c.value);
        ASSERT_TRUE(player.StartUp(App()));
        EXPECT_EQ(g_nLanguage, c.language);
        player.ShutDown();
        // The override file must be gone after one run, otherwise it would overrule the language
        // at the next start as well.
        EXPECT_FALSE(fs::exists(home / "StartupLang.ini"));
        // -5 matches none of the cases, so the language checked next must come from the settings
        // file.
        g_nLanguage = -5;
        LoadConfig();
        EXPECT_EQ(g_nLanguage, c.language) << "the override is stored at exit";
    }
}

// Qt's own texts follow the language: a question's Yes button, in the real message box the player
// shows, is translated in Simplified Chinese, Russian and Traditional Chinese, and English in English.
TEST_F(StartUp, QuestionButtonsSpeakTheChosenLanguage)
{
    const struct {
        int language;
        bool english;
    } cases[] = {{0, false}, {2, false}, {3, false}, {1, true}};
    // The scripted dialogs show no window and so have no button to read. The loop needs the real
    // boxes, and the scripted ones are put back after it.
    dialogs::SetProvider(nullptr);  // the real boxes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        WriteSettings(Path("BackUpFile"), c.language);
        ASSERT_TRUE(player.StartUp(App()));
        ASSERT_EQ(g_nLanguage, c.language);
        const fixture::RealQuestion asked = fixture::AskARealQuestion();
        EXPECT_EQ(asked.answer, dialogs::AnswerNo);
        const QString& yes = asked.yes;
        ASSERT_FALSE(yes.isEmpty()) << "no question was shown";
        // The ampersand is Qt's mark for the shortcut letter and is part of the button's text.
        if (c.english) EXPECT_EQ(yes, "&Yes");
        else EXPECT_NE(yes, "&Yes") << yes.toStdString();
        player.ShutDown();
    }
    dialogs::SetProvider(&boxes);
}

TEST_F(StartUp, RestartStartsTheNewCopyOnlyAfterTheSettingsWereSaved)
{
    ASSERT_TRUE(player.StartUp(App()));
    g_nMaxChnNum = 8;  // a change the new copy must see
    std::vector<int> seenByNewCopy;
    // Plays the part of the new process: it loads the settings at the moment it is started and
    // notes what it finds. The 4 set first ensures that an 8 can come only from the file, so
    // starting before saving would record something else. The old value is put back because both
    // sides share one global.
    process::SetStarter([&](const QString&) {
        const int mine = g_nMaxChnNum;
        g_nMaxChnNum = 4;
        LoadConfig();  // what the new process reads
        seenByNewCopy.push_back(g_nMaxChnNum);
        g_nMaxChnNum = mine;
        return true;
    });
    // The request is only remembered here. ShutDown saves the settings, calls the starter and
    // clears the request, in that order as far as the new copy can tell.
    CPlayerApp::RequestRestart();
    EXPECT_TRUE(seenByNewCopy.empty());
    player.ShutDown();
    EXPECT_EQ(seenByNewCopy, std::vector<int>{8});
    EXPECT_FALSE(CPlayerApp::RestartRequested());
    player.ShutDown();
    EXPECT_EQ(seenByNewCopy.size(), 1u) << "one restart per request";
}

TEST(StartupLanguage, ExactTextsOnly)
{
    EXPECT_EQ(LanguageOfStartupText("Traditional Chinese"), 3);
    EXPECT_EQ(LanguageOfStartupText("Simplified Chinese"), 0);
    // A single trailing space is enough to make the text unknown, which gives 1 like any other
    // unknown text.
    EXPECT_EQ(LanguageOfStartupText("Simplified Chinese "), 1);
    EXPECT_EQ(LanguageOfStartupText("English"), 1);
    // -1 stands for no override, which is how the saved language survives an empty entry.
    EXPECT_EQ(LanguageOfStartupText(""), -1);
}

/*
 * Runs LoadConfig and SaveConfig on a Collocate.dat in a temporary folder and compares the global
 * settings, the bytes of the file and the operation log. The settings are globals that outlive a
 * test, so the fixture resets them before each one. Apart from VideoMode, a setting that the file
 * does not name keeps its value through a load; tests therefore reset or clear globals between a
 * save and a load, or between cases, so that an old value cannot pass for a loaded one. ParseInt
 * is checked by itself, without a file.
 */
#include "settings/Config.h"
#include "settings/ConfigFile.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    // The path is set before ResetSettings, and tests call ResetSettings again between writing a
    // file and loading it, so the reset has to leave g_strCollocatePath alone.
    void SetUp() override
    {
        file = dir / "Collocate.dat";
        g_strCollocatePath = QString::fromStdString(file.string());
        ResetSettings();
        ::setenv("KALVO_HOME", dir.Path().c_str(), 1);  // the operation log goes here
    }
    // Runs after a failed ASSERT as well, so a code page chosen by one test does not reach the
    // next.
    void TearDown() override
    {
        ::unsetenv("KALVO_CODEPAGE");
        ::unsetenv("KALVO_HOME");
    }
    std::string Log() { return fixture::ReadFile(dir / "log.txt"); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next load. Binary mode and std::string keep zero bytes and line ends as
    // given.
    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Contents() { return fixture::ReadFile(file); }
    fixture::TempFolder dir{"kalvo_config_"};
    fs::path file;
};

}  // namespace

TEST_F(Settings, MissingOrMalformedFileKeepsTheDefaults)
{
    for (const char* text : {"", "not xml at all", "<XML><CollocateXML><Collocate Language=\"0\""}) {
        // The empty text writes nothing, so the first round loads with no file there at all.
        if (*text) Put(text);
        LoadConfig();
        EXPECT_EQ(g_nLanguage, 1) << text;
        EXPECT_EQ(g_nMaxChnNum, 4);
        EXPECT_EQ(g_nGpsoverlay, 1);
        EXPECT_EQ(g_nPreTime, 30);
        EXPECT_EQ(g_nGsensor, 1);
        EXPECT_TRUE(g_strBrowsePath.isEmpty());
    }
}

// What the player wrote before its XML library changed: read as it was, written again byte for byte.
TEST_F(Settings, FilesOfTheEarlierLibraryReadAndWriteTheSame)
{
    ::setenv("KALVO_CODEPAGE", "GBK", 1);
    // B1 B8 B7 DD are the GBK bytes of 备份. The entities, the indentation and the order of the
    // attributes all count, as the saved file is compared with this text as a whole.
    const std::string earlier =
        "<XML>\n"
        "    <CollocateXML>\n"
        "        <Collocate Language=\"3\" BrowsePath=\"/media/\xB1\xB8\xB7\xDD &amp; &lt;bus&gt; &apos;one&apos;\" "
        "BrowsePicPath=\"\" Format=\"1\" StartTime=\"1700000000\" StartDirTime=\"-5\" gpsoverlay=\"1\" "
        "ConvertGPS=\"0\" VideoMode=\"0\" PlayMode=\"1\" MaxChnNum=\"8\" PreTime=\"30\" PostTime=\"65535\" "
        "Gsensor=\"1\" />\n"
        "    </CollocateXML>\n"
        "</XML>\n";
    Put(earlier);
    LoadConfig();
    EXPECT_EQ(g_strBrowsePath, QString::fromUtf8("/media/备份 & <bus> 'one'"));
    EXPECT_EQ(g_nLanguage, 3);
    EXPECT_EQ(g_nStartTime, 1700000000);
    EXPECT_EQ(g_nStartDirTime, 0) << "brought into range";
    EXPECT_EQ(g_nPostTime, 65535);
    // The load turned -5 into 0, which would be saved as "0". Setting it back makes the files
    // comparable, and shows that SaveConfig writes a value out of range as it stands.
    g_nStartDirTime = -5;
    ASSERT_TRUE(SaveConfig());
    EXPECT_EQ(Contents(), earlier);
    EXPECT_EQ(Log(), "") << "a sound file is not reported";
}

// A damaged file is read by no one past its end: it gives nothing, and the operation log says so.
TEST_F(Settings, DamagedFilesKeepTheDefaultsAndAreLogged)
{
    // Sound by itself, with values that differ from the defaults 1 and 4: if a damaged file built
    // on it were applied even in part, the checks below would see 0 or 8.
    const std::string document = "<XML><CollocateXML><Collocate Language=\"0\" MaxChnNum=\"8\" /></CollocateXML></XML>";
    struct Case { const char* what; std::string bytes; };
    const Case cases[] = {
        // An attribute value that ends in a UTF-8 lead byte at the very end of the file.
        {"49 bytes ending in 0xEF", std::string("<?xml ve?>\n<XML><Colloca><CollocateXML><Coll e='\xEF")},
        {"a second document past a zero byte", document + std::string(1, '\0') +
                                                   "<XML><CollocateXML><Collocate Language='3' /></CollocateXML></XML>"},
        {"larger than a settings file can be", document + "<!--" + std::string(configfile::kMaxXmlFileSize, ' ') + "-->"},
        {"empty", ""},
        {"not closed", "<XML><CollocateXML><Collocate Language=\"0\""},
    };
    // The case depends on EF being byte 49 and the last one; this stops the test when an edit
    // changes the length.
    ASSERT_EQ(cases[0].bytes.size(), 49u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is appended to, so without this the count of one line below would fail from the
        // second case on.
        fs::remove(dir / "log.txt");
        ResetSettings();
        Put(c.bytes);
        LoadConfig();
        EXPECT_EQ(g_nLanguage, 1);
        EXPECT_EQ(g_nMaxChnNum, 4);
        const std::string log = Log();
        EXPECT_EQ(log.rfind(file.string() + " is damaged", 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    }
    // A missing file is no damage.
    fs::remove(file);
    // An OperationLog creates its file when constructed, so the check below also means that no log
    // is opened for a missing file.
    fs::remove(dir / "log.txt");
    LoadConfig();
    EXPECT_FALSE(fs::exists(dir / "log.txt"));
}

TEST_F(Settings, SaveWritesAllFourteenInOrderAndLoadsThemBack)
{
    // Language 3, gpsoverlay 0, MaxChnNum 8 and PreTime 0 differ from the defaults 1, 1, 4 and 30,
    // so after the reset they can come from the file alone. VideoMode is the one of the fourteen
    // not set here.
    g_nLanguage = 3;
    g_strBrowsePath = QString::fromUtf8("/media/盘/备份 & \"copies\"");
    g_strBrowsePicPath = "/tmp/pics";
    g_nFormat = 1;
    g_nStartTime = 1333443907;
    g_nStartDirTime = 1;
    g_nGpsoverlay = 0;
    g_nConvertGPS = 1;
    g_nPlayMode = 1;
    g_nMaxChnNum = 8;
    g_nPreTime = 0;
    g_nPostTime = 600;
    g_nGsensor = 0;
    ASSERT_TRUE(SaveConfig());

    const std::string text = Contents();
    EXPECT_EQ(text.rfind("<XML>", 0), 0u) << "no declaration, no byte-order mark";
    const char* order[] = {"Language=\"3\"", "BrowsePath=", "BrowsePicPath=\"/tmp/pics\"", "Format=\"1\"",
                           "StartTime=\"1333443907\"", "StartDirTime=\"1\"", "gpsoverlay=\"0\"", "ConvertGPS=\"1\"",
                           "VideoMode=\"0\"", "PlayMode=\"1\"", "MaxChnNum=\"8\"", "PreTime=\"0\"",
                           "PostTime=\"600\"", "Gsensor=\"0\""};
    size_t at = 0;
    for (const char* attribute : order) {
        // The search starts at the previous hit, so an attribute that stands before its
        // predecessor is not found.
        size_t found = text.find(attribute, at);
        ASSERT_NE(found, std::string::npos) << attribute << " in order in\n" << text;
        at = found;
    }

    const QString savedPath = g_strBrowsePath;
    ResetSettings();
    LoadConfig();
    EXPECT_EQ(g_strBrowsePath, savedPath);
    EXPECT_EQ(g_strBrowsePicPath, "/tmp/pics");
    EXPECT_EQ(g_nLanguage, 3);
    EXPECT_EQ(g_nFormat, 1);
    EXPECT_EQ(g_nStartTime, 1333443907);
    EXPECT_EQ(g_nStartDirTime, 1);
    EXPECT_EQ(g_nGpsoverlay, 0);
    EXPECT_EQ(g_nConvertGPS, 1);
    EXPECT_EQ(g_nPlayMode, 1);
    EXPECT_EQ(g_nMaxChnNum, 8);
    EXPECT_EQ(g_nPreTime, 0);
    EXPECT_EQ(g_nPostTime, 600);
    EXPECT_EQ(g_nGsensor, 0);
}

TEST_F(Settings, FoldersAreStoredInTheSystemCodePage)
{
    ::setenv("KALVO_CODEPAGE", "GBK", 1);
    // In GBK 中文 takes two bytes a character, D6 D0 and CE C4. The path is cleared before the load
    // so that the old value cannot satisfy the last check.
    g_strBrowsePath = QString::fromUtf8("D:/中文");
    ASSERT_TRUE(SaveConfig());
    EXPECT_NE(Contents().find("BrowsePath=\"D:/\xD6\xD0\xCE\xC4\""), std::string::npos);
    g_strBrowsePath.clear();
    LoadConfig();
    EXPECT_EQ(g_strBrowsePath, QString::fromUtf8("D:/中文"));
}

TEST_F(Settings, AnyElementNamesAtTheThirdLevelLaterOnesWin)
{
    // A and B both give Language, and the later 2 wins over 0. PreTime stays 5 from A because B
    // does not name it, and C counts although it has another parent.
    Put("<Root Language=\"0\">\n"
        "  <Middle MaxChnNum=\"8\">\n"
        "    <A Language=\"0\" PreTime=\"5\" VideoMode=\"1\" />\n"
        "    <B Language=\"2\"><Deeper PostTime=\"7\"/></B>\n"
        "  </Middle>\n"
        "  <Other><C PlayMode=\"1\"/></Other>\n"
        "</Root>");
    LoadConfig();
    EXPECT_EQ(g_nLanguage, 2);
    EXPECT_EQ(g_nPreTime, 5);
    EXPECT_EQ(g_nPlayMode, 1);
    EXPECT_EQ(g_nMaxChnNum, 4) << "second level is ignored";
    EXPECT_EQ(g_nPostTime, 30) << "fourth level is ignored";
    EXPECT_EQ(g_nVideoMode, 0) << "VideoMode is always 0 after a load";
    ASSERT_TRUE(SaveConfig());
    EXPECT_NE(Contents().find("VideoMode=\"0\""), std::string::npos);
}

TEST_F(Settings, ConverterFileLeavesTheOtherSettingsAlone)
{
    // 8 is not the default, so finding it after the load shows that the setting was left alone and
    // not reset to 4.
    g_nMaxChnNum = 8;
    Put("<XML><CollocateXML><Collocate Language=\"0\" BrowsePath=\"\" Format=\"0\" StartTime=\"0\" "
        "StartDirTime=\"0\" gpsoverlay=\"0\" /></CollocateXML></XML>");
    LoadConfig();
    EXPECT_EQ(g_nLanguage, 0);
    EXPECT_EQ(g_nGpsoverlay, 0);
    EXPECT_EQ(g_nMaxChnNum, 8);
    EXPECT_EQ(g_nPlayMode, 0);
    EXPECT_EQ(g_nPreTime, 30);
}

TEST_F(Settings, OutOfRangeValuesAreBroughtIntoRange)
{
    struct Case { const char* attributes; std::function<int()> global; int want; };
    // Gives a function that reads the global when called. The table is built before any load, so a
    // plain value stored in it would be the one from before the file was read.
    auto of = [](const auto& global) { return std::function<int()>([&global] { return int(global); }); };
    // Not all of these are plain clamps. MaxChnNum ends as 4 or 8, so 6 becomes 8 and 0 becomes 4.
    // For ConvertGPS -1 counts as on and gives 1, while a StartTime of -100 gives 0.
    const Case cases[] = {
        {"MaxChnNum=\"8\" PlayMode=\"0\"", of(g_nMaxChnNum), 8},  // accepted as it is
        {"MaxChnNum=\"6\"", of(g_nMaxChnNum), 8},
        {"MaxChnNum=\"0\"", of(g_nMaxChnNum), 4},
        {"MaxChnNum=\"-8\"", of(g_nMaxChnNum), 4},
        {"MaxChnNum=\"99999\"", of(g_nMaxChnNum), 8},
        {"Language=\"7\"", of(g_nLanguage), 3},
        {"Language=\"-1\"", of(g_nLanguage), 0},
        {"PlayMode=\"2\"", of(g_nPlayMode), 1},
        {"PreTime=\"70000\"", of(g_nPreTime), 65535},
        {"PostTime=\"-5\"", of(g_nPostTime), 0},
        {"StartTime=\"-100\"", of(g_nStartTime), 0},
        {"gpsoverlay=\"5\"", of(g_nGpsoverlay), 1},
        {"ConvertGPS=\"-1\"", of(g_nConvertGPS), 1},
        {"Format=\"3\"", of(g_nFormat), 3},  // any value other than 1 means record files
    };
    for (const Case& c : cases) {
        ResetSettings();
        Put(std::string("<XML><CollocateXML><Collocate ") + c.attributes + " /></CollocateXML></XML>");
        LoadConfig();
        EXPECT_EQ(c.global(), c.want) << c.attributes;
    }
}

TEST(SettingsInteger, ParsesLikeTheDecimalReader)
{
    struct Case { const char* text; int want; };
    // Leading spaces and one sign are taken, then digits up to the first other character: "
    // -12abc" gives -12. In "- 5" the space after the sign ends the number before it has a digit,
    // hence 0. Values too large for an int stop at its limits instead of wrapping.
    const Case cases[] = {
        {"42", 42},   {"  -12abc", -12}, {"+7", 7},           {"abc", 0},
        {"", 0},      {"- 5", 0},        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},         {"-2147483648", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(configfile::ParseInt(c.text), c.want) << c.text;
}

TEST_F(Settings, FailedSaveKeepsTheOldFileWhole)
{
    g_nLanguage = 0;
    // The long path makes the file far larger than the 64 bytes allowed below, so the second save
    // must fail part-way.
    g_strBrowsePath = QString(300, QChar('x'));
    ASSERT_TRUE(SaveConfig());
    const std::string before = Contents();

    // A full disk: writes beyond a few bytes fail.
    fixture::FileSizeLimit limit(64);
    g_nLanguage = 2;
    const bool saved2 = SaveConfig();
    // Lifted before the checks, so that SaveConfig alone runs under the limit.
    limit.Lift();

    EXPECT_FALSE(saved2);
    EXPECT_EQ(Contents(), before);
    int entries = 0;
    // The operation log would be in this folder too, so the single entry also shows that the
    // failed save logged nothing.
    for (const auto& entry : fs::directory_iterator(dir)) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "Collocate.dat");
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";

    // SaveConfig does not create a missing folder; it reports failure.
    g_strCollocatePath = QString::fromStdString((dir / "missing" / "Collocate.dat").string());
    EXPECT_FALSE(SaveConfig());
}

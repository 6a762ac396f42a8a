/*
 * Checks how the converter reads and writes the settings file it shares with the player. It holds
 * six of the attributes in globals of its own, and its save has to carry over the others that the
 * player stored. The fixture sets the path and resets the globals before each test, since they
 * outlive it; the tests then write a file, load it, change a global or two and search the saved
 * text.
 */
#include "converter/ConverterConfig.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace converter_settings;

namespace {

class ConverterConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_strCollocatePath = (dir / "Collocate.dat").string();
        // Reset must keep the path, as a test calls it again before saving to the same file.
        Reset();
    }

    void Write(const std::string& text) { std::ofstream(g_strCollocatePath) << text; }
    std::string Read() { return fixture::ReadFile(g_strCollocatePath); }

    fixture::TempFolder dir{"kalvo_convcfg_"};
};

// What the player writes: fourteen attributes.
const char kPlayerFile[] =
    "<XML>\n    <CollocateXML>\n        <Collocate Language=\"3\" BrowsePath=\"/data/BackUpFile\" "
    "BrowsePicPath=\"/data/PictureFile\" Format=\"1\" StartTime=\"1700000000\" StartDirTime=\"1690000000\" "
    "gpsoverlay=\"1\" ConvertGPS=\"1\" VideoMode=\"0\" PlayMode=\"1\" MaxChnNum=\"8\" PreTime=\"45\" "
    "PostTime=\"50\" Gsensor=\"0\" />\n    </CollocateXML>\n</XML>\n";

}  // namespace

TEST_F(ConverterConfig, PlayersFileKeepsItsOtherSettingsWhenTheConverterSaves)
{
    Write(kPlayerFile);
    LoadConverterConfig();
    EXPECT_EQ(g_nLanguage, 3);
    EXPECT_EQ(g_strBrowsePath, "/data/BackUpFile");
    EXPECT_EQ(g_nFormat, 1);
    EXPECT_EQ(g_nStartTime, 1700000000);
    EXPECT_EQ(g_nStartDirTime, 1690000000);
    EXPECT_EQ(g_nGpsoverlay, 1);

    // One value changes; the other five must go back as they were loaded.
    g_nLanguage = 1;
    ASSERT_TRUE(SaveConverterConfig());
    const std::string saved = Read();
    EXPECT_EQ(saved.find("<?xml"), std::string::npos);
    // The six first, in their order, then everything else the player had.
    const size_t six = saved.find("Language=\"1\" BrowsePath=\"/data/BackUpFile\" Format=\"1\" "
                                  "StartTime=\"1700000000\" StartDirTime=\"1690000000\" gpsoverlay=\"1\"");
    // The six are searched as one string, so they must be adjacent. In the player's file
    // BrowsePicPath stands between BrowsePath and Format, so the save has to move it behind them.
    EXPECT_NE(six, std::string::npos) << saved;
    for (const char* kept : {"BrowsePicPath=\"/data/PictureFile\"", "ConvertGPS=\"1\"", "VideoMode=\"0\"",
                             "PlayMode=\"1\"", "MaxChnNum=\"8\"", "PreTime=\"45\"", "PostTime=\"50\"",
                             "Gsensor=\"0\""}) {
        const size_t at = saved.find(kept);
        EXPECT_NE(at, std::string::npos) << kept;
        EXPECT_GT(at, six) << kept;
    }
    EXPECT_NE(saved.find("<XML>"), std::string::npos);
    EXPECT_NE(saved.find("<CollocateXML>"), std::string::npos);
    // The old value must be gone: the attribute is replaced, not written a second time.
    EXPECT_EQ(saved.find("Language=\"3\""), std::string::npos);
}

TEST_F(ConverterConfig, MissingOrPartialFile)
{
    // Nothing there: the start values stay, and saving writes the six alone.
    g_nLanguage = 2;
    LoadConverterConfig();
    EXPECT_EQ(g_nLanguage, 2);
    Reset();
    ASSERT_TRUE(SaveConverterConfig());
    // The text runs from the element name to its closing mark, so a seventh attribute would break
    // the match.
    EXPECT_NE(Read().find("<Collocate Language=\"0\" BrowsePath=\"\" Format=\"0\" StartTime=\"0\" "
                          "StartDirTime=\"0\" gpsoverlay=\"0\" />"),
              std::string::npos)
        << Read();

    // Only some attributes, on any third-level element: the rest keep their values.
    Write("<A><B><C Format=\"7\" /></B><B><D Language=\"-2x\" /></B></A>");
    // Not named in the file, so 5 must survive the load. The values that are named arrive without
    // a range check, Format as 7 and "-2x" as -2.
    g_nGpsoverlay = 5;
    LoadConverterConfig();
    EXPECT_EQ(g_nFormat, 7);
    EXPECT_EQ(g_nLanguage, -2);
    EXPECT_EQ(g_nGpsoverlay, 5);

    Write("not xml at all");
    // Differs from the 7 loaded before and from the start value 0, so a load that changed or reset
    // it would show.
    g_nFormat = 9;
    LoadConverterConfig();
    EXPECT_EQ(g_nFormat, 9);
}

// The equalizer and volume windows and their files: round trips, values out of range, the live update
// of a running window's equalizer, and when the volume is saved.
#include "pages/EqualizerDlg.h"
#include "pages/NotifySliderCtrl.h"
#include "pages/SoundDlg.h"
#include "recorder/engine_settings.h"
#include "recorder/equalizer.h"
#include "settings/Config.h"
#include "controls/SoundSettings.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_folder.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using fixture::App;

// The settings are global variables that outlive a test, so SetUp gives them known values each
// time and points KALVO_HOME at a folder that belongs to this one test. The folder is a member, so
// it exists before SetUp runs and is still there in TearDown.
class SoundSettingsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        g_strLanguageIniPath = QStringLiteral(KALVO_SOURCE_DIR "/data/Language.ini");
        qputenv("KALVO_HOME", QByteArray::fromStdString(dir.Path().string()));
        g_nEqTurnOn = 0;
        g_dEqGamp = 12.0;
        for (auto& level : g_adEqBandLevel) level = 0.0;
        g_nSoundVolume = 100;
    }
    void TearDown() override { qunsetenv("KALVO_HOME"); }
    // The stream is a temporary that closes at the end of the statement, so the text is complete
    // on disk before a test loads it.
    void Write(const char* name, const std::string& text) { std::ofstream(dir.Path() / name) << text; }
    std::string Read(const char* name) { return fixture::ReadFile(dir.Path() / name); }

    fixture::TempFolder dir{"kalvo_sound_"};
};

}  // namespace

TEST_F(SoundSettingsFiles, RoundTripAndTheFileAsWritten)
{
    g_nEqTurnOn = 1;
    g_dEqGamp = 6.0;
    g_adEqBandLevel[0] = -3.5;
    g_adEqBandLevel[9] = 20.0;
    g_nSoundVolume = 42;
    ASSERT_TRUE(SaveEqualizerSettings());
    ASSERT_TRUE(SaveSoundSettings());
    const std::string eq = Read("Equalizer.dat");
    EXPECT_NE(eq.find("<Equalizer TurnOn=\"1\">"), std::string::npos) << eq;
    // A slider stands at (20 - dB) * 10: 6.0 dB gives 140 and -3.5 dB gives 235. The range of -20
    // to 20 dB therefore covers positions 400 to 0.
    EXPECT_NE(eq.find("<Gamp SliderPos=\"140\" NumericalValue=\"6.0\""), std::string::npos) << eq;
    EXPECT_NE(eq.find("<AHZ SliderPos=\"235\" NumericalValue=\"-3.5\""), std::string::npos) << eq;
    EXPECT_NE(Read("Sound.dat").find("<Sound Sound=\"42\""), std::string::npos);

    // Each value is moved away from what was saved, so the checks below pass only if loading
    // brings it back. Band 5 was saved as 0.0 and must replace the 1.0 set here.
    g_nEqTurnOn = 0;
    g_dEqGamp = 0.0;
    for (auto& level : g_adEqBandLevel) level = 1.0;
    g_nSoundVolume = 0;
    LoadEqualizerSettings();
    LoadSoundSettings();
    EXPECT_EQ(g_nEqTurnOn, 1);
    EXPECT_DOUBLE_EQ(g_dEqGamp, 6.0);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[0], -3.5);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[5], 0.0);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[9], 20.0);
    EXPECT_EQ(g_nSoundVolume, 42);
}

TEST_F(SoundSettingsFiles, ValuesOutOfRangeAreClamped)
{
    // The values cover both limits (99 and -55.5), text, nan and a missing attribute. CHZ2 is not
    // the name of a band, so its 5 must not turn up in one.
    Write("Equalizer.dat",
          "<EqualizerXML><Equalizer TurnOn=\"1\"><Gamp NumericalValue=\"99\"/><AHZ NumericalValue=\"-55.5\"/>"
          "<BHZ NumericalValue=\"abc\"/><CHZ NumericalValue=\"nan\"/><CHZ2 NumericalValue=\"5\"/>"
          "<DHZ/></Equalizer></EqualizerXML>");
    // 7.0 makes the difference visible between a band that is read as 0 and one that loading
    // skips.
    g_adEqBandLevel[3] = 7.0;
    LoadEqualizerSettings();
    EXPECT_DOUBLE_EQ(g_dEqGamp, 20.0);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[0], -20.0);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[1], 0.0) << "not a number";
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[2], 0.0);
    EXPECT_DOUBLE_EQ(g_adEqBandLevel[3], 0.0) << "no NumericalValue reads as 0";

    // The volume is held to 0 to 100: 250 becomes 100 and -3 becomes 0, while 55 passes unchanged.
    for (auto [text, volume] : {std::pair{"250", 100}, {"-3", 0}, {"55", 55}}) {
        Write("Sound.dat", std::string("<SoundXML><Sound Sound=\"") + text + "\"/></SoundXML>");
        LoadSoundSettings();
        EXPECT_EQ(g_nSoundVolume, volume) << text;
    }
    Write("Sound.dat", "<SoundXML><Sound/></SoundXML>");
    LoadSoundSettings();
    EXPECT_EQ(g_nSoundVolume, 0) << "a Sound element without its attribute";
    fs::remove(dir.Path() / "Sound.dat");
    g_nSoundVolume = 64;
    LoadSoundSettings();
    EXPECT_EQ(g_nSoundVolume, 64) << "a missing file changes nothing";
}

TEST_F(SoundSettingsFiles, EqualizerSlidersChangeARunningWindowAtOnce)
{
    // The two attributes disagree on purpose: position 0 would be 20 dB. The slider is expected at
    // 140, so the level in NumericalValue decides when the file is read.
    Write("Equalizer.dat", "<EqualizerXML><Equalizer TurnOn=\"1\"><Gamp SliderPos=\"0\" NumericalValue=\"6.0\"/>"
                           "</Equalizer></EqualizerXML>");
    EqualizerState* running = CreateEqualizer(8000);  // a playing window's
    ASSERT_NE(running, nullptr);
    {
        // The inner block ends the life of the window, and with it comes the write of the file
        // that is read further down.
        CEqualizerDlg dlg;
        EXPECT_TRUE(dlg.TurnOnBox()->isChecked());
        EXPECT_EQ(dlg.Slider(0)->value(), 140) << "6.0 dB";
        EXPECT_EQ(dlg.ValueLabel(0)->text(), "6.0db");
        EXPECT_TRUE(dlg.Slider(1)->isEnabled());

        // Slider 0 is the preamplifier and sliders 1 to 10 are the bands, so slider k changes band
        // k - 1. Position 235 gives 20 - 23.5 = -3.5 dB.
        dlg.Slider(1)->setValue(235);
        EXPECT_EQ(dlg.ValueLabel(1)->text(), "-3.5db");
        EXPECT_DOUBLE_EQ(g_adEqBandLevel[0], -3.5);
        // The running equalizer holds converted gains, not decibels, so the expected value goes
        // through the same conversion.
        EXPECT_FLOAT_EQ(running->gain[0].load(), EqBandGainFromDb(-3.5));
        dlg.Slider(0)->setValue(0);
        EXPECT_EQ(dlg.ValueLabel(0)->text(), "20.0db");
        EXPECT_FLOAT_EQ(running->preamp.load(), EqPreampFromDb(20.0));
        dlg.Slider(10)->setValue(400);
        EXPECT_EQ(dlg.ValueLabel(10)->text(), "-20.0db");

        // The box starts ticked because of TurnOn="1", so one click switches the equalizer off and
        // greys out the sliders.
        dlg.TurnOnBox()->click();
        EXPECT_EQ(g_nEqTurnOn, 0);
        EXPECT_FALSE(dlg.Slider(5)->isEnabled());
    }  // closing writes the file
    // Freed only after the window is gone, because moving its sliders writes into this equalizer.
    FreeEqualizer(running);
    const std::string eq = Read("Equalizer.dat");
    EXPECT_NE(eq.find("TurnOn=\"0\""), std::string::npos);
    EXPECT_NE(eq.find("<AHZ SliderPos=\"235\" NumericalValue=\"-3.5\""), std::string::npos) << eq;
    EXPECT_NE(eq.find("<JHZ SliderPos=\"400\" NumericalValue=\"-20.0\""), std::string::npos) << eq;
}

// Equalizer.dat keeps the position each slider stood at, for every one of the 401 positions (worked back
// from a level held as a float, 0.7 dB as 0.69999999, a third of them came out one step off), and a
// file read back puts the slider there again.
TEST_F(SoundSettingsFiles, EqualizerFileKeepsEverySliderPosition)
{
    // Eleven sliders take eleven positions per round, so 37 rounds cover 0 to 400. The last round
    // starts at 396 and would run to 406, which is why positionOf stops at 400.
    for (int first = 0; first <= 400; first += CEqualizerDlg::kSliderCount) {
        SCOPED_TRACE(first);
        auto positionOf = [&](int k) { return std::min(400, first + k); };
        {
            CEqualizerDlg dlg;
            // A new window starts from the stored state, so this click switches the equalizer on
            // in one round and off in the next. setValue moves a disabled slider too, so positions
            // are saved either way.
            dlg.TurnOnBox()->click();
            for (int k = 0; k < CEqualizerDlg::kSliderCount; ++k) dlg.Slider(k)->setValue(positionOf(k));
        }
        const std::string eq = Read("Equalizer.dat");
        // The order is that of the slider numbers: the preamplifier first, then the ten bands.
        const char* names[] = {"Gamp", "AHZ", "BHZ", "CHZ", "DHZ", "EHZ", "FHZ", "GHZ", "HHZ", "IHZ", "JHZ"};
        for (int k = 0; k < CEqualizerDlg::kSliderCount; ++k) {
            // The closing quote belongs to the searched text. Without it, position 14 would also
            // be found in 140.
            const std::string element = std::string("<") + names[k] + " SliderPos=\"" + std::to_string(positionOf(k)) + "\"";
            EXPECT_NE(eq.find(element), std::string::npos) << element << "\n" << eq;
        }
        // This window takes its positions from the file alone, as the one that set them was
        // destroyed at the end of the block.
        CEqualizerDlg reopened;
        for (int k = 0; k < CEqualizerDlg::kSliderCount; ++k) EXPECT_EQ(reopened.Slider(k)->value(), positionOf(k)) << k;
    }
}

TEST_F(SoundSettingsFiles, VolumeAppliesAtOnceAndIsSavedWhenTheWindowHides)
{
    CSoundDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.ValueLabel()->text(), "100");
    dlg.hide();
    EXPECT_FALSE(fs::exists(dir.Path() / "Sound.dat")) << "nothing changed, nothing written";

    dlg.show();
    // The slider runs against the volume: volume = 100 - position, so 20 means 80.
    dlg.Slider()->setValue(20);
    EXPECT_EQ(g_nSoundVolume, 80);
    EXPECT_EQ(dlg.ValueLabel()->text(), "80");
    // The signal is sent by hand, so the test does not depend on the desktop really moving the
    // focus.
    emit dlg.Slider()->focusLost();
    EXPECT_FALSE(dlg.isVisible()) << "losing the focus hides the window";
    EXPECT_NE(Read("Sound.dat").find("Sound=\"80\""), std::string::npos);

}

TEST_F(SoundSettingsFiles, AVolumeChangedWhileHiddenIsSavedWhenTheWindowGoes)
{
    {
        CSoundDlg dlg;
        // The window is never shown, so there is no hiding that could save the change. Its
        // destruction has to write the 100 - 30 = 70.
        dlg.Slider()->setValue(30);
        EXPECT_EQ(g_nSoundVolume, 70);
    }
    EXPECT_NE(Read("Sound.dat").find("Sound=\"70\""), std::string::npos);
}

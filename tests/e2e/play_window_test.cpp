// The play routines with the real outputs: started directly (StartFilePlay) with a stand-in for the
// playback page, a record plays in a shown panel cell on a real display and its sound goes to the sound
// server. The user's road to the same routines, Play by file through the real widgets, is driven in
// playback_page_e2e_test.
#include "recorder/play_routines.h"

#include "pages/VideoPanelDlg.h"
#include "platform/audio_output.h"
#include "platform/qt/messages.h"
#include "tests/support/play_record.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

class Page : public PlaybackPageLink, public MessageReceiver {
public:
    Page() { m_handle = RegisterWindow(qApp, this); }
    ~Page() override { UnregisterWindow(m_handle); }
    WindowHandle Handle() const override { return m_handle; }
    void GetSearchRange(uint32_t* start, uint32_t* end) const override { *start = 0; *end = 0xFFFFFFFFu; }
    RenderTarget* CellTarget(int nWnd) override { return panel ? panel->GetCellHwnd(nWnd) : nullptr; }
    LPARAM OnMessage(uint32_t msg, WPARAM, LPARAM l) override
    {
        if (msg == WM_PLAY_FILE_END) ++ends;
        if (msg == WM_PLAY_FILE_RANGE && LParamFirst(l) == -2) windowEnded = true;
        return 0;
    }
    CVideoPanelDlg* panel = nullptr;
    int ends = 0;
    bool windowEnded = false;

private:
    WindowHandle m_handle = 0;
};

}  // namespace

TEST(PlayRoutinesWithRealOutputs, PictureOnTheDisplaySoundToTheSoundServer)
{
    if (!CreatePulseAudioOutput()) GTEST_SKIP() << "no sound server answers";
    const fixture::TempFolder dir("play_e2e_");

    fixture::PlayRecordOptions o;
    o.frames = 25;
    o.sideData = true;
    o.audio = fixture::PlayRecordOptions::Voice;
    o.audioFrames = 20;
    fixture::PlayRecord r;
    ASSERT_TRUE(fixture::MakePlayRecord((dir / "rec.kvz").string(), o, &r));

    CVideoPanelDlg panel;
    panel.resize(754, 674);
    panel.move(0, 0);
    panel.show();
    panel.ShowSingleCell(0);
    Page page;
    page.panel = &panel;
    CreateLocalThreads();
    SetPlaybackPageLink(&page);

    ASSERT_TRUE(StartFilePlay(&page, 0, fixture::ItemFor(r), PLAY_PLAY, 0));
    QElapsedTimer timer;
    timer.start();
    bool sawPulse = false;
    QImage screen;
    while (!page.windowEnded && timer.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        sawPulse = sawPulse || std::string(g_vLocalThread[0]->AudioOutputName()) == "pulse";
        const uint32_t position = g_vLocalThread[0]->Status().position;
        if (screen.isNull() && position >= 400 && position < r.videoTimestamps.back())
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    }
    EXPECT_TRUE(page.windowEnded);
    EXPECT_EQ(page.ends, 1);
    EXPECT_TRUE(sawPulse) << "the sound went to the sound server";
    EXPECT_GE(panel.GetCellHwnd(0)->PaintedCount(), 1u);

    // On the screen the cell shows the picture (not its black background) while the record plays.
    ASSERT_FALSE(screen.isNull());
    const QPoint centre = panel.GetCellHwnd(0)->mapToGlobal(panel.GetCellHwnd(0)->rect().center());
    int coloured = 0;
    for (int dx = -50; dx < 50; dx += 5) {
        const QRgb c = screen.pixel(centre + QPoint(dx, -100));
        coloured += qRed(c) + qGreen(c) + qBlue(c) > 60;
    }
    EXPECT_GT(coloured, 5);

    StopLocalThreads(8);
    SetPlaybackPageLink(nullptr);
    FreeLocalThreads();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

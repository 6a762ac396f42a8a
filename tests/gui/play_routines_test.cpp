// A record played in a real panel cell: the decoded picture with its overlay texts, the messages and the
// sound. (The routines' other behaviour without a display: tests/unit/play_routines_test.cpp.)
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"

#include "pages/VideoPanelDlg.h"
#include "platform/audio_recording.h"
#include "platform/yv12_to_rgb.h"
#include "recorder/engine_settings.h"
#include "tests/support/h264_stream.h"
#include "tests/support/play_record.h"
#include "tests/support/play_routines_fixture.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixture::PlayRecord;
using fixture::PlayRecordOptions;

using PlayRoutines = fixture::PlayRoutines;
using fixture::Message;

}  // namespace

TEST_F(PlayRoutines, ARecordPlaysInAPanelCellWithOverlayAndSound)
{
    PlayRecordOptions o;
    o.frames = 25;
    o.sideData = true;
    o.audio = PlayRecordOptions::Voice;
    o.audioFrames = 6;  // the sound ends well before the picture, even on a busy machine
    const PlayRecord r = Make(o);
    ASSERT_FALSE(r.pcm.empty());

    CVideoPanelDlg panel;
    panel.resize(754, 674);
    panel.show();
    panel.SetLayout(4);
    CVideoCell* cell = panel.GetCellHwnd(0);
    page.target = cell;

    ASSERT_TRUE(StartFilePlay(&page, 0, fixture::ItemFor(r), PLAY_PLAY, 0));
    ASSERT_TRUE(page.WaitForEnd(0));

    // Messages: the range after opening, the end of the record, the end of the window.
    ASSERT_GE(page.Messages().size(), 3u);
    EXPECT_EQ(page.Messages().front().msg, WM_PLAY_FILE_RANGE);
    EXPECT_EQ(LParamFirst(page.Messages().front().l), int32_t(r.startTime));
    EXPECT_EQ(LParamSecond(page.Messages().front().l), -1);
    EXPECT_EQ(page.Messages().front().w, Window(0).PositionToken());
    EXPECT_EQ(page.Count(WM_PLAY_FILE_END), 1);
    EXPECT_EQ(Window(0).Status().position, r.videoTimestamps.back());
    EXPECT_EQ(cell->PresentedCount(), 25u);

    // The cell holds the last decoded picture with the overlay texts painted on it.
    QApplication::processEvents();
    const QImage shown = cell->Newest().image;
    ASSERT_EQ(shown.size(), QSize(352, 288));
    H264StreamOptions so;
    so.frames = 25;
    so.preset = "ultrafast";
    const auto reference = DecodeH264Reference(MakeH264Stream(so));
    ASSERT_EQ(reference.size(), 25u);
    QImage expected(352, 288, QImage::Format_RGB32);
    const uint8_t* y = reference.back().data();
    Yv12ToRgb convert;
    ASSERT_TRUE(convert.Convert(y, y + 352 * 288, y + 352 * 288 * 5 / 4, 352, 288, expected.bits(),
                                int(expected.bytesPerLine())));
    long diff = 0;
    for (int py = 0; py < 150; ++py)
        for (int px = 0; px < 352; ++px) diff += std::abs(qGreen(shown.pixel(px, py)) - qGreen(expected.pixel(px, py)));
    EXPECT_LT(double(diff) / (150 * 352), 2.0) << "the picture above the overlay is the decoded one";
    int boxPixels = 0, whitePixels = 0;
    for (int py = 288 - 50; py < 288 - 34; ++py)
        for (int px = 10; px < 80; ++px) {
            boxPixels += shown.pixel(px, py) == qRgb(0x50, 0x50, 0x50);
            whitePixels += shown.pixel(px, py) == qRgb(0xFF, 0xFF, 0xFF);
        }
    EXPECT_GT(boxPixels, 100) << "text line 1 drawn in its grey box";
    EXPECT_GT(whitePixels, 10);
    int gpsBox = 0;
    for (int px = 190; px < 260; ++px) gpsBox += shown.pixel(px, 195) == qRgb(0x50, 0x50, 0x50);
    EXPECT_GT(gpsBox, 5) << "the speed text at (190, 188)";
    for (const OsdText& slot : State(0).m_osd) EXPECT_TRUE(slot.text.empty()) << "slots emptied at the end";

    // The audio output got the decoded sound; the routine's end drops what the output had not taken
    // yet, so the last frame may be cut short on a busy machine.
    const size_t lastFrame = r.pcm.size() / size_t(o.audioFrames);
    ASSERT_TRUE(recording->WaitForBytes(r.pcm.size() - lastFrame, 5000));
    const std::vector<uint8_t> heard = recording->Bytes();
    ASSERT_LE(heard.size(), r.pcm.size());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), r.pcm.begin())) << "the sound as decoded, in order";
    ASSERT_FALSE(recording->formats.empty());
    EXPECT_EQ(recording->formats.back().bitsPerSample, 16);
    EXPECT_EQ(recording->formats.back().sampleRate, 8000);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

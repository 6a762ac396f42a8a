// A record played in a real panel cell: the decoded picture with its overlay texts, the messages and the
// sound. (The routines' other behaviour without a display: tests/unit/play_routines_test.cpp.)
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"

#include "pages/VideoPanelDlg.h"
#include "platform/audio_recording.h"
#include "platform/qt/messages.h"
#include "platform/yv12_to_rgb.h"
#include "recorder/engine_settings.h"
#include "tests/support/h264_stream.h"
#include "tests/support/play_record.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixture::PlayRecord;
using fixture::PlayRecordOptions;

struct Message {
    uint32_t msg;
    WPARAM w;
    LPARAM l;
};

// The playback page as the routines see it: messages are collected, pictures go to `target`.
class TestPage : public PlaybackPageLink, public MessageReceiver {
public:
    TestPage() { m_handle = RegisterWindow(qApp, this); }
    ~TestPage() override { UnregisterWindow(m_handle); }

    WindowHandle Handle() const override { return m_handle; }
    void GetSearchRange(uint32_t* start, uint32_t* end) const override { *start = searchStart; *end = searchEnd; }
    RenderTarget* CellTarget(int) override { return target; }
    void GetPanelSize(int* w, int* h) const override { *w = 754; *h = 674; }
    void StoreLastFrame(const uint8_t*, int w, int h) override { lastFrameWidth = w; lastFrameHeight = h; }
    LPARAM OnMessage(uint32_t msg, WPARAM w, LPARAM l) override
    {
        messages.push_back({msg, w, l});
        return 0;
    }
    // Pumps events until the end message {-2, nWnd} arrives; false after `ms`.
    bool WaitForEnd(int nWnd, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            for (const Message& m : messages)
                if (m.msg == WM_PLAY_FILE_RANGE && LParamFirst(m.l) == -2 && LParamSecond(m.l) == nWnd) return true;
        }
        return false;
    }
    int Count(uint32_t msg) const
    {
        int n = 0;
        for (const Message& m : messages) n += m.msg == msg;
        return n;
    }

    RenderTarget* target = nullptr;
    uint32_t searchStart = 0;
    uint32_t searchEnd = 0xFFFFFFFFu;
    int lastFrameWidth = 0, lastFrameHeight = 0;
    std::vector<Message> messages;

private:
    WindowHandle m_handle = 0;
};

class PlayRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        recording = std::make_shared<AudioRecording>();
        auto rec = recording;
        CreateLocalThreads([rec] { return CreateRecordingAudioOutput(rec); });
        SetPlaybackPageLink(&page);
    }
    void TearDown() override
    {
        StopLocalThreads(8);
        SetPlaybackPageLink(nullptr);
        FreeLocalThreads();
    }
    PlayRecord Make(const PlayRecordOptions& o, const char* name = "rec.kvz")
    {
        PlayRecord r;
        EXPECT_TRUE(fixture::MakePlayRecord((dir / name).string(), o, &r));
        return r;
    }
    LocalThread& Window(int n) { return *g_vLocalThread[size_t(n)]; }
    PlayWindowState& State(int n) { return *Window(n).State(); }
    // Runs the video routine of window n on the calling thread, as its starter would.
    void RunVideo(const PlayRecord& r, int n = 0, int speed = 0)
    {
        State(n).SetItems(fixture::ItemFor(r, n), RecordItem{}, false);
        Window(n).SetSpeed(speed);
        Window(n).Play();
        RunRoutine(VideoPlayThread, n, PrepareWindowStart(State(n)));
    }
    // Runs a routine of window n on the calling thread with the given start generation.
    void RunRoutine(void* (*routine)(void*), int n, uint32_t generation)
    {
        routine(new PlayThreadArg{&page, n, generation, Window(n).State()});
    }
    fixture::TempFolder dir{"play_"};
    TestPage page;
    std::shared_ptr<AudioRecording> recording;
};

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
    ASSERT_GE(page.messages.size(), 3u);
    EXPECT_EQ(page.messages.front().msg, WM_PLAY_FILE_RANGE);
    EXPECT_EQ(LParamFirst(page.messages.front().l), int32_t(r.startTime));
    EXPECT_EQ(LParamSecond(page.messages.front().l), -1);
    EXPECT_EQ(page.messages.front().w, Window(0).PositionToken());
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

    // The audio output got the decoded sound.
    ASSERT_TRUE(recording->WaitForBytes(r.pcm.size(), 5000));
    EXPECT_EQ(recording->Bytes(), r.pcm);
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

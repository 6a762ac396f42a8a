// A fixture for tests of the play routines: eight windows with a recording audio output, and a page
// that collects the posted messages (it is the message sink) and hands pictures to `target`.
#pragma once

#include "platform/audio_recording.h"
#include "platform/messages.h"
#include "recorder/play_routines.h"
#include "recorder/play_window_state.h"
#include "tests/support/play_record.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fixture {

struct Message {
    uint32_t msg;
    WPARAM w;
    LPARAM l;
};

// The playback page as the routines see it: posted messages are collected (it is the message sink),
// pictures go to `target`.
class TestPage : public PlaybackPageLink, public MessageSink {
public:
    TestPage() { SetMessageSink(this); }
    ~TestPage() override { SetMessageSink(nullptr); }

    WindowHandle Handle() const override { return m_handle; }
    void GetSearchRange(uint32_t* start, uint32_t* end) const override { *start = searchStart; *end = searchEnd; }
    RenderTarget* CellTarget(int) override { return target; }
    void GetPanelSize(int* w, int* h) const override { *w = 754; *h = 674; }
    bool Post(WindowHandle handle, uint32_t msg, WPARAM w, LPARAM l) override
    {
        if (handle != m_handle) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back({msg, w, l});
        return true;
    }
    std::vector<Message> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    // Waits until the end message {-2, nWnd} arrived; false after `ms`.
    bool WaitForEnd(int nWnd, int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            for (const Message& m : Messages())
                if (m.msg == WM_PLAY_FILE_RANGE && LParamFirst(m.l) == -2 && LParamSecond(m.l) == nWnd) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    int Count(uint32_t msg)
    {
        int n = 0;
        for (const Message& m : Messages()) n += m.msg == msg;
        return n;
    }

    RenderTarget* target = nullptr;
    uint32_t searchStart = 0;
    uint32_t searchEnd = 0xFFFFFFFFu;

private:
    WindowHandle m_handle = 7;
    std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// Steps a paused window by one frame and waits until it shows it. A step given between a picture and the
// routine's settling into its pause is taken as that pause, so it is given again until a picture comes.
inline bool StepOneFrame(LocalThread& w, int timeoutMs = 5000)
{
    const uint64_t shown = w.Status().pictureSequence;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    w.Step();
    while (w.Status().pictureSequence == shown) {
        if (std::chrono::steady_clock::now() > until) return false;
        if (w.Status().state == PLAY_PAUSE) w.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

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

}  // namespace fixture

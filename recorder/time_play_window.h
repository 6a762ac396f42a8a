// A play window as the time-play driver sees it: busy while its time-play routines run, started on a
// record (audio routine first, then video), reporting a record that could not be opened.
#pragma once

#include "recorder/local_thread.h"
#include "recorder/playback_page_link.h"
#include "recorder/time_play_driver.h"

#include <functional>

class TimePlayWindowAdapter : public TimePlayWindow {
public:
    // How a window's routines are started: LocalThread::Start unless a test gives another.
    using Starter = std::function<bool(LocalThread& window, PlaybackPageLink* page, const WindowStart& start)>;

    // Window n (0..7) of g_vLocalThread, started through `page`, sharing `shared`.
    TimePlayWindowAdapter(int n, TimePlayState& shared, PlaybackPageLink* page, Starter starter = {});

    bool IsBusy() const override;
    // Starts at the play's state and speed. When a routine cannot be started, the window is stopped
    // again (its audio routine included) and left free.
    bool StartTimePlay(const RecordItem& item) override;
    bool TakeOpenFailure() override;
    void ClearPicture() override;

private:
    int m_n;
    TimePlayState& m_shared;
    PlaybackPageLink* m_page;
    Starter m_starter;
};

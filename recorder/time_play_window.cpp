/*
 * Ties one window's slots in the shared time-play state to the start of its routines.
 * StartTimePlay marks the window busy before the starter runs and takes the mark back when the
 * start fails. IsBusy reads that mark, while TakeOpenFailure reads and clears the failure mark in
 * one atomic step, so one failure is reported once.
 */
#include "recorder/time_play_window.h"

#include "recorder/time_play_routines.h"

TimePlayWindowAdapter::TimePlayWindowAdapter(int n, TimePlayState& shared, PlaybackPageLink* page, Starter starter)
    : m_n(n), m_shared(shared), m_page(page), m_starter(std::move(starter))
{
    if (!m_starter)
        m_starter = [](LocalThread& window, PlaybackPageLink* p, const WindowStart& start) { return window.Start(p, start); };
}

bool TimePlayWindowAdapter::IsBusy() const
{
    return m_shared.m_abWindowBusy[m_n].load() != 0;
}

bool TimePlayWindowAdapter::StartTimePlay(const RecordItem& item)
{
    LocalThread* window = GetLocalThread(m_n);
    if (!window || !m_page) return false;
    WindowStart start;
    start.item = item;
    start.audioItem = item;
    const int state = m_shared.m_nTimePlayState.load();
    start.playState = state == PLAY_PAUSE || state == PLAY_STEP ? state : PLAY_PLAY;
    start.speed = m_shared.m_nTimePlaySpeed.load();
    start.video = TimeVideoPlayThread;
    start.audio = TimeAudioPlayThread;
    start.audioFirst = true;
    // Both marks are set before the starter runs: set afterwards, they could overwrite what a
    // routine already running has written there.
    m_shared.m_abOpenFailed[m_n] = 0;
    m_shared.m_abWindowBusy[m_n] = 1;
    if (m_starter(*window, m_page, start)) return true;
    // A routine that did not start must not leave the window busy for ever, nor its audio routine running.
    window->Stop();
    m_shared.m_abWindowBusy[m_n] = 0;
    m_shared.m_abWindowHasRecord[m_n] = 0;
    m_shared.m_anWindowClock[m_n] = 0;
    return false;
}

bool TimePlayWindowAdapter::TakeOpenFailure()
{
    return m_shared.m_abOpenFailed[m_n].exchange(0) != 0;
}

void TimePlayWindowAdapter::ClearPicture()
{
    // Without a page or a cell there is nothing to clear.
    if (RenderTarget* cell = m_page ? m_page->CellTarget(m_n) : nullptr) cell->Present(RenderedPicture{});
}

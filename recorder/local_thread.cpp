#include "recorder/local_thread.h"

#include "recorder/equalizer.h"

std::vector<LocalThread*> g_vLocalThread;
std::atomic<bool> g_bFileOpenedDirectly{false};

LocalThread::LocalThread(AudioPlayer::OutputFactory audioOutput) : m_audio(std::move(audioOutput))
{
    m_item.nWindow = -1;
    m_audioItem.nWindow = -1;
}

LocalThread::~LocalThread()
{
    FreeEqualizer(m_pEqualizer);
}

void CreateLocalThreads(AudioPlayer::OutputFactory audioOutput)
{
    if (!g_vLocalThread.empty()) return;
    for (int i = 0; i < kPlayWindowCount; ++i) g_vLocalThread.push_back(new LocalThread(audioOutput));
}

void FreeLocalThreads()
{
    for (LocalThread* lt : g_vLocalThread) delete lt;
    g_vLocalThread.clear();
}

LocalThread* GetLocalThread(int nWnd)
{
    if (nWnd < 0 || nWnd >= kPlayWindowCount || size_t(nWnd) >= g_vLocalThread.size()) return nullptr;
    return g_vLocalThread[size_t(nWnd)];
}

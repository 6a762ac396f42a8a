#include "recorder/mypthread.h"

#include "platform/diagnostics.h"

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>

// The end signal of one started routine, owned jointly by the wrapper and the thread so that
// whichever finishes last frees it. It resets itself when a wait consumes it.
struct ThreadExitEvent {
    enum class WaitResult { Signalled, TimedOut, EndedWithoutSignal };

    void Set()
    {
        std::lock_guard<std::mutex> hold(lock);
        signalled = true;
        changed.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        signalled = false;
    }
    void MarkRoutineEnded()
    {
        std::lock_guard<std::mutex> hold(lock);
        routineEnded = true;
        changed.notify_all();
    }
    bool RoutineEnded()
    {
        std::lock_guard<std::mutex> hold(lock);
        return routineEnded;
    }
    // A routine that returned without signalling will never signal, so the wait ends then too.
    WaitResult Wait(int milliseconds)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                         [this] { return signalled || routineEnded; });
        if (signalled) {
            signalled = false;
            return WaitResult::Signalled;
        }
        return routineEnded ? WaitResult::EndedWithoutSignal : WaitResult::TimedOut;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
    bool routineEnded = false;
};

namespace {

constexpr const char* kThreadLog = "c:\\threadlog.txt";
constexpr const char* kPlayThreadLog = "c:\\kalvoplaythread.txt";

// What the new thread needs; the thread owns it.
struct StartBlock {
    mypthread::Routine routine;
    void* argument;
    std::shared_ptr<ThreadExitEvent> exitEvent;
    const void* owner;  // only printed, never followed
};

thread_local StartBlock* tl_running = nullptr;

void LogWithAddress(const char* what, const void* address)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s thread address=%" PRIXPTR, what, reinterpret_cast<uintptr_t>(address));
    AppendDebugLog(line, kPlayThreadLog);
}

void* RunRoutine(void* raw)
{
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(raw));
    tl_running = block.get();
    try {
        block->routine(block->argument);
    } catch (...) {
        // Nothing may leave a thread's entry by an exception (it would end the program), and whoever stops
        // the routine waits for its end signal: give it here.
        AppendDebugLog("routine ended by an exception", kPlayThreadLog);
        block->exitEvent->Set();
    }
    tl_running = nullptr;
    block->exitEvent->MarkRoutineEnded();
    return nullptr;
}

}  // namespace

mypthread::mypthread() : m_pthreadexitevent(std::make_shared<ThreadExitEvent>()) {}

mypthread::~mypthread()
{
    threadstop();
}

bool mypthread::threadstart(Routine routine, void* argument)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStarted = false;
    // A fresh signal per start: one the routine sets before this function returns is kept.
    m_pthreadexitevent = std::make_shared<ThreadExitEvent>();
    auto* block = new StartBlock{routine, argument, m_pthreadexitevent, this};

    pthread_attr_t attr;
    bool created = false;
    if (pthread_attr_init(&attr) == 0) {
        // Detached: nobody joins, and the thread's resources go with its end.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        created = pthread_create(&m_thread, &attr, RunRoutine, block) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!created) {
        delete block;
        return false;
    }
    m_bStarted = true;
    return true;
}

bool mypthread::threadstop()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    bool result = true;
    if (m_bStarted) {
        if (m_pthreadexitevent->Wait(m_nStopTimeoutMs) != ThreadExitEvent::WaitResult::Signalled) {
            LogWithAddress("WaitForSingleObject", this);
            AppendDebugLog("WaitForSingleObject(*m_pthreadexitevent, 5*1000) != WAIT_OBJECT_0 in threadstop", kThreadLog);
            // The thread is detached, so it is asked about through the shared signal, never by its id.
            if (m_pthreadexitevent->RoutineEnded()) {
                AppendDebugLog("pthread_kill(m_thread, 0) != 0 in threadstop", kThreadLog);
                result = false;
            }
        }
        m_bStarted = false;
    }
    m_pthreadexitevent->Reset();
    return result;
}

void mypthread::threadexitsetevent()
{
    // On a routine's own thread the signal is always that routine's: its owner may have freed this
    // wrapper after a timed-out stop, or put a newer wrapper where the routine looks for it.
    if (SignalCurrentExit()) return;
    LogWithAddress("threadexitsetevent", this);
    m_pthreadexitevent->Set();
}

bool mypthread::threadisrunning()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_bStarted;
}

bool mypthread::SignalCurrentExit()
{
    StartBlock* block = tl_running;
    if (!block) return false;
    LogWithAddress("threadexitsetevent", block->owner);
    block->exitEvent->Set();
    return true;
}

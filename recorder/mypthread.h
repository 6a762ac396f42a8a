// Thread wrapper of the play routines and the disk-clearing worker (its failures go to the dated debug
// log of platform/diagnostics.h).
//
// A routine runs on a detached thread. Its owner stops it by deleting the wrapper, which waits up to
// five seconds for the routine to signal its end. The end signal is an object shared by the wrapper
// and the thread, so a routine that outlives that wait can still signal safely after the wrapper is
// gone. Called on the routine's own thread, threadexitsetevent() signals that routine's end without
// reading the wrapper; mypthread::SignalCurrentExit() does the same without needing a wrapper pointer.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>

struct ThreadExitEvent;

class mypthread {
public:
    using Routine = void* (*)(void*);

    mypthread();
    virtual ~mypthread();
    mypthread(const mypthread&) = delete;
    mypthread& operator=(const mypthread&) = delete;

    // Starts `routine(argument)` on a new detached thread; true when the thread was created.
    bool threadstart(Routine routine, void* argument);
    // Waits for the routine's end signal (at most the stop time-out). False only when the wait ran
    // out and the routine is found to have ended without ever signalling.
    bool threadstop();
    // Signals the end of this wrapper's routine. Meant as the routine's last action; on a thread
    // started by a wrapper it signals that thread's own routine, whichever wrapper it is called on.
    void threadexitsetevent();
    // True between a successful threadstart and the next threadstop.
    bool threadisrunning();

    // Signals the end of the routine running on the calling thread, without touching its wrapper,
    // which may already have been freed. False when the calling thread was not started by a wrapper.
    static bool SignalCurrentExit();

    // The bounded wait of threadstop; 5000 ms unless a test shortens it.
    void SetStopTimeout(int milliseconds) { m_nStopTimeoutMs = milliseconds; }

private:
    pthread_t m_thread{};
    bool m_bStarted = false;
    std::mutex m_mutex;
    std::shared_ptr<ThreadExitEvent> m_pthreadexitevent;
    int m_nStopTimeoutMs = 5000;
};

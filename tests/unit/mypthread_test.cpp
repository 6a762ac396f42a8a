/*
 * Checks mypthread, which starts a detached thread and stops it by waiting for an exit event with
 * a time limit. The routines below signal, stay silent, throw or hold on until released, and the
 * tests compare the result of threadstop with the lines written to the log files. Since no thread
 * can be joined, a test whose routine may still be running waits for its finished flag before the
 * locals that routine uses go away. The last tests cover the log writer itself.
 */
#include "recorder/mypthread.h"
#include "platform/diagnostics.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Points the "c:\" logs at a fresh folder for each test.
class ThreadWrapper : public ::testing::Test {
protected:
    // Has to run before anything is logged, since the log folder is found through this variable.
    void SetUp() override { ::setenv("XDG_STATE_HOME", dir.Path().c_str(), 1); }

    std::string Log(const char* name) { return fixture::ReadFile(dir / "kalvoplayer" / name); }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    fixture::TempFolder dir{"kalvo_mypthread_"};
};

// Shared by a test and its routine, hence atomic. A detachState of -1 means that no state was
// read.
struct Gate {
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> detachState{-1};
};

// There is no time limit: a flag that is never set hangs the test.
void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void* SignalAtOnce(void*)
{
    // Static, so the routine needs no pointer to its wrapper; the event belongs to the calling
    // thread.
    mypthread::SignalCurrentExit();
    return nullptr;
}

void* ReturnWithoutSignal(void* raw)
{
    static_cast<Gate*>(raw)->finished = true;
    return nullptr;
}

// Holds on past its owner's stop, then signals through the shared event.
void* OutliveStop(void* raw)
{
    Gate* gate = static_cast<Gate*>(raw);
    WaitFor(gate->release);
    mypthread::SignalCurrentExit();
    // The last touch of the gate: once this is true, the test may return and destroy it.
    gate->finished = true;
    return nullptr;
}

// Like a play routine that looks its wrapper up in its window after the owner replaced it.
struct Stale {
    // The older routine reads current only after release is set, by which time the test has stored
    // the newer wrapper there.
    Gate gate;
    std::atomic<mypthread*> current{nullptr};
};

void* SignalThroughCurrentWrapper(void* raw)
{
    Stale* stale = static_cast<Stale*>(raw);
    WaitFor(stale->gate.release);
    stale->current.load()->threadexitsetevent();
    stale->gate.finished = true;
    return nullptr;
}

void* Throw(void* raw)
{
    // Set before the throw, as nothing after it would run; the flag means that the exception is
    // about to leave the routine.
    static_cast<Gate*>(raw)->finished = true;
    throw std::runtime_error("out of memory, say");
}

void* Block(void* raw)
{
    WaitFor(static_cast<Gate*>(raw)->release);
    mypthread::SignalCurrentExit();
    static_cast<Gate*>(raw)->finished = true;
    return nullptr;
}

void* RecordDetachState(void* raw)
{
    Gate* gate = static_cast<Gate*>(raw);
    pthread_attr_t attr;
    int state = -1;
    // pthread_getattr_np is a GNU extension that reads the attributes of a running thread. The
    // state is stored before the exit signal, so it is there once threadstop returns.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getdetachstate(&attr, &state);
        pthread_attr_destroy(&attr);
    }
    gate->detachState = state;
    mypthread::SignalCurrentExit();
    return nullptr;
}

}  // namespace

TEST_F(ThreadWrapper, StopAfterExitSignalIsImmediateAndQuiet)
{
    // Repeated so that a routine signalling before threadstart returns is covered: the signal
    // must not be wiped by the start.
    for (int i = 0; i < 20; ++i) {
        auto* t = new mypthread;
        t->SetStopTimeout(300);
        ASSERT_TRUE(t->threadstart(SignalAtOnce, nullptr));
        // True even if the routine has already ended: the wrapper counts as running until
        // threadstop.
        EXPECT_TRUE(t->threadisrunning());
        EXPECT_TRUE(t->threadstop());
        EXPECT_FALSE(t->threadisrunning());
        delete t;
    }
    EXPECT_EQ(Log("threadlog.txt"), "");
    EXPECT_EQ(Count(Log("kalvoplaythread.txt"), "threadexitsetevent thread address="), 20);
    EXPECT_EQ(Count(Log("kalvoplaythread.txt"), "WaitForSingleObject"), 0);
}

TEST_F(ThreadWrapper, NeverStartedWrapperStopsWithoutLogging)
{
    mypthread t;
    EXPECT_FALSE(t.threadisrunning());
    EXPECT_TRUE(t.threadstop());
    EXPECT_FALSE(fs::exists(dir / "kalvoplayer" / "threadlog.txt"));
}

TEST_F(ThreadWrapper, RoutineOutlivingTheStopSignalsAfterTheWrapperIsFreed)
{
    Gate gate;
    auto* t = new mypthread;
    t->SetStopTimeout(50);
    ASSERT_TRUE(t->threadstart(OutliveStop, &gate));
    // A timeout still counts as success while the thread is alive; a thread that ended without
    // signalling makes the stop fail instead.
    EXPECT_TRUE(t->threadstop());  // timed out, but the routine is still alive
    delete t;                      // the routine now signals into a freed wrapper's event
    gate.release = true;
    WaitFor(gate.finished);

    const std::string threadLog = Log("threadlog.txt");
    // The logged text always says 5*1000, whatever limit was set; here it was 50 ms.
    EXPECT_EQ(Count(threadLog, "WaitForSingleObject(*m_pthreadexitevent, 5*1000) != WAIT_OBJECT_0 in threadstop\r\n"), 1);
    EXPECT_EQ(Count(threadLog, "pthread_kill"), 0);
    EXPECT_EQ(Count(Log("kalvoplaythread.txt"), "WaitForSingleObject thread address="), 1);
}

TEST_F(ThreadWrapper, LateRoutineSignallingThroughANewerWrapperDoesNotEndItsWait)
{
    Stale stale;
    auto* first = new mypthread;
    first->SetStopTimeout(20);
    ASSERT_TRUE(first->threadstart(SignalThroughCurrentWrapper, &stale));
    // Deleting the wrapper stops it as well, so this logs the first of the two timeouts counted
    // below.
    delete first;  // times out: the routine still runs

    Gate second;
    mypthread next;
    next.SetStopTimeout(100);
    ASSERT_TRUE(next.threadstart(Block, &second));
    // The old routine now calls threadexitsetevent on next. The call must act on the event of the
    // calling thread, not on that of the object, or next would stop waiting while its own routine
    // still runs.
    stale.current = &next;
    stale.gate.release = true;
    WaitFor(stale.gate.finished);

    EXPECT_TRUE(next.threadstop());
    EXPECT_EQ(Count(Log("threadlog.txt"), "WAIT_OBJECT_0"), 2) << "the newer wrapper's wait must time out too";
    // Block is still waiting, and it must finish before second goes out of scope.
    second.release = true;
    WaitFor(second.finished);
}

TEST_F(ThreadWrapper, RoutineThatEndedWithoutSignalFailsTheStop)
{
    Gate gate;
    mypthread t;
    t.SetStopTimeout(5000);
    ASSERT_TRUE(t.threadstart(ReturnWithoutSignal, &gate));
    WaitFor(gate.finished);
    // The thread is gone but its event was never set, so the stop reports failure and logs that
    // pthread_kill no longer finds it.
    EXPECT_FALSE(t.threadstop());
    EXPECT_EQ(Count(Log("threadlog.txt"), "pthread_kill(m_thread, 0) != 0 in threadstop"), 1);
}

TEST_F(ThreadWrapper, RoutineEndedByAnExceptionSignalsAndIsLogged)
{
    Gate gate;
    mypthread t;
    t.SetStopTimeout(5000);
    ASSERT_TRUE(t.threadstart(Throw, &gate));
    WaitFor(gate.finished);
    // The wrapper catches the exception and signals in the routine's place, so the wait ends well
    // before 5 seconds.
    EXPECT_TRUE(t.threadstop());
    EXPECT_EQ(Log("threadlog.txt"), "") << "the stop must not wait out its time";
    EXPECT_EQ(Count(Log("kalvoplaythread.txt"), "routine ended by an exception"), 1);
}

TEST_F(ThreadWrapper, ThreadsAreDetached)
{
    Gate gate;
    mypthread t;
    ASSERT_TRUE(t.threadstart(RecordDetachState, &gate));
    EXPECT_TRUE(t.threadstop());
    EXPECT_EQ(gate.detachState.load(), PTHREAD_CREATE_DETACHED);
}

TEST_F(ThreadWrapper, ExitSignalFromAnotherThreadEndsTheWait)
{
    Gate gate;
    mypthread t;
    ASSERT_TRUE(t.threadstart(OutliveStop, &gate));
    // The test's own thread was not started by a wrapper, so here the call sets the event of t.
    // The stop succeeds although the routine is still held at its gate.
    t.threadexitsetevent();
    EXPECT_TRUE(t.threadstop());
    EXPECT_EQ(Log("threadlog.txt"), "");
    gate.release = true;
    WaitFor(gate.finished);
}

TEST(DebugLog, LineFormat)
{
    std::tm when{};
    when.tm_year = 2012 - 1900;
    when.tm_mon = 3;
    when.tm_mday = 3;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    // tm_mon counts from 0, so 3 prints as month 4, and no field is padded with zeros.
    EXPECT_EQ(FormatDebugLogLine(when, "x"), "2012/4/3 9:5:7 x\r\n");

    std::string longText(10000, 'a');
    std::string line = FormatDebugLogLine(when, longText.c_str());
    // The line is capped at 4095 characters with its ending kept: 15 for the time and space, 4078
    // letters and 2 for the line break.
    EXPECT_EQ(line.size(), 4095u);
    EXPECT_EQ(line.substr(line.size() - 3), "a\r\n");
}

TEST_F(ThreadWrapper, AppendDebugLogMapsDriveNamesAndIgnoresBadPaths)
{
    AppendDebugLog("FILE:PlayBack,LINE:12", "c:\\kalvoplay.txt");
    // Either case of the drive letter leads to the same file, so it ends up with two lines.
    AppendDebugLog("second", "C:\\kalvoplay.txt");
    AppendDebugLog("lost", nullptr);
    // The missing folder is not created; the line is dropped, as with the null path above.
    AppendDebugLog("lost", (dir / "missing" / "x.txt").c_str());
    const std::string log = Log("kalvoplay.txt");
    EXPECT_EQ(Count(log, "\r\n"), 2);
    EXPECT_NE(log.find(" FILE:PlayBack,LINE:12\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    AppendDebugLog("plain", (dir / "plain.txt").c_str());
    EXPECT_TRUE(fs::exists(dir / "plain.txt"));
}

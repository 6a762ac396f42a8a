// The progress protocol of the long operations (backups, Save-as, cuts, disk clearing, picture exports):
// one ProgressOperation object per operation, shared through a shared_ptr by the worker that does the
// work, the waiter that watches for a confirmed cancel, and the progress dialog that shows it.
//
// Order of an operation: make the operation (mode, total), start its worker through ExportWorkers (which
// refuses while another worker lives), start its waiter, run the progress dialog. The worker moves the
// counter, looks at CancelRequested() between two steps, holds still while ProgressPaused(), and ends
// with Finish(outcome), which also signals BackupDone(). The dialog closes when the operation has
// finished (or at once after a confirmed cancel, waiting at most 5 s for BackupDone()) and reports the
// outcome. No widget here: this is plain shared state.
#pragma once

#include "exports/export_result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Auto-reset event: Signal wakes one Wait (or the next one), which resets it.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = false) : m_signalled(signalled) {}
    void Signal();
    void Reset();
    // True when the event came within `timeout` (and it is reset again).
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

// What an operation achieved, as its worker reports it.
struct ExportOutcome {
    int items = 0;      // items the operation set out to handle
    int done = 0;       // items written in full
    int partial = 0;    // items written only as far as their source was readable
    int failed = 0;     // items that produced nothing usable
    bool cancelled = false;
    bool aborted = false;  // the worker stopped by itself (too little space)
    ExportFailure firstCause = ExportFailure::None;
    std::string firstFailedName;   // the name of the first failed item (a file name, no folder)
    std::vector<std::string> failedNames;  // the names of all failed items, in order
    std::string firstPartialName;  // the name of the first item written only in part
    int withoutSound = 0;              // items written (in full or in part) without their sound
    std::string firstWithoutSoundName;
    // A clearing: the record files (paths) of media whose index was cleared that could not be blanked.
    std::vector<std::string> unblankedFiles;
};

class ProgressOperation {
public:
    // Modes of the progress dialog: 1 backup, 2 cut, 3 disk clearing, 4 export of all pictures.
    enum Mode : int { ModeBackup = 1, ModeCut = 2, ModeClearing = 3, ModePictures = 4 };

    explicit ProgressOperation(int mode = ModeBackup, int64_t total = 0) : m_mode(mode), m_total(total) {}

    int GetMode() const { return m_mode; }
    int64_t GetTotal() const { return m_total.load(); }
    void SetTotal(int64_t total) { m_total = total; }

    // g_nProgressCount: progress in the operation's own unit (bytes, frames, records, seconds).
    int64_t ProgressCount() const { return m_nProgressCount.load(); }
    void SetProgressCount(int64_t value) { m_nProgressCount = value; }
    void AddProgressCount(int64_t delta) { m_nProgressCount.fetch_add(delta); }
    // The counter itself, for a routine that moves a counter it is handed (the disk clearing).
    std::atomic<int64_t>& ProgressCounter() { return m_nProgressCount; }

    // g_bBackupAborted: the worker stopped by itself; the dialog closes and reports why.
    bool BackupAborted() const { return m_bBackupAborted.load(); }
    void SetBackupAborted(bool on) { m_bBackupAborted = on; }

    // g_bProgressPaused: the cancel question is on screen; the worker holds still between two steps.
    bool ProgressPaused() const { return m_bProgressPaused.load(); }
    void SetProgressPaused(bool on) { m_bProgressPaused = on; }

    // The operation's cancel flag (g_bCancelItemBackup, g_bCancelFileBackup, g_bCancelTimeBackup or
    // g_bCancelCut, as the kind of operation makes it).
    bool CancelRequested() const { return m_bCancel.load(); }
    void RequestCancel() { m_bCancel = true; }
    void ClearCancel() { m_bCancel = false; }

    // g_bItemBackupWatch: keeps the Save-as waiter watching for the cancel request.
    bool ItemBackupWatch() const { return m_bItemBackupWatch.load(); }
    void SetItemBackupWatch(bool on) { m_bItemBackupWatch = on; }

    // g_evBackupDone: signalled by the worker at its end (Finish), waited for after a confirmed cancel.
    AutoResetEvent& BackupDone() { return m_evBackupDone; }

    // Called by the worker between two steps: waits in `step` slices while the pause flag is set and
    // the cancel flag is not. True when the worker may go on, false when it is to stop.
    bool HoldWhilePaused(std::chrono::milliseconds step = std::chrono::milliseconds(10)) const;

    // The worker's last act: records the outcome, marks the operation finished and signals BackupDone.
    void Finish(const ExportOutcome& outcome);
    bool Finished() const { return m_bFinished.load(); }
    // The outcome; meaningful once Finished().
    ExportOutcome Outcome() const;

private:
    const int m_mode;
    std::atomic<int64_t> m_total;
    std::atomic<int64_t> m_nProgressCount{0};
    std::atomic<bool> m_bBackupAborted{false};
    std::atomic<bool> m_bProgressPaused{false};
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bItemBackupWatch{false};
    std::atomic<bool> m_bFinished{false};
    AutoResetEvent m_evBackupDone;
    mutable std::mutex m_outcomeMutex;
    ExportOutcome m_outcome;
};

// Adds one item's result to an outcome being built by a worker.
// `withoutSound`: the item was written without its sound (its sound format cannot go into the target).
void CountItem(ExportOutcome& outcome, ItemResult result, ExportFailure cause, const std::string& name,
               bool withoutSound = false);

// How an operation's waiter watches it. The waiter polls every 10 ms until the worker has finished;
// when the user has confirmed a cancel while the question held the worker (pause and cancel both set),
// it clears the pause flag so that the worker goes on to its cancel step. Save-as's waiter does so only
// while ItemBackupWatch() is set. The cut in a single window and the clearing run without a waiter.
enum class WaiterKind { None, Standard, SaveAs };

// The worker threads of the operations and their waiters. One operation at a time: Start refuses while
// a worker of any operation still runs, so a new export can never clear or share the flags of a running
// one. Threads are joined when they have ended (at the next Start) and at program end (after their
// operations were told to cancel); the user-interface thread never waits for a worker here.
class ExportWorkers {
public:
    using Work = std::function<void(const std::shared_ptr<ProgressOperation>&)>;

    static ExportWorkers& Instance();

    // Starts `work(op)` on a new thread, and the waiter of `waiter` beside it. False when another
    // worker still runs (nothing started). When `work` returns without op->Finish(...), the thread
    // finishes the operation as failed.
    bool Start(const std::shared_ptr<ProgressOperation>& op, Work work, WaiterKind waiter = WaiterKind::Standard);
    // True while some worker runs.
    bool AnyRunning() const { return m_running.load() > 0; }
    // Cancels every running operation and waits for its worker and waiter.
    void CancelAllAndJoin();

    ~ExportWorkers();

private:
    ExportWorkers() = default;
    struct Worker {
        std::shared_ptr<ProgressOperation> op;
        std::thread thread;
        std::thread waiter;
    };
    void ReapEnded();

    std::mutex m_mutex;
    std::vector<Worker> m_workers;
    std::atomic<int> m_running{0};
};

/*
 * Carries an operation from its start to its outcome across a worker thread and a waiter thread.
 * Start launches both; the outcome built with CountItem goes to Finish, and the waiter loop and
 * ReapEnded look for that end through Finished(). The flags are atomics, while the outcome and the
 * list of threads each have a mutex.
 */
#include "exports/progress_protocol.h"

void AutoResetEvent::Signal()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate makes a signal sent before the wait count and ignores spurious wake-ups; two
    // signals before one Wait release only that one.
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) return false;
    m_signalled = false;
    return true;
}

bool ProgressOperation::HoldWhilePaused(std::chrono::milliseconds step) const
{
    while (m_bProgressPaused.load() && !m_bCancel.load()) std::this_thread::sleep_for(step);
    return !m_bCancel.load();
}

void ProgressOperation::Finish(const ExportOutcome& outcome)
{
    {
        std::lock_guard<std::mutex> lock(m_outcomeMutex);
        m_outcome = outcome;
        if (m_outcome.aborted) m_bBackupAborted = true;
    }
    // Set after the outcome is stored, so whoever sees Finished() reads the complete outcome.
    m_bFinished = true;
    m_evBackupDone.Signal();
}

ExportOutcome ProgressOperation::Outcome() const
{
    std::lock_guard<std::mutex> lock(m_outcomeMutex);
    return m_outcome;
}

void CountItem(ExportOutcome& outcome, ItemResult result, ExportFailure cause, const std::string& name,
               bool withoutSound)
{
    // The increment stands last, so it runs only for a written item: after Done, Failed, Done, all
    // without sound, the count is 2 and the name is the first item's.
    if (withoutSound && (result == ItemResult::Done || result == ItemResult::Partial) && outcome.withoutSound++ == 0)
        outcome.firstWithoutSoundName = name;
    switch (result) {
    case ItemResult::Done: ++outcome.done; break;
    case ItemResult::Partial:
        ++outcome.partial;
        if (outcome.firstPartialName.empty()) outcome.firstPartialName = name;
        break;
    case ItemResult::Failed:
        ++outcome.failed;
        outcome.failedNames.push_back(name);
        if (outcome.firstCause == ExportFailure::None) {
            outcome.firstCause = cause;
            outcome.firstFailedName = name;
        }
        if (cause == ExportFailure::SpaceShort) outcome.aborted = true;
        break;
    case ItemResult::Cancelled: outcome.cancelled = true; break;
    }
}

namespace {

void WaiterLoop(const std::shared_ptr<ProgressOperation>& op, WaiterKind kind)
{
    while (!op->Finished()) {
        const bool watching = kind != WaiterKind::SaveAs || op->ItemBackupWatch();
        if (watching && op->ProgressPaused() && op->CancelRequested()) op->SetProgressPaused(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

ExportWorkers& ExportWorkers::Instance()
{
    static ExportWorkers workers;
    return workers;
}

bool ExportWorkers::Start(const std::shared_ptr<ProgressOperation>& op, Work work, WaiterKind waiter)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Must come before the count is tested: Finished() turns true before the count drops, and the
    // join waits for that drop, so a worker just ending does not block the next.
    ReapEnded();
    if (m_running.load() > 0) return false;
    m_running.fetch_add(1);
    Worker w;
    w.op = op;
    w.thread = std::thread([this, op, work = std::move(work)] {
        work(op);
        // Without a Finish the waiter would poll for ever and ReapEnded would never join this
        // thread.
        if (!op->Finished()) {
            ExportOutcome outcome;
            outcome.failed = 1;
            op->Finish(outcome);
        }
        m_running.fetch_sub(1);
    });
    if (waiter != WaiterKind::None) w.waiter = std::thread(WaiterLoop, op, waiter);
    m_workers.push_back(std::move(w));
    return true;
}

void ExportWorkers::ReapEnded()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->op->Finished()) {
            if (it->thread.joinable()) it->thread.join();
            if (it->waiter.joinable()) it->waiter.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void ExportWorkers::CancelAllAndJoin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // All are told before the first join, so they wind down side by side; a paused worker leaves
    // HoldWhilePaused on the cancel flag.
    for (Worker& w : m_workers) w.op->RequestCancel();
    for (Worker& w : m_workers) {
        if (w.thread.joinable()) w.thread.join();
        if (w.waiter.joinable()) w.waiter.join();
    }
    m_workers.clear();
}

ExportWorkers::~ExportWorkers() { CancelAllAndJoin(); }

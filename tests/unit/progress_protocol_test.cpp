// The progress protocol: the operation's flags and event, the worker registry that allows one export
// at a time, and the waiter that lets a held worker go on to its cancel step.
#include "exports/progress_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(ProgressOperation, WorkerHoldsWhilePausedAndStopsOnCancel)
{
    ProgressOperation op;
    EXPECT_TRUE(op.HoldWhilePaused()) << "not paused: goes on at once";

    op.SetProgressPaused(true);
    std::atomic<int> result{-1};
    std::thread worker([&] { result = op.HoldWhilePaused(1ms) ? 1 : 0; });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1) << "held while the question is open";
    op.SetProgressPaused(false);  // No
    worker.join();
    EXPECT_EQ(result.load(), 1);

    op.SetProgressPaused(true);
    std::thread cancelled([&] { result = op.HoldWhilePaused(1ms) ? 1 : 0; });
    op.RequestCancel();  // Yes, with the pause flag still set
    cancelled.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(ProgressOperation, FinishRecordsTheOutcomeAndSignalsDoneOnce)
{
    ProgressOperation op(ProgressOperation::ModeCut, 7);
    EXPECT_EQ(op.GetMode(), ProgressOperation::ModeCut);
    EXPECT_EQ(op.GetTotal(), 7);
    EXPECT_FALSE(op.BackupDone().Wait(0ms));

    ExportOutcome o;
    CountItem(o, ItemResult::Done, ExportFailure::None, "a.kvz");
    CountItem(o, ItemResult::Failed, ExportFailure::Source, "b.kvz");
    CountItem(o, ItemResult::Failed, ExportFailure::Target, "c.kvz");
    CountItem(o, ItemResult::Partial, ExportFailure::None, "d.kvz");
    op.Finish(o);
    EXPECT_TRUE(op.Finished());
    EXPECT_TRUE(op.BackupDone().Wait(0ms));
    EXPECT_FALSE(op.BackupDone().Wait(0ms)) << "auto-reset";
    const ExportOutcome got = op.Outcome();
    EXPECT_EQ(got.done, 1);
    EXPECT_EQ(got.failed, 2);
    EXPECT_EQ(got.partial, 1);
    EXPECT_EQ(got.firstCause, ExportFailure::Source);
    EXPECT_EQ(got.firstFailedName, "b.kvz");
    EXPECT_EQ(got.firstPartialName, "d.kvz");
    EXPECT_FALSE(op.BackupAborted());

    // Too little space aborts: the dialog closes on the aborted flag.
    ProgressOperation short_;
    ExportOutcome s;
    CountItem(s, ItemResult::Failed, ExportFailure::SpaceShort, "e.kvz");
    short_.Finish(s);
    EXPECT_TRUE(short_.BackupAborted());
}

TEST(ProgressOperation, CountersHoldMoreThan32Bits)
{
    ProgressOperation op(ProgressOperation::ModeBackup, 6LL << 30);
    op.AddProgressCount(3LL << 30);
    op.AddProgressCount(3LL << 30);
    EXPECT_EQ(op.ProgressCount(), 6LL << 30) << "a 32-bit counter would hold 2 GiB";
    EXPECT_EQ(op.GetTotal(), 6LL << 30);
}

TEST(ExportWorkers, OneExportAtATimeAndWaiterReleasesAHeldWorkerOnCancel)
{
    ExportWorkers& workers = ExportWorkers::Instance();
    auto op = std::make_shared<ProgressOperation>();
    std::atomic<bool> stoppedByCancel{false};
    ASSERT_TRUE(workers.Start(op, [&](const std::shared_ptr<ProgressOperation>& o) {
        while (o->HoldWhilePaused(1ms)) std::this_thread::sleep_for(1ms);
        stoppedByCancel = true;
        ExportOutcome outcome;
        outcome.cancelled = true;
        o->Finish(outcome);
    }));
    EXPECT_TRUE(workers.AnyRunning());

    // A second export, of any kind, is refused while the first worker lives: it would share its flags.
    auto second = std::make_shared<ProgressOperation>();
    bool ran = false;
    EXPECT_FALSE(workers.Start(second, [&](const std::shared_ptr<ProgressOperation>&) { ran = true; }));

    // The question is open (pause), the user says Yes (cancel): the worker stops, the waiter sees it.
    op->SetProgressPaused(true);
    op->RequestCancel();
    ASSERT_TRUE(op->BackupDone().Wait(5s));
    EXPECT_TRUE(stoppedByCancel.load());
    ASSERT_TRUE(WaitUntil([&] { return !workers.AnyRunning(); }));

    // Now a new one may start; a worker that forgets to finish is finished for it.
    auto third = std::make_shared<ProgressOperation>();
    ASSERT_TRUE(workers.Start(third, [](const std::shared_ptr<ProgressOperation>&) {}, WaiterKind::None));
    ASSERT_TRUE(third->BackupDone().Wait(5s));
    EXPECT_EQ(third->Outcome().failed, 1);
    ASSERT_TRUE(WaitUntil([&] { return !workers.AnyRunning(); }));
    EXPECT_FALSE(ran);
}

TEST(ExportWorkers, SaveAsWaiterClearsThePauseOnlyWhileWatching)
{
    ExportWorkers& workers = ExportWorkers::Instance();
    auto op = std::make_shared<ProgressOperation>();
    std::atomic<bool> release{false};
    ASSERT_TRUE(workers.Start(
        op,
        [&](const std::shared_ptr<ProgressOperation>& o) {
            while (!release) std::this_thread::sleep_for(1ms);
            o->Finish({});
        },
        WaiterKind::SaveAs));
    op->SetProgressPaused(true);
    op->RequestCancel();
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(op->ProgressPaused()) << "not watching (the Escape question): the pause stays";
    op->SetItemBackupWatch(true);  // Close, then Yes
    EXPECT_TRUE(WaitUntil([&] { return !op->ProgressPaused(); }));
    release = true;
    ASSERT_TRUE(op->BackupDone().Wait(5s));
    ASSERT_TRUE(WaitUntil([&] { return !workers.AnyRunning(); }));
}

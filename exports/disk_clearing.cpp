/*
 * Clears media in two passes over one DiskFormatter: the first rebuilds every index and adds up
 * the file counts, the second blanks the record files of the media that passed. The formatter
 * advances the operation's own counter and asks it about a cancel.
 */
#include "exports/disk_clearing.h"

#include "platform/paths.h"
#include "recorder/disk_clear.h"

namespace {

// `mode` is DiskFormatter's: 1 one medium, 2 several. A medium counts as cleared when its index is:
// nothing on it is found any more. Record files that could not be blanked are named beside it.
void ClearMedia(const std::shared_ptr<ProgressOperation>& op, const std::vector<std::string>& roots, int mode)
{
    ExportOutcome outcome;
    outcome.items = int(roots.size());
    DiskFormatter formatter;
    formatter.SetProgressCounter(&op->ProgressCounter());
    formatter.SetMode(mode);
    formatter.SetStopQuery([&op] { return op->CancelRequested(); });

    // GetFileCount is read right after each rebuild and kept with its root, because the next
    // rebuild works on another medium.
    struct Rebuilt {
        std::string root;
        int count;
    };
    std::vector<Rebuilt> rebuilt;
    int64_t total = 0;
    for (const std::string& root : roots) {
        if (op->CancelRequested()) break;
        // Zero means success; a failed medium adds nothing to the total and is left out of the
        // second pass.
        if (formatter.RebuildIndexFiles(root.c_str()) != 0) {
            CountItem(outcome, ItemResult::Failed, ExportFailure::Target, root);
            continue;
        }
        rebuilt.push_back({root, formatter.GetFileCount()});
        total += formatter.GetFileCount();
    }
    // The counter restarts at zero before the total is set and the blanking begins.
    op->SetProgressCount(0);
    op->SetTotal(total);

    for (const Rebuilt& medium : rebuilt) {
        formatter.SetRoot(medium.root.c_str());
        std::vector<std::string> unblanked;
        formatter.WipeRecordFiles(medium.count, &unblanked);
        for (const std::string& name : unblanked) outcome.unblankedFiles.push_back(paths::Join(medium.root, name));
        // The index is already empty, so the medium counts as done even if a cancel cuts its
        // blanking short.
        CountItem(outcome, ItemResult::Done, ExportFailure::None, medium.root);
    }
    outcome.cancelled = op->CancelRequested();
    op->Finish(outcome);
}

}  // namespace

void FormatOneDiskThread(const std::shared_ptr<ProgressOperation>& op, const std::string& root)
{
    ClearMedia(op, {root}, 1);
}

void FormatAllDisksThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<std::string>& roots)
{
    ClearMedia(op, roots, 2);
}

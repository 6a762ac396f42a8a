#include "exports/disk_clearing.h"

#include "recorder/disk_clear.h"

namespace {

// `mode` is DiskFormatter's: 1 one medium, 2 several.
void ClearMedia(const std::shared_ptr<ProgressOperation>& op, const std::vector<std::string>& roots, int mode)
{
    ExportOutcome outcome;
    outcome.items = int(roots.size());
    DiskFormatter formatter;
    formatter.SetProgressCounter(&op->ProgressCounter());
    formatter.SetMode(mode);

    struct Rebuilt {
        std::string root;
        int count;
    };
    std::vector<Rebuilt> rebuilt;
    int64_t total = 0;
    for (const std::string& root : roots) {
        if (formatter.RebuildIndexFiles(root.c_str()) != 0) {
            CountItem(outcome, ItemResult::Failed, ExportFailure::Target, root);
            continue;
        }
        rebuilt.push_back({root, formatter.GetFileCount()});
        total += formatter.GetFileCount();
    }
    op->SetProgressCount(0);
    op->SetTotal(total);

    for (const Rebuilt& medium : rebuilt) {
        formatter.SetRoot(medium.root.c_str());
        // A record file left as it was keeps its record reachable: the medium is not clear.
        const bool blanked = formatter.WipeRecordFiles(medium.count) == 0;
        CountItem(outcome, blanked ? ItemResult::Done : ItemResult::Failed, ExportFailure::Target, medium.root);
    }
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

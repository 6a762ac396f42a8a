#include "exports/backup_jobs.h"

#include "exports/backup_names.h"
#include "exports/record_copy.h"
#include "exports/record_to_avi.h"
#include "exports/record_to_gpx.h"
#include "exports/record_to_mp4.h"
#include "platform/codepage.h"
#include "platform/diagnostics.h"
#include "platform/disk.h"
#include "recorder/qk_file.h"
#include "recorder/side_data_step.h"

#include <cstdio>
#include <set>

namespace {

// The file name of a target path, for the outcome's messages.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stop test of a step: holds still while the cancel question is open; true when cancelled.
auto StopRequested(const std::shared_ptr<ProgressOperation>& op)
{
    return [op] { return !op->HoldWhilePaused(); };
}

struct ItemOutcome {
    ItemResult result;
    ExportFailure cause;
    bool withoutSound = false;  // an AVI file written without the record's sound
};

ItemOutcome OutcomeOf(ExportResult r, bool withoutSound = false) { return {ItemResultOf(r), FailureOf(r), withoutSound}; }

// `replace`: Agreed only for a Save-as, whose file dialog asked before naming an existing file; the
// batches pick names nobody has.
ItemOutcome CopyItem(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item, const std::string& target,
                     uint8_t channel, bool countBytes, targetfile::Replace replace)
{
    CopyHooks hooks;
    hooks.stopRequested = StopRequested(op);
    if (countBytes) hooks.progress = [op](int64_t bytes) { op->AddProgressCount(bytes); };
    return OutcomeOf(CopyRecordBytes(item.filename, item.row.offset, item.row.size, target, channel, hooks, replace));
}

// A conversion of the whole record into an AVI or an MP4 file, as `kind` says.
ItemOutcome ConvertItem(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item,
                        const std::string& target, bool countFrames, targetfile::Replace replace,
                        TargetKind kind = TargetKind::Avi)
{
    ConversionHooks hooks;
    hooks.stopRequested = StopRequested(op);
    if (countFrames) hooks.frameDone = [op] { op->AddProgressCount(1); };
    bool withoutSound = false;
    hooks.soundDropped = [&withoutSound] { withoutSound = true; };
    const ExportResult r = kind == TargetKind::Mp4
        ? ConvertRecordToMp4(item.filename, target, hooks, int32_t(item.row.offset), replace)
        : ConvertRecordToAvi(item.filename, target, hooks, int32_t(item.row.offset), replace);
    return OutcomeOf(r, withoutSound);
}

// Save-as into a record file: the counter moves by the bytes read and written.
ItemOutcome SaveAsToRecordFile(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item,
                               const std::string& target)
{
    const ItemOutcome o = CopyItem(op, item, target, uint8_t(item.nWindow), true, targetfile::Replace::Agreed);
    if (o.result == ItemResult::Done) op->SetProgressCount(2 * int64_t(item.row.size));
    return o;
}

// Save-as into an AVI or MP4 file: the counter moves by the frames converted.
ItemOutcome SaveAsConverted(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item,
                            const std::string& target, TargetKind kind)
{
    return ConvertItem(op, item, target, true, targetfile::Replace::Agreed, kind);
}

// Save-as of the GPS track: the counter moves by the video frames read. The track is named after the
// bus number, as the map labels it. The file dialog asked before it named an existing file.
ItemOutcome SaveAsToGpx(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item, const std::string& target)
{
    ConversionHooks hooks;
    hooks.stopRequested = StopRequested(op);
    hooks.frameDone = [op] { op->AddProgressCount(1); };
    // The bus number is in the system code page; the file is UTF-8.
    const std::string label = codepage::FromWide(codepage::ToWide(TrackLabelFromBusNumber(item.car)), "UTF-8");
    return OutcomeOf(ConvertRecordToGpx(item.filename, target, hooks, int32_t(item.row.offset),
                                        targetfile::Replace::Agreed, label));
}

// One item of a batch backup, into the folder. Shared by the backups of selected rows and by time.
ItemOutcome BackupItem(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item, const std::string& folder,
                       BackupFormat format, std::set<std::string>& taken, std::string& name)
{
    const std::string target = UniqueTargetPath(folder, BackupName(item), format == BackupFormat::Avi ? ".avi" : ".kvz",
                                                taken);
    name = FileNameOf(target);
    if (IsDiskSpaceShort(folder, item.row.size)) return {ItemResult::Failed, ExportFailure::SpaceShort};
    const ItemOutcome o = format == BackupFormat::Avi
        ? ConvertItem(op, item, target, false, targetfile::Replace::Never)
        : CopyItem(op, item, target, uint8_t(item.row.channel - 1), false, targetfile::Replace::Never);
    if (o.result == ItemResult::Done || o.result == ItemResult::Partial) diagnostics::Print("ok \n");
    return o;
}

void BackupItems(const std::shared_ptr<ProgressOperation>& op, const std::vector<RecordItem>& items,
                 const std::string& folder, BackupFormat format)
{
    ExportOutcome outcome;
    outcome.items = int(items.size());
    std::set<std::string> taken;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!op->HoldWhilePaused()) {
            outcome.cancelled = true;
            break;
        }
        std::string name;
        const ItemOutcome o = BackupItem(op, items[i], folder, format, taken, name);
        CountItem(outcome, o.result, o.cause, name, o.withoutSound);
        if (o.result == ItemResult::Cancelled) break;
        op->SetProgressCount(int64_t(i) + 1);
        // Too little room, or a disk that ran full: the next records would fail the same way. A record too
        // large for the target stops nothing: the smaller ones after it may fit.
        if (o.cause == ExportFailure::SpaceShort || o.cause == ExportFailure::DiskFull) break;
    }
    op->Finish(outcome);
}

}  // namespace

bool SpaceShort(uint64_t bytes, uint64_t freeBytes) { return (bytes >> 20) + 1 > (freeBytes >> 20); }

bool IsDiskSpaceShort(const std::string& target, uint64_t bytes)
{
    uint64_t freeBytes = 0;
    return disk::FreeBytesAvailable(target, freeBytes) && SpaceShort(bytes, freeBytes);
}

int64_t CountRecordFrames(const RecordItem& item, bool videoOnly)
{
    QK_FileHandle* h = QK_FileOpen(item.filename.c_str(), int32_t(item.row.offset), QK_FILE_MODE_READ);
    if (!h) return 0;
    const int64_t frames = int64_t(QK_FileGetVideoFrameCount(h)) + (videoOnly ? 0 : QK_FileGetAudioFrameCount(h));
    QK_FileClose(h);
    return frames;
}

int64_t SaveAsTotal(const RecordItem& item, const std::string& target)
{
    const TargetKind kind = TargetKindOf(target);
    if (kind == TargetKind::RecordFile) return 2 * int64_t(item.row.size);
    return CountRecordFrames(item, kind == TargetKind::Gpx);
}

void SaveAsWorkerThread(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item, const std::string& target)
{
    ExportOutcome outcome;
    outcome.items = 1;
    const std::string name = FileNameOf(target);
    const TargetKind kind = TargetKindOf(target);
    ItemOutcome o{ItemResult::Failed, ExportFailure::Target};
    if (IsDiskSpaceShort(target, item.row.size)) o = {ItemResult::Failed, ExportFailure::SpaceShort};
    else if (kind == TargetKind::RecordFile) o = SaveAsToRecordFile(op, item, target);
    else if (kind == TargetKind::Avi || kind == TargetKind::Mp4) o = SaveAsConverted(op, item, target, kind);
    else if (kind == TargetKind::Gpx) o = SaveAsToGpx(op, item, target);
    if (o.result == ItemResult::Done || o.result == ItemResult::Partial) diagnostics::Print("ok \n");
    CountItem(outcome, o.result, o.cause, name, o.withoutSound);
    op->Finish(outcome);
}

void BackupByFileThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<RecordItem>& items,
                        const std::string& folder, BackupFormat format)
{
    BackupItems(op, items, folder, format);
}

void BackupByTimeThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<RecordItem>& items,
                        const std::string& folder, BackupFormat format)
{
    BackupItems(op, items, folder, format);
}

void CollectItemsInRange(const std::vector<RecordItem>& items, uint32_t from, uint32_t to, std::vector<RecordItem>& out)
{
    for (const RecordItem& item : items) {
        const uint32_t start = item.row.start_time, end = item.row.end_time;
        if ((start >= from && start <= to) || (end >= from && end <= to)) out.push_back(item);
    }
}

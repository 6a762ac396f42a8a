/*
 * Turns a cut request into output files. PlanCutPiece decides per record whether it is skipped,
 * written whole or written as a range; PlanTasks gathers the pieces, and the count, the progress
 * total and the worker all start from that same plan. CutWorkerThread names each target, checks
 * the space, lets RunTask pick one of four writers by piece and format, and tallies the results.
 * With exactly one task the progress follows that piece's contents, otherwise it counts records,
 * so CutProgressTotal and RunTask must use the same unit.
 */
#include "exports/cut_jobs.h"

#include "exports/backup_jobs.h"
#include "exports/backup_names.h"
#include "exports/cut_writer.h"
#include "exports/record_copy.h"
#include "exports/record_to_avi.h"
#include "platform/codepage.h"
#include "recorder/calendar_time.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// The bus number for the output names, in the system code page: the item's own text, else (unless
// `ownOnly`) the row's bytes up to the first zero.
std::string BusText(const RecordItem& item, bool ownOnly)
{
    if (!item.car.empty()) return codepage::FromWide(codepage::ToWide(item.car, "UTF-8"));
    if (ownOnly) return std::string();
    // The row's field may be filled to its last byte with no terminator, so the length is bounded
    // by its size. These bytes are used as they are, without conversion.
    return std::string(item.row.car, strnlen(item.row.car, sizeof item.row.car));
}

struct CutTask {
    // Skipped records leave gaps: if only the first of three is skipped, the tasks carry 1 and 2.
    // The number also ends up in List names.
    size_t index;  // position in the request's list
    CutPiece piece;
};

std::vector<CutTask> PlanTasks(const CutRequest& request)
{
    std::vector<CutTask> tasks;
    for (size_t i = 0; i < request.items.size(); ++i) {
        const record_search_row& row = request.items[i].row;
        const CutPiece piece = PlanCutPiece(row.start_time, row.end_time, request.cutStart, request.cutEnd);
        if (piece.kind != CutPiece::None) tasks.push_back({i, piece});
    }
    return tasks;
}

// The piece's own start and end in calendar seconds.
uint32_t PieceStart(const CutPiece& p, const RecordItem& item)
{
    // kRecordStart is a marker, not a time, so it must be replaced by the row's start before any
    // arithmetic; PieceEnd does the same for kRecordEnd.
    return p.kind == CutPiece::Range && p.start != kRecordStart ? p.start : item.row.start_time;
}
uint32_t PieceEnd(const CutPiece& p, const RecordItem& item)
{
    return p.kind == CutPiece::Range && p.end != kRecordEnd ? p.end : item.row.end_time;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TaskResult {
    ItemResult result;
    ExportFailure cause;
    bool withoutSound = false;  // an AVI file written without the record's sound
};

TaskResult Counted(ExportResult r, bool withoutSound = false) { return {ItemResultOf(r), FailureOf(r), withoutSound}; }

// Writes one task into `target`. With `single` set the counter follows the piece (seconds, bytes or
// frames, as CutProgressTotal counts them); otherwise the caller counts records.
TaskResult RunTask(const std::shared_ptr<ProgressOperation>& op, const CutRequest& request, const CutTask& task,
                   const std::string& target, bool single)
{
    const RecordItem& item = request.items[task.index];
    const int32_t base = int32_t(item.row.offset);
    // HoldWhilePaused waits during a pause and returns false on a cancel, so its negation is the
    // writers' stop signal.
    auto stop = [op] { return !op->HoldWhilePaused(); };
    const uint32_t pieceStart = PieceStart(task.piece, item);
    auto secondsDone = [op, single, pieceStart](uint32_t frameTime) {
        // Writing begins at the key frame at or before the mark and may run past the end, hence
        // the clamp. For a piece starting at 1000 with a total of 60, a frame at 998 gives 0 and
        // one at 1061 gives 60. The 64-bit cast keeps the early frame's difference negative
        // instead of wrapping.
        if (single) op->SetProgressCount(std::clamp<int64_t>(int64_t(frameTime) - pieceStart, 0, op->GetTotal()));
    };

    if (task.piece.kind == CutPiece::Whole && request.format == CutFormat::RecordFile) {
        CopyHooks hooks;
        hooks.stopRequested = stop;
        if (single) hooks.progress = [op](int64_t bytes) { op->AddProgressCount(bytes); };
        // The copy takes what the file holds of the row; a record cut off before its first frame gives
        // nothing usable.
        hooks.requireReadableFrame = true;
        // The row counts channels from 1 and the copy is given a number from 0: channel 1 is
        // passed as 0.
        return Counted(CopyRecordBytes(item.filename, item.row.offset, CutCopySize(item), target,
                                       uint8_t(item.row.channel - 1), hooks));
    }
    if (task.piece.kind == CutPiece::Whole) {
        ConversionHooks hooks;
        hooks.stopRequested = stop;
        if (single) hooks.frameDone = [op] { op->AddProgressCount(1); };
        bool withoutSound = false;
        // The hook sets a local by reference; it is read only once the conversion has returned.
        hooks.soundDropped = [&withoutSound] { withoutSound = true; };
        const ExportResult r = ConvertRecordToAvi(item.filename, target, hooks, base);
        return Counted(r, withoutSound);
    }
    if (request.format == CutFormat::Avi) {
        RangeHooks hooks;
        hooks.stopRequested = stop;
        hooks.progress = secondsDone;
        bool withoutSound = false;
        hooks.soundDropped = [&withoutSound] { withoutSound = true; };
        const ExportResult r =
            ConvertRangeToAvi(item.filename, base, task.piece.start, task.piece.end, target, hooks);
        // RangeHooks is given no log here, so a damaged record is logged at this point;
        // CutToRecordFile logs its own through `hooks.log`.
        if (r == ExportResult::Partial && request.log) request.log("error file " + target);
        return Counted(r, withoutSound);
    }
    CutWriterHooks hooks;
    hooks.stopRequested = stop;
    hooks.progress = secondsDone;
    hooks.log = request.log;
    return Counted(CutToRecordFile(item.filename, base, task.piece.start, task.piece.end, target, hooks).result);
}

}  // namespace

CutPiece PlanCutPiece(uint32_t recordStart, uint32_t recordEnd, uint32_t cutStart, uint32_t cutEnd)
{
    CutPiece piece;
    if (recordStart >= recordEnd || cutStart > cutEnd) return piece;
    // Overlap of positive length, or a record inside the marks.
    const bool inside = cutStart <= recordStart && recordEnd <= cutEnd;
    // Touching is not overlap: a record from 100 to 200 with marks 200 to 300 gives nothing.
    if (!inside && (recordStart >= cutEnd || recordEnd <= cutStart)) return piece;
    if (inside) {
        piece.kind = CutPiece::Whole;
        piece.nameTime = recordStart;
        return piece;
    }
    piece.kind = CutPiece::Range;
    // A record from 100 to 200 with marks 150 to 300 gives start 150, end kRecordEnd and name time
    // 150. The marker makes the writer run to the record's own end rather than to a time from the
    // row.
    piece.start = cutStart > recordStart ? cutStart : kRecordStart;
    piece.end = cutEnd < recordEnd ? cutEnd : kRecordEnd;
    piece.nameTime = std::max(cutStart, recordStart);
    return piece;
}

std::string CutOutputName(const CutRequest& request, size_t index, uint32_t pieceStart)
{
    const RecordItem& item = request.items[index];
    const bool avi = request.format == CutFormat::Avi;
    const std::string ext = avi ? ".avi" : ".kvz";
    const int channel = int(item.row.channel);
    // Sixteen bytes just hold the longest form, "_CH-2147483648_" with its terminator.
    char ch[16];
    std::string name;
    // Only List names use `pieceStart`; the other two carry the cut's start mark. For channel 3 in
    // window 0, SingleWindow writes "_CH3_" for AVI and "_CH03_" for a record file, and ends in
    // "_1". An opened file cut to AVI is named by the time alone. In a List the index keeps
    // records with the same bus, channel and time apart.
    switch (request.naming) {
    case CutNaming::SingleWindow:
        std::snprintf(ch, sizeof ch, avi ? "_CH%d_" : "_CH%02d_", channel);
        name = BusText(item, false) + ch + FormatBeginTime(request.cutStart) + "_" + std::to_string(request.window + 1);
        break;
    case CutNaming::OpenedFile:
        std::snprintf(ch, sizeof ch, "_CH%02d", channel);
        name = avi ? FormatBeginTime(request.cutStart) : BusText(item, true) + ch + FormatBeginTime(request.cutStart);
        break;
    case CutNaming::List:
        std::snprintf(ch, sizeof ch, "_CH%d_", channel);
        name = BusText(item, false) + ch + FormatBeginTime(pieceStart) + "_" + std::to_string(index);
        break;
    }
    return SafeFileNamePart(name) + ext;
}

uint64_t CutCopySize(const RecordItem& item)
{
    struct stat st {};
    // Only a regular file's length says how much can be copied, so otherwise the row's size
    // stands.
    if (::stat(item.filename.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return item.row.size;
    const uint64_t fileSize = uint64_t(st.st_size);
    // This also keeps the unsigned subtraction below from wrapping. With 1000 bytes in the file,
    // offset 900 and a row size of 300, the result is 100.
    if (fileSize <= item.row.offset) return item.row.size;  // the copy then reports the source
    return std::min<uint64_t>(item.row.size, fileSize - item.row.offset);
}

size_t CutPieceCount(const CutRequest& request) { return PlanTasks(request).size(); }

int64_t CutProgressTotal(const CutRequest& request)
{
    const std::vector<CutTask> tasks = PlanTasks(request);
    if (tasks.size() != 1) return int64_t(tasks.size());
    const CutTask& task = tasks.front();
    const RecordItem& item = request.items[task.index];
    // A record from 100 to 200 cut from 150 to 300 counts 50 seconds.
    if (task.piece.kind == CutPiece::Range)
        return int64_t(PieceEnd(task.piece, item)) - int64_t(PieceStart(task.piece, item));
    if (request.format == CutFormat::RecordFile) return 2 * int64_t(CutCopySize(item));
    return CountRecordFrames(item);
}

void CutWorkerThread(const std::shared_ptr<ProgressOperation>& op, const CutRequest& request)
{
    const std::vector<CutTask> tasks = PlanTasks(request);
    const bool single = tasks.size() == 1;
    ExportOutcome outcome;
    outcome.items = int(tasks.size());
    // Such records never become tasks, so they are logged here, outside the task loop.
    for (const RecordItem& item : request.items)
        if (item.row.start_time == item.row.end_time && request.log) request.log("err file");

    std::set<std::string> taken;
    for (size_t n = 0; n < tasks.size(); ++n) {
        // Checked between records too, so a cancel during a pause starts no further output.
        if (!op->HoldWhilePaused()) {
            outcome.cancelled = true;
            break;
        }
        const CutTask& task = tasks[n];
        const RecordItem& item = request.items[task.index];
        const std::string fileName = CutOutputName(request, task.index, task.piece.nameTime);
        // CutOutputName ends every name in an extension, so a dot is found and the number goes
        // before it.
        const size_t dot = fileName.find_last_of('.');
        const std::string target =
            UniqueTargetPath(request.folder, fileName.substr(0, dot), fileName.substr(dot), taken);
        // The whole row's size is asked for, even when only a range of it is written.
        if (IsDiskSpaceShort(request.folder, item.row.size)) {
            CountItem(outcome, ItemResult::Failed, ExportFailure::SpaceShort, FileNameOf(target));
            break;
        }
        const TaskResult r = RunTask(op, request, task, target, single);
        CountItem(outcome, r.result, r.cause, FileNameOf(target), r.withoutSound);
        // The cancelled item is already counted; leaving here skips the error line and the
        // progress step.
        if (r.result == ItemResult::Cancelled) break;
        if (r.result == ItemResult::Failed && request.log) request.log("error file " + target);
        if (!single) op->SetProgressCount(int64_t(n) + 1);
        // The later records would go to the same full disk.
        if (r.cause == ExportFailure::DiskFull) break;
    }
    // A range's last frame can lie before the piece's end, which leaves the count short of the
    // total. Finish comes last, with the completed outcome.
    if (!outcome.cancelled && !outcome.aborted) op->SetProgressCount(op->GetTotal());
    op->Finish(outcome);
}

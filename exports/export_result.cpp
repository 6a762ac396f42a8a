/*
 * Maps a failed write's errno to a result, and a result to its item count and its cause.
 * ItemResultOf and FailureOf must stay in step: the five results that count as Failed each have a
 * cause, while Done, Partial and Stopped give None.
 */
#include "exports/export_result.h"

#include <cerrno>

ExportResult WriteFailure(int error)
{
    // Call this only after a failure: an errno of 0 is no success here and gives TargetFailed, as
    // EIO does.
    if (error == ENOSPC || error == EDQUOT) return ExportResult::DiskFull;
    return error == EFBIG ? ExportResult::TooLarge : ExportResult::TargetFailed;
}

ItemResult ItemResultOf(ExportResult result)
{
    switch (result) {
    case ExportResult::Done: return ItemResult::Done;
    case ExportResult::Partial: return ItemResult::Partial;
    case ExportResult::Stopped: return ItemResult::Cancelled;
    case ExportResult::SourceFailed:
    case ExportResult::TargetFailed:
    case ExportResult::DiskFull:
    case ExportResult::NoGps:
    case ExportResult::TooLarge: break;
    }
    return ItemResult::Failed;
}

// SpaceShort never comes from here, since no ExportResult stands for it; code that finds too
// little space must name that cause itself.
ExportFailure FailureOf(ExportResult result)
{
    switch (result) {
    case ExportResult::SourceFailed: return ExportFailure::Source;
    case ExportResult::TargetFailed: return ExportFailure::Target;
    case ExportResult::DiskFull: return ExportFailure::DiskFull;
    case ExportResult::NoGps: return ExportFailure::NoGps;
    case ExportResult::TooLarge: return ExportFailure::TooLarge;
    case ExportResult::Done:
    case ExportResult::Partial:
    case ExportResult::Stopped: break;
    }
    return ExportFailure::None;
}

const char* FailureCauseKey(ExportFailure cause)
{
    switch (cause) {
    case ExportFailure::Source: return "MessageCauseSource";
    case ExportFailure::Target: return "MessageCauseTarget";
    case ExportFailure::DiskFull: return "MessageCauseDiskFull";
    case ExportFailure::TooLarge: return "MessageCauseTooLarge";
    case ExportFailure::SpaceShort: return "MessgaeFreeSpace";
    case ExportFailure::NoGps: return "MessageCauseNoGps";
    case ExportFailure::None: break;
    }
    return "";
}

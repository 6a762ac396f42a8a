// How the export of one record ended, the same for the byte copy, the AVI conversions and the cut, and
// how that counts in an operation's outcome and in its messages: one result, one mapping.
#pragma once

// Why one item of an operation failed.
enum class ExportFailure {
    None,
    Source,      // the record could not be opened or read
    Target,      // the target file could not be created or written
    DiskFull,    // the target's file system ran out of space while writing
    SpaceShort,  // the free-space test before writing found too little space
    NoGps,       // a GPS track was asked for, but the record holds no GPS point
    TooLarge,    // the file grew past what the target takes (a FAT stick's 4 GiB, a file-size limit)
};

// How one item (one record, one file) ended.
enum class ItemResult { Done, Partial, Failed, Cancelled };

// The result of writing one record into one target.
enum class ExportResult {
    Done,          // everything written and the target closed complete
    Partial,       // the record is cut short or damaged: what could be read is in a complete target
    SourceFailed,  // the record could not be opened or read, holds nothing that could be written, or
                   // describes itself so that no target can hold it (no target file)
    TargetFailed,  // the target could not be created or written, or is no plain file (no target file)
    DiskFull,      // the target's disk ran full or its quota is used up (no target file)
    Stopped,       // asked to stop between two steps (no target file)
    NoGps,         // a GPS track of a record without GPS points (no target file)
    TooLarge,      // the file is larger than the target takes (no target file); smaller ones still fit
};

// The result of a failed write or create of a target, from its errno: a full disk and a full quota are
// DiskFull, a file past the largest the target takes (EFBIG) TooLarge, anything else TargetFailed.
ExportResult WriteFailure(int error);

// How a result counts for an operation's outcome.
ItemResult ItemResultOf(ExportResult result);
ExportFailure FailureOf(ExportResult result);

// The key in Language.ini of the text that names a failure's cause ("" for None).
const char* FailureCauseKey(ExportFailure cause);

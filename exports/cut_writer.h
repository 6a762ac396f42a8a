// The range writer of the cut: the frames of a time range of a record, rewritten through the record
// writer into a new stand-alone record file. The output keeps the source's channel, picture size and
// audio format; its time stamps start at 0 and its start time is the time of its first frame. A record
// file is readable only within its first 128 MiB, so a longer range is written as numbered parts, each
// beginning at a key frame: name.kvz, name_part2.kvz, ...
#pragma once

#include "exports/record_to_avi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CutWriterHooks {
    // After each written frame: the frame's calendar time.
    std::function<void(uint32_t frameTime)> progress;
    // Looked at before each frame; true stops the cut. It may wait (a paused operation).
    std::function<bool()> stopRequested;
    // A line for the operation log ("openfile error", "error file <path>").
    std::function<void(const std::string& line)> log;
};

struct CutWriterOptions {
    // A part that has reached this length ends before the next key frame. The default leaves room below
    // the readable limit for the longest group of pictures there is in practice; when a group is longer
    // still, the part ends at the frame the writer refuses.
    int64_t partLength = kCutPartLength;
    static constexpr int64_t kCutPartLength = 0x8000000 - (int64_t(16) << 20);
};

struct CutFileResult {
    // Done, Partial (the record is damaged: what was readable is written), SourceFailed (nothing
    // could be read, or the record's header holds a value no record file can take), TargetFailed or
    // DiskFull (nothing left behind), Stopped (nothing left behind).
    ExportResult result = ExportResult::SourceFailed;
    std::vector<std::string> files;  // the files written, in order
};

// Writes the part of the record at byte offset `base` of `recordPath` from calendar time `start` to
// `end` (kRecordStart / kRecordEnd: the record's own) into `target` (and its further parts), from the
// key frame at or before `start` to the first frame at or after `end`. Paths in the system code page.
// Every writer result is checked; a failure or a stop removes every part written.
CutFileResult CutToRecordFile(const std::string& recordPath, int32_t base, uint32_t start, uint32_t end,
                              const std::string& target, const CutWriterHooks& hooks = {},
                              const CutWriterOptions& options = {});

// The path of part `n` (1-based) of a cut into `target`: the target itself for part 1, else the target
// with "_part<n>" before its extension.
std::string CutPartPath(const std::string& target, int n);

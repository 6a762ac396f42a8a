// The files an export writes: each is made through targetfile::PendingFile (a hidden temporary beside
// the final name, renamed when complete and synced), and these small rules on top: what a failed one
// leaves behind, when a target would overwrite its own source, and whether a written record file holds
// anything a reader can play.
#pragma once

#include "platform/target_file.h"

#include <string>

// Removes what a failed or cancelled export left, but never a device or anything else that is no
// plain file.
void RemovePartialTarget(const std::string& path);

// True when both paths name one existing file: writing the target would destroy the source.
bool SameFile(const std::string& a, const std::string& b);

// True when the record file at `path` (a record at offset 0) opens and gives at least one frame.
bool RecordHasReadableFrame(const std::string& path);

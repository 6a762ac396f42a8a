// The clearing workers of the Empty command: every medium's two index files are rebuilt empty, then the
// head of each of its record files is blanked. They run on the worker thread of their ProgressOperation
// (mode 3, no waiter), count record files on its counter, set its total once the indexes are rebuilt,
// and end with op->Finish: one item per medium, a failed one named by its root. No widget, no message.
#pragma once

#include "exports/progress_protocol.h"

#include <memory>
#include <string>
#include <vector>

// One medium: the counter runs from 0 to its file count.
void FormatOneDiskThread(const std::shared_ptr<ProgressOperation>& op, const std::string& root);
// Several media: all indexes first, then the record files of the media whose index was rebuilt; the
// counter grows by one per record file over all of them. A medium whose rebuild failed is not wiped.
void FormatAllDisksThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<std::string>& roots);

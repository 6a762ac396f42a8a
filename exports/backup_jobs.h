// The workers of the record backups: Save-as of one record into a chosen file, and the backups of the
// selected rows and of a time range into the backup folder, each record as a record file (byte copy)
// or an AVI file. They run on the worker thread of their ProgressOperation (ExportWorkers), work on a
// copy of the items taken on the user-interface thread, and end with op->Finish(outcome): they never
// touch a widget or show a message.
#pragma once

#include "exports/progress_protocol.h"
#include "recorder/record_item.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The `Format` setting: the container of the batch backups.
enum class BackupFormat { RecordFile = 0, Avi = 1 };

// True when the file system of `target` (a folder, or a file to be made in one) has too little room
// for `bytes`: (bytes >> 20) + 1 > free MiB. A failed query counts as enough room.
bool IsDiskSpaceShort(const std::string& target, uint64_t bytes);
// The rule itself, for a known number of free bytes.
bool SpaceShort(uint64_t bytes, uint64_t freeBytes);

// Video + audio frames of the record of `item`, or its video frames only (0 when it cannot be opened):
// the total of a Save-as into an AVI file, or into a GPS track.
int64_t CountRecordFrames(const RecordItem& item, bool videoOnly = false);

// The total of the progress dialog for a Save-as of `item` into `target`: twice the record's size for
// a record file (bytes read plus written), its frames for an AVI or MP4 file, its video frames for a GPS
// track.
int64_t SaveAsTotal(const RecordItem& item, const std::string& target);

// Save-as: the record of `item` into `target` (system code page), a record file, an AVI file, an MP4 file
// or its GPS track by the target's suffix; another suffix writes nothing and fails. The channel byte is
// the item's window.
void SaveAsWorkerThread(const std::shared_ptr<ProgressOperation>& op, const RecordItem& item,
                        const std::string& target);

// The backups of selected rows and of a time range: each item into `folder` (system code page) as
// {backup name}.kvz or .avi, with _1, _2 ... added where a name is taken. The counter counts items.
void BackupByFileThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<RecordItem>& items,
                        const std::string& folder, BackupFormat format);
void BackupByTimeThread(const std::shared_ptr<ProgressOperation>& op, const std::vector<RecordItem>& items,
                        const std::string& folder, BackupFormat format);

// Appends each item whose start or end lies in [from, to] to `out`. A record that starts before `from`
// and ends after `to` is not collected.
void CollectItemsInRange(const std::vector<RecordItem>& items, uint32_t from, uint32_t to,
                         std::vector<RecordItem>& out);

// The rules of the local-folder page that need no window: the record files of a PC folder become record
// items (bus number from the file name, channel, times and size from the record), filtered by time range
// and bus number, listed newest first, and split into the per-channel lists the time play uses. Open File
// of the playback page makes its item with the same rule.
#pragma once

#include "platform/work_progress.h"
#include "recorder/record_item.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct LocalFolderScan {
    std::vector<RecordItem> items;         // in the order the scan met the files
    std::vector<std::string> busNumbers;   // distinct, in the order first met (an empty one included)
};

// The bus number of a record file name: the name up to its first "_"; empty when it has none.
std::string BusNumberOfFileName(const std::string& fileName);

// The item of a stand-alone record file (its record starts at byte 0): path, bus number from the name and
// length in bytes always; channel, window, start and end (start + the duration of the frames really in
// the file) from the record when it opens
// as one, else 0. False when it does not.
bool ReadRecordFileItem(const std::string& path, RecordItem* item);

// Lists the record files of `folder` (not its subfolders): regular files whose name contains ".kvz" in
// any case. Files that do not open as a record, whose stored channel is outside 0..7, or whose name
// holds control characters are left out without a message. `progress`, when given, counts the files
// opened against the candidates and is asked before each whether to stop (an empty scan then).
LocalFolderScan ScanRecordFolder(const std::string& folder, WorkProgress* progress = nullptr);

// The items that touch [start, end] (inclusive) and, unless `bus` is null, carry that bus number;
// newest first by start time, numbered 1, 2, 3, ... (row and running number).
std::vector<RecordItem> FilterLocalItems(const std::vector<RecordItem>& items, uint32_t start, uint32_t end,
                                         const std::string* bus);

// The per-channel lists (keys 1..channels) of the items, in their order.
std::map<int, std::vector<RecordItem>> ChannelItemsOf(const std::vector<RecordItem>& items, int channels);

// The debug listing written at every filter: one "chn=%d,nWindow=%d,filename=%s,begintime=%s,car=%s\n"
// line per item of every channel.
std::string LocalFolderListing(const std::map<int, std::vector<RecordItem>>& channelItems);

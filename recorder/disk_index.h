// The disk index of a recorder medium: opening and checking the two index copies (with the repair of a
// damaged first copy), the search for records, the order of the results and the lock toggle.
// Diagnostic lines go to standard output. Nothing here throws.
#pragma once

#include "platform/work_progress.h"

#include <cstdint>
#include <string>
#include <vector>

// The recorder software kept these two packed (35 bytes for a row). They live only in memory and are
// copied by value, so here they keep their natural alignment: a packed u32 cannot be bound to a
// reference (EXPECT_EQ, std::min, push_back) without undefined behaviour.

// What to search for. The caller clears it completely, then fills it.
struct record_search_query {
    uint16_t channel_mask;   // bit i selects channel i + 1 (channels 1..16)
    uint8_t type_mask;       // record types to accept (1 SCH, 2 MTD, 4 ALARM, 8 MAN); 0x10 accepts all
    uint32_t start_time;     // range, seconds since 1970
    uint32_t end_time;
    uint8_t lock_filter;     // 0 locked only, 1 unlocked only, other: all (only for index kind 1)
    uint32_t index_kind;     // set by the search: index variant of the last medium opened
    uint32_t first_channel;  // used by the search page only
};

// One found record, copied by value into RecordItem.
struct record_search_row {
    uint8_t channel;     // 1-based
    uint8_t flags;       // bit 7 locked, bits 0..3 type
    uint32_t start_time;
    uint32_t end_time;
    uint8_t attr1;
    uint8_t attr2;
    uint32_t size;       // bytes of the record
    uint32_t offset;     // the record's base offset inside its record file
    uint8_t tag;
    uint8_t disk_index;  // position of the medium's root in the caller's list
    uint16_t file_no;    // record file number (yov%05d.kvz)
    char car[11];        // bus number, system code page, not necessarily zero-terminated
};


// One open medium. `searched` is the copy the search and the toggle read: the first copy, or the
// second when the first was damaged and could not be repaired (a write-protected card).
struct IndexFilePair {
    uint8_t header[512] = {};
    int first = -1;     // file descriptors
    int second = -1;
    int searched = -1;
    bool open = false;
    bool writable = false;  // the first copy is open for writing (lock toggle)
};

// The capacity the search page passes, and the limit of the lock commands.
constexpr int kSearchCapacity = 4000;

// The names of the two index files in `root`: the two names in file.bin when both begin with "index",
// end with ".bin" and stay inside the root, else "index00.bin" and "index01.bin". Look them up with
// paths::FindNoCase / ResolveNoCase: the medium may store them in any case.
void IndexFileNames(const std::string& root, std::string& first, std::string& second);
// 1 when the open index file is consistent (counts, length, header checksum), else 0 with one line.
int ValidateIndexFile(int fd);
// Copies source over target; 1 when every byte was written, else 0.
int CopyIndexFile(const char* source, const char* target);
// Opens the pair of `root`. Read-only unless `forWriting` (the lock toggle). Repairs a damaged first
// copy from a valid second one. 1 when open.
int OpenIndexFilePair(IndexFilePair& pair, const char* root, bool forWriting = false);
int ReadIndexHeader(IndexFilePair& pair);
int CloseIndexFilePair(IndexFilePair& pair);
uint64_t RecordInfoOffset(const IndexFilePair& pair, uint32_t block, uint32_t entry);
int MatchRecordType(uint8_t flags, uint8_t typeMask);

// Rows written; -1 when more than `capacity` records matched (the first `capacity` rows stay written);
// 0 for a pair that is not open.
// `progress`, when given, counts the ring entries and slots read (its total grows by what the medium's
// header names) and is asked between two chunks whether to stop: a cancelled search gives 0.
int SearchIndexFilePair(IndexFilePair& pair, record_search_query& query, record_search_row* rows, int capacity,
                        uint8_t tag, uint8_t diskIndex, WorkProgress* progress = nullptr);
// Newest first by start time, with the recorder software's exchange pattern for equal times.
int SortSearchRows(record_search_row* rows, int count);
// Searches every root in order (disk index = position in the list), sorted; -1 when over capacity.
// `unreadable`, when given, receives the positions of the roots whose index pair could not be opened
// (missing files, or both copies damaged), so the user can be told which medium was not searched.
// The work is bounded by what a recorder writes: an index of more record files than a recorder can number,
// or larger than its medium, does not validate. `progress` as for SearchIndexFilePair, over all media.
int SearchDiskIndexes(const char* const* roots, int rootCount, record_search_query& query,
                      record_search_row* rows, int capacity, std::vector<int>* unreadable = nullptr,
                      WorkProgress* progress = nullptr);
// The same over a list of roots; a count beyond the list is cut to its size.
int SearchDiskIndexes(const std::vector<std::string>& roots, int rootCount, record_search_query& query,
                      record_search_row* rows, int capacity, std::vector<int>* unreadable = nullptr,
                      WorkProgress* progress = nullptr);

// Flips the lock bit of the record `row` names (channel, start, end). 1 flipped, 0 none, -1 when more
// than `limit` other matching records came first.
int ToggleRecordLock(IndexFilePair& pair, const record_search_query& query, record_search_row row, int limit);
// 1 as soon as one medium toggled the record, else 0.
int ToggleRecordLockOnDisks(const char* const* roots, int rootCount, const record_search_query& query,
                            record_search_row row, int limit);
int ToggleRecordLockOnDisks(const std::vector<std::string>& roots, int rootCount, const record_search_query& query,
                            record_search_row row, int limit);
